// Bytecode and line-table buffers: release of owned data and the growth of
// the write buffer the generator fills.
#include "script/VMBuffer.h"

#include "base/MemoryManager.h"
#include "script/VM_Format.h"

VMBuffer::~VMBuffer() {
    if (owned) MemoryManager::Free(data);
    MemoryManager::Free(quickCopy);
}

VMWriteBuffer::VMWriteBuffer(int32_t capacity) {
    if (capacity < 4) capacity = 4;
    data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(capacity), false));
    size = capacity;
    owned = true;
    writePos = data;
}

void VMWriteBuffer::Grow(int32_t n) {
    const int32_t written = Written();
    int64_t capacity = size;
    while (capacity - written < n) capacity *= 2;
    // Code of 1 GiB and more cannot come from any source text the lexer accepts.
    if (capacity > 0x40000000) OutOfMemoryHandler();
    data = static_cast<uint8_t*>(MEM_REALLOC(data, static_cast<size_t>(capacity)));
    size = static_cast<int32_t>(capacity);
    writePos = data + written;
}

void VMWriteBuffer::Emit(const uint32_t* words, int32_t count) {
    Reserve(count * 4);
    for (int32_t i = 0; i < count; ++i) Put(words[i]);
}

namespace {

void PutGuard(uint8_t* at) {
    for (int32_t i = 0; i < VM_GUARD_BYTES; i += 4) memcpy(at + i, &VM_GUARD_WORD, 4);
}

}  // namespace

void VMWriteBuffer::Finish() {
    Reserve(VM_GUARD_BYTES);
    PutGuard(writePos);
    size = Written();
    sealed = (size & 3) == 0;
}

bool VMBuffer::EndIsClosed(const uint8_t* bytes, int32_t size) {
    if (!bytes || size < 4 || (size & 3) != 0) return false;
    auto wordAt = [&](int32_t offset) {
        uint32_t w;
        memcpy(&w, bytes + offset, 4);
        return w;
    };
    const uint8_t last = VM_Op(wordAt(size - 4));
    if (last != OP_EXIT && last != OP_RET && last != OP_B) return false;
    // Any word may be reached as an instruction (a branch can land on an
    // operand), so each that could step exactly onto the end rules it out.
    auto operandBytes = [&](int32_t offset) {
        const uint32_t w = wordAt(offset);
        return VM_HasOperand(VM_Op(w)) ? VM_OperandSize(VM_Type1(w)) : 0;
    };
    if (size >= 8 && operandBytes(size - 8) == 4) return false;
    if (size >= 12 && operandBytes(size - 12) == 8) return false;
    return true;
}

void VMBuffer::Seal() {
    if (sealed || !data || size <= 0 || (size & 3) != 0) return;
    if (!EndIsClosed(data, size)) {
        // Most events end on a plain statement, not an exit: unsealed they
        // would run in the checked loop and never be quickened.
        auto* copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size) + VM_GUARD_BYTES, false));
        memcpy(copy, data, static_cast<size_t>(size));
        PutGuard(copy + size);
        if (owned) MemoryManager::Free(data);
        data = copy;
        owned = true;
    }
    sealed = true;
}
