// Priority queues.
#include "data/DS_Priority.h"

#include "data/DS_Value.h"

// Clear frees what the slots of both arrays hold before the vectors go.
CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const CValue* value, const CValue* priority) {
    // Slots are made ahead of need, 16 at first and then doubling (16, 32, 64). Both arrays grow
    // together, so an index below m_count is valid in either one.
    if (m_count == static_cast<int32_t>(m_values.size())) {
        const size_t n = m_values.size() < 16 ? 16 : m_values.size() * 2;
        m_values.resize(n, CValue{});
        m_priorities.resize(n, CValue{});
    }
    DS_Assign(&m_values[size_t(m_count)], value);
    DS_Assign(&m_priorities[size_t(m_count)], priority);
    ++m_count;
}

// One scan serves both ends: sign 1 looks for the highest priority and -1 reverses the comparison
// to find the lowest. The strict test keeps the earlier slot on a tie, so priorities 5, 2, 2 with
// sign -1 give index 1 when the two 2s compare as 0. An empty queue gives -1.
int32_t CDS_Priority::Best(int32_t sign) const {
    if (m_count == 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i)
        if (DS_Compare(&m_priorities[size_t(i)], &m_priorities[size_t(best)]) * sign > 0) best = i;
    return best;
}

const CValue* CDS_Priority::FindMin() const {
    const int32_t i = Best(-1);
    return i < 0 ? nullptr : &m_values[size_t(i)];
}

const CValue* CDS_Priority::FindMax() const {
    const int32_t i = Best(1);
    return i < 0 ? nullptr : &m_values[size_t(i)];
}

// Needs a valid index below m_count, which the callers get from Best or Match. Filling the gap
// from the end avoids shifting but changes slot order: removing slot 1 of A B C D leaves A D C.
void CDS_Priority::RemoveAt(int32_t index, CValue* result) {
    const size_t i = size_t(index);
    const size_t last = size_t(m_count - 1);
    // The value is copied out before its slot is freed; DeleteValue passes null because it has no
    // use for it.
    if (result) DS_Assign(result, &m_values[i]);
    // The last entry takes the removed one's place.
    CValue::Free(&m_values[i]);
    CValue::Free(&m_priorities[i]);
    m_values[i] = m_values[last];
    m_priorities[i] = m_priorities[last];
    // The plain assignments above handed the last entry's contents over, so its old slot is
    // blanked to leave them a single owner. When the removed entry is itself the last, this just
    // blanks the freed slot.
    m_values[last] = CValue{};
    m_priorities[last] = CValue{};
    --m_count;
}

void CDS_Priority::DeleteMin(CValue* result) {
    const int32_t i = Best(-1);
    if (i < 0) CValue::SetReal(result, 0.0);
    else RemoveAt(i, result);
}

void CDS_Priority::DeleteMax(CValue* result) {
    const int32_t i = Best(1);
    if (i < 0) CValue::SetReal(result, 0.0);
    else RemoveAt(i, result);
}

int32_t CDS_Priority::Match(const CValue* value) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_values[size_t(i)], value) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const CValue* value, const CValue* priority) {
    const int32_t i = Match(value);
    if (i >= 0) DS_Assign(&m_priorities[size_t(i)], priority);
}

const CValue* CDS_Priority::FindPriority(const CValue* value) const {
    const int32_t i = Match(value);
    return i < 0 ? nullptr : &m_priorities[size_t(i)];
}

void CDS_Priority::DeleteValue(const CValue* value) {
    const int32_t i = Match(value);
    if (i >= 0) RemoveAt(i, nullptr);
}

// Walks whole vectors, not just m_count entries, and drops the storage too, so the next Add starts
// again at 16 slots.
void CDS_Priority::Clear() {
    for (CValue& v : m_values) CValue::Free(&v);
    for (CValue& v : m_priorities) CValue::Free(&v);
    m_values.clear();
    m_priorities.clear();
    m_count = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source) {
    if (source == this) return;
    // Clearing comes before the null test, so a null source empties this queue.
    Clear();
    if (!source) return;
    for (int32_t i = 0; i < source->m_count; ++i) Add(&source->m_values[size_t(i)], &source->m_priorities[size_t(i)]);
}
