// Set-like list of pointers: each pointer at most once, in the order of its
// first addition. Starts with 32 slots and doubles when full. Users read
// m_items[0 .. m_count - 1] directly and empty the list by setting m_count to
// 0; the slots stay until the list goes.
#pragma once

#include "base/MemoryManager.h"

#include <cstdint>

template <typename T>
class List {
public:
    static constexpr int32_t kFirstCapacity = 32;

    List()
        : m_items(static_cast<T**>(
              MemoryManager::Alloc(sizeof(T*) * kFirstCapacity, __FILE__, __LINE__, true))),
          m_capacity(kFirstCapacity),
          m_count(0) {}

    ~List() { MemoryManager::Free(m_items); }

    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Index of the pointer, added at the end when it is new. A full list
    // grows before the duplicate test, even when nothing is then added.
    int32_t Add(T* p) {
        if (m_count == m_capacity) {
            size_t bytes = sizeof(T*) * static_cast<size_t>(m_capacity) * 2;
            m_items = static_cast<T**>(MemoryManager::ReAlloc(m_items, bytes, __FILE__, __LINE__));
            m_capacity *= 2;
        }
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == p) return i;
        }
        m_items[m_count] = p;
        return m_count++;
    }

    int32_t Count() const { return m_count; }
    T* operator[](int32_t i) const { return m_items[i]; }

    T** m_items;
    int32_t m_capacity;
    int32_t m_count;
};
