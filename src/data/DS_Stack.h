// Stacks (last in, first out) and queues (first in, first out) of script
// values. Both own copies of what goes in. The queue's slot count grows in
// steps of 16 and is part of its text form (every slot is written, the dead
// ones too), so it is kept exactly; the stack's is not visible.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDS_Stack {
public:
    CDS_Stack() = default;
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const CValue* value);
    // The old top (still held by its slot), or null when empty.
    const CValue* Pop();
    const CValue* Top() const;
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Stack* source);
    // Text form (version 101) as a tracked text.
    char* Write() const;
    bool Read(const char* text);

private:
    std::vector<CValue> m_values;  // slot 0 is the bottom
    int32_t m_count = 0;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const CValue* value);
    // The old head (its slot keeps it until overwritten), or null when empty.
    const CValue* Dequeue();
    const CValue* Head() const;
    const CValue* Tail() const;
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_tail == m_head; }
    void Clear();
    void Copy(const CDS_Queue* source);
    // Text form (version 201) as a tracked text.
    char* Write() const;
    bool Read(const char* text);

private:
    void Compact();

    // The slot count of the text form; storage may be larger, and slots
    // released by a clear keep what the release left in them.
    int32_t m_capacity = 0;
    std::vector<CValue> m_slots;
    int32_t m_head = 0;
    int32_t m_tail = 0;
};
