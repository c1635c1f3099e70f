// Stacks and queues.
#include "data/DS_Stack.h"

#include "data/DS_Value.h"

namespace {

// Covers the slots past the live count as well, because popped and dequeued values stay in theirs.
void FreeAll(std::vector<CValue>& values) {
    for (CValue& v : values) CValue::Free(&v);
}

}  // namespace

CDS_Stack::~CDS_Stack() { FreeAll(m_values); }

void CDS_Stack::Push(const CValue* value) {
    if (m_count == static_cast<int32_t>(m_values.size())) {
        // Geometric growth; the step of 16 is not visible for stacks.
        m_values.resize(m_values.size() < 16 ? 16 : m_values.size() * 2, CValue{});
    }
    DS_Assign(&m_values[size_t(m_count)], value);
    ++m_count;
}

// Only the count moves. The returned pointer stays good until a later Push reuses the slot, the
// storage grows, or the stack is cleared or destroyed.
const CValue* CDS_Stack::Pop() {
    if (m_count == 0) return nullptr;
    return &m_values[size_t(--m_count)];
}

const CValue* CDS_Stack::Top() const { return m_count == 0 ? nullptr : &m_values[size_t(m_count - 1)]; }

// Frees the contents but keeps the slots, so later pushes fill them again without growing the
// vector.
void CDS_Stack::Clear() {
    FreeAll(m_values);
    m_count = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    // Storage only ever grows here; slots above the copied count keep what they held until a push
    // overwrites them or they are freed.
    if (m_values.size() < size_t(source->m_count)) m_values.resize(size_t(source->m_count), CValue{});
    for (int32_t i = 0; i < source->m_count; ++i) DS_Assign(&m_values[size_t(i)], &source->m_values[size_t(i)]);
    m_count = source->m_count;
}

CDS_Queue::~CDS_Queue() { FreeAll(m_slots); }

// The queue keeps 0 <= m_head <= m_tail <= m_capacity <= m_slots.size(). Entries go in at m_tail
// and leave at m_head, with no wrapping round.
void CDS_Queue::Enqueue(const CValue* value) {
    if (m_tail == m_capacity) {
        // The slot count is visible in the text form: exactly 16 more.
        m_capacity = m_tail + 16;
        // After a Clear the vector may already be long enough, and then only m_capacity moves.
        // Otherwise twice the room is reserved, so that steps of 16 don't reallocate each time.
        if (m_slots.size() < size_t(m_capacity)) {
            if (m_slots.capacity() < size_t(m_capacity)) m_slots.reserve(size_t(m_capacity) * 2);
            m_slots.resize(size_t(m_capacity), CValue{});
        }
    }
    DS_Assign(&m_slots[size_t(m_tail)], value);
    ++m_tail;
}

const CValue* CDS_Queue::Dequeue() {
    if (m_head == m_tail) return nullptr;
    const CValue* head = &m_slots[size_t(m_head)];
    ++m_head;
    // With m_tail 33, the 17th dequeue makes m_head 17, which is above 16 and above 33 / 2. Slots
    // 17 to 32 then move to 0 to 15, and the returned value in slot 16 is untouched.
    if (m_head > 16 && m_head > m_tail / 2) {
        // The returned slot lies at or above the moved range's end, so the
        // move leaves it intact.
        Compact();
    }
    return head;
}

void CDS_Queue::Compact() {
    const int32_t h = m_head;
    const int32_t t = m_tail;
    // Copying upwards is right because the target index is always below the source index.
    // m_capacity stays as it is, and the vacated slots keep their old values.
    for (int32_t i = 0; i < t - h; ++i) DS_Assign(&m_slots[size_t(i)], &m_slots[size_t(h + i)]);
    m_tail = t - h;
    m_head = 0;
}

const CValue* CDS_Queue::Head() const { return m_head == m_tail ? nullptr : &m_slots[size_t(m_head)]; }
const CValue* CDS_Queue::Tail() const { return m_head == m_tail ? nullptr : &m_slots[size_t(m_tail - 1)]; }

// Frees just the slots the text form counts; the vector keeps its length for Enqueue to reuse.
void CDS_Queue::Clear() {
    for (int32_t i = 0; i < m_capacity; ++i) CValue::Free(&m_slots[size_t(i)]);
    m_head = m_tail = m_capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    const size_t n = size_t(source->m_capacity);
    if (m_slots.size() < n) m_slots.resize(n, CValue{});
    // Copies every counted slot, dead ones included, so that the copy writes the same text as its
    // source.
    for (size_t i = 0; i < n; ++i) DS_Assign(&m_slots[i], &source->m_slots[i]);
    m_capacity = source->m_capacity;
    m_head = source->m_head;
    m_tail = source->m_tail;
}
