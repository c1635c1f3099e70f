// Lists, their search, insertion-order sort and shuffle.
#include "data/DS_List.h"

#include "base/Convert.h"
#include "base/Random.h"
#include "data/DS_Value.h"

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

// When every value is a real or a string with text, and no two reals are
// within the precision of each other unless they round to the same single
// value, the comparison is a strict weak order: the insertion sort is then a
// stable sort, and the descending one the stable ascending order reversed
// (equal values end in reverse order). Anything else takes the insertion
// sort itself.
bool CDS_List::FastSort(bool ascending) {
    const double precision = DS_GetPrecision();
    if (!(precision > 0.0)) return false;
    struct Key {
        int32_t index;
        bool isString;
        float real;
        const char* text;
    };
    std::vector<Key> keys(static_cast<size_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i) {
        const CValue& v = m_values[size_t(i)];
        Key& k = keys[size_t(i)];
        k.index = i;
        if (v.kind == VALUE_REAL) {
            k.isString = false;
            k.real = Convert_RealToFloat(v.real);
            if (std::isnan(k.real)) return false;
        } else if (v.kind == VALUE_STRING && v.text) {
            k.isString = true;
            k.text = v.text;
        } else {
            return false;
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.isString != b.isString) return !a.isString;
        if (!a.isString) return a.real < b.real;
        return strcmp(a.text, b.text) < 0;
    });
    // Rounding is monotone, so the closest pair of distinct reals is a
    // neighbouring one.
    for (size_t i = 1; i < keys.size() && !keys[i].isString; ++i) {
        const float a = keys[i - 1].real;
        const float b = keys[i].real;
        if (a == b) continue;
        const float d = Convert_RealToFloat(double(b) - double(a));
        if (precision > std::fabs(double(d))) return false;
    }
    if (!ascending) std::reverse(keys.begin(), keys.end());
    std::vector<CValue> sorted(m_values.size());
    for (int32_t i = 0; i < m_count; ++i) sorted[size_t(i)] = m_values[size_t(keys[size_t(i)].index)];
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
