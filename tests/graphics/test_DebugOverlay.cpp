// The overlay font's measures: characters the font lacks count nothing and
// are never looked up past its table.
#include "graphics/DebugOverlay.h"
#include "graphics/EmbeddedImages.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugOverlayText, WidthsComeFromTheGlyphTableOnly) {
    const int32_t a = EmbeddedImages_FontGlyphs['A' - EMBEDDED_FONT_FIRST][2];
    EXPECT_GT(a, 0);
    EXPECT_EQ(DebugText_GlyphWidth('A'), a);
    for (int32_t c : {0, 1, 9, 31, EMBEDDED_FONT_LAST + 1, 200, 255, -5, 100000})
        EXPECT_EQ(DebugText_GlyphWidth(c), 0) << c;
    EXPECT_EQ(DebugText_Width("A\x01\xff" "A"), 2 * a);
    EXPECT_EQ(DebugText_Width(nullptr), 0);
}

}  // namespace
