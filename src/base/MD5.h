// MD5 digest (RFC 1321) for the md5_ built-ins and buffer_md5.
#pragma once

#include <cstddef>
#include <cstdint>

// Constructing a context starts a digest.
struct MD5Context {
    MD5Context();

    uint32_t bits[2];    // message length in bits, low word first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];  // filled by MD5_Final
};

void MD5_Update(MD5Context* ctx, const void* bytes, size_t length);
// Pads and stores the digest; feed nothing afterwards without a new context.
void MD5_Final(MD5Context* ctx);
// The digest as 32 lower-case hexadecimal digits and a terminator.
void MD5_ToHex(const MD5Context* ctx, char out[33]);
