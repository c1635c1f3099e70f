// CRC-32: known values, the one-byte table against its definition, and the
// sliced loop against the one-byte walk over many lengths and alignments.
#include "base/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The plain one-byte algorithm, used as the reference for the faster loop. It starts from all ones
// and does not invert the result at the end, as the functions under test do not either.
uint32_t ByteTableWalk(const unsigned char* p, size_t n) {
    const uint32_t* table = Crc32_Table();
    uint32_t value = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) value = (value >> 8) ^ table[(value ^ p[i]) & 0xFF];
    return value;
}

}  // namespace

TEST(Crc32, KnownValues) {
    Crc32_InitTable();
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // Published CRC-32 values include a final inversion, so they appear here with ~ in front.
    // Empty text leaves the start value 0xFFFFFFFF as it was.
    const Case cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0xCADBBE3Du},
        {"123456789", ~0xCBF43926u},                       // the standard check value, inverted
        {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},  // spans one 16-byte step
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32_String(c.text), c.expected) << c.text;
        EXPECT_EQ(Crc32_Buffer(c.text, strlen(c.text)), c.expected) << c.text;
    }
    // A null string counts as empty text.
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
}

TEST(Crc32, BufferCountsZeroBytesThatEndAString) {
    // The string function stops at the zero byte and sees one character, while the buffer function
    // goes by the length it is given.
    const char withZero[] = {'a', '\0'};
    EXPECT_NE(Crc32_Buffer(withZero, 2), Crc32_String("a"));
    EXPECT_EQ(Crc32_Buffer(withZero, 1), Crc32_String("a"));
}

TEST(Crc32, TableMatchesTheBitwiseDefinition) {
    const uint32_t* table = Crc32_Table();
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each entry is its index shifted out bit by bit, with the reflected polynomial applied
        // whenever the bit that leaves is 1.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ASSERT_EQ(table[i], c) << i;
    }
}

TEST(Crc32, SlicedLoopEqualsTheByteTableWalk) {
    // A fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<unsigned char> buffer(4096 + 32);
    for (auto& b : buffer) b = static_cast<unsigned char>(rng());
    // Every length to 300 at every alignment of a 16-byte step, then long runs.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 300; ++length) {
            const unsigned char* p = buffer.data() + offset;
            ASSERT_EQ(Crc32_Buffer(p, length), ByteTableWalk(p, length)) << offset << "+" << length;
        }
    }
    for (int round = 0; round < 200; ++round) {
        for (auto& b : buffer) b = static_cast<unsigned char>(rng());
        size_t offset = rng() % 32;
        // The remainder is taken from the space behind the offset, so offset plus length stays
        // inside the buffer.
        size_t length = rng() % (buffer.size() - offset);
        ASSERT_EQ(Crc32_Buffer(buffer.data() + offset, length), ByteTableWalk(buffer.data() + offset, length));
    }
}
