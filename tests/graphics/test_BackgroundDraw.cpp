// Background textures and drawing over the recording device: each form's
// quad through a (trimmed) texture-page entry and through an own texture,
// angles in degrees, stretched sizes that draw nothing, and own textures
// made with the device and released with the background.
#include "game/Background.h"
#include "graphics/Graphics_State.h"

#include "graphics/TextureDrawFixture.h"
#include "game/ListChunkBuilder.h"
#include "support/RecordingGpu.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kU = 1.0f / 64.0f;  // one pixel of a 64 x 64 texture

class BackgroundDraw : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        Background_Init();
        m_page = Page(64, 64);
        ASSERT_GE(m_page, 0);
    }
    void TearDown() override {
        m_background.reset();
        Background_Free();
        TextureDrawFixture::TearDown();
    }

    // A 16 x 16 background of the game file trimmed to the 12 x 10 pixels at
    // (2, 3) of its frame, which lie at (8, 4) on the page.
    CBackground* PageBackground() {
        const uint32_t tpe = m_file.Here();
        const int16_t v[11] = {8, 4, 12, 10, 2, 3, 12, 10, 16, 16, int16_t(m_page)};
        for (int16_t x : v) {
            m_file.bytes.push_back(uint8_t(x));
            m_file.bytes.push_back(uint8_t(uint16_t(x) >> 8));
        }
        while (m_file.Here() % 4) m_file.bytes.push_back(0);
        const uint32_t entry = m_file.U32(0);
        for (uint32_t f : {0u, 0u, 0u, tpe}) m_file.U32(f);
        m_background = std::make_unique<CBackground>();
        EXPECT_TRUE(m_background->LoadFromChunk(m_file.File(), entry));
        return m_background.get();
    }

    int32_t m_page = -1;
    ByteBuilder m_file;
    std::unique_ptr<CBackground> m_background;
};

struct Box {
    float l, t, r, b;
};

void Expect(const DrawnQuad& q, Box pos, Box uv, uint32_t colour) {
    EXPECT_FLOAT_EQ(q.Left(), pos.l);
    EXPECT_FLOAT_EQ(q.Top(), pos.t);
    EXPECT_FLOAT_EQ(q.Right(), pos.r);
    EXPECT_FLOAT_EQ(q.Bottom(), pos.b);
    EXPECT_FLOAT_EQ(q.ULeft(), uv.l * kU);
    EXPECT_FLOAT_EQ(q.VTop(), uv.t * kU);
    EXPECT_FLOAT_EQ(q.URight(), uv.r * kU);
    EXPECT_FLOAT_EQ(q.VBottom(), uv.b * kU);
    for (const auto& v : q.v) EXPECT_EQ(v.colour, colour);
}

}  // namespace

// Through the texture-page entry: the trim offset moves every form, the
// origin of the scaled forms is the frame's corner.
TEST_F(BackgroundDraw, PageFormsDrawTheTrimmedImage) {
    const CBackground* b = PageBackground();
    ASSERT_EQ(b->GetWidth(), 16);
    Graphics_State.textureDraw.alpha = 128;  // the current alpha, read by the plain form
    struct Case {
        const char* what;
        void (*draw)(const CBackground*);
        Box pos, uv;
        uint32_t colour;
    };
    const Case cases[] = {
        {"Draw", [](const CBackground* c) { c->Draw(100, 50); }, {102, 53, 114, 63}, {8, 4, 20, 14}, 0x80FFFFFFu},
        {"DrawExt", [](const CBackground* c) { c->DrawExt(100, 50, 2, 3, 0, 0xFF0000, 0.5f); },
         {104, 59, 128, 89}, {8, 4, 20, 14}, 0x7F0000FFu},
        {"DrawStretched to 32 x 8", [](const CBackground* c) { c->DrawStretched(10, 20, 32, 8, 0xFFFFFF, 1.0f); },
         {14, 21.5f, 38, 26.5f}, {8, 4, 20, 14}, 0xFFFFFFFFu},
        {"DrawPart from the frame's corner: clipped to the trimmed image",
         [](const CBackground* c) { c->DrawPart(0, 0, 8, 8, 40, 50, 1, 1, 0xFFFFFF, 1.0f); },
         {42, 53, 48, 58}, {8, 4, 14, 9}, 0xFFFFFFFFu},
        {"DrawGeneral, one colour", [](const CBackground* c) {
             c->DrawGeneral(0, 0, 16, 16, 30, 40, 1, 1, 0, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1.0f);
         },
         {32, 43, 44, 53}, {8, 4, 20, 14}, 0xFF00FF00u},
        {"DrawTiled without tiling: where Draw puts it",
         [](const CBackground* c) { c->DrawTiled(100, 50, 1, 1, false, false, 0, 0, 320, 240, 0xFFFFFF, 1.0f); },
         {102, 53, 114, 63}, {8, 4, 20, 14}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.draw(b);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 1u);
        Expect(quads[0], c.pos, c.uv, c.colour);
    }
}

// A background made at run time draws through its own texture.
TEST_F(BackgroundDraw, OwnTextureForms) {
    const size_t preloads = RecordingGpu_Log().Count(GPU_CALL_TEXTURE_PRELOAD);
    CBackground b;
    b.CreateColour(16, 8, 0x00FF00, true);
    const int32_t texture = b.GetTextureId();
    ASSERT_TRUE(GR_Texture_Exists(texture));
    EXPECT_EQ(b.GetTexture(), texture);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_TEXTURE_PRELOAD), preloads + 1);

    b.Draw(5, 6);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    Expect(quads[0], {5, 6, 21, 14}, {0, 0, 16, 8}, 0xFFFFFFFFu);
    EXPECT_EQ(RecordingGpu_Device()->BoundTexture(0), GR_Texture_GetRecord(texture)->texture);

    b.DrawStretched(0, 0, 8, 16, 0x0000FF, 1.0f);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    Expect(quads[0], {0, 0, 8, 16}, {0, 0, 16, 8}, 0xFFFF0000u);

    b.DrawPart(4, 2, 8, 4, 10, 10, 2, 2, 0xFFFFFF, 1.0f);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    Expect(quads[0], {10, 10, 26, 18}, {4, 2, 12, 6}, 0xFFFFFFFFu);

    // 90 degrees turns counter-clockwise on the screen about the position.
    b.DrawExt(50, 50, 1, 1, 90, 0xFFFFFF, 1.0f);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].Left(), 50, 1e-4);
    EXPECT_NEAR(quads[0].Top(), 34, 1e-4);
    EXPECT_NEAR(quads[0].Right(), 58, 1e-4);
    EXPECT_NEAR(quads[0].Bottom(), 50, 1e-4);

    b.Clear();
    EXPECT_FALSE(GR_Texture_Exists(texture));
    EXPECT_EQ(b.GetTexture(), -1);
}

TEST_F(BackgroundDraw, StretchedToNoSizeDrawsNothing) {
    const CBackground* b = PageBackground();
    const float sizes[][2] = {{0, 8}, {8, 0}, {-4, 8}, {8, -1}, {NAN, 8}};
    for (const auto& size : sizes) {
        b->DrawStretched(10, 10, size[0], size[1], 0xFFFFFF, 1);
        EXPECT_TRUE(Drawn().empty()) << size[0] << " x " << size[1];
    }
    // A cleared background has no size, no entry and no texture.
    CBackground empty;
    empty.DrawStretched(10, 10, 8, 8, 0xFFFFFF, 1);
    empty.Draw(10, 10);
    empty.DrawTiled(0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(empty.GetTexture(), -1);
}

// Run-time images made before the device have no texture; the table makes
// them once it exists.
TEST_F(BackgroundDraw, TexturesWaitForTheDevice) {
    IGpuDevice* device = Graphics_State.device.device;
    Graphics_State.device.device = nullptr;
    const int32_t index = Background_AddEmpty();
    Background_Get(index)->CreateGradient(8, 8, 0x000000, 0xFFFFFF, 0, false);
    Graphics_State.device.device = device;
    EXPECT_EQ(Background_Get(index)->GetTextureId(), -1);

    Background_InitTextures();
    const int32_t texture = Background_Get(index)->GetTextureId();
    ASSERT_TRUE(GR_Texture_Exists(texture));
    Background_FreeTextures();
    EXPECT_FALSE(GR_Texture_Exists(texture));
    EXPECT_EQ(Background_Get(index)->GetTextureId(), -1);
}
