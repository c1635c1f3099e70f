// Key/value maps of script values over a chained hash table keyed by CRC-32
// (string keys over their text, every other key over its real's 8 bytes).
// Iteration follows the table's order: buckets ascending, and inside a
// bucket the order of arrival. On equal hashes the keys themselves decide,
// so two keys whose CRC-32 collides stay two keys. A small map keeps its
// pairs in one chain already in table order, so the many small maps a JSON
// text makes cost no bucket array; the bucket array (4096 buckets unless
// asked otherwise) is made once the pairs outgrow the chain, and a bitmap of
// filled buckets keeps each iteration step short.
// Once the pairs outnumber the buckets well, lookups go through a second,
// larger table of the first pair of each key, so chains that the fixed
// bucket count makes long are not walked; the buckets still give the order.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DSMapNode {
    DSMapNode* prev;
    DSMapNode* next;
    uint32_t hash;
    CValue key;
    CValue value;
};

class CDS_Map {
public:
    static constexpr int32_t kDefaultBuckets = 4096;

    // A count below 1 gives one bucket.
    explicit CDS_Map(int32_t buckets = kDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DSMapNode* Find(const CValue* key) const;
    // False (nothing changes) when the key is present.
    bool Add(const CValue* key, const CValue* value);
    // True when the key existed (its value replaced); else the pair is added.
    bool Replace(const CValue* key, const CValue* value);
    bool Delete(const CValue* key);
    bool Exists(const CValue* key) const { return Find(key) != nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Destroys the nested containers its marked values name, then releases
    // every pair.
    void Clear();
    // This map cleared, then a copy of every pair of the source, marks dropped.
    void Copy(const CDS_Map* source);

    DSMapNode* FindFirst() const;
    DSMapNode* FindLast() const;
    // The pair after / before the first pair whose key equals key by value.
    DSMapNode* FindNext(const CValue* key) const;
    DSMapNode* FindPrevious(const CValue* key) const;
    // Table order.
    DSMapNode* After(const DSMapNode* node) const;

    // Appends a pair of copies to its bucket without looking for the key
    // (the text form's reader).
    void Append(const CValue* key, const CValue* value);
    // Append, taking over what key and value hold (they are left empty):
    // a caller that made the values itself spares a second copy of each text.
    void AppendOwned(CValue* key, CValue* value);

    // Map form of the text (tracked text, possibly empty).
    char* Write() const;
    // Replaces the pairs; false (map unchanged) for a malformed text.
    bool Read(const char* text);

    int32_t BucketCount() const { return int32_t(m_mask + 1); }
    // Set while the map is being cleared, so a map that holds itself, or two
    // that hold each other, are cleared once.
    bool clearing = false;

private:
    // Pairs a map holds in its chain before it makes its buckets.
    static constexpr int32_t kChainPairs = 32;

    void MakeBuckets();
    void BucketLink(DSMapNode* node);
    void ChainLink(DSMapNode* node);
    uint32_t BucketOf(uint32_t hash) const { return hash & m_mask; }
    void Link(DSMapNode* node);
    void Unlink(DSMapNode* node);
    DSMapNode* FirstFrom(uint32_t bucket) const;
    DSMapNode* LastBefore(int64_t bucket) const;
    DSMapNode* MatchByValue(const CValue* key) const;
    // Destroys nested containers and releases every pair.
    void ReleaseAll();
    // Nodes come from blocks the map owns, and deleted ones wait on a free
    // list: a map filled and emptied makes few allocations.
    DSMapNode* NewNode();
    // Releases the pair's key and value, and keeps the node for the next.
    void FreeNode(DSMapNode* node);
    // Every block, once no pair is left.
    void ReleaseNodes();
    void Insert(const CValue* key, const CValue* value, bool knownNew);
    // Insert with the key's hash already worked out.
    void InsertHashed(const CValue* key, const CValue* value, uint32_t hash, bool knownNew);
    // Links and indexes a node whose key (of that hash) and value are set.
    void Place(DSMapNode* node, uint32_t hash, bool knownNew);
    DSMapNode* FindHashed(const CValue* key, uint32_t hash) const;
    // The lookup index: open addressing over the full hash, first pair of
    // each key only.
    DSMapNode* ChainFind(const CValue* key, uint32_t hash) const;
    DSMapNode* IndexFind(const CValue* key, uint32_t hash) const;
    void IndexInsert(DSMapNode* node);
    void IndexErase(DSMapNode* node);
    void IndexBuild(size_t slots);

    struct Bucket {
        DSMapNode* head;
        DSMapNode* tail;
    };
    uint32_t m_mask;
    Bucket* m_buckets = nullptr;
    // Until the buckets exist: every pair in table order.
    DSMapNode* m_head = nullptr;
    DSMapNode* m_tail = nullptr;
    std::vector<uint64_t> m_filled;  // one bit per bucket with a node
    struct IndexSlot {
        DSMapNode* node;  // null: free
        uint32_t hash;    // the node's, kept here to spare a visit to it
    };
    std::vector<IndexSlot> m_index;  // empty until the map grows large
    int32_t m_indexed = 0;
    int32_t m_count = 0;
    std::vector<std::unique_ptr<DSMapNode[]>> m_blocks;
    DSMapNode* m_spare = nullptr;  // free nodes, linked by next
    size_t m_pooled = 0;           // nodes in the blocks
};

uint32_t DS_MapHash(const CValue* key);
