// Particle drawing over the recording device: the shape quad (centre on
// whole pixels, corners, turning, colour and alpha bytes), sprite particles,
// particles that cannot be drawn and the rest of the system, additive
// blending and what is put back, batching, the drawing order and the depth
// walk.
#include "particles/PartDraw.h"
#include "graphics/Graphics_State.h"
#include "particles/PartSystem.h"
#include "particles/Particles_State.h"
#include "graphics/GR_TextureTable.h"

#include "base/Random.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "base/EmbeddedImage.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/TextureDrawFixture.h"
#include "support/RecordingGpu.h"

#include <cmath>

namespace {

class PartDraw : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        EmbeddedImages_Install();
        Sprite_Init();
        Part_CreateTextures();
        Random_SetSeed(5);
        system = PartSystem_Create();
        type = PartType_Create();
        Mark();
    }

    CParticle& Add(float x, float y, int32_t t) {
        PartParticles_Create(system, x, y, t, 1);
        return PartSystem_Get(system)->particles.back();
    }

    // The destination blend factor in force at each draw call since the
    // last mark.
    std::vector<uint32_t> DrawBlends() {
        Graphics::FlushBatch();
        std::vector<uint32_t> blends;
        uint32_t dest = 0;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = 0; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call == GPU_CALL_SET_RENDER_STATE && r.args[0] == GPU_RS_DESTBLEND) dest = uint32_t(r.args[1]);
            if (i >= m_from && r.call == GPU_CALL_DRAW_PRIMITIVE) blends.push_back(dest);
        }
        Mark();
        return blends;
    }

    // The texture bound at each draw call since the last mark.
    std::vector<const void*> DrawTextures() {
        Graphics::FlushBatch();
        std::vector<const void*> textures;
        const void* bound = nullptr;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = 0; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call == GPU_CALL_SET_TEXTURE && r.args[0] == 0) bound = r.objects[0];
            if (i >= m_from && r.call == GPU_CALL_DRAW_PRIMITIVE) textures.push_back(bound);
        }
        Mark();
        return textures;
    }

    int32_t system = -1;
    int32_t type = -1;
};

constexpr uint32_t kInvSrcAlpha = 6, kOne = 2, kInvSrcColour = 4;

}  // namespace

TEST_F(PartDraw, EveryShapeHasItsTexture) {
    for (int32_t shape = 0; shape < PT_SHAPE_COUNT; shape++)
        EXPECT_TRUE(GR_Texture_Exists(Particles_State.shapeTextures[shape])) << shape;
}

// A 64-pixel quad centred on the particle's whole pixel, corners TL TR BR BR
// BL TL with the whole texture, in the particle's colour and alpha byte.
TEST_F(PartDraw, AShapeParticleIsOneQuad) {
    CParticle& p = Add(10.9f, 20.2f, type);
    p.colour = 0x0000FF;
    p.alpha = 0.5f;
    p.orientation = 0.005f;  // below a hundredth of a degree: not turned
    // The drawing depth is 0 in 2D; in 3D mode the quad takes it.
    GR_3D_Enable(true);
    GR_3D_SetDepth(7);
    PartSystem_Draw(system);
    const auto quads = Drawn();
    GR_3D_Enable(false);
    ASSERT_EQ(quads.size(), 1u);
    const auto& v = quads[0].v;
    const float xs[6] = {-22, 42, 42, 42, -22, -22}, ys[6] = {-12, -12, 52, 52, 52, -12};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[size_t(i)].x, xs[i]);
        EXPECT_EQ(v[size_t(i)].y, ys[i]);
        EXPECT_EQ(v[size_t(i)].u, us[i]);
        EXPECT_EQ(v[size_t(i)].v, vs[i]);
        EXPECT_EQ(v[size_t(i)].z, 7.0f);
        EXPECT_EQ(v[size_t(i)].colour, 0x7FFF0000u);
    }
}

TEST_F(PartDraw, SizeScaleOffsetTurnAndAlphaBytes) {
    struct Case {
        const char* what;
        float size, xScale, orientation, alpha;
        int32_t colour;
        float tlx, tly;  // where the first corner lands
        uint32_t argb;
    };
    const Case cases[] = {
        {"half size, double width", 0.5f, 2.0f, 0.0f, 1.0f, 0xFFFFFF, 100 - 32, 100 - 16, 0xFFFFFFFFu},
        {"alpha above one is 255", 1.0f, 1.0f, 0.0f, 1.2f, 0x00FF00, 100 - 32, 100 - 32, 0xFF00FF00u},
        {"negative alpha is 0", 1.0f, 1.0f, 0.0f, -0.1f, 0xFF0000, 100 - 32, 100 - 32, 0x000000FFu},
        // A quarter turn counter-clockwise: the top-left corner goes to the
        // bottom left.
        {"turned 90 degrees", 1.0f, 1.0f, 90.0f, 1.0f, 0xFFFFFF, 100 - 32, 100 + 32, 0xFFFFFFFFu},
    };
    PartSystem_Position(system, 40, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartParticles_Clear(system);
        PartType_Scale(type, c.xScale, 1.0f);
        CParticle& p = Add(60, 40, type);
        p.size = c.size, p.orientation = c.orientation, p.alpha = c.alpha, p.colour = c.colour;
        PartSystem_Draw(system);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_NEAR(quads[0].v[0].x, c.tlx, 1e-4);
        EXPECT_NEAR(quads[0].v[0].y, c.tly, 1e-4);
        EXPECT_EQ(quads[0].v[0].colour, c.argb);
    }
}

// A particle with no life left, one whose sprite has no frames and one of
// no known shape are each skipped; the others are drawn.
TEST_F(PartDraw, AParticleThatCannotBeDrawnLeavesTheOthers) {
    const int32_t empty = PartType_Create();
    PartType_Sprite(empty, Sprite_AddEmpty(), true, false, false);
    const int32_t unknown = PartType_Create();
    PartType_Shape(unknown, 99);
    Add(10, 10, type).life = 0;
    Add(20, 10, type);
    Add(30, 10, empty);
    Add(40, 10, type);
    Add(50, 10, unknown);
    Add(60, 10, type);
    PartSystem_Draw(system);
    const auto quads = Drawn();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].Left() + 32, 20.0f);
    EXPECT_EQ(quads[1].Left() + 32, 40.0f);
    EXPECT_EQ(quads[2].Left() + 32, 60.0f);
}

// Additive particles switch additive blending on and off around them; the
// blend mode in force before the system is put back after it.
TEST_F(PartDraw, AdditiveBlendingIsSwitchedAndPutBack) {
    const int32_t glow = PartType_Create();
    PartType_Blend(glow, true);
    Add(10, 10, type);
    Add(20, 10, glow);
    Add(30, 10, glow);
    Add(40, 10, type);
    Add(50, 10, glow);
    GR_D3D_SetBlendMode(2);
    Graphics::FlushBatch();
    Mark();
    PartSystem_Draw(system);
    EXPECT_EQ(DrawBlends(), (std::vector<uint32_t>{kInvSrcColour, kOne, kInvSrcAlpha, kOne}));
    EXPECT_EQ(Graphics_State.settings.blendSrc, 5u);
    EXPECT_EQ(Graphics_State.settings.blendDst, kInvSrcColour);
    // A system with nothing additive leaves the mode alone.
    GR_D3D_SetBlendMode(0);
    PartParticles_Clear(system);
    Add(10, 10, type);
    PartSystem_Draw(system);
    EXPECT_EQ(Graphics_State.settings.blendDst, kInvSrcAlpha);
}

TEST_F(PartDraw, ParticlesOfOneShapeShareADrawCall) {
    const int32_t disk = PartType_Create();
    PartType_Shape(disk, 1);
    for (int32_t i = 0; i < 300; i++) Add(float(i), 5, type);
    for (int32_t i = 0; i < 300; i++) Add(float(i), 50, disk);
    PartSystem_Draw(system);
    EXPECT_EQ(DrawBlends().size(), 2u);
}

TEST_F(PartDraw, OldToNewOrNewToOld) {
    Add(10, 0, type);
    Add(20, 0, type);
    PartSystem_Draw(system);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_LT(quads[0].Left(), quads[1].Left());
    PartSystem_DrawOrder(system, false);
    PartSystem_Draw(system);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_GT(quads[0].Left(), quads[1].Left());
}

// Long runs of one plain shape type are drawn as a run, with its state kept
// across particles; whatever breaks the run (a wiggling type, an additive
// one, a dead or turned particle, the end of a reservation of quads) must
// give the quads each particle gives when drawn alone, in either order.
TEST_F(PartDraw, LongRunsDrawAsEachParticleAlone) {
    const int32_t wiggle = PartType_Create();
    PartType_Size(wiggle, 1.0f, 1.0f, 0.0f, 0.3f);
    const int32_t glow = PartType_Create();
    PartType_Blend(glow, true);
    const int32_t turning = PartType_Create();
    PartType_Orientation(turning, 0.0f, 0.0f, 0.0f, 0.0f, true);
    PartType_Scale(type, 0.5f, 1.5f);
    PartSystem_Position(system, 3.5f, -2.25f);
    for (int32_t i = 0; i < 2600; i++) {
        const int32_t run = i / 40;  // runs of 40 of one type
        const int32_t t = run % 7 == 3 ? wiggle : run % 11 == 5 ? glow : run % 5 == 2 ? turning : type;
        CParticle& p = Add(float(i % 300) + 0.25f, float(i / 300) * 7.5f, t);
        p.size = 0.1f + float(i % 7) * 0.05f;
        p.colour = i % 3 == 0 ? 0x102030 : 0x405060;
        p.alpha = i % 5 == 0 ? 0.5f : 1.0f;
        p.direction = float(i % 360);
        if (i % 113 == 0) p.life = 0;
        if (i % 89 == 0) p.orientation = 30.0f;
    }
    const std::vector<CParticle> all = PartSystem_Get(system)->particles;
    const int32_t alone = PartSystem_Create();
    PartSystem_Position(alone, 3.5f, -2.25f);
    for (const bool oldToNew : {true, false}) {
        SCOPED_TRACE(oldToNew);
        PartSystem_DrawOrder(system, oldToNew);
        PartSystem_Draw(system);
        const auto quads = Drawn();
        std::vector<DrawnQuad> expected;
        for (size_t k = 0; k < all.size(); k++) {
            PartSystem_Get(alone)->particles = {all[oldToNew ? k : all.size() - 1 - k]};
            PartSystem_Draw(alone);
            for (const DrawnQuad& q : Drawn()) expected.push_back(q);
        }
        ASSERT_EQ(quads.size(), expected.size());
        EXPECT_EQ(quads.size(), all.size() - 24);  // the dead are not drawn
        for (size_t q = 0; q < quads.size(); q++) {
            ASSERT_EQ(quads[q].v, expected[q].v) << q;
        }
    }
}

// A sprite particle is the sprite's frame scaled by size and the type's
// scale about the sprite's origin; once the sprite is gone the shape is
// drawn instead.
TEST_F(PartDraw, SpriteParticlesAndADeletedSprite) {
    std::vector<uint32_t> px(size_t(4 * 4 * 2), 0xFFFFFFFFu);
    const int32_t index = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), 8, 4, 2, false, false, false, 2, 3, true));
    PartType_Sprite(type, index, false, false, false);
    PartType_Scale(type, 2, 1);
    CParticle& p = Add(100, 50, type);
    p.size = 2;
    PartSystem_Draw(system);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].Left(), 100 - 2 * 4);
    EXPECT_FLOAT_EQ(quads[0].Top(), 50 - 3 * 2);
    EXPECT_FLOAT_EQ(quads[0].Right(), 100 + 2 * 4);
    EXPECT_FLOAT_EQ(quads[0].Bottom(), 50 + 1 * 2);

    ASSERT_TRUE(Sprite_Delete(index));
    PartSystem_Draw(system);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].Right() - quads[0].Left(), 64 * 2 * 2);
}

// The frame a sprite particle shows: its own, its own plus its age when
// animated, or spread over its life when stretched; each drawn as the
// sprite draws that frame.
TEST_F(PartDraw, SpriteFramesFollowTheAge) {
    std::vector<uint32_t> px(size_t(4 * 4 * 4), 0xFFFFFFFFu);
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(index);
    ASSERT_TRUE(sprite->LoadFromImage(px.data(), 16, 4, 4, false, false, false, 0, 0, true));
    // Each frame has a texture of its own, which tells the frame drawn.
    sprite->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    sprite->DrawExt(1, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const auto frames = DrawTextures();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_NE(frames[0], frames[1]);
    struct Case {
        bool animate, stretch;
        int32_t frame, age, life;
        int32_t shown;
    };
    const Case cases[] = {
        {false, false, 1, 7, 10, 1}, {true, false, 1, 2, 10, 3},  {true, false, 3, 2, 10, 1},
        {true, true, 0, 5, 10, 2},   {true, true, 1, 9, 10, 0},   {true, false, 2, 2147483647, 2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animate << c.stretch << " frame " << c.frame << " age " << c.age);
        PartParticles_Clear(system);
        PartType_Sprite(type, index, c.animate, c.stretch, false);
        CParticle& p = Add(40, 30, type);
        p.frame = c.frame, p.age = c.age, p.life = c.life;
        PartSystem_Draw(system);
        const auto drawn = DrawTextures();
        sprite->DrawExt(c.shown, 40, 30, 1, 1, 0, 0xFFFFFF, 1);
        const auto expected = DrawTextures();
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(drawn[0], expected[0]);
    }
}

// The walk over depths: greatest first, systems within a hundredth of a
// depth drawn together and each only once, systems that do not draw
// themselves left out.
TEST_F(PartDraw, TheDepthWalkDrawsEachSystemOnce) {
    EXPECT_EQ(Part_MaxDepth(), 0.0f);
    PartSystem_Depth(system, 10.0f);
    const int32_t near = PartSystem_Create();
    PartSystem_Depth(near, 10.005f);
    const int32_t low = PartSystem_Create();
    PartSystem_Depth(low, 3.0f);
    const int32_t hidden = PartSystem_Create();
    PartSystem_Depth(hidden, 50.0f);
    PartSystem_AutomaticDraw(hidden, false);
    for (int32_t s : {system, near, low, hidden}) PartParticles_Create(s, float(10 * s), 0, type, 1);

    EXPECT_EQ(Part_MaxDepth(), 10.005f);
    std::vector<float> depths;
    std::vector<size_t> drawn;
    for (float d = Part_MaxDepth(); d > PART_NO_DEPTH; d = Part_NextDepthBelow(d)) {
        depths.push_back(d);
        Part_DrawAtDepth(d);
        drawn.push_back(Drawn().size());
    }
    EXPECT_EQ(depths, (std::vector<float>{10.005f, 3.0f}));
    EXPECT_EQ(drawn, (std::vector<size_t>{2, 1}));

    // Drawn on request whatever its flag says.
    PartSystem_Draw(hidden);
    EXPECT_EQ(Drawn().size(), 1u);
    Part_FreeAll();
    EXPECT_EQ(Part_MaxDepth(), PART_NO_DEPTH);
}

TEST_F(PartDraw, TextureInterpolationIsKept) {
    GR_D3D_SetTextureInterpolation(true);
    Add(0, 0, type);
    PartSystem_Draw(system);
    EXPECT_TRUE(GR_D3D_GetTextureInterpolation());
}
