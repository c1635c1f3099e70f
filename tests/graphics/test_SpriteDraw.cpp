// Sprite textures and drawing over the recording device: each drawing form's
// quad (position, uv, colour), frame folding, sprites without frames,
// stretched sizes that draw nothing, view culling and what switches it off,
// frame textures of run-time sprites, the failure line and texture handles.
#include "game/Sprite.h"
#include "graphics/Graphics_State.h"

#include "game/GameData.h"
#include "game/Sprite_Main.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"

#include "game/ListChunkBuilder.h"
#include "graphics/TextureDrawFixture.h"
#include "support/RecordingGpu.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kU = 1.0f / 64.0f;  // one pixel of the 64 x 64 page

class SpriteDraw : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        Sprite_Init();
        m_page = Page(64, 64);
        ASSERT_GE(m_page, 0);
    }
    void TearDown() override {
        m_sprite.reset();
        Sprite_Free();
        TexturePage_Init();
        TextureDrawFixture::TearDown();
    }

    // A game-file sprite of `frames` 16 x 16 frames with origin (4, 6); frame
    // i lies at (16 i, 0) on the page. Its bounding radius is 16.
    CSprite* GameSprite(int32_t frames) {
        m_file = ByteBuilder{};
        std::vector<uint32_t> tpes;
        const uint32_t entry = WriteTestSprite(&m_file, m_page, frames, &tpes);
        // A page list naming every frame's entry.
        m_list = m_file.U32(uint32_t(frames));
        for (uint32_t t : tpes) m_file.U32(t);
        m_sprite = std::make_unique<CSprite>();
        EXPECT_TRUE(m_sprite->LoadFromChunk(m_file.File(), entry));
        return m_sprite.get();
    }

    // A run-time sprite of `frames` frames of w x h cut from one image.
    static CSprite* RunTimeSprite(int32_t frames, int32_t w, int32_t h) {
        std::vector<uint32_t> px(size_t(w * frames * h), 0xFF00FF00u);
        CSprite* s = Sprite_Get(Sprite_AddEmpty());
        EXPECT_TRUE(s->LoadFromImage(px.data(), w * frames, h, frames, false, false, false, 2, 3, true));
        return s;
    }

    int32_t m_page = -1;
    ByteBuilder m_file;
    uint32_t m_list = 0;
    std::unique_ptr<CSprite> m_sprite;
};

void ExpectBox(const DrawnQuad& q, float l, float t, float r, float b) {
    EXPECT_FLOAT_EQ(q.Left(), l);
    EXPECT_FLOAT_EQ(q.Top(), t);
    EXPECT_FLOAT_EQ(q.Right(), r);
    EXPECT_FLOAT_EQ(q.Bottom(), b);
}

void ExpectUV(const DrawnQuad& q, float l, float t, float r, float b) {
    EXPECT_FLOAT_EQ(q.ULeft(), l);
    EXPECT_FLOAT_EQ(q.VTop(), t);
    EXPECT_FLOAT_EQ(q.URight(), r);
    EXPECT_FLOAT_EQ(q.VBottom(), b);
}

void ExpectColour(const DrawnQuad& q, uint32_t argb) {
    for (const auto& v : q.v) EXPECT_EQ(v.colour, argb);
}

}  // namespace

// Each form through the frame's texture-page entry: where the quad lands,
// which part of the page it shows and its colour.
TEST_F(SpriteDraw, EachFormDrawsItsQuad) {
    CSprite* s = GameSprite(3);
    struct Case {
        const char* what;
        void (*draw)(const CSprite*);
        float l, t, r, b;  // position
        float ul, vt, ur, vb;  // uv in page pixels
        uint32_t colour;
    };
    const Case cases[] = {
        {"Draw: at the position less the origin", [](const CSprite* c) { c->Draw(0, 100, 50); },
         96, 44, 112, 60, 0, 0, 16, 16, 0xFFFFFFFFu},
        {"DrawExt: scaled about the origin, colour and alpha",
         [](const CSprite* c) { c->DrawExt(1, 100, 50, 2, 3, 0, 0x0000FF, 0.5f); },
         92, 32, 124, 80, 16, 0, 32, 16, 0x7FFF0000u},
        {"DrawStretched: to the size, origin ignored",
         [](const CSprite* c) { c->DrawStretched(2, 10, 20, 32, 8, 0xFF0000, 1.0f); },
         10, 20, 42, 28, 32, 0, 48, 16, 0xFF0000FFu},
        {"DrawPart: the part at the position",
         [](const CSprite* c) { c->DrawPart(0, 2, 3, 8, 5, 40, 50, 1, 1, 0xFFFFFF, 1.0f); },
         40, 50, 48, 55, 2, 3, 10, 8, 0xFFFFFFFFu},
        {"DrawPart: scaled", [](const CSprite* c) { c->DrawPart(1, 0, 0, 4, 4, 40, 50, 2, 3, 0xFFFFFF, 1.0f); },
         40, 50, 48, 62, 16, 0, 20, 4, 0xFFFFFFFFu},
        {"DrawTiled without tiling: one quad where Draw puts it",
         [](const CSprite* c) { c->DrawTiled(0, 100, 50, 1, 1, false, false, 0, 0, 320, 240, 0xFFFFFF, 1.0f); },
         96, 44, 112, 60, 0, 0, 16, 16, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.draw(s);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 1u);
        ExpectBox(quads[0], c.l, c.t, c.r, c.b);
        ExpectUV(quads[0], c.ul * kU, c.vt * kU, c.ur * kU, c.vb * kU);
        ExpectColour(quads[0], c.colour);
    }
    EXPECT_EQ(s_console, "");
}

TEST_F(SpriteDraw, GeneralAndPosCarryTheirCorners) {
    CSprite* s = GameSprite(2);
    s->DrawGeneral(1, 0, 0, 16, 16, 30, 40, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1.0f);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    ExpectBox(quads[0], 30, 40, 46, 56);
    ExpectUV(quads[0], 16 * kU, 0, 32 * kU, 16 * kU);
    // Top-left red, top-right green, bottom-right blue, bottom-left white.
    for (const auto& v : quads[0].v) {
        const uint32_t want = v.x == 30 ? (v.y == 40 ? 0xFFFF0000u : 0xFFFFFFFFu)
                                        : (v.y == 40 ? 0xFF00FF00u : 0xFF0000FFu);
        EXPECT_EQ(v.colour, want) << v.x << "," << v.y;
    }

    // Corners as given, in the order top-left, top-right, bottom-right,
    // bottom-left; the origin does not move them.
    s->DrawPos(-1, 10, 10, 50, 12, 48, 40, 8, 44, 0xFFFFFF, 1.0f);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    const float corners[4][2] = {{10, 10}, {50, 12}, {48, 40}, {8, 44}};
    for (const auto& c : corners) {
        bool found = false;
        for (const auto& v : quads[0].v) found = found || (v.x == c[0] && v.y == c[1]);
        EXPECT_TRUE(found) << c[0] << "," << c[1];
    }
    ExpectUV(quads[0], 16 * kU, 0, 32 * kU, 16 * kU);
}

// Tiling covers the area with whole frames, and no more than one frame
// beyond each edge.
TEST_F(SpriteDraw, TiledCoversTheArea) {
    CSprite* s = GameSprite(1);
    s->DrawTiled(0, 100, 50, 1, 1, true, true, 0, 0, 64, 32, 0xFFFFFF, 1.0f);
    const auto quads = Drawn();
    ASSERT_FALSE(quads.empty());
    for (const auto& q : quads) {
        EXPECT_FLOAT_EQ(q.Right() - q.Left(), 16);
        EXPECT_FLOAT_EQ(q.Bottom() - q.Top(), 16);
        EXPECT_GT(q.Right(), -16.0f);
        EXPECT_LT(q.Left(), 64.0f + 16.0f);
    }
    for (float px = 0.5f; px < 64; px += 4) {
        for (float py = 0.5f; py < 32; py += 4) {
            bool covered = false;
            for (const auto& q : quads)
                covered = covered || (px >= q.Left() && px < q.Right() && py >= q.Top() && py < q.Bottom());
            EXPECT_TRUE(covered) << px << "," << py;
        }
    }
}

// Frame numbers fold into the frame count: -1 is the last frame.
TEST_F(SpriteDraw, FramesFoldIntoTheCount) {
    CSprite* s = GameSprite(3);
    const int32_t cases[][2] = {{0, 0}, {2, 2}, {3, 0}, {7, 1}, {-1, 2}, {-3, 0}, {-4, 2}, {INT32_MIN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        s->Draw(c[0], 100, 50);
        s->DrawExt(c[0], 100, 50, 1, 1, 0, 0xFFFFFF, 1.0f);
        s->DrawPos(c[0], 0, 0, 16, 0, 16, 16, 0, 16, 0xFFFFFF, 1.0f);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 3u);
        for (const auto& q : quads) EXPECT_FLOAT_EQ(q.ULeft(), float(16 * c[1]) * kU);
    }
}

TEST_F(SpriteDraw, SpriteWithoutFramesDrawsNothing) {
    CSprite s;
    s.Draw(0, 10, 10);
    s.DrawExt(-1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    s.DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1);
    s.DrawStretched(0, 0, 0, 10, 10, 0xFFFFFF, 1);
    s.DrawPart(0, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1);
    s.DrawGeneral(0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1);
    s.DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(s.GetTexture(0), -1);
    EXPECT_EQ(s_console, "") << "no failure is reported for a sprite without frames";
}

TEST_F(SpriteDraw, StretchedToNoSizeDrawsNothing) {
    CSprite* s = GameSprite(1);
    const float sizes[][2] = {{0, 8}, {8, 0}, {-4, 8}, {8, -1}, {NAN, 8}};
    for (const auto& size : sizes) {
        s->DrawStretched(0, 10, 10, size[0], size[1], 0xFFFFFF, 1);
        EXPECT_TRUE(Drawn().empty()) << size[0] << " x " << size[1];
    }
    s->m_width = 0;  // a sprite of no width has no scale to stretch by
    s->DrawStretched(0, 10, 10, 8, 8, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
}

// A sprite wholly outside the region being drawn (radius 16 here) is skipped
// by Draw, DrawExt and DrawGeneral while the room's own view is in force.
TEST_F(SpriteDraw, ViewCulling) {
    CSprite* s = GameSprite(1);
    enum Form { kDraw, kExt, kGeneral };
    struct Case {
        Form form;
        float x, y, xs, ys;
        bool override3D, mode3D, viewSurface;
        bool drawn;
    };
    static STexture* const kSomeSurface = reinterpret_cast<STexture*>(uintptr_t(16));
    const Case cases[] = {
        {kDraw, -16, 100, 1, 1, false, false, false, true},
        {kDraw, -17, 100, 1, 1, false, false, false, false},
        {kDraw, 337, 100, 1, 1, false, false, false, false},
        {kDraw, 336, 256, 1, 1, false, false, false, true},
        {kDraw, 100, 257, 1, 1, false, false, false, false},
        {kDraw, 100, -17, 1, 1, false, false, false, false},
        {kDraw, -17, 100, 1, 1, true, false, false, true},   // another projection
        {kDraw, -17, 100, 1, 1, false, true, false, false},  // 3D does not switch Draw's culling off
        {kDraw, -17, 100, 1, 1, false, false, true, true},   // drawing into a surface
        {kExt, -17, 100, 2, 1, false, false, false, true},   // the larger scale widens the radius
        {kExt, 100, -32, 1, -2, false, false, false, true},
        {kExt, 100, -33, 1, -2, false, false, false, false},
        {kExt, -33, 100, 2, 2, false, false, false, false},
        {kExt, -33, 100, 1, 1, false, true, false, true},    // 3D mode
        {kExt, -33, 100, 1, 1, true, false, false, true},
        {kGeneral, 100, -40, 1, 3, false, false, false, true},  // vertical radius 48
        {kGeneral, -17, 100, 1, 3, false, false, false, false},  // horizontal radius 16
        {kGeneral, -17, 100, 1, 1, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "form " << c.form << " at " << c.x << "," << c.y);
        Graphics_State.projectionOverride = c.override3D;
        GR_3D_Enable(c.mode3D);
        Room_ViewSurfaceTarget = c.viewSurface ? kSomeSurface : nullptr;
        Mark();
        if (c.form == kDraw) s->Draw(0, c.x, c.y);
        if (c.form == kExt) s->DrawExt(0, c.x, c.y, c.xs, c.ys, 0, 0xFFFFFF, 1);
        if (c.form == kGeneral) s->DrawGeneral(0, 0, 0, 16, 16, c.x, c.y, c.xs, c.ys, 0, 0, 0, 0, 0, 1);
        EXPECT_EQ(Drawn().size(), c.drawn ? 1u : 0u);
    }
    Graphics_State.projectionOverride = false;
    GR_3D_Enable(false);
    Room_ViewSurfaceTarget = nullptr;
}

// Frames of a run-time sprite get textures of their own (preloaded) and
// draw through the local entries made for them; clearing frees them.
TEST_F(SpriteDraw, RunTimeFramesHaveTextures) {
    const size_t preloads = RecordingGpu_Log().Count(GPU_CALL_TEXTURE_PRELOAD);
    CSprite* s = RunTimeSprite(3, 10, 6);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_TEXTURE_PRELOAD), preloads + 3);
    int32_t textures[3];
    for (int32_t i = 0; i < 3; i++) {
        textures[i] = s->GetTextureId(i);
        ASSERT_TRUE(GR_Texture_Exists(textures[i])) << i;
        EXPECT_EQ(s->GetTPE(i)->tp, textures[i]);
    }
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_EQ(s->GetTexture(-1), textures[2]);
    EXPECT_EQ(s->GetTexture(4), textures[1]);

    s->Draw(-1, 50, 50);
    const auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    ExpectBox(quads[0], 48, 47, 58, 53);
    ExpectUV(quads[0], 0, 0, 10 * kU, 6 * kU);
    EXPECT_EQ(RecordingGpu_Device()->BoundTexture(0), GR_Texture_GetRecord(textures[2])->texture);

    s->Clear();
    for (int32_t t : textures) EXPECT_FALSE(GR_Texture_Exists(t));
}

// Without a device a frame has no texture; the sprite table makes them once
// the device is there.
TEST_F(SpriteDraw, TexturesWaitForTheDevice) {
    IGpuDevice* device = Graphics_State.device.device;
    Graphics_State.device.device = nullptr;
    CSprite* s = RunTimeSprite(2, 8, 8);
    Graphics_State.device.device = device;
    EXPECT_EQ(s->GetTextureId(0), -1);
    EXPECT_EQ(s->GetTPE(1)->tp, -1);

    // Drawing a frame without its texture fails, with the sprite's name.
    s->m_name = "spr_wait";
    s_console.clear();
    s->Draw(0, 50, 50);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(s_console, "Error attempting to draw sprite spr_wait\n");

    Sprite_InitTextures();
    ASSERT_TRUE(GR_Texture_Exists(s->GetTextureId(1)));
    EXPECT_EQ(s->GetTPE(1)->tp, s->GetTextureId(1));
    s->Draw(1, 50, 50);
    EXPECT_EQ(Drawn().size(), 1u);
}

// Frames on texture pages of the game file answer page handles, which lead
// back to the frame's entry; entries outside the page list answer -1.
TEST_F(SpriteDraw, PageHandles) {
    CSprite* s = GameSprite(2);
    EXPECT_EQ(s->GetTexture(0), -1) << "no game file loaded";

    ASSERT_TRUE(TPAG_Load(m_file.File(), GameChunk{GameData_Tag("TPAG"), m_list, 12}));
    Game_State.data.data = m_file.bytes.data();
    Game_State.data.size = m_file.Here();
    const int32_t h0 = s->GetTexture(0), h1 = s->GetTexture(-1);
    EXPECT_GE(h0, 2048);
    EXPECT_EQ(TextureHandle_ToTPE(h0), s->GetTPE(0));
    EXPECT_EQ(TextureHandle_ToTPE(h1), s->GetTPE(1));
    EXPECT_EQ(TextureHandle_ToTPE(m_page), nullptr) << "a table index is no page handle";
}
