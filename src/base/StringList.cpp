// Lines of 16-bit text in tracked nodes.
#include "base/StringList.h"

#include <cstring>

#include "base/MemoryManager.h"

// Keeps lines as a singly linked list in append order, with a tail pointer so that appending needs
// no walk. Both append functions go through Link, whose flag records whether Clear must free the
// line's text itself or leave it to the shared buffer.
void TStringList::Clear() {
    TStringListNode* node = m_first;
    while (node != nullptr) {
        // The link is read before its node is freed.
        TStringListNode* next = node->next;
        if (node->ownsText) MEM_FREE(node->text);
        MEM_FREE(node);
        node = next;
    }
    m_first = m_last = nullptr;
    m_count = 0;
    MEM_FREE(m_buffer);
    m_buffer = nullptr;
}

void TStringList::SetBuffer(char16_t* buffer) {
    // Setting the same buffer again must not free it.
    if (buffer == m_buffer) return;
    MEM_FREE(m_buffer);
    m_buffer = buffer;
}

void TStringList::Link(char16_t* text, bool owns) {
    auto* node = static_cast<TStringListNode*>(MEM_ALLOC(sizeof(TStringListNode), true));
    node->text = text;
    node->ownsText = owns;
    if (m_last != nullptr) {
        m_last->next = node;
    } else {
        m_first = node;
    }
    m_last = node;
    ++m_count;
}

void TStringList::Append(char16_t* line) { Link(line, false); }

void TStringList::AppendCopy(const char16_t* text, uint32_t length) {
    auto* copy = static_cast<char16_t*>(MEM_ALLOC((size_t{length} + 1) * sizeof(char16_t), false));
    if (length != 0) memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    Link(copy, true);
}
