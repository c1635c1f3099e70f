// Maps: the hash table, lookups, iteration in table order, and clearing
// with the nested containers its marked values name.
#include "data/DS_Map.h"

#include "base/Crc32.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include <bit>
#include <cstring>

namespace {

// Larger tables are refused rather than allocated.
constexpr int64_t kMaxBuckets = int64_t{1} << 24;

const char* TextOf(const CValue* v) { return v->text ? v->text : ""; }

bool SameKey(const CValue* a, const CValue* b) {
    if (a->kind != b->kind) return false;
    if (a->kind == VALUE_STRING) return strcmp(TextOf(a), TextOf(b)) == 0;
    if (a->Kind() == VALUE_ARRAY && a->array != b->array) return false;
    return memcmp(&a->real, &b->real, sizeof(double)) == 0;
}

// The match of iteration: the stored key's kind (marks aside) equals the
// given key's kind word, then reals by exact equality, the rest by text.
bool MatchesByValue(const CValue* stored, const CValue* key) {
    if (stored->Kind() != key->kind) return false;
    if (key->kind == VALUE_REAL) return stored->real == key->real;
    if (key->kind == VALUE_STRING) return strcmp(TextOf(stored), TextOf(key)) == 0;
    return stored->pointer == key->pointer;
}

}  // namespace

uint32_t DS_MapHash(const CValue* key) {
    if (key->kind == VALUE_STRING) return Crc32_String(key->text);  // no text hashes as ""
    return Crc32_Buffer(&key->real, sizeof(double));
}

CDS_Map::CDS_Map(int32_t buckets) {
    const int64_t n = buckets < 1 ? 1 : (buckets > kMaxBuckets ? kMaxBuckets : buckets);
    m_mask = static_cast<uint32_t>(n - 1);
}

CDS_Map::~CDS_Map() {
    Clear();
    delete[] m_buckets;
}

void CDS_Map::MakeBuckets() {
    const size_t n = size_t(m_mask) + 1;
    m_buckets = new Bucket[n]();
    m_filled.assign((n + 63) / 64, 0);
    // The chain is in table order, so each bucket gets its pairs in the
    // order they arrived.
    for (DSMapNode* node = m_head; node;) {
        DSMapNode* next = node->next;
        BucketLink(node);
        node = next;
    }
    m_head = m_tail = nullptr;
}

void CDS_Map::ChainLink(DSMapNode* node) {
    // After the last pair of the same or a lower bucket.
    const uint32_t b = BucketOf(node->hash);
    DSMapNode* before = m_tail;
    while (before && BucketOf(before->hash) > b) before = before->prev;
    node->prev = before;
    node->next = before ? before->next : m_head;
    if (node->next) node->next->prev = node;
    else m_tail = node;
    if (before) before->next = node;
    else m_head = node;
}

void CDS_Map::Link(DSMapNode* node) {
    if (!m_buckets && m_count < kChainPairs) {
        ChainLink(node);
        ++m_count;
        return;
    }
    if (!m_buckets) MakeBuckets();
    BucketLink(node);
    ++m_count;
}

void CDS_Map::BucketLink(DSMapNode* node) {
    const uint32_t b = BucketOf(node->hash);
    Bucket& bucket = m_buckets[b];
    node->next = nullptr;
    node->prev = bucket.tail;
    if (bucket.tail) bucket.tail->next = node;
    else bucket.head = node;
    bucket.tail = node;
    m_filled[b >> 6] |= uint64_t{1} << (b & 63);
}

void CDS_Map::Unlink(DSMapNode* node) {
    if (!m_buckets) {
        if (node->prev) node->prev->next = node->next;
        else m_head = node->next;
        if (node->next) node->next->prev = node->prev;
        else m_tail = node->prev;
        --m_count;
        return;
    }
    const uint32_t b = BucketOf(node->hash);
    Bucket& bucket = m_buckets[b];
    if (node->prev) node->prev->next = node->next;
    else bucket.head = node->next;
    if (node->next) node->next->prev = node->prev;
    else bucket.tail = node->prev;
    if (!bucket.head) m_filled[b >> 6] &= ~(uint64_t{1} << (b & 63));
    --m_count;
}

DSMapNode* CDS_Map::ChainFind(const CValue* key, uint32_t hash) const {
    for (DSMapNode* n = m_buckets ? m_buckets[BucketOf(hash)].head : m_head; n; n = n->next)
        if (n->hash == hash && SameKey(&n->key, key)) return n;
    return nullptr;
}

DSMapNode* CDS_Map::IndexFind(const CValue* key, uint32_t hash) const {
    const size_t mask = m_index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const IndexSlot& slot = m_index[i];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && SameKey(&slot.node->key, key)) return slot.node;
    }
}

void CDS_Map::IndexInsert(DSMapNode* node) {
    if (size_t(m_indexed + 1) * 2 > m_index.size()) {
        IndexBuild(m_index.size() * 2);
        return;  // the rebuild took every first pair, this one included
    }
    const size_t mask = m_index.size() - 1;
    size_t i = node->hash & mask;
    while (m_index[i].node) i = (i + 1) & mask;
    m_index[i] = {node, node->hash};
    ++m_indexed;
}

void CDS_Map::IndexErase(DSMapNode* node) {
    // Backward-shift deletion keeps every probe sequence unbroken.
    const size_t mask = m_index.size() - 1;
    size_t i = node->hash & mask;
    while (m_index[i].node != node) i = (i + 1) & mask;
    m_index[i] = {};
    --m_indexed;
    for (size_t j = (i + 1) & mask; m_index[j].node; j = (j + 1) & mask) {
        const size_t home = m_index[j].hash & mask;
        // Move the entry back when its home is not in (i, j].
        if ((j > i && (home <= i || home > j)) || (j < i && home <= i && home > j)) {
            m_index[i] = m_index[j];
            m_index[j] = {};
            i = j;
        }
    }
}

void CDS_Map::IndexBuild(size_t slots) {
    m_index.assign(slots, IndexSlot{});
    m_indexed = 0;
    const size_t mask = slots - 1;
    // Table order, so that the first pair of a repeated key is the one kept.
    for (DSMapNode* n = FindFirst(); n; n = After(n)) {
        if (IndexFind(&n->key, n->hash)) continue;
        size_t i = n->hash & mask;
        while (m_index[i].node) i = (i + 1) & mask;
        m_index[i] = {n, n->hash};
        ++m_indexed;
    }
}

DSMapNode* CDS_Map::Find(const CValue* key) const {
    if (m_count == 0) return nullptr;
    return FindHashed(key, DS_MapHash(key));
}

DSMapNode* CDS_Map::FindHashed(const CValue* key, uint32_t hash) const {
    if (m_count == 0) return nullptr;
    return m_index.empty() ? ChainFind(key, hash) : IndexFind(key, hash);
}

void CDS_Map::Append(const CValue* key, const CValue* value) { Insert(key, value, false); }

DSMapNode* CDS_Map::NewNode() {
    if (!m_spare) {
        // Blocks double with the map (8 nodes first, at most 4096 at once):
        // a small map costs little, a large one few allocations.
        const size_t n = m_pooled < 8 ? 8 : (m_pooled > 4096 ? 4096 : m_pooled);
        auto block = std::make_unique<DSMapNode[]>(n);
        for (size_t i = n; i-- > 0;) {
            block[i].next = m_spare;
            m_spare = &block[i];
        }
        m_blocks.push_back(std::move(block));
        m_pooled += n;
    }
    DSMapNode* node = m_spare;
    m_spare = node->next;
    *node = DSMapNode{};
    return node;
}

void CDS_Map::FreeNode(DSMapNode* node) {
    CValue::Free(&node->key);
    CValue::Free(&node->value);
    node->next = m_spare;
    m_spare = node;
}

void CDS_Map::AppendOwned(CValue* key, CValue* value) {
    DSMapNode* node = NewNode();
    node->key = *key;
    node->value = *value;
    *key = CValue{};
    *value = CValue{};
    Place(node, DS_MapHash(&node->key), false);
}

void CDS_Map::Insert(const CValue* key, const CValue* value, bool knownNew) {
    InsertHashed(key, value, DS_MapHash(key), knownNew);
}

void CDS_Map::InsertHashed(const CValue* key, const CValue* value, uint32_t hash, bool knownNew) {
    DSMapNode* node = NewNode();
    DS_Assign(&node->key, key);
    DS_Assign(&node->value, value);
    Place(node, hash, knownNew);
}

void CDS_Map::Place(DSMapNode* node, uint32_t hash, bool knownNew) {
    node->hash = hash;
    // The index holds the first pair of each key: a repeat stays out of it.
    const bool first = knownNew || m_index.empty() || !m_buckets || !IndexFind(&node->key, node->hash);
    Link(node);
    if (!m_index.empty()) {
        if (first) IndexInsert(node);
    } else if (m_count > 2 * BucketCount() && m_count >= 64) {
        IndexBuild(std::bit_ceil(size_t(m_count) * 4));
    }
}

// The key is hashed once for the lookup and the new pair both.
bool CDS_Map::Add(const CValue* key, const CValue* value) {
    const uint32_t hash = DS_MapHash(key);
    if (FindHashed(key, hash)) return false;
    InsertHashed(key, value, hash, true);
    return true;
}

bool CDS_Map::Replace(const CValue* key, const CValue* value) {
    const uint32_t hash = DS_MapHash(key);
    if (DSMapNode* node = FindHashed(key, hash)) {
        DS_Assign(&node->value, value);
        return true;
    }
    InsertHashed(key, value, hash, true);
    return false;
}

bool CDS_Map::Delete(const CValue* key) {
    DSMapNode* node = Find(key);
    if (!node) return false;
    if (!m_index.empty()) IndexErase(node);
    Unlink(node);
    if (!m_index.empty()) {
        // A repeat of the key further on becomes its first pair.
        if (DSMapNode* next = ChainFind(&node->key, node->hash)) IndexInsert(next);
    }
    FreeNode(node);
    return true;
}

DSMapNode* CDS_Map::FirstFrom(uint32_t bucket) const {
    if (!m_buckets) {
        DSMapNode* n = m_head;
        while (n && BucketOf(n->hash) < bucket) n = n->next;
        return n;
    }
    const size_t words = m_filled.size();
    size_t w = bucket >> 6;
    if (w >= words) return nullptr;
    uint64_t bits = m_filled[w] & (~uint64_t{0} << (bucket & 63));
    while (!bits) {
        if (++w >= words) return nullptr;
        bits = m_filled[w];
    }
    return m_buckets[w * 64 + size_t(std::countr_zero(bits))].head;
}

DSMapNode* CDS_Map::LastBefore(int64_t bucket) const {
    if (bucket < 0) return nullptr;
    if (!m_buckets) {
        DSMapNode* n = m_tail;
        while (n && int64_t(BucketOf(n->hash)) > bucket) n = n->prev;
        return n;
    }
    int64_t w = bucket >> 6;
    const int shift = int(63 - (bucket & 63));
    uint64_t bits = (m_filled[size_t(w)] << shift) >> shift;
    while (!bits) {
        if (--w < 0) return nullptr;
        bits = m_filled[size_t(w)];
    }
    return m_buckets[size_t(w) * 64 + size_t(63 - std::countl_zero(bits))].tail;
}

DSMapNode* CDS_Map::FindFirst() const { return FirstFrom(0); }
DSMapNode* CDS_Map::FindLast() const { return LastBefore(int64_t(m_mask)); }

DSMapNode* CDS_Map::After(const DSMapNode* node) const {
    if (node->next || !m_buckets) return node->next;
    const uint32_t b = BucketOf(node->hash);
    return b == m_mask ? nullptr : FirstFrom(b + 1);
}

DSMapNode* CDS_Map::MatchByValue(const CValue* key) const {
    if (m_count == 0) return nullptr;
    // A string key matches by value exactly the pairs Find matches.
    if (key->kind == VALUE_STRING) return Find(key);
    if (key->kind == VALUE_REAL && key->real != 0.0) {
        // Every key equal by value has the same hash, so its bucket holds
        // the first match in table order.
        const uint32_t b = BucketOf(DS_MapHash(key));
        for (DSMapNode* n = m_buckets ? m_buckets[b].head : FirstFrom(b); n && BucketOf(n->hash) == b; n = n->next)
            if (MatchesByValue(&n->key, key)) return n;
        return nullptr;
    }
    // 0 and -0 match each other but hash apart; the rest are rare.
    for (DSMapNode* n = FindFirst(); n; n = After(n))
        if (MatchesByValue(&n->key, key)) return n;
    return nullptr;
}

DSMapNode* CDS_Map::FindNext(const CValue* key) const {
    const DSMapNode* match = MatchByValue(key);
    return match ? After(match) : nullptr;
}

DSMapNode* CDS_Map::FindPrevious(const CValue* key) const {
    const DSMapNode* match = MatchByValue(key);
    if (!match) return nullptr;
    if (match->prev) return match->prev;
    return LastBefore(int64_t(BucketOf(match->hash)) - 1);
}

void CDS_Map::ReleaseAll() {
    if (!m_buckets) {
        for (DSMapNode* n = m_head; n;) {
            DSMapNode* next = n->next;
            if (n->value.kind & (kDSMarkMap | kDSMarkList)) DS_DestroyNested(&n->value);
            FreeNode(n);
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
        ReleaseNodes();
        return;
    }
    // One walk in table order: a nested container's destruction never
    // touches this map's pairs (it is marked as clearing), so each pair's
    // nested container can go just before the pair itself.
    for (size_t w = 0; w < m_filled.size(); ++w) {
        for (uint64_t bits = m_filled[w]; bits; bits &= bits - 1) {
            Bucket& bucket = m_buckets[w * 64 + size_t(std::countr_zero(bits))];
            for (DSMapNode* n = bucket.head; n;) {
                DSMapNode* next = n->next;
                if (n->value.kind & (kDSMarkMap | kDSMarkList)) DS_DestroyNested(&n->value);
                FreeNode(n);
                n = next;
            }
            bucket.head = bucket.tail = nullptr;
        }
        m_filled[w] = 0;
    }
    m_count = 0;
    m_index.clear();
    m_index.shrink_to_fit();
    m_indexed = 0;
    ReleaseNodes();
}

void CDS_Map::ReleaseNodes() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_spare = nullptr;
    m_pooled = 0;
}

void CDS_Map::Clear() {
    if (clearing) return;
    clearing = true;
    ReleaseAll();
    clearing = false;
}

void CDS_Map::Copy(const CDS_Map* source) {
    Clear();
    if (!source || source == this) return;
    for (DSMapNode* n = source->FindFirst(); n; n = source->After(n)) {
        CValue key = n->key;
        CValue value = n->value;
        key.kind &= kValueKindMask;
        value.kind &= kValueKindMask;
        Append(&key, &value);
    }
}
