// Base64 coding, RFC 4648 standard alphabet. Decoding is lenient: it keeps
// what it decoded up to the first character it does not accept.
#include "base/Base64.h"

#include <array>

namespace {

// Converts bytes to Base64 text and back, four characters for three bytes. The encoder reads this
// alphabet directly, and the decoder uses a table inverted from it at compile time. Both write
// into memory the caller provides.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside 0 to 63, so no real digit can be mistaken for it.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

// dest needs 4 characters for each started group of 3 bytes, plus the terminator: 5 bytes need 9.
// Null bytes give an empty string.
void Base64_Encode(const void* bytes, size_t length, char* dest) {
    if (!dest) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (!in) length = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        *dest++ = kAlphabet[v >> 18];
        *dest++ = kAlphabet[(v >> 12) & 63];
        *dest++ = kAlphabet[(v >> 6) & 63];
        *dest++ = kAlphabet[v & 63];
    }
    // A single byte left over, "M", gives 19 and 16, then padding: "TQ==".
    if (length - i == 1) {
        *dest++ = kAlphabet[in[i] >> 2];
        *dest++ = kAlphabet[(in[i] & 3) << 4];
        *dest++ = '=';
        *dest++ = '=';
    } else if (length - i == 2) {
        *dest++ = kAlphabet[in[i] >> 2];
        *dest++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *dest++ = kAlphabet[(in[i + 1] & 15) << 2];
        *dest++ = '=';
    }
    *dest = '\0';
}

int64_t Base64_DecodeN(const char* text, size_t textLength, int64_t capacity, uint8_t* dest, bool terminate) {
    if (!dest || capacity <= 0) return 0;
    // The byte is held back even without terminate, so a capacity of 4 yields at most 3 bytes.
    const int64_t limit = capacity - 1;  // room kept for the terminator
    int64_t out = 0;
    uint32_t group = 0;
    int have = 0;
    for (size_t i = 0; text && i < textLength && out < limit; ++i) {
        const uint8_t v = kDecode[static_cast<uint8_t>(text[i])];
        if (v == kInvalid) break;  // "=", the terminator, or anything foreign
        group = group << 6 | v;
        if (++have < 4) continue;
        const uint8_t bytes[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                  static_cast<uint8_t>(group)};
        for (uint8_t b : bytes) {
            // Checked for each byte, so a group may be cut short when the room runs out.
            if (out < limit) dest[out++] = b;
        }
        group = 0;
        have = 0;
    }
    // A trailing group of 2 or 3 characters, completed with zeros.
    if (have >= 2) {
        // "TQ" leaves 12 bits; shifted up by 12 they become 0x4D0000, whose top byte is "M". A
        // single leftover character holds only 6 bits and is dropped.
        group <<= 6 * (4 - have);
        if (out < limit) dest[out++] = static_cast<uint8_t>(group >> 16);
        if (have == 3 && out < limit) dest[out++] = static_cast<uint8_t>(group >> 8);
    }
    if (terminate) dest[out] = 0;
    return out;
}

void Base64_Decode(const char* text, int64_t capacity, uint8_t* dest, bool terminate) {
    // With no real length limit, the text must end in a terminator or another character outside
    // the alphabet, unless dest fills up first.
    Base64_DecodeN(text, SIZE_MAX, capacity, dest, terminate);
}
