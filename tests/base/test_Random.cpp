// The random generator: its sequence from a seed and the scaled draws.
#include "base/Random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// First draws after seeding with 0, worked out from the seeding rule and the
// WELL512 recurrence outside this program.
TEST(Random, SeedZeroSequence) {
    EXPECT_EQ(Random_SetSeed(0), 0);
    const uint32_t expected[] = {0x27c5f82du, 0x15b1730fu, 0xb48c6b74u, 0x6de81c14u, 0xa6e448cdu, 0x23381ba2u};
    for (uint32_t e : expected) EXPECT_EQ(Random_Next(), e);
    for (int i = 6; i < 39; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), 0x433f5faau);  // 40th draw: the index has wrapped twice

    Random_SetSeed(12345);
    EXPECT_EQ(Random_Next(), 0xd240f5c2u);
    EXPECT_EQ(Random_Next(), 0x6fb53c88u);
    Random_SetSeed(-1);
    EXPECT_EQ(Random_Next(), 0x231cf9d9u);
    EXPECT_EQ(Random_GetSeed(), 0xFFFFFFFFu);
}

TEST(Random, IntAndRealScaleTheNextDraw) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(-10), static_cast<int32_t>(0x27c5f82du % 10));
    EXPECT_EQ(Random_Int(0), 0);  // does not fault, does not draw
    EXPECT_EQ(Random_Int(7), static_cast<int32_t>(0x15b1730fu % 7));
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 0xb48c6b74u / 4294967296.0);
    EXPECT_DOUBLE_EQ(Random_Real(10.0), 0x6de81c14u / 4294967296.0 * 10.0);

    for (int i = 0; i < 2000; ++i) {
        const int32_t v = Random_Int(-10);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        const int32_t w = Random_Int(INT32_MIN);
        ASSERT_GE(w, 0);
        const double r = Random_Real(3.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 3.0);
    }
}

}  // namespace
