// MD5 digest, RFC 1321. Whole 64-byte blocks are hashed straight from the
// caller's bytes; only a partial block is copied into the context.
#include "base/MD5.h"

#include <cstring>

namespace {

// Turns a byte stream of any length into a 16-byte digest. MD5_Update counts the message bits and
// passes each full 64-byte block to Transform, which mixes it into the four state words; a shorter
// tail waits in the context until more bytes arrive. MD5_Final pads by calling MD5_Update itself,
// then stores the state as the digest that MD5_ToHex reads. A context is therefore constructed,
// updated as often as needed, finished, and only then printed.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1..31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembled byte by byte, so the host's byte order and the alignment of p don't matter.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One step of a round: a = b + ((a + f + x[g] + K) <<< s), then rotate roles.
#define MD5_STEP(f, a, b, c, d, xg, k, s) \
    a += f(b, c, d) + (xg) + (k);          \
    a = b + Rotl(a, s)

// Takes c's bit where b has a 1 and d's where it has a 0; G selects likewise between b and c by d.
inline uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t G(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t H(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t I(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

void Transform(uint32_t state[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // The roles move on by one word per step, so after four steps each word has changed once and
    // the names line up again.
    for (int i = 0; i < 16; i += 4) {
        MD5_STEP(F, a, b, c, d, x[i], kSine[i], kShift[0][0]);
        MD5_STEP(F, d, a, b, c, x[i + 1], kSine[i + 1], kShift[0][1]);
        MD5_STEP(F, c, d, a, b, x[i + 2], kSine[i + 2], kShift[0][2]);
        MD5_STEP(F, b, c, d, a, x[i + 3], kSine[i + 3], kShift[0][3]);
    }
    for (int i = 16; i < 32; i += 4) {
        // Step g reads word (5g + 1) mod 16: steps 16 and 17 give 81 & 15 = 1 and 86 & 15 = 6.
        MD5_STEP(G, a, b, c, d, x[(5 * i + 1) & 15], kSine[i], kShift[1][0]);
        MD5_STEP(G, d, a, b, c, x[(5 * i + 6) & 15], kSine[i + 1], kShift[1][1]);
        MD5_STEP(G, c, d, a, b, x[(5 * i + 11) & 15], kSine[i + 2], kShift[1][2]);
        MD5_STEP(G, b, c, d, a, x[(5 * i + 16) & 15], kSine[i + 3], kShift[1][3]);
    }
    for (int i = 32; i < 48; i += 4) {
        MD5_STEP(H, a, b, c, d, x[(3 * i + 5) & 15], kSine[i], kShift[2][0]);
        MD5_STEP(H, d, a, b, c, x[(3 * i + 8) & 15], kSine[i + 1], kShift[2][1]);
        MD5_STEP(H, c, d, a, b, x[(3 * i + 11) & 15], kSine[i + 2], kShift[2][2]);
        MD5_STEP(H, b, c, d, a, x[(3 * i + 14) & 15], kSine[i + 3], kShift[2][3]);
    }
    for (int i = 48; i < 64; i += 4) {
        MD5_STEP(I, a, b, c, d, x[(7 * i) & 15], kSine[i], kShift[3][0]);
        MD5_STEP(I, d, a, b, c, x[(7 * i + 7) & 15], kSine[i + 1], kShift[3][1]);
        MD5_STEP(I, c, d, a, b, x[(7 * i + 14) & 15], kSine[i + 2], kShift[3][2]);
        MD5_STEP(I, b, c, d, a, x[(7 * i + 21) & 15], kSine[i + 3], kShift[3][3]);
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP

}  // namespace

MD5Context::MD5Context()
    : bits{0, 0}, state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, block{}, digest{} {}

void MD5_Update(MD5Context* ctx, const void* bytes, size_t length) {
    if (!ctx || !bytes || length == 0) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in block, taken before the count changes: 536 bits are 67 bytes, so 3
    // wait.
    size_t used = (ctx->bits[0] >> 3) & 63;
    // The 64-bit sum carries from the low word into the high one.
    const uint64_t total = (uint64_t{ctx->bits[1]} << 32 | ctx->bits[0]) + (uint64_t{length} << 3);
    ctx->bits[0] = static_cast<uint32_t>(total);
    ctx->bits[1] = static_cast<uint32_t>(total >> 32);
    if (used > 0) {
        const size_t fill = 64 - used;
        if (length < fill) {
            memcpy(ctx->block + used, in, length);
            return;
        }
        memcpy(ctx->block + used, in, fill);
        Transform(ctx->state, ctx->block);
        in += fill;
        length -= fill;
    }
    for (; length >= 64; in += 64, length -= 64) Transform(ctx->state, in);
    // Bytes left in block from earlier data are harmless, as the bit count tells how many are
    // valid.
    memcpy(ctx->block, in, length);
}

void MD5_Final(MD5Context* ctx) {
    if (!ctx) return;
    uint8_t lengthBytes[8];
    // Saved first because the padding below also goes through MD5_Update and raises the count.
    for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(ctx->bits[i >> 2] >> (8 * (i & 3)));
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = (ctx->bits[0] >> 3) & 63;
    // Fills up to byte 56 of a block: 3 used bytes take 53, while 60 take 60 and spill into
    // another block. At most 64 are needed, the size of kPadding.
    MD5_Update(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
    // These 8 bytes complete the block, so the last Transform runs here.
    MD5_Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 16; ++i) ctx->digest[i] = static_cast<uint8_t>(ctx->state[i >> 2] >> (8 * (i & 3)));
}

void MD5_ToHex(const MD5Context* ctx, char out[33]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[ctx->digest[i] >> 4];
        out[2 * i + 1] = kDigits[ctx->digest[i] & 15];
    }
    out[32] = '\0';
}
