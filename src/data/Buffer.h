// Binary buffers and the slot table that names them. Buffer_Standard handles
// every type and kind; Buffer_Fast holds single unsigned bytes only.
#pragma once

#include "script/IBuffer.h"

#include <cstdint>

// No buffer grows past this many bytes: with its alignment padding the block
// stays below 2 GiB.
constexpr int32_t kBufferMaxSize = 0x7FFFFFFF - 1024;

// The alignment used for a requested one: the smallest power of two not
// below it, held to 1 .. 1024.
int32_t Buffer_AlignmentFor(int32_t requested);

class Buffer_Standard : public IBuffer {
public:
    // An empty grow buffer of alignment 1.
    Buffer_Standard();
    // size is held to 0 .. kBufferMaxSize.
    Buffer_Standard(int32_t size, int32_t kind, int32_t requestedAlignment);
    // A fixed buffer over the given block; owned: the buffer frees it.
    Buffer_Standard(uint8_t* block, int32_t size, bool owned);
    ~Buffer_Standard() override;
    Buffer_Standard(const Buffer_Standard&) = delete;
    Buffer_Standard& operator=(const Buffer_Standard&) = delete;

    int32_t Write(int32_t type, const CValue* value) override;
    int32_t Read(int32_t type, CValue* result) override;
    int32_t Seek(int32_t base, int32_t offset) override;
    void Peek(int32_t offset, int32_t type, CValue* result) override;
    void Poke(int32_t offset, int32_t type, const CValue* value) override;
    bool Save(const char* name, int32_t offset, int32_t size) override;
    bool Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset) override;
    void Base64Encode(CValue* result, int32_t offset, int32_t size) override;
    bool Base64Decode(const char* text, int32_t destOffset, int32_t size) override;
    void MD5(CValue* result, int32_t offset, int32_t size) override;
    void SHA1(CValue* result, int32_t offset, int32_t size) override;
    bool Resize(int32_t newSize) override;
    void Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset) override;
    void Fill(int32_t offset, int32_t size, int32_t type, const CValue* value, int32_t stride,
              bool zeroPadding) override;
    void Reserved1() override {}
    void Reserved2() override {}

    // Puts count bytes (below 0: all) of source from sourceOffset at
    // destOffset under the rules of each kind; false when a growth would
    // pass kBufferMaxSize.
    bool PutBytes(const uint8_t* source, int64_t sourceLength, bool sourceWraps, int32_t sourceOffset,
                  int32_t count, int32_t destOffset);

protected:
    void Allocate(int32_t size);
    void AlignPosition();
    // Moves the position on by one byte, wrapping (and carrying the phase)
    // in a wrap buffer.
    void StepWrapped();
    int64_t GrowTarget(int64_t needed) const;
    bool IsWrap() const { return m_kind == BUFFER_WRAP; }
};

class Buffer_Fast final : public Buffer_Standard {
public:
    Buffer_Fast(int32_t size, int32_t requestedAlignment) : Buffer_Standard(size, BUFFER_FAST, requestedAlignment) {}

    int32_t Write(int32_t type, const CValue* value) override;
    int32_t Read(int32_t type, CValue* result) override;
    void Peek(int32_t offset, int32_t type, CValue* result) override;
    void Poke(int32_t offset, int32_t type, const CValue* value) override;
};

// ---- the slot table -----------------------------------------------------------

// A new buffer in the first free slot: Buffer_Fast for kind 3, else
// Buffer_Standard. -1 for a size below 0 or over kBufferMaxSize.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t requestedAlignment);
// A fixed buffer over block (tracked heap when owned); -1 for a bad size.
int32_t Buffer_CreateFromData(uint8_t* block, int32_t size, bool owned);
// Puts a buffer made with Buffer_New* into the first free slot.
int32_t Buffer_Store(IBuffer* buffer);
IBuffer* Buffer_Get(int32_t slot);
void Buffer_Delete(int32_t slot);
// The first free slot (the table grows when all are used); it stays free
// until a buffer is stored in it.
int32_t Buffer_SlotAlloc();
// Program end: deletes every buffer and the table.
void Buffer_FreeAll();

// Buffers on the tracked heap, for the slot table and for callers that keep
// a buffer of their own (networking, debugger, saved games).
Buffer_Standard* Buffer_NewStandard();
IBuffer* Buffer_New(int32_t size, int32_t kind, int32_t requestedAlignment);
void Buffer_Destroy(IBuffer* buffer);
