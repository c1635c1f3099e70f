// The built-in image table as generated: every entry decodes to its size,
// the particle shapes and the font are white shapes in the alpha channel,
// the glyph table matches the ink on the font page, and textures are made
// through the script texture table.
#include "graphics/EmbeddedImages.h"

#include "base/EmbeddedImage.h"
#include "base/MemoryManager.h"
#include "graphics/Image_Decode.h"
#include "graphics/TextureDrawFixture.h"
#include "support/TestBase.h"

#include <vector>

namespace {

// The entry decoded into 0xAARRGGBB pixels; empty when it does not decode.
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Decoded Decode(int32_t index) {
    Decoded d;
    PNGDecoder png{};
    if (!ReadPNG(EmbeddedImage_GetData(index), EmbeddedImage_GetSize(index), &png)) return d;
    d.width = png.width;
    d.height = png.height;
    d.pixels.assign(png.pixels, png.pixels + size_t(png.width) * size_t(png.height));
    MEM_FREE(png.pixels);
    return d;
}

class EmbeddedImage : public ::testing::Test {
protected:
    void SetUp() override {
        BaseHooks hooks = Test_BaseHooks();
        hooks.imageTexture = EmbeddedImages_CreateTexture;
        Test_RestartBase(hooks);
        EmbeddedImages_Install();
    }
};

}  // namespace

TEST_F(EmbeddedImage, EveryEntryDecodesToItsSize) {
    struct Size {
        int32_t first, last, width, height;
    };
    const Size sizes[] = {{0, 14, 64, 64}, {15, 15, 256, 128}, {16, 16, 512, 384}};
    for (const Size& s : sizes) {
        for (int32_t i = s.first; i <= s.last; i++) {
            const Decoded d = Decode(i);
            EXPECT_EQ(d.width, s.width) << "image " << i;
            EXPECT_EQ(d.height, s.height) << "image " << i;
        }
    }
    EXPECT_EQ(EmbeddedImage_GetData(17), nullptr);
    EXPECT_EQ(EmbeddedImage_GetSize(17), 0u);
}

// Particle shapes tint by the vertex colour, so their pixels are white and
// the shape lies in the alpha channel; each has something drawn and, but
// for the plain square of entry 0, transparent corners.
TEST_F(EmbeddedImage, ShapesAreWhiteWithAlpha) {
    for (int32_t i = 0; i <= 14; i++) {
        const Decoded d = Decode(i);
        ASSERT_EQ(d.width, 64) << i;
        uint32_t inked = 0;
        for (uint32_t p : d.pixels) {
            EXPECT_EQ(p & 0xFFFFFFu, 0xFFFFFFu) << "image " << i;
            inked += (p >> 24) != 0;
        }
        EXPECT_GT(inked, 0u) << "image " << i;
        if (i > 0) {
            EXPECT_EQ(d.At(0, 0) >> 24, 0u) << "image " << i;
        }
    }
    // The disk is solid at its centre; the pixel shape is a small dot.
    EXPECT_EQ(Decode(2).At(32, 32) >> 24, 255u);
    const Decoded dot = Decode(1);
    EXPECT_EQ(dot.At(32, 32) >> 24, 255u);
    EXPECT_EQ(dot.At(32, 40) >> 24, 0u);
}

// Every glyph rectangle lies on the page, none overlaps another, printable
// characters have ink inside their rectangle (the space none), and no ink
// lies outside the rectangles.
TEST_F(EmbeddedImage, GlyphTableMatchesTheFontPage) {
    const Decoded page = Decode(EMBEDDED_FONT_IMAGE);
    ASSERT_EQ(page.width, 256);
    std::vector<int32_t> owner(size_t(256 * 128), -1);
    for (int32_t c = EMBEDDED_FONT_FIRST; c <= EMBEDDED_FONT_LAST; c++) {
        const int16_t* g = EmbeddedImages_FontGlyphs[c - EMBEDDED_FONT_FIRST];
        ASSERT_GE(g[0], 0);
        ASSERT_GE(g[1], 0);
        ASSERT_GT(g[2], 0);
        ASSERT_GT(g[3], 0);
        ASSERT_LE(g[0] + g[2], 256) << c;
        ASSERT_LE(g[1] + g[3], 128) << c;
        int32_t ink = 0;
        for (int32_t y = g[1]; y < g[1] + g[3]; y++) {
            for (int32_t x = g[0]; x < g[0] + g[2]; x++) {
                EXPECT_EQ(owner[size_t(y * 256 + x)], -1) << "glyphs " << c << " and " << owner[size_t(y * 256 + x)];
                owner[size_t(y * 256 + x)] = c;
                ink += (page.At(x, y) >> 24) != 0;
            }
        }
        if (c == ' ') {
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GT(ink, 0) << "character " << c;
        }
    }
    for (int32_t y = 0; y < 128; y++) {
        for (int32_t x = 0; x < 256; x++) {
            if (page.At(x, y) >> 24) {
                EXPECT_NE(owner[size_t(y * 256 + x)], -1) << x << "," << y;
            }
        }
    }
    // The text layout measures "M": every glyph is as tall as it.
    const int16_t* m = EmbeddedImages_FontGlyphs['M' - EMBEDDED_FONT_FIRST];
    EXPECT_EQ(EmbeddedImages_FontGlyphs['g' - EMBEDDED_FONT_FIRST][3], m[3]);
}

TEST_F(EmbeddedImage, StartUpImageIsOpaque) {
    const Decoded d = Decode(16);
    ASSERT_EQ(d.width, 512);
    for (uint32_t p : d.pixels) ASSERT_EQ(p >> 24, 255u);
}

class EmbeddedImageTexture : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        EmbeddedImages_Install();
    }
};

// Textures come from the entry's bytes through the script texture table.
TEST_F(EmbeddedImageTexture, MadeThroughTheTextureTable) {
    const int32_t font = EmbeddedImage_CreateTexture(EMBEDDED_FONT_IMAGE);
    ASSERT_TRUE(GR_Texture_Exists(font));
    EXPECT_EQ(GR_Texture_GetEntry(font)->width, 256);
    EXPECT_EQ(GR_Texture_GetEntry(font)->height, 128);
    const int32_t star = EmbeddedImage_CreateTexture(5);
    ASSERT_TRUE(GR_Texture_Exists(star));
    EXPECT_NE(star, font);
    EXPECT_EQ(GR_Texture_GetEntry(star)->width, 64);
    EXPECT_EQ(EmbeddedImage_CreateTexture(17), -1);
    EXPECT_EQ(EmbeddedImage_CreateTexture(-1), -1);
}
