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

void FreeNode(DSMapNode* node) {
    CValue::Free(&node->key);
    CValue::Free(&node->value);
    delete node;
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
}

void CDS_Map::Link(DSMapNode* node) {
    if (!m_buckets) MakeBuckets();
    const uint32_t b = BucketOf(node->hash);
    Bucket& bucket = m_buckets[b];
    node->next = nullptr;
    node->prev = bucket.tail;
    if (bucket.tail) bucket.tail->next = node;
    else bucket.head = node;
    bucket.tail = node;
    m_filled[b >> 6] |= uint64_t{1} << (b & 63);
    ++m_count;
}

void CDS_Map::Unlink(DSMapNode* node) {
    const uint32_t b = BucketOf(node->hash);
    Bucket& bucket = m_buckets[b];
    if (node->prev) node->prev->next = node->next;
    else bucket.head = node->next;
    if (node->next) node->next->prev = node->prev;
    else bucket.tail = node->prev;
    if (!bucket.head) m_filled[b >> 6] &= ~(uint64_t{1} << (b & 63));
    --m_count;
}

DSMapNode* CDS_Map::Find(const CValue* key) const {
    if (!m_buckets) return nullptr;
    const uint32_t hash = DS_MapHash(key);
    for (DSMapNode* n = m_buckets[BucketOf(hash)].head; n; n = n->next)
        if (n->hash == hash && SameKey(&n->key, key)) return n;
    return nullptr;
}

void CDS_Map::Append(const CValue* key, const CValue* value) {
    auto* node = new DSMapNode{};
    DS_Assign(&node->key, key);
    DS_Assign(&node->value, value);
    node->hash = DS_MapHash(&node->key);
    Link(node);
}

bool CDS_Map::Add(const CValue* key, const CValue* value) {
    if (Find(key)) return false;
    Append(key, value);
    return true;
}

bool CDS_Map::Replace(const CValue* key, const CValue* value) {
    if (DSMapNode* node = Find(key)) {
        DS_Assign(&node->value, value);
        return true;
    }
    Append(key, value);
    return false;
}

bool CDS_Map::Delete(const CValue* key) {
    DSMapNode* node = Find(key);
    if (!node) return false;
    Unlink(node);
    FreeNode(node);
    return true;
}

DSMapNode* CDS_Map::FirstFrom(uint32_t bucket) const {
    if (!m_buckets) return nullptr;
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
    if (!m_buckets || bucket < 0) return nullptr;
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
    if (node->next) return node->next;
    const uint32_t b = BucketOf(node->hash);
    return b == m_mask ? nullptr : FirstFrom(b + 1);
}

DSMapNode* CDS_Map::MatchByValue(const CValue* key) const {
    if (!m_buckets) return nullptr;
    const bool hashed = key->kind == VALUE_STRING || (key->kind == VALUE_REAL && key->real != 0.0);
    if (hashed) {
        // Every key equal by value has the same hash, so its bucket holds
        // the first match in table order.
        for (DSMapNode* n = m_buckets[BucketOf(DS_MapHash(key))].head; n; n = n->next)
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
    if (!m_buckets) return;
    for (size_t w = 0; w < m_filled.size(); ++w) {
        for (uint64_t bits = m_filled[w]; bits; bits &= bits - 1) {
            Bucket& bucket = m_buckets[w * 64 + size_t(std::countr_zero(bits))];
            for (DSMapNode* n = bucket.head; n;) {
                DSMapNode* next = n->next;
                FreeNode(n);
                n = next;
            }
            bucket.head = bucket.tail = nullptr;
        }
        m_filled[w] = 0;
    }
    m_count = 0;
}

void CDS_Map::Clear() {
    if (clearing) return;
    clearing = true;
    for (DSMapNode* n = FindFirst(); n; n = After(n)) DS_DestroyNested(&n->value);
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
