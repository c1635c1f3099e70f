// Backgrounds and sprites read back from a texture page on the recording
// device, with the graphics hooks the app installs: trimmed images come back
// at their place in the full size, and get textures of their own.
#include "game/Background.h"
#include "game/GameData.h"
#include "game/Sprite.h"
#include "graphics/Bitmap32.h"
#include "graphics/TextureDrawFixture.h"
#include "support/RecordingGpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Px(const CBackground* b, int32_t x, int32_t y) {
    const CBitmap32* im = b->GetImage();
    return im->GetPixelBlock(nullptr)[size_t(y) * size_t(im->GetWidth()) + size_t(x)];
}

uint32_t Px(const CSprite* s, int32_t frame, int32_t x, int32_t y) {
    const SpriteImage* im = s->Image(frame);
    return im->pixels[size_t(y) * size_t(im->width) + size_t(x)];
}

// ---- read back from a texture page ----------------------------------------------------

class BackgroundReadBack : public TextureDrawFixture {};

TEST_F(BackgroundReadBack, ATrimmedBackgroundKeepsItsSizeAndPlacement) {
    const int32_t page = GR_Texture_CreateEmpty(8, 8, true);
    ASSERT_GE(page, 0);
    IGpuSurface* surface = GR_Texture_GetRecord(page)->renderSurface;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) RecordingGpu_WritePixel(surface, x, y, 0xFF000000u | x << 8 | y);
    // A 5 x 4 background packed as 3 x 2 pixels from (2, 1), placed at (1, 1).
    std::vector<uint8_t> f(64, 0);
    const TPE e{2, 1, 3, 2, 1, 1, 3, 2, 5, 4, int16_t(page)};
    memcpy(&f[16], &e, sizeof e);
    const uint32_t tpeRef = 16;
    memcpy(&f[40 + 16], &tpeRef, 4);
    GameFile file(f.data(), uint32_t(f.size()));
    CBackground b;
    ASSERT_TRUE(b.LoadFromChunk(file, 40));
    ASSERT_TRUE(b.CopyFromTexturePage());
    EXPECT_EQ(b.GetTPE(), nullptr);
    EXPECT_EQ(b.GetWidth(), 5);
    EXPECT_EQ(b.GetHeight(), 4);
    EXPECT_EQ(Px(&b, 1, 1), 0xFF000000u | 2u << 8 | 1u);
    EXPECT_EQ(Px(&b, 3, 2), 0xFF000000u | 4u << 8 | 2u);
    EXPECT_EQ(Px(&b, 0, 0), 0u);
    EXPECT_EQ(Px(&b, 4, 3), 0u);
    EXPECT_GE(b.GetTextureId(), 0);  // a texture of its own, made on the device
    EXPECT_FALSE(b.CopyFromTexturePage());
    EXPECT_FALSE(CBackground().CopyFromTexturePage());
}

// ---- frames read back from a texture page -------------------------------------------

class SpriteReadBack : public TextureDrawFixture {};

void Put32(std::vector<uint8_t>& f, size_t at, int32_t v) { memcpy(&f[at], &v, 4); }

TEST_F(SpriteReadBack, TrimmedFramesComeBackAtTheirOffsetInTheFullFrame) {
    const int32_t page = GR_Texture_CreateEmpty(8, 8, true);
    ASSERT_GE(page, 0);
    IGpuSurface* surface = GR_Texture_GetRecord(page)->renderSurface;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) RecordingGpu_WritePixel(surface, x, y, 0xFF000000u | x << 8 | y);
    // Two 5 x 4 frames: 3 x 2 pixels from (2, 1) at (1, 1), 2 x 2 from (5, 5) at (3, 2).
    std::vector<uint8_t> f(160, 0);
    const TPE a{2, 1, 3, 2, 1, 1, 3, 2, 5, 4, int16_t(page)}, b{5, 5, 2, 2, 3, 2, 2, 2, 5, 4, int16_t(page)};
    memcpy(&f[16], &a, sizeof a);
    memcpy(&f[40], &b, sizeof b);
    const size_t entry = 64;
    const int32_t fields[15] = {5, 4, 0, 4, 3, 0, 1, 0, 1, 0, 1, 2, 2, 2, 0};  // size, box, flags, origin, N
    for (int i = 0; i < 15; ++i) Put32(f, entry + 4 + 4 * size_t(i), fields[i]);
    Put32(f, entry + 60, 16);
    Put32(f, entry + 64, 40);
    GameFile file(f.data(), uint32_t(f.size()));
    CSprite source;
    ASSERT_TRUE(source.LoadFromChunk(file, uint32_t(entry)));

    CSprite copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.ImageCount(), 0);
    ASSERT_TRUE(copy.CopyFromTexturePage());
    ASSERT_EQ(copy.ImageCount(), 2);
    const auto page0 = [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 8 | y; };
    EXPECT_EQ(Px(&copy, 0, 1, 1), page0(2, 1));
    EXPECT_EQ(Px(&copy, 0, 3, 2), page0(4, 2));
    EXPECT_EQ(Px(&copy, 0, 0, 0), 0u);
    EXPECT_EQ(Px(&copy, 1, 3, 2), page0(5, 5));
    EXPECT_EQ(Px(&copy, 1, 4, 3), page0(6, 6));
    EXPECT_EQ(Px(&copy, 1, 2, 2), 0u);
    copy.DropSharedTPEs();
    copy.InitTextures();
    copy.MakeLocalTPEs();
    EXPECT_FALSE(copy.HasSharedTPEs());
    EXPECT_GE(copy.GetTextureId(1), 0);
    EXPECT_FALSE(copy.CopyFromTexturePage());  // it has images now
    EXPECT_TRUE(copy.Merge(&copy));              // which merging needs
    EXPECT_EQ(copy.FrameCount(), 4);
    EXPECT_EQ(copy.m_xOrigin, 2);
    EXPECT_FALSE(CSprite().CopyFromTexturePage());
}

}  // namespace
