// Colour packing, the HSV conversions and merging.
#include "base/Color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ColorTriple Hsv(int h, int s, int v) {
    ColorTriple t;
    return *Color_FromHSV(&t, h, s, v);
}

TEST(Color, FromRGBPacksAsScriptColour) {
    ColorTriple t;
    EXPECT_EQ(Color_PackTriple(*Color_FromRGB(&t, 0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(t.b[0], 0x56);  // blue first
    EXPECT_EQ(t.b[2], 0x12);
}

TEST(Color, GetHSVOfScriptColours) {
    struct Case { uint32_t colour; int h, s, v; } cases[] = {
        {0x0000FF, 0, 255, 255},    // red
        {0x00FF00, 85, 255, 255},   // green: 120 degrees
        {0xFF0000, 170, 255, 255},  // blue: 240 degrees
        {0x000000, 0, 0, 0},        // max 0: saturation 0
        {0xFFFFFF, 0, 0, 255},      // grey: hue 0
        {0x808080, 0, 0, 128},
        {0xFF00FF, 213, 255, 255},  // magenta: 300 degrees, tie of red and blue goes to red
        {0x00FFFF, 43, 255, 255},   // yellow: 60 degrees (tie of red and green)
        {0x7F00FF, 234, 255, 255},  // red max, negative hue wrapped by 360
    };
    for (const Case& c : cases) {
        const ColorTriple hsv = Color_GetHSV(c.colour);
        EXPECT_EQ(hsv.b[0], c.h) << std::hex << c.colour;
        EXPECT_EQ(hsv.b[1], c.s) << std::hex << c.colour;
        EXPECT_EQ(hsv.b[2], c.v) << std::hex << c.colour;
    }
}

TEST(Color, PackHSVCoversEverySector) {
    struct Case { int h, s, v; uint32_t colour; } cases[] = {
        {0, 0, 255, 0xFFFFFF},   // no saturation: grey at the value
        {0, 0, 100, 0x646464},
        {0, 255, 255, 0x0000FF},  // sector 0
        {85, 255, 255, 0x00FF00},  // sector 2, exactly 120 degrees
        {170, 255, 255, 0xFF0000},
        {255, 255, 255, 0x0000FF},  // 360 degrees counts as 0
        {43, 255, 255, 0x00FFFC},  // sector 1: about 60.7 degrees
        {128, 255, 255, 0xFFFC00},  // sector 3: 180.7 degrees
        {200, 255, 255, 0xFF00B4},  // sector 4
        {230, 255, 255, 0x9600FF},  // sector 5
        {20, 128, 200, 0x6493C8},   // partial saturation
    };
    for (const Case& c : cases)
        EXPECT_EQ(Color_PackHSV(Hsv(c.h, c.s, c.v)), c.colour) << c.h << "," << c.s << "," << c.v;
}

TEST(Color, HSVRoundTripOfPrimariesAndGreys) {
    for (uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x000000u, 0x7F7F7Fu, 0xFFFFFFu})
        EXPECT_EQ(Color_PackHSV(Color_GetHSV(colour)), colour) << std::hex << colour;
}

TEST(Color, MergeRoundsHalfToEvenPerChannel) {
    struct Case { uint32_t a, b; double f; uint32_t out; } cases[] = {
        {0x000000, 0x0000FF, 0.5, 0x000080},    // 127.5 -> 128
        {0x000000, 0x000003, 0.5, 0x000002},    // 1.5 -> 2
        {0x000000, 0x000005, 0.5, 0x000002},    // 2.5 -> 2
        {0x102030, 0x405060, 0.0, 0x102030},
        {0x102030, 0x405060, 1.0, 0x405060},
        {0xFF000000, 0xFF000000, 0.5, 0x000000},  // top byte dropped
        {0x00FF00, 0xFF00FF, 0.25, 0x40BF40},
        // Factors outside 0..1 hold each channel to its byte, never spilling.
        {0x0000FF, 0x000000, -1.0, 0x0000FF},
        {0x000080, 0x0000FF, 3.0, 0x0000FF},
        {0x0000FF, 0x000000, 2.0, 0x000000},
    };
    for (const Case& c : cases) EXPECT_EQ(Color_Merge(c.a, c.b, c.f), c.out) << c.f;
    EXPECT_EQ(Color_Merge(0x123456, 0x654321, std::nan("")), 0u);
}

}  // namespace
