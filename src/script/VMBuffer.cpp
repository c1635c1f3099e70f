// Bytecode and line-table buffers: release of owned data and the growth of
// the write buffer the generator fills.
#include "script/VMBuffer.h"

#include "base/MemoryManager.h"

VMBuffer::~VMBuffer() {
    if (owned) MemoryManager::Free(data);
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
