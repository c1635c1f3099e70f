// The binary buffer interface: a block of bytes with a read/write position,
// a kind that decides what happens at its end (0 fixed, 1 grow, 2 wrap,
// 3 fast bytes; any other number acts as fixed) and an alignment that pads
// typed reads and writes. Types: 1 u8, 2 s8, 3 u16, 4 s16, 5 u32, 6 s32,
// 7 f16 (size only), 8 f32, 9 f64, 10 bool, 11 zero-terminated text.
//
// The interface is abstract with its state inline so that code holding only
// this header (the script values' serialiser) links without the buffer code.
#pragma once

#include "script/Value.h"

#include <cstdint>

enum BufferKind : int32_t {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
};

enum BufferType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,
};

// Byte size of a type; 0 for strings and unknown types.
int32_t IBuffer_SizeOf(int32_t type);

class IBuffer {
public:
    virtual ~IBuffer() {}
    // 0, -1 (type 7 or unknown), -2 (no room), -4 (fast buffer, type not 1).
    virtual int32_t Write(int32_t type, const CValue* value) = 0;
    // 0; -1 for type 7 or unknown (result 0); -3 with result -3 when there is
    // no data; a fast buffer gives -4 / -2 with result 0. Read, Peek and the
    // operations with a string result release what the result held first.
    virtual int32_t Read(int32_t type, CValue* result) = 0;
    // base 0 start, 1 relative, 2 end; returns the new position.
    virtual int32_t Seek(int32_t base, int32_t offset) = 0;
    virtual void Peek(int32_t offset, int32_t type, CValue* result) = 0;
    virtual void Poke(int32_t offset, int32_t type, const CValue* value) = 0;
    virtual bool Save(const char* name, int32_t offset, int32_t size) = 0;
    virtual bool Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset) = 0;
    virtual void Base64Encode(CValue* result, int32_t offset, int32_t size) = 0;
    virtual bool Base64Decode(const char* text, int32_t destOffset, int32_t size) = 0;
    virtual void MD5(CValue* result, int32_t offset, int32_t size) = 0;
    virtual void SHA1(CValue* result, int32_t offset, int32_t size) = 0;
    // False (nothing changed) for a negative size or one past the limit.
    virtual bool Resize(int32_t newSize) = 0;
    // This buffer is the source.
    virtual void Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset) = 0;
    virtual void Fill(int32_t offset, int32_t size, int32_t type, const CValue* value, int32_t stride,
                      bool zeroPadding) = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;

    // Type 11 at the position; null travels as the text "\x04".
    void WriteString(const char* text);
    // A new tracked text the caller frees, or null (for "\x04" or no data).
    char* ReadString();

    uint8_t* GetData() const { return m_data; }
    int32_t GetSize() const { return m_size; }
    int32_t GetPosition() const { return m_position; }
    int32_t GetAlignment() const { return m_alignment; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetPhase() const { return m_phase; }
    bool IsOwned() const { return m_owned; }

protected:
    uint8_t* m_allocation = nullptr;  // the block owned (or given)
    uint32_t m_allocationSize = 0;    // size + alignment
    uint8_t* m_data = nullptr;        // allocation rounded up to the alignment
    int32_t m_size = 0;
    int32_t m_alignment = 1;          // power of two, 1 to 1024
    int32_t m_kind = BUFFER_GROW;
    int32_t m_position = 0;
    int32_t m_phase = 0;              // wrap buffers: alignment carried over wraps
    CValue m_scratch = {};
    bool m_owned = true;
};
