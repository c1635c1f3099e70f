// A piece of bytecode or a line table: size in bytes and the data. Buffers of
// code compiled from text own their data; buffers describing bytes inside the
// loaded game file do not.
#pragma once

#include <cstdint>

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
};
