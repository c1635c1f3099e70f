// SHA-1 digest, FIPS 180-1. Whole blocks are hashed straight from the
// caller's bytes; only a partial block is copied into the context. On x86-64
// processors with the SHA extensions the blocks go through those
// instructions (chosen once, at run time); the portable rounds stay for the
// others and give the same digest.
#include "base/SHA1.h"

#include "base/Base_State.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define QM_SHA1_HARDWARE 1
#endif

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Choose(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t Majority(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

void Transform(uint32_t state[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = block + 4 * i;
        w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Five steps per pass with the roles renamed instead of moved, one loop
    // per round so that the choice of function stays out of the inner loop.
#define SHA1_STEP(v, x, y, z, u, f, k, wi) \
    u += Rotl(v, 5) + (f) + (k) + (wi);    \
    x = Rotl(x, 30)
#define SHA1_PASS(F, k, i)                                 \
    SHA1_STEP(a, b, c, d, e, F(b, c, d), k, w[i]);         \
    SHA1_STEP(e, a, b, c, d, F(a, b, c), k, w[(i) + 1]);   \
    SHA1_STEP(d, e, a, b, c, F(e, a, b), k, w[(i) + 2]);   \
    SHA1_STEP(c, d, e, a, b, F(d, e, a), k, w[(i) + 3]);   \
    SHA1_STEP(b, c, d, e, a, F(c, d, e), k, w[(i) + 4])
    for (int i = 0; i < 20; i += 5) { SHA1_PASS(Choose, 0x5A827999u, i); }
    for (int i = 20; i < 40; i += 5) { SHA1_PASS(Parity, 0x6ED9EBA1u, i); }
    for (int i = 40; i < 60; i += 5) { SHA1_PASS(Majority, 0x8F1BBCDCu, i); }
    for (int i = 60; i < 80; i += 5) { SHA1_PASS(Parity, 0xCA62C1D6u, i); }
#undef SHA1_PASS
#undef SHA1_STEP
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#if QM_SHA1_HARDWARE
// Four rounds per group; the message schedule runs three groups ahead in the
// four message registers. g is a constant in every expansion.
#define SHA1_NI_GROUP(g)                                                              \
    {                                                                                 \
        __m128i& in = ((g) % 2 == 0) ? e0 : e1;                                       \
        __m128i& out = ((g) % 2 == 0) ? e1 : e0;                                      \
        if ((g) < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * (g))), \
                                             kSwap);                                  \
        in = (g) == 0 ? _mm_add_epi32(in, m[0]) : _mm_sha1nexte_epu32(in, m[(g) % 4]); \
        out = abcd;                                                                   \
        if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
        abcd = _mm_sha1rnds4_epu32(abcd, in, (g) / 5);                                \
        if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]); \
        if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]); \
    }

__attribute__((target("sha,sse4.1"))) void TransformHardware(uint32_t state[5], const uint8_t* block, size_t blocks) {
    const __m128i kSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i m[4];
    for (; blocks > 0; --blocks, block += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        SHA1_NI_GROUP(0) SHA1_NI_GROUP(1) SHA1_NI_GROUP(2) SHA1_NI_GROUP(3) SHA1_NI_GROUP(4)
        SHA1_NI_GROUP(5) SHA1_NI_GROUP(6) SHA1_NI_GROUP(7) SHA1_NI_GROUP(8) SHA1_NI_GROUP(9)
        SHA1_NI_GROUP(10) SHA1_NI_GROUP(11) SHA1_NI_GROUP(12) SHA1_NI_GROUP(13) SHA1_NI_GROUP(14)
        SHA1_NI_GROUP(15) SHA1_NI_GROUP(16) SHA1_NI_GROUP(17) SHA1_NI_GROUP(18) SHA1_NI_GROUP(19)
        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef SHA1_NI_GROUP

// CPUID: leaf 7 EBX bit 29 is SHA, leaf 1 ECX bit 19 SSE4.1 (asked directly:
// not every compiler's built-in knows the SHA feature's name).
// Not state: a fact of the processor, asked once.
bool HardwareAvailable() {
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19))) return false;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return (b & (1u << 29)) != 0;
    }();
    return available;
}
#endif

void TransformBlocks(uint32_t state[5], const uint8_t* block, size_t blocks) {
#if QM_SHA1_HARDWARE
    if (Base_State.sha1Hardware && HardwareAvailable()) {
        TransformHardware(state, block, blocks);
        return;
    }
#endif
    for (; blocks > 0; --blocks, block += 64) Transform(state, block);
}

// Adds bytes to the length in bits; false when it passes 2^64 bits.
bool AddLength(SHA1Context* ctx, size_t length) {
    const uint64_t before = uint64_t{ctx->lengthHigh} << 32 | ctx->lengthLow;
    if (length > (UINT64_MAX >> 3)) return false;
    uint64_t after;
    if (__builtin_add_overflow(before, uint64_t{length} << 3, &after)) return false;
    ctx->lengthLow = static_cast<uint32_t>(after);
    ctx->lengthHigh = static_cast<uint32_t>(after >> 32);
    return true;
}

// Feeds bytes without touching the length.
void Absorb(SHA1Context* ctx, const uint8_t* in, size_t length) {
    if (ctx->blockIndex > 0) {
        const size_t fill = 64 - static_cast<size_t>(ctx->blockIndex);
        if (length < fill) {
            memcpy(ctx->block + ctx->blockIndex, in, length);
            ctx->blockIndex += static_cast<int32_t>(length);
            return;
        }
        memcpy(ctx->block + ctx->blockIndex, in, fill);
        TransformBlocks(ctx->state, ctx->block, 1);
        in += fill;
        length -= fill;
    }
    TransformBlocks(ctx->state, in, length / 64);
    in += length / 64 * 64;
    length %= 64;
    memcpy(ctx->block, in, length);
    ctx->blockIndex = static_cast<int32_t>(length);
}

}  // namespace

SHA1Context::SHA1Context()
    : state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0},
      lengthLow(0), lengthHigh(0), block{}, blockIndex(0), computed(false), corrupted(false) {}

void SHA1_Input(SHA1Context* ctx, const void* bytes, size_t length) {
    if (!ctx || length == 0) return;
    if (!bytes || ctx->computed || ctx->corrupted || !AddLength(ctx, length)) {
        ctx->corrupted = true;
        return;
    }
    Absorb(ctx, static_cast<const uint8_t*>(bytes), length);
}

bool SHA1_Result(SHA1Context* ctx) {
    if (!ctx || ctx->corrupted) return false;
    if (ctx->computed) return true;
    uint8_t tail[8];
    for (int i = 0; i < 4; ++i) {
        tail[i] = static_cast<uint8_t>(ctx->lengthHigh >> (24 - 8 * i));
        tail[4 + i] = static_cast<uint8_t>(ctx->lengthLow >> (24 - 8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = static_cast<size_t>(ctx->blockIndex);
    Absorb(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
    Absorb(ctx, tail, 8);
    memset(ctx->block, 0, sizeof ctx->block);
    ctx->computed = true;
    return true;
}

void SHA1_ToHex(const SHA1Context* ctx, char out[41]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int w = 0; w < 5; ++w) {
        for (int i = 0; i < 8; ++i) out[8 * w + i] = kDigits[(ctx->state[w] >> (28 - 4 * i)) & 15];
    }
    out[40] = '\0';
}

bool SHA1_SetHardware(bool enabled) {
#if QM_SHA1_HARDWARE
    Base_State.sha1Hardware = enabled;
    return HardwareAvailable();
#else
    (void)enabled;
    return false;
#endif
}
