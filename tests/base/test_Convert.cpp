// Real-to-integer and real-to-float conversions give the x86 results.
#include "base/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN fails every ordered comparison, so a conversion cannot sort it out with simple range checks
// alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The fraction is cut toward zero before the range counts: 2147483647.9 becomes 2147483647 and
// fits, 2147483648.0 does not. Whatever does not fit, NaN and both infinities included, gives
// INT32_MIN, whichever sign it had.
TEST(Convert, RealToInt32) {
    struct Case { double in; int32_t out; } cases[] = {
        {2.9, 2}, {-2.9, -2}, {-0.0, 0},
        {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX},
        {-2147483648.0, INT32_MIN}, {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN}, {kNaN, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert_RealToInt32(c.in), c.out) << c.in;
}

TEST(Convert, RealToInt64) {
    // 2^63 is one past the largest result and gives INT64_MIN, the same value that -2^63 reaches
    // legitimately.
    struct Case { double in; int64_t out; } cases[] = {
        {-1.0, -1}, {4294967295.5, 4294967295LL}, {-9223372036854775808.0, INT64_MIN},
        {9223372036854775808.0, INT64_MIN}, {kNaN, INT64_MIN}, {-kInf, INT64_MIN},
        {9223372036854774784.0, 9223372036854774784LL},  // largest double below 2^63
    };
    for (const Case& c : cases) EXPECT_EQ(Convert_RealToInt64(c.in), c.out) << c.in;
}

TEST(Convert, RealToFloatSaturatesLikeTheHardware) {
    // Neighbouring floats near FLT_MAX are 2^104 apart, so half a step is 2^103. A double holds
    // these sums exactly, which puts the rounding limit within reach of the test.
    const double max = static_cast<double>(FLT_MAX);
    EXPECT_EQ(Convert_RealToFloat(1.5), 1.5f);
    EXPECT_EQ(Convert_RealToFloat(max), FLT_MAX);
    EXPECT_EQ(Convert_RealToFloat(max + 0x1p102), FLT_MAX);   // below half an ulp: rounds down
    EXPECT_EQ(Convert_RealToFloat(max + 0x1p103), INFINITY);  // the tie goes to even: infinity
    EXPECT_EQ(Convert_RealToFloat(-1e300), -INFINITY);
    // NaN is unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(Convert_RealToFloat(kNaN)));
}

}  // namespace
