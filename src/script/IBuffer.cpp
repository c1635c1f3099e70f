// The text helpers every buffer implementation shares: a text travels as a
// buffer string, with "\x04" standing for a missing text.
#include "script/IBuffer.h"

#include <cstring>

void IBuffer::WriteString(const char* text) {
    m_scratch.kind = VALUE_STRING;
    m_scratch.text = const_cast<char*>(text ? text : "\x04");  // only read by Write
    Write(BUFFER_STRING, &m_scratch);
    m_scratch = {};
}

char* IBuffer::ReadString() {
    const int32_t rc = Read(BUFFER_STRING, &m_scratch);
    char* text = nullptr;
    if (rc == 0 && m_scratch.Kind() == VALUE_STRING && m_scratch.text && strcmp(m_scratch.text, "\x04") != 0) {
        text = m_scratch.text;
        m_scratch.text = nullptr;
    }
    CValue::Free(&m_scratch);
    m_scratch = {};
    return text;
}
