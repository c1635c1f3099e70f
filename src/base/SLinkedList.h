// Doubly linked list of data pointers, walked from m_first by the next links.
// Nodes come from the tracked heap; Remove disposes of the data by the same
// modes as Hash.
#pragma once

#include "base/Hash.h"
#include "base/MemoryManager.h"

#include <cstdint>

template <typename T>
struct SLinkedListNode {
    SLinkedListNode* next;
    SLinkedListNode* prev;
    T* data;
};

template <typename T>
class SLinkedList {
public:
    using Node = SLinkedListNode<T>;

    SLinkedList() = default;
    // Nodes go, data stays: owners release their data through Remove.
    ~SLinkedList() {
        while (m_first) {
            Node* next = m_first->next;
            MemoryManager::Free(m_first);
            m_first = next;
        }
    }

    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Add(T* data) {
        auto* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        node->data = data;
        node->prev = m_last;
        if (m_last) m_last->next = node;
        else m_first = node;
        m_last = node;
        ++m_count;
        return node;
    }

    // Unlinks and frees a node of this list (as Add returned it); the data
    // stays.
    void RemoveNode(Node* n) {
        if (n->prev) n->prev->next = n->next;
        else m_first = n->next;
        if (n->next) n->next->prev = n->prev;
        else m_last = n->prev;
        MemoryManager::Free(n);
        --m_count;
    }

    // The first node from the front holding data goes.
    bool Remove(T* data, int disposal = kDisposeKeep) {
        Node* n = m_first;
        while (n && n->data != data) n = n->next;
        if (!n) return false;
        if (n->prev) n->prev->next = n->next;
        else m_first = n->next;
        if (n->next) n->next->prev = n->prev;
        else m_last = n->prev;
        MemoryManager::Free(n);
        --m_count;
        Container_Dispose(data, disposal);
        return true;
    }

    int32_t Count() const { return m_count; }

    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;
};
