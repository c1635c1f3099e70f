// Typed reads and writes of saved-game fields through a buffer. The reader
// fails for good at the first value that is missing or cut short, so a
// section can read all its fields and look once at the end; counts are
// checked against the bytes the buffer still holds before anything is made
// for them.
#pragma once

#include "script/IBuffer.h"

#include <cstdint>

class SaveWriter {
public:
    explicit SaveWriter(IBuffer* buffer) : m_buffer(buffer) {}
    void S32(int32_t v) { Put(BUFFER_S32, v); }
    void U32(uint32_t v) { Put(BUFFER_U32, v); }
    void S16(int32_t v) { Put(BUFFER_S16, v); }
    void F32(float v) { Put(BUFFER_F32, v); }
    void F64(double v) { Put(BUFFER_F64, v); }
    void Bool(bool v) { S32(v ? 1 : 0); }
    // null travels as "\x04".
    void Text(const char* text) { m_buffer->WriteString(text); }
    IBuffer* Buffer() const { return m_buffer; }

private:
    void Put(int32_t type, double v) {
        CValue value = {};
        value.real = v;
        m_buffer->Write(type, &value);
    }
    IBuffer* m_buffer;
};

class SaveReader {
public:
    explicit SaveReader(IBuffer* buffer) : m_buffer(buffer) {}
    int32_t S32();
    uint32_t U32();
    int32_t S16();
    float F32();
    double F64();
    bool Bool() { return S32() != 0; }
    // A new tracked text, or null for the absent text; a text not ended by
    // a 0 byte fails.
    char* Text();
    // A count of records of at least minBytes each: fails when negative,
    // above limit, or more than the bytes left could hold.
    int32_t Count(int32_t minBytes, int32_t limit);
    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    IBuffer* Buffer() const { return m_buffer; }

private:
    double Get(int32_t type);
    IBuffer* m_buffer;
    bool m_ok = true;
};
