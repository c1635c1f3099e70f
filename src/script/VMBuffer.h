// A piece of bytecode or a line table: size in bytes and the data. Buffers of
// code compiled from text own their data; buffers describing bytes inside the
// loaded game file do not. VMWriteBuffer is the growable form the generator
// writes into; while it is written, size holds the capacity.
//
// A sealed buffer is code control cannot run past unseen, so the run loop
// needs no end check per instruction: either guard words follow the size
// bytes (the write buffer adds them; the loop meets the first one at the
// end), or the code's last words end every path through them. Other buffers
// run in the loop's checked form.
#pragma once

#include <cstdint>
#include <cstring>

// break with an immediate no generator emits: a no-op anywhere else.
constexpr uint32_t VM_GUARD_WORD = 0xFF007FFFu;
constexpr int32_t VM_GUARD_BYTES = 8;

class VMBuffer {
public:
    VMBuffer() = default;
    VMBuffer(uint8_t* data, int32_t size, bool owned) : size(size), data(data), owned(owned) {}
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t size = 0;
    uint8_t* data = nullptr;
    bool owned = false;
    bool sealed = false;  // see above; size is then a multiple of 4
    // The sealed loop's form of the code (VM_Quicken): null until first
    // asked for, then the private copy or data itself.
    mutable const uint8_t* quick = nullptr;
    mutable uint8_t* quickCopy = nullptr;
    // The copy reads argument0 .. argument15 by the slot their ids named
    // when it was made (quickFixesArguments), which holds while the first
    // argument id is the one it was made for (quickArgumentsId, compared
    // with the script state's by whoever picks the copy to run).
    mutable bool quickFixesArguments = false;
    mutable int32_t quickArgumentsId = 0;
    // Whether sealed code may name the locals (VM_CodeNamesLocals), found
    // at its first run: -1 until then.
    mutable int8_t namesLocals = -1;

    // Whether code of size bytes (not guarded) ends every path at its end:
    // the last word exits, returns or branches, and no word before it can be
    // an instruction whose operand reaches the end.
    static bool EndIsClosed(const uint8_t* bytes, int32_t size);
    // Seals code of a multiple of 4 bytes whose end is open by moving it into
    // an owned copy with guard words after it, as compiled code has. Only for
    // bytes nothing writes into any more (a loaded game's code once its
    // references are bound): the copy would not see such writes.
    void Seal();
};

// What a context and its frames know of a running code: its bytecode, its
// original bytes and their size, its line table, source and name. It lives
// as long as the code (in the code's record, or in the context of the run
// that started it), so a call keeps a pointer to it, not a copy.
struct VMCodeInfo {
    const VMBuffer* code;
    const uint8_t* data;
    const VMBuffer* lineTable;
    const char* source;
    const char* name;
    int32_t size;
};

class VMWriteBuffer : public VMBuffer {
public:
    explicit VMWriteBuffer(int32_t capacity);

    // Makes room for n more bytes, doubling the capacity as often as needed.
    void Reserve(int32_t n) {
        if (size - Written() < n) Grow(n);
    }
    void Emit(uint32_t word) {
        Reserve(4);
        Put(word);
    }
    void Emit(const uint32_t* words, int32_t count);
    // Operands: 8-byte values as two words, low word first; the rest one word.
    void EmitOperand(double value) { EmitRaw(&value, 8); }
    void EmitOperand(int64_t value) { EmitRaw(&value, 8); }
    void EmitOperand(int32_t value) { EmitRaw(&value, 4); }
    void EmitOperand(uint32_t value) { EmitRaw(&value, 4); }
    void EmitOperand(bool value) { Emit(value ? 1u : 0u); }

    int32_t Written() const { return static_cast<int32_t>(writePos - data); }
    int32_t FreeSpace() const { return size - Written(); }
    // Reads or rewrites a word already written (branch fix-ups).
    uint32_t WordAt(int32_t offset) const {
        uint32_t w;
        memcpy(&w, data + offset, 4);
        return w;
    }
    void SetWordAt(int32_t offset, uint32_t word) { memcpy(data + offset, &word, 4); }
    // Ends writing: the size field becomes the bytes written, and the guard
    // words follow them (not counted in the size).
    void Finish();

    uint8_t* writePos = nullptr;

private:
    void Grow(int32_t n);
    void Put(uint32_t word) {
        memcpy(writePos, &word, 4);
        writePos += 4;
    }
    void EmitRaw(const void* bytes, int32_t n) {
        Reserve(n);
        memcpy(writePos, bytes, static_cast<size_t>(n));
        writePos += n;
    }
};
