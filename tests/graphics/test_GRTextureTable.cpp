// The script texture table and the textured-quad forms over the recording
// device: table life (creation, freeing, reuse), the vertices of every draw
// form (positions, uvs, colours, corner ids), clipping of page parts, the
// zero target size of page entries, and tiling.
#include "support/RecordingDevice.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_TextureTable.h"

#include "base/Console.h"
#include "game/GameData.h"
#include "game/ListChunkBuilder.h"
#include "game/TexturePage.h"
#include "graphics/GR_3D.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "host/window/HostWindow.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"
#include "app/App_WireParts.h"
#include "support/RecordingGpu.h"
#include "support/TestGraphics.h"

#include "support/OffscreenWindow.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares the vertices that the texture draw forms produce with quads worked out by hand. A form
// queues its quad in the batch, Flush pushes the batch to a recording device and decodes the
// logged draw calls, and ExpectVertices matches them against ListOf or FanOf. Table forms arrive
// as triangle fans or lists and page forms as lists, so the primitive type is part of what is
// checked. Expected draws are collected before the next form is tried, because Flush also empties
// the log. A second fixture draws on a real OpenGL device and compares the pixels.
constexpr float kPi = 3.14159265358979f;

// One recorded draw call: its primitive type and its own copy of the vertices, which stays valid
// after the log is cleared.
struct Drawn {
    uint32_t type;
    std::vector<SVertexTextured> v;
};

// A quad as the forms describe it: corners TL, TR, BR, BL, a uv rectangle
// and corner colours.
struct Quad {
    float x[4], y[4];
    float uL, vT, uR, vB;
    uint32_t c[4];
};

// Expands the four corners into two triangles, TL TR BR and BR BL TL. Corners 0 and 3 take the
// left u, 0 and 1 the top v. z is written as 0 and ExpectVertices never looks at it.
std::vector<SVertexTextured> ListOf(const Quad& q) {
    const int order[6] = {0, 1, 2, 2, 3, 0};
    const float u[4] = {q.uL, q.uR, q.uR, q.uL}, v[4] = {q.vT, q.vT, q.vB, q.vB};
    std::vector<SVertexTextured> out;
    for (int i : order) out.push_back({q.x[i], q.y[i], 0, q.c[i], u[i], v[i]});
    return out;
}

// A fan needs each corner just once, so this gives four vertices where ListOf gives six.
std::vector<SVertexTextured> FanOf(const Quad& q) {
    const float u[4] = {q.uL, q.uR, q.uR, q.uL}, v[4] = {q.vT, q.vT, q.vB, q.vB};
    std::vector<SVertexTextured> out;
    for (int i = 0; i < 4; i++) out.push_back({q.x[i], q.y[i], 0, q.c[i], u[i], v[i]});
    return out;
}

void ExpectVertices(const std::vector<SVertexTextured>& got, const std::vector<SVertexTextured>& want,
                    const char* what) {
    // The ASSERT leaves only this helper, which is enough to keep the loop from indexing past the
    // shorter vector; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        // Positions get a tolerance because turned quads go through sine and cosine. Colours must
        // match exactly.
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << what << " vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].u, want[i].u) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].v, want[i].v) << what << " vertex " << i;
        EXPECT_EQ(got[i].colour, want[i].colour) << what << " vertex " << i << std::hex << " " << got[i].colour;
    }
}

// Supplies two textures and one page entry to a recording device in an open scene. image has
// padding, so its uvs stop short of 1, while page has none, so a uv there is simply the pixel
// divided by 256.
class GRTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingDevice_Prepare(320, 240);
        Graphics::ResetBatch();
        GR_3D_Reset();
        Shell_State.window.wantFullscreen = false;
        // Swallows console output so that start-up messages do not mix with the test results.
        Console_SetStdoutHook([](const char*) {});
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        Graphics_State.device.device->BeginScene();
        CRenderStateCache::Apply();
        // A 100 x 30 image (padded to 128 x 64) and a 256 x 256 page.
        image = GR_Texture_CreateEmpty(100, 30, false);
        page = GR_Texture_CreateEmpty(256, 256, false);
        ASSERT_GE(image, 0);
        ASSERT_GE(page, 0);
        // In order: source corner (10, 20), source size 30 x 40, offset (5, 6) inside the frame,
        // target size 30 x 40, full frame 50 x 60, and the texture index. Most expected numbers
        // below come from these.
        tpe = TPE{10, 20, 30, 40, 5, 6, 30, 40, 50, 60, int16_t(page)};
        // Drops what start-up recorded, so the first Flush of a test sees only that test's draws.
        RecordingGpu_Log().Clear();
    }
    void TearDown() override {
        Graphics_State.device.device->EndScene();
        Graphics::ShutdownBatch();
        GR_Texture_Shutdown();
        GR_3D_Reset();
        RecordingDevice_Release();
        GpuRecording_Reset();
    }

    // Sends whatever is still queued, then returns the logged draws in order, including any sent
    // earlier when the batch was broken. The vertex count is the recorded byte size divided by the
    // vertex size. Clearing the log makes each call report only what came after the last one.
    static std::vector<Drawn> Flush() {
        Graphics::FlushBatch();
        std::vector<Drawn> out;
        for (const GpuRecord* r : RecordingGpu_Log().All(GPU_CALL_DRAW_PRIMITIVE)) {
            Drawn d{r->args[0], std::vector<SVertexTextured>(r->data.size() / sizeof(SVertexTextured))};
            if (!d.v.empty()) std::memcpy(d.v.data(), r->data.data(), d.v.size() * sizeof(SVertexTextured));
            out.push_back(d);
        }
        RecordingGpu_Log().Clear();
        return out;
    }
    // For tests that expect exactly one draw. On any other count it records a failure and returns
    // an empty list, so callers that index the result check its size first or use at().
    static std::vector<SVertexTextured> OneDraw(uint32_t type) {
        const auto draws = Flush();
        EXPECT_EQ(draws.size(), 1u);
        if (draws.size() != 1) return {};
        EXPECT_EQ(draws[0].type, type);
        return draws[0].v;
    }

    int32_t image = -1, page = -1;
    TPE tpe{};
    // The page's uv of tpe's source rectangle.
    static constexpr float kPageL = 10.0f / 256, kPageT = 20.0f / 256, kPageR = 40.0f / 256, kPageB = 60.0f / 256;
};

// ---- the table -----------------------------------------------------------------------------

TEST_F(GRTextureTest, EntriesAreFreedAndReused) {
    const int32_t third = GR_Texture_CreateEmpty(8, 8, true);
    // image and page took slots 0 and 1 in SetUp, so the next entry is 2. Later checks rely on
    // that count of three.
    ASSERT_EQ(third, 2);
    // The width of a table entry is the used share of the padded texture: 100 of 128 columns, and
    // 30 of 64 rows for the height.
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(image), 100.0f / 128);
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(image), 30.0f / 64);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(third), 1.0f) << "a render target keeps its exact size";

    // Kept only to compare addresses after the free; it is never read through.
    STexture* record = GR_Texture_GetRecord(page);
    GR_Texture_Free(page);
    EXPECT_FALSE(GR_Texture_Exists(page));
    EXPECT_EQ(GR_Texture_GetRecord(page), nullptr);
    // A freed entry answers 1, the same as a texture without padding, so a caller still gets a
    // usable uv extent.
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(page), 1.0f);
    EXPECT_FALSE(GR_Texture_Draw(page, 0, 0)) << "a free entry draws nothing";
    for (STexture* t = Graphics_State.textures.list; t; t = t->next) EXPECT_NE(t, record) << "its texture is freed";

    EXPECT_EQ(GR_Texture_CreateEmpty(0, 4, false), -1);
    EXPECT_EQ(Graphics_State.textureTable.count, 3) << "a failed creation takes no slot";
    EXPECT_EQ(GR_Texture_CreateEmpty(4, 4, false), page) << "the freed slot is reused";
    EXPECT_EQ(Graphics_State.textureTable.count, 3);
    // Covers a negative index, the first index past the three slots, and one far beyond.
    for (int32_t bad : {-1, 3, 1000}) EXPECT_FALSE(GR_Texture_Exists(bad)) << bad;
    EXPECT_TRUE(Flush().empty());
}

TEST_F(GRTextureTest, CreationFromPixelsImagesAndCoverage) {
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    // The size is in bytes, 24 for these six pixels. The entry keeps the real width 3 while its
    // reciprocal uses the padded 64, since uvs are fractions of the stored texture.
    const int32_t fromPixels = GR_Texture_CreateFromPixels(3, 2, pixels, sizeof pixels);
    ASSERT_GE(fromPixels, 0);
    EXPECT_FLOAT_EQ(Graphics_State.textureTable.entries[fromPixels]->invWidth, 1.0f / 64) << "reciprocal of the padded size";
    EXPECT_EQ(Graphics_State.textureTable.entries[fromPixels]->width, 3);

    // A raw page image of 2 x 1 pixels keeps its own size.
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Two pixels of four bytes follow the 16-byte header, whose little-endian words give width 2
    // and height 1. The reciprocal of 0.5 below shows that such an image is not padded.
    raw.insert(raw.end(), 8, 0xFF);
    const int32_t fromImage = GR_Texture_CreateFromImage(raw.data(), uint32_t(raw.size()), 0);
    ASSERT_GE(fromImage, 0);
    EXPECT_EQ(Graphics_State.textureTable.entries[fromImage]->width, 2);
    EXPECT_FLOAT_EQ(Graphics_State.textureTable.entries[fromImage]->invWidth, 0.5f);
    EXPECT_EQ(GR_Texture_CreateFromImage(nullptr, 0, 0), -1);

    // Each coverage byte becomes the alpha of a white pixel, so 0x40 gives 0x40FFFFFF.
    const uint8_t coverage[4] = {0, 0x40, 0x80, 0xFF};
    const int32_t glyphs = GR_Texture_FromAlphaMap(2, 2, coverage);
    ASSERT_GE(glyphs, 0);
    const STexture* t = GR_Texture_GetRecord(glyphs);
    uint32_t row0[2], row1[2];
    std::memcpy(row0, t->systemPixels, 8);
    // The second row starts one padded texture width further on, not two pixels on, because the
    // stored rows include the padding.
    std::memcpy(row1, t->systemPixels + size_t(t->Width()) * 4, 8);
    EXPECT_EQ(row0[1], 0x40FFFFFFu);
    EXPECT_EQ(row1[1], 0xFFFFFFFFu);
    // Taken just before the failing calls, to show that neither of them uses up a slot.
    const int32_t before = Graphics_State.textureTable.count;
    EXPECT_EQ(GR_Texture_FromAlphaMap(0, 2, coverage), -1);
    EXPECT_EQ(GR_Texture_CreateFromBitmap(nullptr), -1);
    EXPECT_EQ(Graphics_State.textureTable.count, before);
}

TEST_F(GRTextureTest, FreeingTheTextureOfTheOpenBatchDrawsItUntextured) {
    ASSERT_TRUE(GR_Texture_Draw(image, 0, 0));
    // The quad is still waiting in the batch when its texture goes. The flush must still produce
    // its one draw with all six vertices.
    GR_Texture_Free(image);
    const auto draws = Flush();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].v.size(), 6u);
}

// ---- colours ---------------------------------------------------------------------------------

TEST_F(GRTextureTest, PackColourSwapsRedAndBlueAndClampsAlpha) {
    struct Case {
        int32_t colour;
        float alpha;
        uint32_t argb;
    };
    // 0x123456 has its outer bytes swapped to 0x563412, and alpha 0.5 is 127.5, cut to 0x7F. An
    // alpha of 1.004 scales to 256.02, which would overflow a byte if it were not clamped to 255.
    // NaN must come out as 0.
    const Case cases[] = {
        {0x0000FF, 1.0f, 0xFFFF0000u}, {0x123456, 0.5f, 0x7F563412u}, {0xFF0000, 2.0f, 0xFF0000FFu},
        {0x00FF00, -1.0f, 0x0000FF00u}, {0, 1.004f, 0xFF000000u},     {0, NAN, 0x00000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(GR_Texture_PackColour(c.colour, c.alpha), c.argb) << c.alpha;
}

// ---- the draw forms ------------------------------------------------------------------------------

TEST_F(GRTextureTest, WholeAndPageForms) {
    const uint32_t white = 0xFFFFFFFFu;
    const float iw = 100.0f / 128, ih = 30.0f / 64;

    // GR_Texture_Draw has no alpha argument and takes this shared value instead. It is set back to
    // 255 below so that the next forms are expected opaque.
    Graphics_State.textureDraw.alpha = 0x80;
    ASSERT_TRUE(GR_Texture_Draw(image, 10, 20));
    const uint32_t half = 0x80FFFFFFu;
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   ListOf({{10, 110, 110, 10}, {20, 20, 50, 50}, 0, 0, iw, ih, {half, half, half, half}}), "Draw");
    Graphics_State.textureDraw.alpha = 255;

    ASSERT_TRUE(GR_Texture_DrawPage(&tpe, 100, 200));
    // The offset (5, 6) is added to the position: 100 + 5 = 105 and 200 + 6 = 206, then the target
    // size 30 x 40 gives the far corner (135, 246).
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   ListOf({{105, 135, 135, 105}, {206, 206, 246, 246}, kPageL, kPageT, kPageR, kPageB,
                           {white, white, white, white}}),
                   "DrawPage");

    const uint32_t red = 0x7FFF0000u;  // script red 0x0000FF as ARGB
    ASSERT_TRUE(GR_Texture_DrawPageQuad(&tpe, 0, 0, 10, 1, 11, 12, 2, 9, 0x0000FF, 0.5f));
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   ListOf({{0, 10, 11, 2}, {0, 1, 12, 9}, kPageL, kPageT, kPageR, kPageB, {red, red, red, red}}),
                   "DrawPageQuad ignores the offsets");

    // Extended: anchor (50, 60), origin (10, 5), scale 2 x 3.
    ASSERT_TRUE(GR_Texture_DrawExt(image, 10, 5, 50, 60, 2, 3, 0, 0xFFFFFF, 1));
    // The origin is scaled before it is subtracted: 50 - 10 x 2 = 30 and 60 - 5 x 3 = 45. The far
    // corner is 30 + 100 x 2 = 230 and 45 + 30 x 3 = 135.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{30, 230, 230, 30}, {45, 45, 135, 135}, 0, 0, iw, ih, {white, white, white, white}}),
                   "DrawExt");
    // A quarter turn counter-clockwise on the screen.
    ASSERT_TRUE(GR_Texture_DrawExt(image, 10, 5, 50, 60, 2, 3, kPi / 2, 0xFFFFFF, 1));
    // With y pointing down, a corner at (dx, dy) from the anchor moves to (dy, -dx). The top left
    // at (-20, -15) becomes (-15, 20), which puts it at (35, 80).
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{35, 35, 125, 125}, {80, -120, -120, 80}, 0, 0, iw, ih, {white, white, white, white}}),
                   "DrawExt turned");
    // Below the threshold the angle is ignored.
    ASSERT_TRUE(GR_Texture_DrawExt(image, 10, 5, 50, 60, 2, 3, 0.0009f, 0xFFFFFF, 1));
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{30, 230, 230, 30}, {45, 45, 135, 135}, 0, 0, iw, ih, {white, white, white, white}}),
                   "DrawExt below 0.001");

    ASSERT_TRUE(GR_Texture_DrawPageExt(&tpe, 5, 6, 0, 0, 2, 1, 0, 0xFFFFFF, 1));
    // The origin equals the entry's offset, so the two cancel and the quad starts at the anchor.
    // Only the width is doubled, from 30 to 60.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   ListOf({{0, 60, 60, 0}, {0, 0, 40, 40}, kPageL, kPageT, kPageR, kPageB,
                           {white, white, white, white}}),
                   "DrawPageExt");

    ASSERT_TRUE(GR_Texture_DrawPart(image, 10, 5, 20, 10, 7, 8, 2, 1, 0, 0xFFFFFF, 1));
    // The part is 20 x 10 source pixels from (10, 5), so u runs from 10 to 30 over 128 and v from
    // 5 to 15 over 64, while the scale widens it to 40 on screen.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{7, 47, 47, 7}, {8, 8, 18, 18}, 10.0f / 128, 5.0f / 64, 30.0f / 128, 15.0f / 64,
                          {white, white, white, white}}),
                   "DrawPart");
}

TEST_F(GRTextureTest, AnEmptyTableImageDrawsAsEightByEight) {
    // A second table entry over the texture of image, with no size of its own. The first draw that
    // needs a size gives it 8 x 8.
    const int32_t empty = GR_Texture_Wrap(GR_Texture_GetRecord(image), 0, 0);
    ASSERT_TRUE(GR_Texture_DrawExt(empty, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    const uint32_t w = 0xFFFFFFFFu;
    // Eight pixels times a reciprocal of one eighth gives uvs up to exactly 1, so the whole
    // texture is squeezed into the small quad.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN), FanOf({{10, 18, 18, 10}, {10, 10, 18, 18}, 0, 0, 1, 1, {w, w, w, w}}),
                   "8 x 8");
    EXPECT_EQ(Graphics_State.textureTable.entries[empty]->width, 8) << "the entry keeps the size";
    EXPECT_FLOAT_EQ(Graphics_State.textureTable.entries[empty]->invHeight, 0.125f);
}

TEST_F(GRTextureTest, GeneralFormsTakeFourColours) {
    // Here iw and ih are the size of one pixel in uv units, not the extent of the whole image as
    // in the test above.
    const float iw = 1.0f / 128, ih = 1.0f / 64;
    // Alpha 0.5: truncated to 0x7F in the table form, rounded to 0x80 in the page form.
    ASSERT_TRUE(GR_Texture_DrawGeneral(image, 0, 0, 100, 30, 10, 10, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0x010203,
                                       0.5f));
    // One colour per corner in the order TL, TR, BR, BL, each with red and blue swapped, so a
    // mixed-up corner shows as a wrong colour.
    const uint32_t c[4] = {0x7FFF0000u, 0x7F00FF00u, 0x7F0000FFu, 0x7F030201u};
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{10, 110, 110, 10}, {10, 10, 40, 40}, 0, 0, 100 * iw, 30 * ih, {c[0], c[1], c[2], c[3]}}),
                   "DrawGeneral");
    // Turned, the local top-left corner is (-0.5, -0.5); the test is |angle| < 0.01.
    ASSERT_TRUE(GR_Texture_DrawGeneral(image, 0, 0, 100, 30, 10, 10, 1, 1, kPi, 0x0000FF, 0x00FF00, 0xFF0000,
                                       0x010203, 0.5f));
    // A half turn negates the local corner and adds the anchor at 10: left -0.5 lands at 10.5,
    // right 100 at -90, and bottom 30 at -20. Only the top and left edges carry the half pixel.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLEFAN),
                   FanOf({{10.5f, -90, -90, 10.5f}, {10.5f, 10.5f, -20, -20}, 0, 0, 100 * iw, 30 * ih,
                          {c[0], c[1], c[2], c[3]}}),
                   "DrawGeneral turned");
    ASSERT_TRUE(GR_Texture_DrawGeneral(image, 0, 0, 100, 30, 10, 10, 1, 1, 0.009f, 0, 0, 0, 0, 1));
    // An angle that is ignored also skips the half-pixel shift, so x is exactly 10. The same 0.009
    // would turn a quad in DrawExt, whose limit is 0.001.
    EXPECT_FLOAT_EQ(OneDraw(GPU_PT_TRIANGLEFAN).at(0).x, 10.0f) << "0.009 is below the general forms' threshold";

    // The page form clips to the trimmed rectangle: a full-frame part from
    // (0, 0) starts at the offsets (5, 6) and is cut to 30 x 40.
    ASSERT_TRUE(GR_Texture_DrawPageGeneral(&tpe, 0, 0, 50, 60, 100, 100, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000,
                                           0x010203, 0.5f));
    const uint32_t p[4] = {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80030201u};
    // The requested 50 x 60 covers the whole frame, but only the trimmed image can be drawn: from
    // (105, 106), 30 x 40 in size, with the uvs of the full source rectangle.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   ListOf({{105, 135, 135, 105}, {106, 106, 146, 146}, kPageL, kPageT, kPageR, kPageB,
                           {p[0], p[1], p[2], p[3]}}),
                   "DrawPageGeneral");
}

TEST_F(GRTextureTest, PagePartsAreClippedToTheTrimmedImage) {
    // The part form splits its quad along the other diagonal, TR to BL, so ListOf cannot describe
    // it. Takes the top-left corner, the size on screen and the uv edges.
    auto partList = [](float x0, float y0, float W, float H, float uL, float vT, float uR, float vB) {
        const uint32_t c = 0xFFFFFFFFu;
        // TL, TR, BL, TR, BR, BL
        return std::vector<SVertexTextured>{{x0, y0, 0, c, uL, vT},         {x0 + W, y0, 0, c, uR, vT},
                                            {x0, y0 + H, 0, c, uL, vB},     {x0 + W, y0, 0, c, uR, vT},
                                            {x0 + W, y0 + H, 0, c, uR, vB}, {x0, y0 + H, 0, c, uL, vB}};
    };
    // Starting 3 pixels left of the trimmed rectangle: moved right by
    // trunc(3 x 1.5) = 4 and shortened by 3.
    ASSERT_TRUE(GR_Texture_DrawPagePart(&tpe, 2, 6, 20, 10, 100, 100, 1.5f, 1, 0, 0xFFFFFF, 1));
    // The part begins at frame x 2 and the image at 5, so 3 of its 20 columns are lost: the width
    // is 17 x 1.5 = 25.5 and the right uv is 10 + 17 = 27 pixels. Whole-number truncation applies
    // to the move alone, not to the width.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST),
                   partList(104, 100, 17 * 1.5f, 10, kPageL, kPageT, 27.0f / 256, 30.0f / 256), "left of the image");

    // Turned a quarter, the same move goes up the screen.
    ASSERT_TRUE(GR_Texture_DrawPagePart(&tpe, 2, 6, 20, 10, 100, 100, 1, 1, kPi / 2, 0xFFFFFF, 1));
    const auto turned = OneDraw(GPU_PT_TRIANGLELIST);
    ASSERT_EQ(turned.size(), 6u);
    EXPECT_NEAR(turned[0].x, 100, 1e-3);
    // The cut of 3 pixels is moved along the turned x axis, so y goes from 100 to 97 while x stays
    // at 100.
    EXPECT_NEAR(turned[0].y, 97, 1e-3);
    EXPECT_NEAR(turned[1].y, 97 - 17, 1e-3) << "the width runs up the screen";

    // A part running past the right edge stops at it: uR is the source's edge.
    ASSERT_TRUE(GR_Texture_DrawPagePart(&tpe, 25, 6, 20, 40, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    // Frame x 25 is 20 pixels into the image, which leaves 10 of the 20 asked for. The left uv is
    // therefore 10 + 20 = 30 pixels, and the position does not move.
    ExpectVertices(OneDraw(GPU_PT_TRIANGLELIST), partList(0, 0, 10, 40, 30.0f / 256, kPageT, kPageR, kPageB),
                   "cut at the right edge");

    // Wholly outside the trimmed rectangle: nothing.
    EXPECT_TRUE(GR_Texture_DrawPagePart(&tpe, 40, 6, 20, 10, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    // The trimmed image ends at frame x 35 and the part starts at 40. The call still returns true,
    // because the entry is valid, so the empty flush is the only sign that nothing was drawn.
    EXPECT_TRUE(Flush().empty());
}

TEST_F(GRTextureTest, AZeroTargetSizeDrawsOnePixel) {
    // Works on a copy, so the last check can tell whether a draw wrote a replacement size back
    // into the entry.
    TPE thin = tpe;
    thin.w = 1;
    thin.cropWidth = 0;
    thin.cropHeight = 0;
    ASSERT_TRUE(GR_Texture_DrawPage(&thin, 0, 0));
    auto v = OneDraw(GPU_PT_TRIANGLELIST);
    ASSERT_EQ(v.size(), 6u);
    // The vertices run TL, TR, BR, so the first difference is the width and the second the height.
    // Both must be 1 rather than 0.
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y - v[1].y, 1.0f);

    // Every page form divides safely.
    ASSERT_TRUE(GR_Texture_DrawPagePart(&thin, 0, 0, 50, 60, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Texture_DrawPageGeneral(&thin, 0, 0, 50, 60, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    ASSERT_TRUE(GR_Texture_DrawPageExt(&thin, 0, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Texture_DrawPageTiled(&thin, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 100, 100, 0xFFFFFF, 1));
    // A division by the zero target size would surface as an infinity or NaN in a position or uv,
    // so the check covers all vertices of all the draws rather than fixed numbers.
    for (const Drawn& d : Flush())
        for (const SVertexTextured& vertex : d.v) {
            EXPECT_TRUE(std::isfinite(vertex.u) && std::isfinite(vertex.v));
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
        }
    EXPECT_EQ(thin.cropWidth, 0) << "the caller's entry is read, never written";
}

TEST_F(GRTextureTest, CornerIdsMarkTheQuadCorners) {
    Graphics_State.textureDraw.cornerIds = true;
    ASSERT_TRUE(GR_Texture_DrawPage(&tpe, 0, 0));
    const auto v = OneDraw(GPU_PT_TRIANGLELIST);
    ASSERT_EQ(v.size(), 6u);
    // TL, TR, BR, BR, BL, TL: ids 0, 1, 2, 2, 3, 0.
    const uint32_t ids[6] = {0, 1, 2, 2, 3, 0};
    // The id is spread over two low bits of the colour: its bit 0 goes to bit 0 and its bit 1 to
    // bit 16, and 0xFFFEFFFE is white with both cleared. Id 1 gives 0xFFFEFFFF and id 2 gives
    // 0xFFFFFFFE.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(v[i].colour, 0xFFFEFFFEu | (ids[i] & 1) | ((ids[i] & 2) << 15)) << i;

    // The tiled page form numbers from the bottom left: BL, TL, TR, TR, BR, BL.
    ASSERT_TRUE(GR_Texture_DrawPageTiled(&tpe, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 10, 10, 0xFFFFFF, 1));
    const auto t = OneDraw(GPU_PT_TRIANGLELIST);
    const uint32_t tiledIds[6] = {0, 1, 2, 2, 3, 0};
    ASSERT_EQ(t.size(), 6u);
    // Masks out everything but the two id bits, so the rest of the colour plays no part in this
    // comparison.
    for (int i = 0; i < 6; i++) EXPECT_EQ(t[i].colour & 0x10001u, (tiledIds[i] & 1) | ((tiledIds[i] & 2) << 15)) << i;
    EXPECT_LT(t[0].x, t[2].x);
    // y grows downwards, so the lower corner has the larger value. With the x check this ties id 0
    // to a real position, not just to a place in the list.
    EXPECT_GT(t[0].y, t[1].y) << "the first vertex is the bottom left";

    // The table's extended form carries no ids.
    ASSERT_TRUE(GR_Texture_DrawExt(image, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    for (const SVertexTextured& vertex : OneDraw(GPU_PT_TRIANGLEFAN)) EXPECT_EQ(vertex.colour, 0xFFFFFFFFu);
}

TEST_F(GRTextureTest, VerticesTakeTheDrawingDepth) {
    GR_3D_Enable(true);
    // The depth is shared state, not an argument of the draw form, and this is the one test that
    // looks at z.
    GR_3D_SetDepth(7);
    ASSERT_TRUE(GR_Texture_DrawPage(&tpe, 0, 0));
    for (const SVertexTextured& v : OneDraw(GPU_PT_TRIANGLELIST)) EXPECT_EQ(v.z, 7.0f);
}

TEST_F(GRTextureTest, SamePageQuadsShareOneDraw) {
    ASSERT_TRUE(GR_Texture_DrawPage(&tpe, 0, 0));
    ASSERT_TRUE(GR_Texture_DrawPageExt(&tpe, 0, 0, 40, 40, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Texture_Draw(image, 0, 0));  // another texture breaks the batch
    const auto draws = Flush();
    // The two page quads use different forms but the same texture and primitive type, so they
    // merge into 6 + 6 = 12 vertices. The image then forces a second draw.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].v.size(), 12u);
}

// ---- tiling ---------------------------------------------------------------------------------

TEST_F(GRTextureTest, TilingCoversTheArea) {
    struct Case {
        const char* what;
        bool h, v;
        float xscale;
        size_t quads;
        float firstX, firstY;
    };
    // A 100 x 30 image at (10, 5) over a 320 x 240 area: columns from -90,
    // rows from -25.
    const Case cases[] = {
        {"both", true, true, 1, 45, -90, -25},
        {"vertical only", false, true, 1, 9, 10, -25},
        {"horizontal only", true, false, 1, 5, -90, 5},
        {"neither", false, false, 1, 1, 10, 5},
        {"a tile below one pixel", true, true, 0.005f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const bool drawn = GR_Texture_DrawTiled(image, 0, 0, 10, 5, c.xscale, 1, c.h, c.v, 0, 0, 320, 240, 0xFFFFFF, 1);
        EXPECT_EQ(drawn, c.quads > 0) << c.what;
        const auto draws = Flush();
        // Fans cannot be joined in one batch the way lists are, so the number of draws is the
        // number of tiles.
        EXPECT_EQ(draws.size(), c.quads) << c.what << ": one fan a tile";
        if (draws.empty()) continue;
        EXPECT_EQ(draws[0].type, uint32_t(GPU_PT_TRIANGLEFAN));
        EXPECT_EQ(draws[0].v[0].x, c.firstX) << c.what;
        EXPECT_EQ(draws[0].v[0].y, c.firstY) << c.what;
    }
    // A far-away area starts at its own first column at once.
    ASSERT_TRUE(GR_Texture_DrawTiled(image, 0, 0, 10, 5, 1, 1, true, false, 1.0e6f, 0, 150, 10, 0xFFFFFF, 1));
    const auto far = Flush();
    // Columns sit at 10 plus multiples of 100. The last one at or before 1000000 is 999910, and
    // the area ends at 1000150, which leaves room for two more.
    ASSERT_EQ(far.size(), 3u) << "999910, 1000010 and 1000110";
    EXPECT_EQ(far[0].v[0].x, 999910.0f);
}

TEST_F(GRTextureTest, PageTilingLinesUpWithTheUntiledImage) {
    // Frame 50 x 60 with the trimmed 30 x 40 image at (5, 6): columns from
    // -95 and rows from -114 over a 100 x 100 area, all in one list.
    ASSERT_TRUE(GR_Texture_DrawPageTiled(&tpe, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1));
    const auto draws = Flush();
    ASSERT_EQ(draws.size(), 1u);
    // Tiles repeat by the 50 x 60 frame, not by the trimmed size. Columns at -95, -45, 5 and 55
    // and rows at -114, -54, 6 and 66 give 16 quads of six vertices. The first columns lie wholly
    // outside the area and are still emitted.
    ASSERT_EQ(draws[0].v.size(), 16u * 6);
    EXPECT_EQ(draws[0].v[1].x, -95.0f);  // TL of the first quad
    EXPECT_EQ(draws[0].v[1].y, -114.0f);
    EXPECT_EQ(draws[0].v[2].x, -65.0f) << "a quad is as wide as the trimmed image";
    // Vertex 0 is the bottom left here, so its y is the top, -114, plus the trimmed height of 40.
    EXPECT_EQ(draws[0].v[0].y, -74.0f);

    // Scaled twice, one column still starts where the untiled image does.
    ASSERT_TRUE(GR_Texture_DrawPageTiled(&tpe, 0, 0, 0, 0, 2, 1, false, false, 0, 0, 100, 100, 0xFFFFFF, 1));
    const float untiled = Flush().at(0).v[1].x;
    std::vector<float> columns;
    ASSERT_TRUE(GR_Texture_DrawPageTiled(&tpe, 0, 0, 0, 0, 2, 1, true, false, 0, 0, 100, 100, 0xFFFFFF, 1));
    const auto tiled = Flush().at(0).v;
    // Vertex 1 of each group of six is a top-left corner, so starting at 1 and stepping by 6
    // collects one x per quad.
    for (size_t i = 1; i < tiled.size(); i += 6) columns.push_back(tiled[i].x);
    EXPECT_NE(std::find(columns.begin(), columns.end(), untiled), columns.end()) << "untiled at " << untiled;

    TPE noFrame = tpe;
    // The frame width is the step between columns, so with 0 there is nothing to advance by and
    // the form must refuse.
    noFrame.ow = 0;
    EXPECT_FALSE(GR_Texture_DrawPageTiled(&noFrame, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1));
}

TEST_F(GRTextureTest, MissingEntriesDrawNothing) {
    EXPECT_FALSE(GR_Texture_Draw(99, 0, 0));
    EXPECT_FALSE(GR_Texture_DrawExt(-1, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawPart(99, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawGeneral(99, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(99, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 10, 10, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawPage(nullptr, 0, 0));
    TPE orphan = tpe;
    // The entry itself is fine but names a texture index that the table does not have, a separate
    // case from a null entry.
    orphan.tp = 77;
    EXPECT_FALSE(GR_Texture_DrawPage(&orphan, 0, 0));
    EXPECT_FALSE(GR_Texture_DrawPageQuad(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_TRUE(Flush().empty());
}

// ---- texture pages ----------------------------------------------------------------------------

TEST_F(GRTextureTest, PagesReadBeforeTheDeviceGetTexturesWhenItStarts) {
    // One "RAW " page of 2 x 2 pixels and one entry on it.
    ByteBuilder f;
    // Positions from Here() serve as offsets from the start of the file, so each block is written
    // first or its place worked out before the word that points to it.
    const uint32_t entry = f.Here();
    // A 2 x 2 source at the corner with no offset, and equal target and frame sizes. The last
    // field is the page number 0, which becomes a texture index once the page has its texture.
    const int16_t fields[11] = {0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0};
    f.bytes.insert(f.bytes.end(), reinterpret_cast<const uint8_t*>(fields),
                   reinterpret_cast<const uint8_t*>(fields) + sizeof fields);
    const uint32_t tpag = f.U32(1);
    f.U32(entry);
    // U32 returns where it wrote, so the chunk starts at its count word and its length is what has
    // been written since. The entry lies before the chunk, reached only through its offset.
    const GameChunk tpagChunk{GameData_Tag("TPAG"), tpag, f.Here() - tpag};
    const uint32_t txtr = f.U32(1);
    // The word points just past itself, to the page record that follows. The record uses the same
    // trick below to point at the image data.
    f.U32(f.Here() + 4);
    f.U32(0);
    f.U32(f.Here() + 4);
    for (uint32_t v : {0x20574152u /* "RAW " */, 2u, 2u, 0u}) f.U32(v);
    for (int i = 0; i < 4; i++) f.U32(0xFF336699u);
    const GameChunk txtrChunk{GameData_Tag("TXTR"), txtr, f.Here() - txtr};

    // The device starts again on a layer with the program's table: its
    // pages make their textures through it.
    TearDown();
    Test_RestartGraphics(App_GraphicsHooks());
    SetUp();
    IGpuDevice* device = Graphics_State.device.device;
    // Hides the device while the chunks are loaded, to imitate pages being read before graphics
    // has started. It must be put back before anything draws.
    Graphics_State.device.device = nullptr;
    TexturePage_Init();
    const GameFile file = f.File();
    ASSERT_TRUE(TPAG_Load(file, tpagChunk));
    ASSERT_TRUE(TXTR_Load(file, txtrChunk));
    Graphics_State.device.device = device;
    EXPECT_EQ(Test_PageTexture(0), -1) << "no device, no texture";

    // Empties the table, so image and page from SetUp are gone and the index returned below
    // belongs to the remade page.
    GR_Texture_ClearTable();  // what the device start-up calls
    Graphics_State.hooks.remakePageTextures();
    const int32_t id = Test_PageTexture(0);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(GR_Texture_Exists(id));
    // Drawing uses the index in the entry, so remaking the texture is not enough: the entry has to
    // be pointed at it as well.
    EXPECT_EQ(TexturePage_GetEntry(0)->tp, id) << "the entry names the new texture";
    EXPECT_EQ(Graphics_State.textureTable.entries[id]->width, 2);
    EXPECT_TRUE(GR_Texture_DrawPage(TexturePage_GetEntry(0), 0, 0));
    EXPECT_EQ(OneDraw(GPU_PT_TRIANGLELIST).size(), 6u);
    // Starts the page state afresh, so the page loaded here does not stay behind for other tests.
    TexturePage_Init();
}

// ---- drawn for real ------------------------------------------------------------------------------

// A page image drawn through the table, the quad form and the batcher on
// the OpenGL device (Mesa under SDL's offscreen driver), read back exactly
// with point filtering.
class GRTextureGLTest : public OffscreenWindowTest<16, 16> {
protected:
    static constexpr uint32_t kSize = 16;
    void SetUp() override {
        // A skip here still runs TearDown, which is why that checks both pointers before using
        // them.
        if (!s_windowReady) GTEST_SKIP() << "no window: SDL's offscreen video driver did not start";
        gpu_ = Gpu_Create(GPU_BACKEND_OPENGL);
        ASSERT_NE(gpu_, nullptr);
        GpuPresentParameters p = {};
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = GPU_FMT_A8R8G8B8;
        p.backBufferCount = 1;
        p.swapEffect = GPU_SWAPEFFECT_COPY;
        p.windowed = true;
        p.presentationInterval = GPU_PRESENT_INTERVAL_IMMEDIATE;
        const GpuResult made = gpu_->CreateDevice(0, GPU_DEVTYPE_HAL, HostWindow_Native(),
                                                  GPU_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_);
        // Lacking the needed context skips the test, but any other error is a real failure, caught
        // by the next line.
        if (made == GPU_E_NOTAVAILABLE) GTEST_SKIP() << "no OpenGL 4.5 context in this environment";
        ASSERT_EQ(made, GPU_OK);
        // The table and the batcher find the device through this shared state, so it has to be in
        // place before the resets and the draws.
        Graphics_State.device.device = dev_;
        Graphics_State.device.pool = GPU_POOL_MANAGED;
        Graphics::ResetBatch();
        CRenderStateCache::Init();
        GR_3D_Reset();
        // Lighting, culling and the depth test are off so that the pixels depend on the texture
        // and the vertices alone.
        dev_->SetRenderState(GPU_RS_LIGHTING, 0);
        dev_->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_NONE);
        dev_->SetRenderState(GPU_RS_ZENABLE, 0);
        dev_->SetSamplerState(0, GPU_SAMP_MAGFILTER, GPU_TEXF_POINT);
        dev_->SetSamplerState(0, GPU_SAMP_MINFILTER, GPU_TEXF_POINT);
        Graphics::SetTextureBlendOps(true);
        // Room pixels onto the target, pixel edges on whole coordinates.
        GpuMatrix proj = {};
        // One pixel is 2/16 wide in clip space, and the extra 1/16 in _41 and _42 shifts the
        // picture by half a pixel: x = 4 maps to -0.5625 instead of -0.5. The negative _22 makes y
        // grow downwards.
        proj._11 = 2.0f / kSize;
        proj._22 = -2.0f / kSize;
        proj._33 = 1.0f / 32000;
        proj._41 = -1 - 1.0f / kSize;
        proj._42 = 1 + 1.0f / kSize;
        proj._44 = 1;
        dev_->SetTransform(GPU_TS_PROJECTION, &proj);
    }
    void TearDown() override {
        if (dev_) {
            // The layer's stop frees the textures and releases the device it
            // was handed; the test's own reference must then be the last.
            dev_->AddRef();
            // Unbinds the texture first, so the device does not still hold it when the layer frees
            // its textures.
            dev_->SetTexture(0, nullptr);
            Graphics_Stop();
            EXPECT_EQ(dev_->Release(), 0u);
        }
        if (gpu_) gpu_->Release();
    }

    // Copies the back buffer into a lockable target of the same size and returns its pixels row by
    // row from the top, so pixel (x, y) is at y * kSize + x.
    std::vector<uint32_t> ReadBackBuffer() {
        IGpuSurface* back = nullptr;
        EXPECT_EQ(dev_->GetBackBuffer(0, &back), GPU_OK);
        IGpuSurface* copy = nullptr;
        EXPECT_EQ(dev_->CreateRenderTarget(kSize, kSize, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, true, &copy),
                  GPU_OK);
        EXPECT_EQ(dev_->StretchRect(back, nullptr, copy, nullptr, GPU_TEXF_POINT), GPU_OK);
        GpuLockedRect locked = {};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
        std::vector<uint32_t> pixels(kSize * kSize);
        // Copies one row at a time because the locked pitch may be larger than the 64 bytes a row
        // needs.
        for (uint32_t y = 0; y < kSize; ++y)
            std::memcpy(&pixels[y * kSize], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, kSize * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }

    IGpu* gpu_ = nullptr;
    IGpuDevice* dev_ = nullptr;
};


TEST_F(GRTextureGLTest, APageImageLandsOnExactPixels) {
    // A 2 x 2 pattern in the corner of a 4 x 4 image.
    uint32_t pixels[16] = {};
    // The image is four pixels wide, so indices 4 and 5 are the second row of the pattern. The
    // rest stays transparent black.
    pixels[0] = 0xFFFF0000u;
    pixels[1] = 0xFF00FF00u;
    pixels[4] = 0xFF0000FFu;
    pixels[5] = 0xFFFFFF00u;
    const int32_t index = GR_Texture_CreateFromPixels(4, 4, pixels, sizeof pixels);
    ASSERT_GE(index, 0);
    // The source is the 2 x 2 pattern, placed at offset (1, 1) in a 4 x 4 frame, so the drawn
    // image starts one frame pixel in from the draw position.
    const TPE entry{0, 0, 2, 2, 1, 1, 2, 2, 4, 4, int16_t(index)};
    dev_->BeginScene();
    // Opaque black differs from all four pattern colours, so a quad that spills over by a pixel
    // shows up at the border checks.
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The frame at (3, 2): the trimmed image at (4, 3); then the same, doubled, at (8, 8).
    ASSERT_TRUE(GR_Texture_DrawPage(&entry, 3, 2));
    ASSERT_TRUE(GR_Texture_DrawPageExt(&entry, 0, 0, 8, 8, 2, 2, 0, 0xFFFFFF, 1));
    Graphics::FlushBatch();
    dev_->EndScene();
    // Both forms queue lists on the same texture, so the batch never breaks between them.
    EXPECT_EQ(Graphics_State.batch.drawCalls, 1) << "both quads in one draw";

    const std::vector<uint32_t> px = ReadBackBuffer();
    auto at = [&](uint32_t x, uint32_t y) { return px[y * kSize + x]; };
    // The first row reads the small copy and the second the pixels right around it. The doubled
    // copy starts at 8 + 1 x 2 = 10 and ends before 14, so (11, 11) still has the first colour,
    // (12, 10) the second, and x 9 and 14 must be background.
    const struct {
        uint32_t x, y, argb;
    } cases[] = {
        {4, 3, 0xFFFF0000u},  {5, 3, 0xFF00FF00u},  {4, 4, 0xFF0000FFu},  {5, 4, 0xFFFFFF00u},
        {3, 3, 0xFF000000u},  {6, 3, 0xFF000000u},  {4, 2, 0xFF000000u},  {4, 5, 0xFF000000u},
        {10, 10, 0xFFFF0000u}, {11, 11, 0xFFFF0000u}, {12, 10, 0xFF00FF00u}, {13, 13, 0xFFFFFF00u},
        {9, 10, 0xFF000000u}, {14, 10, 0xFF000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.argb) << c.x << "," << c.y << std::hex << " " << at(c.x, c.y);
}

}  // namespace
