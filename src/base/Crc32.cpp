// CRC-32 with slicing-by-16: sixteen derived tables let one step fold 16
// input bytes, giving the same value as the one-byte table walk.
#include "base/Crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Load32 must put the first input byte in the low bits, where the reflected CRC consumes it first.
static_assert(std::endian::native == std::endian::little, "the word loads assume little-endian order");

constexpr int kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // t[k][i]: the CRC of byte i followed by k zero bytes.
    for (int k = 1; k < kSlices; ++k) {
        // Appends one more zero byte to the previous table's entry, so the tables must be filled
        // in rising k.
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Takes and returns the raw running value, so a text can be continued from an earlier result. 35
// bytes take two 16-byte steps and three single ones.
uint32_t Update(uint32_t crc, const unsigned char* p, size_t n) {
    const auto& t = kTables;
    for (; n >= 16; n -= 16, p += 16) {
        // The running CRC is four bytes wide, so it only affects the first word of the block.
        uint32_t a = Load32(p) ^ crc;
        uint32_t b = Load32(p + 4);
        uint32_t c = Load32(p + 8);
        uint32_t d = Load32(p + 12);
        // Each byte uses the table numbered by how many bytes follow it in the block: 15 for the
        // first, 0 for the last. XOR then joins the sixteen independent contributions.
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
}

}  // namespace

void Crc32_InitTable() {}

uint32_t Crc32_String(const char* text) {
    // The same value as an empty text, since Update returns its start value for zero bytes.
    if (!text) return 0xFFFFFFFFu;
    return Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(text), strlen(text));
}

uint32_t Crc32_Buffer(const void* data, size_t length) {
    if (!data) return 0xFFFFFFFFu;
    return Update(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
}

const uint32_t* Crc32_Table() { return kTables[0].data(); }
