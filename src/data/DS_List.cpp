// Lists, their search, insertion-order sort and shuffle.
#include "data/DS_List.h"

#include "base/Convert.h"
#include "base/Random.h"
#include "data/DS_Value.h"
#include "data/Data_State.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

CDS_List::~CDS_List() {
    for (CValue& v : m_values) CValue::Free(&v);
}

void CDS_List::MakeRoom() {
    // Geometric growth: a list's slot count is not visible.
    if (m_count == static_cast<int32_t>(m_values.size()))
        m_values.resize(m_values.size() < 16 ? 16 : m_values.size() * 2, CValue{});
}

void CDS_List::Add(const CValue* value) {
    MakeRoom();
    DS_Assign(Slot(m_count), value);
    ++m_count;
}

void CDS_List::AddOwned(CValue* value) {
    MakeRoom();
    CValue::Free(Slot(m_count));  // a stale value past the end
    *Slot(m_count) = *value;
    *value = CValue{};
    ++m_count;
}

void CDS_List::Reserve(int32_t count) {
    if (count > 0 && size_t(count) > m_values.size()) m_values.resize(size_t(count), CValue{});
}

void CDS_List::Insert(int32_t position, const CValue* value) {
    if (position < 0 || position > m_count) return;
    MakeRoom();
    // The slot past the end may hold a stale value; it moves to the gap and
    // is overwritten there, so nothing is lost or shared.
    std::rotate(m_values.begin() + position, m_values.begin() + m_count, m_values.begin() + m_count + 1);
    DS_Assign(Slot(position), value);
    ++m_count;
}

void CDS_List::Replace(int32_t position, const CValue* value) {
    if (position >= 0 && position < m_count) DS_Assign(Slot(position), value);
}

void CDS_List::Delete(int32_t position) {
    if (position < 0 || position >= m_count) return;
    CValue::Free(Slot(position));
    memmove(Slot(position), Slot(position + 1), sizeof(CValue) * size_t(m_count - position - 1));
    *Slot(m_count - 1) = CValue{};
    --m_count;
}

int32_t CDS_List::Find(const CValue* value) const {
    if (value->kind == VALUE_REAL) {
        // DS_Compare's steps for two reals, with the sought value's side
        // worked out once: a search walks the whole list.
        const double sought = double(Convert_RealToFloat(value->real));
        const double precision = Data_State.precision;
        for (int32_t i = 0; i < m_count; ++i) {
            const CValue& v = m_values[size_t(i)];
            if (v.kind != VALUE_REAL) continue;  // a text or a marked value is never equal to a real
            const float d = Convert_RealToFloat(double(Convert_RealToFloat(v.real)) - sought);
            if (precision > std::fabs(double(d))) return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_values[size_t(i)], value) == 0) return i;
    return -1;
}

const CValue* CDS_List::GetValue(int32_t position) const {
    return position >= 0 && position < m_count ? &m_values[size_t(position)] : nullptr;
}

void DS_InsertionSort(CValue* values, int32_t count, bool ascending) {
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            const int32_t c = DS_Compare(&values[j - 1], &values[j]);
            if ((c > 0) != ascending) break;
            std::swap(values[j - 1], values[j]);
        }
    }
}

void CDS_List::InsertionSort(bool ascending) { DS_InsertionSort(m_values.data(), m_count, ascending); }

// The insertion sort's result, found faster. Values are ordered by a key
// (reals by their single-precision value, then strings by their bytes) and
// cut into clusters wherever two neighbours compare strictly both ways: a
// real gap of at least the precision, different strings, a real against a
// non-real. Every value of a cluster then compares strictly with every value
// of another, so the insertion sort moves whole clusters past each other and
// decides the order inside a cluster exactly as it would for that cluster's
// values alone, in their original order. Clusters are small unless values
// crowd within the precision, where this is the insertion sort itself.
// Strings without text and other kinds compare as greater both ways with
// every non-real, so they make all non-reals one cluster; a NaN leaves the
// whole list to the insertion sort.
bool CDS_List::FastSort(bool ascending) {
    const double precision = DS_GetPrecision();
    struct Key {
        int32_t index;
        int32_t cls;  // 0 real, 1 any other kind
        float real;
        const char* text;
    };
    std::vector<Key> keys(static_cast<size_t>(m_count));
    bool plainStrings = true;
    for (int32_t i = 0; i < m_count; ++i) {
        const CValue& v = m_values[size_t(i)];
        Key& k = keys[size_t(i)];
        k.index = i;
        k.text = nullptr;
        if (v.kind == VALUE_REAL) {
            k.cls = 0;
            k.real = Convert_RealToFloat(v.real);
            if (std::isnan(k.real)) return false;
        } else {
            k.cls = 1;
            k.real = 0;
            if (v.kind == VALUE_STRING && v.text) k.text = v.text;
            else plainStrings = false;
        }
    }
    auto before = [plainStrings](const Key& a, const Key& b) {
        if (a.cls != b.cls) return a.cls < b.cls;
        if (a.cls == 0) return a.real < b.real;
        return plainStrings && strcmp(a.text, b.text) < 0;
    };
    std::stable_sort(keys.begin(), keys.end(), before);

    // Cluster starts, and whether a cluster's values all tie with each other.
    std::vector<size_t> starts;
    std::vector<bool> allTie;
    for (size_t i = 0; i < keys.size(); ++i) {
        bool cut = i == 0;
        bool tie = false;
        if (!cut) {
            const Key& a = keys[i - 1];
            const Key& b = keys[i];
            if (a.cls != b.cls) {
                cut = true;
            } else if (a.cls == 0) {
                const float d = Convert_RealToFloat(double(b.real) - double(a.real));
                cut = d != 0 && !(precision > std::fabs(double(d)));
                tie = d == 0 && precision > 0;
            } else if (plainStrings) {
                cut = strcmp(a.text, b.text) != 0;
                tie = !cut;
            }
        }
        if (cut) {
            starts.push_back(i);
            allTie.push_back(true);
        } else if (!tie) {
            allTie.back() = false;
        }
    }
    starts.push_back(keys.size());

    std::vector<CValue> sorted(m_values.size());
    std::vector<int32_t> members;
    std::vector<CValue> cluster;
    size_t out = 0;
    const size_t clusters = starts.size() - 1;
    for (size_t c = 0; c < clusters; ++c) {
        const size_t k = ascending ? c : clusters - 1 - c;
        members.clear();
        for (size_t i = starts[k]; i < starts[k + 1]; ++i) members.push_back(keys[i].index);
        std::sort(members.begin(), members.end());
        cluster.clear();
        for (int32_t m : members) cluster.push_back(m_values[size_t(m)]);
        // Values that all tie keep their order ascending and reverse it
        // descending, as the insertion sort leaves them.
        if (allTie[k]) {
            if (!ascending) std::reverse(cluster.begin(), cluster.end());
        } else {
            DS_InsertionSort(cluster.data(), int32_t(cluster.size()), ascending);
        }
        for (const CValue& v : cluster) sorted[out++] = v;
    }
    std::copy(m_values.begin() + m_count, m_values.end(), sorted.begin() + m_count);
    m_values.swap(sorted);
    return true;
}

void CDS_List::Sort(bool ascending) {
    if (m_count < 2) return;
    if (m_count > 8 && FastSort(ascending)) return;
    InsertionSort(ascending);
}

void CDS_List::Shuffle() {
    for (int32_t n = m_count * 8; n > 0; --n) {
        const int32_t i = Random_Int(m_count);
        const int32_t j = Random_Int(m_count);
        std::swap(m_values[size_t(i)], m_values[size_t(j)]);
    }
}

void CDS_List::Copy(const CDS_List* source) {
    if (source == this) return;
    if (!source) {
        m_count = 0;
        return;
    }
    if (m_values.size() < size_t(source->m_count)) m_values.resize(size_t(source->m_count), CValue{});
    for (int32_t i = 0; i < source->m_count; ++i) DS_Assign(Slot(i), &source->m_values[size_t(i)]);
    m_count = source->m_count;
}
