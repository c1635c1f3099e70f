// Chained hash table with 32-bit integer keys, holding pointers to elements.
// The bucket count is fixed at construction; a key lands in bucket
// key & (count - 1). Keys are compared as integers only, the same key may be
// inserted twice, and lookups return the first node of the chain. Iteration
// runs by bucket index, then by insertion order. Memory comes from the
// tracked heap.
#pragma once

#include "base/MemoryManager.h"

#include <cstdint>
#include <type_traits>

// What Delete/Clear/Remove do with a value as its node goes.
enum ContainerDisposal : int {
    kDisposeKeep = 0,    // the value stays with its owner
    kDisposeDelete = 1,  // delete as an object of the element type
    kDisposeFree = 2,    // release as a tracked-heap block
};

template <typename T>
inline void Container_Dispose(T* value, int disposal) {
    if (!value) return;
    if (disposal == kDisposeDelete) {
        if constexpr (std::is_void_v<T>) MemoryManager::Free(value);
        else delete value;
    } else if (disposal == kDisposeFree) {
        MemoryManager::Free(const_cast<std::remove_const_t<T>*>(value));
    }
}

template <typename T>
struct HashNode {
    HashNode* prev;
    HashNode* next;
    int32_t key;
    T* value;
};

template <typename T>
struct HashBucket {
    HashNode<T>* head;
    HashNode<T>* tail;
};

template <typename T>
class Hash {
public:
    using Node = HashNode<T>;
    using Bucket = HashBucket<T>;

    // Largest bucket array that stays under the tracked heap's 2 GiB limit.
    static constexpr int32_t kMaxBuckets = int32_t{1} << 26;

    // Counts come from scripts too (ds_map_create): below 1 gives one bucket,
    // so the mask can never index outside the array.
    explicit Hash(int32_t bucketCount) {
        if (bucketCount < 1) bucketCount = 1;
        if (bucketCount > kMaxBuckets) bucketCount = kMaxBuckets;
        m_buckets = static_cast<Bucket*>(
            MemoryManager::Alloc(sizeof(Bucket) * static_cast<size_t>(bucketCount), __FILE__, __LINE__, true));
        m_mask = bucketCount - 1;
        m_count = 0;
    }

    // Nodes go, values stay: owners that want their values released call
    // Clear with a disposal mode first.
    ~Hash() {
        Clear(kDisposeKeep);
        MemoryManager::Free(m_buckets);
    }

    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    Bucket& BucketOf(int32_t key) const {
        return m_buckets[static_cast<uint32_t>(key) & static_cast<uint32_t>(m_mask)];
    }

    Node* Insert(int32_t key, T* value) {
        auto* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        node->key = key;
        node->value = value;
        Bucket& b = BucketOf(key);
        node->prev = b.tail;
        if (b.tail) b.tail->next = node;
        else b.head = node;
        b.tail = node;
        ++m_count;
        return node;
    }

    Node* FindNode(int32_t key) const {
        for (Node* n = BucketOf(key).head; n; n = n->next) {
            if (n->key == key) return n;
        }
        return nullptr;
    }

    T* Find(int32_t key) const {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    bool Delete(int32_t key, int disposal = kDisposeKeep) {
        Node* n = FindNode(key);
        if (!n) return false;
        T* value = Unlink(BucketOf(key), n);
        // Disposed last, so a destructor that touches the table sees it whole.
        Container_Dispose(value, disposal);
        return true;
    }

    // Buckets from the last down to 0, each from head to tail.
    void Clear(int disposal = kDisposeKeep) {
        for (int32_t i = m_mask; i >= 0; --i) {
            Bucket& b = m_buckets[i];
            while (b.head) Container_Dispose(Unlink(b, b.head), disposal);
        }
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }

    // Moves every node into a larger bucket array (a power of two, at most
    // kMaxBuckets). Nodes of one key keep their order; nodes are not copied,
    // so pointers to them stay good.
    void Grow(int32_t bucketCount) {
        if (bucketCount > kMaxBuckets) bucketCount = kMaxBuckets;
        if (bucketCount <= BucketCount() || (bucketCount & (bucketCount - 1)) != 0) return;
        auto* grown = static_cast<Bucket*>(
            MemoryManager::Alloc(sizeof(Bucket) * static_cast<size_t>(bucketCount), __FILE__, __LINE__, true));
        const uint32_t mask = static_cast<uint32_t>(bucketCount - 1);
        for (int32_t i = 0; i <= m_mask; ++i) {
            for (Node* n = m_buckets[i].head; n;) {
                Node* following = n->next;
                Bucket& b = grown[static_cast<uint32_t>(n->key) & mask];
                n->next = nullptr;
                n->prev = b.tail;
                if (b.tail) b.tail->next = n;
                else b.head = n;
                b.tail = n;
                n = following;
            }
        }
        MemoryManager::Free(m_buckets);
        m_buckets = grown;
        m_mask = bucketCount - 1;
    }

    Bucket* m_buckets;
    int32_t m_mask;
    int32_t m_count;

private:
    T* Unlink(Bucket& b, Node* n) {
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
        T* value = n->value;
        MemoryManager::Free(n);
        --m_count;
        return value;
    }
};

// Walks a table by bucket index, then insertion order. The table must not
// lose the current node while the walk goes on.
template <typename T>
class HashIterator {
public:
    explicit HashIterator(const Hash<T>* table) : m_table(table), m_index(0), m_node(nullptr) { Seek(); }

    // From the current index upward: the first non-empty bucket's head.
    T* Seek() {
        if (m_index >= 0) {
            for (; m_index <= m_table->m_mask; ++m_index) {
                m_node = m_table->m_buckets[m_index].head;
                if (m_node) return m_node->value;
            }
        }
        m_index = -1;
        m_node = nullptr;
        return nullptr;
    }

    T* Next() {
        if (!m_node) return nullptr;
        if (m_node->next) {
            m_node = m_node->next;
            return m_node->value;
        }
        ++m_index;
        return Seek();
    }

    T* Current() const { return m_node ? m_node->value : nullptr; }
    HashNode<T>* CurrentNode() const { return m_node; }
    bool AtEnd() const { return m_node == nullptr; }

    const Hash<T>* m_table;
    int32_t m_index;  // -1 once the end is reached
    HashNode<T>* m_node;
};
