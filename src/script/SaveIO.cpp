// Saved-game field access: sticky failure, bounded counts.
#include "script/SaveIO.h"

#include "base/Convert.h"

#include <cstring>

double SaveReader::Get(int32_t type) {
    if (!m_ok) return 0.0;
    CValue value = {};
    if (m_buffer->Read(type, &value) != 0) m_ok = false;
    const double r = m_ok && value.Kind() == VALUE_REAL ? value.real : 0.0;
    CValue::Free(&value);
    return r;
}

int32_t SaveReader::S32() { return Convert_RealToInt32(Get(BUFFER_S32)); }
uint32_t SaveReader::U32() { return static_cast<uint32_t>(Convert_RealToInt64(Get(BUFFER_U32))); }
int32_t SaveReader::S16() { return Convert_RealToInt32(Get(BUFFER_S16)); }
float SaveReader::F32() { return static_cast<float>(Get(BUFFER_F32)); }
double SaveReader::F64() { return Get(BUFFER_F64); }

char* SaveReader::Text() {
    if (!m_ok) return nullptr;
    CValue value = {};
    char* text = nullptr;
    // The buffer stops a text at the end of its data and steps past the
    // missing 0 byte: a text that did so was cut short.
    if (m_buffer->Read(BUFFER_STRING, &value) != 0 || value.Kind() != VALUE_STRING || !value.text ||
        m_buffer->GetPosition() > m_buffer->GetSize()) {
        m_ok = false;
    } else if (strcmp(value.text, "\x04") != 0) {
        text = value.text;
        value.text = nullptr;
    }
    CValue::Free(&value);
    return text;
}

int32_t SaveReader::Count(int32_t minBytes, int32_t limit) {
    const int32_t n = S32();
    if (!m_ok) return 0;
    const int64_t left = int64_t{m_buffer->GetSize()} - m_buffer->GetPosition();
    if (n < 0 || n > limit || (minBytes > 0 && int64_t{n} * minBytes > left)) {
        m_ok = false;
        return 0;
    }
    return n;
}
