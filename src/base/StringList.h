// TStringList: an ordered list of 16-bit text lines, as text layout builds it.
// Lines usually point into one buffer holding the whole text, which the list
// owns; a line may also be appended as a copy of its own.
#pragma once

#include <cstdint>

struct TStringListNode {
    TStringListNode* next;
    char16_t* text;
    bool ownsText;  // text is a block of its own, not part of the buffer
};

class TStringList {
public:
    TStringList() = default;
    ~TStringList() { Clear(); }
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Frees every node, every copied line and the buffer.
    void Clear();
    // Takes ownership of a tracked block that the lines point into (the
    // previous buffer is released).
    void SetBuffer(char16_t* buffer);
    char16_t* Buffer() const { return m_buffer; }
    // Appends a line that stays valid while the list holds it (usually a
    // terminated run inside the buffer).
    void Append(char16_t* line);
    // Appends a terminated copy of length units of text.
    void AppendCopy(const char16_t* text, uint32_t length);

    int32_t Count() const { return m_count; }
    TStringListNode* First() const { return m_first; }
    TStringListNode* Last() const { return m_last; }

private:
    void Link(char16_t* text, bool owns);

    int32_t m_count = 0;
    TStringListNode* m_first = nullptr;
    TStringListNode* m_last = nullptr;
    char16_t* m_buffer = nullptr;
};
