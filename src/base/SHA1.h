// SHA-1 digest (FIPS 180-1) for the sha1_ built-ins and buffer_sha1.
#pragma once

#include <cstddef>
#include <cstdint>

// Constructing a context starts a digest.
struct SHA1Context {
    SHA1Context();

    uint32_t state[5];   // the digest once computed
    uint32_t lengthLow;  // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    bool computed;
    bool corrupted;      // input after the result, or a length overflow
};

// Length 0 does nothing; input after the result only marks the context corrupted.
void SHA1_Input(SHA1Context* ctx, const void* bytes, size_t length);
// False when corrupted; otherwise finishes once and returns true.
bool SHA1_Result(SHA1Context* ctx);
// The five words as 40 lower-case hexadecimal digits and a terminator.
void SHA1_ToHex(const SHA1Context* ctx, char out[41]);
// Whether blocks may go through the processor's SHA instructions (on by
// default; tests compare both ways). Answers whether the processor has them.
bool SHA1_SetHardware(bool enabled);
