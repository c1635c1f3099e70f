// The built-in image table: entries of a valid table, tables that do not
// fit refused, and textures made through the hook.
#include "base/EmbeddedImage.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Uses memcpy because the position need not be aligned for a 32-bit value; the bytes go in the
// machine's own order.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }

// Builds a count followed by one size and offset pair per entry, with offsets counted from the
// start of the table. The vector is first made large enough for all entries, so the writes stay
// inside it even when the final length cuts them off.
std::vector<uint8_t> MakeTable(const std::vector<std::pair<uint32_t, uint32_t>>& entries, size_t length) {
    std::vector<uint8_t> t(4 + entries.size() * 8 + length, 0);
    Put32(t, 0, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(t, 4 + i * 8, entries[i].first);       // size
        Put32(t, 4 + i * 8 + 4, entries[i].second);  // offset
    }
    t.resize(length);  // may cut the entries themselves short
    return t;
}

int32_t g_hookCalls = 0;
// Packs the first data byte and the size into the result, so one number shows that the right entry
// arrived: byte 3 with size 2 gives 3002.
int32_t RecordingHook(const uint8_t* data, uint32_t size) {
    ++g_hookCalls;
    return static_cast<int32_t>(data[0]) * 1000 + static_cast<int32_t>(size);
}

TEST(EmbeddedImage, ValidTableGivesEntries) {
    // The count and two entries take 4 + 2 * 8 = 20 bytes, so the data begins at 20; four bytes
    // lead to 24 and two more to the end at 26.
    auto table = MakeTable({{4, 20}, {2, 24}}, 26);
    table[20] = 9;
    table[24] = 3;
    ASSERT_TRUE(EmbeddedImage_SetTable(table.data(), static_cast<uint32_t>(table.size())));
    // The entry points into the caller's own table, which must therefore stay alive for as long as
    // it is set.
    EXPECT_EQ(EmbeddedImage_GetData(0), table.data() + 20);
    EXPECT_EQ(EmbeddedImage_GetSize(1), 2u);
    EXPECT_EQ(EmbeddedImage_GetData(2), nullptr);
    EXPECT_EQ(EmbeddedImage_GetSize(2), 0u);
    EXPECT_EQ(EmbeddedImage_GetData(-1), nullptr);

    BaseHooks hooks = Test_BaseHooks();
    hooks.imageTexture = RecordingHook;
    Test_RestartBase(hooks);
    // Set again after the restart, so the texture checks do not depend on the table outlasting it.
    ASSERT_TRUE(EmbeddedImage_SetTable(table.data(), static_cast<uint32_t>(table.size())));
    g_hookCalls = 0;
    EXPECT_EQ(EmbeddedImage_CreateTexture(1), 3002);
    // An index without an entry gives -1 and must not reach the hook, as the count of one call
    // confirms.
    EXPECT_EQ(EmbeddedImage_CreateTexture(5), -1);
    EXPECT_EQ(g_hookCalls, 1);
    // Takes the table away before the local vector behind it is destroyed.
    EmbeddedImage_SetTable(nullptr, 0);
    EXPECT_EQ(EmbeddedImage_GetData(0), nullptr);
}

TEST(EmbeddedImage, TablesThatDoNotFitAreRefused) {
    // Two cases aim at 32-bit arithmetic. 0xFFFFFFF0 + 0x20 wraps to 16, which would seem to fit a
    // 16-byte table, and 0x20000000 entries of 8 bytes wrap to 0. The plain overrun is 10 + 8 = 18
    // in 16 bytes.
    struct Case { const char* what; std::vector<uint8_t> table; } cases[] = {
        {"count past the end", MakeTable({{1, 0}, {1, 0}}, 12)},
        {"huge count", MakeTable({}, 8)},
        {"entry past the end", MakeTable({{8, 10}}, 16)},
        {"offset wraps 32 bits", MakeTable({{0x20, 0xFFFFFFF0}}, 16)},
        {"shorter than the count", std::vector<uint8_t>(3, 0)},
    };
    // The huge count is written afterwards, because MakeTable would otherwise need that many real
    // entries.
    Put32(cases[1].table, 0, 0x20000000);
    for (Case& c : cases) {
        EXPECT_FALSE(EmbeddedImage_SetTable(c.table.data(), static_cast<uint32_t>(c.table.size()))) << c.what;
        EXPECT_EQ(EmbeddedImage_GetData(0), nullptr) << c.what;
    }
}

}  // namespace
