// Debug drawing through the 2D shapes, seen on the recording device: the
// whole world by Box2D's debug drawing and one instance by our own.
#include "PhysicsFixture.h"
#include "graphics/Graphics_State.h"

#include "support/ProgramHooks.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "host/gpu/GpuRecording.h"
#include "support/RecordingDevice.h"
#include "support/RecordingGpu.h"

#include <box2d/b2_draw.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One recorded draw call: the first call argument as its primitive type, and its vertices, all
// brought to the coloured layout.
struct Drawn {
    int32_t type;
    std::vector<SVertexColoured> v;
};

// Runs the real drawing code against a recording device. Mark and Prims share m_from as a cursor
// into the log, so each Prims returns just the draws made since the last Mark or Prims.
class PhysicsDebug : public PhysicsFixture {
protected:
    // The device is prepared before the graphics start, and the world exists before an object is
    // made. Mark comes last so that nothing drawn during the setup counts towards a test's first
    // Prims.
    void SetUp() override {
        PhysicsFixture::SetUp();
        Test_StartProgramDrawing();
        RecordingDevice_Prepare(320, 240);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        ASSERT_TRUE(GR_D3D_Begin_Frame());
        GR_3D_Reset();
        GR_Colour_Reset();
        GR_Shape_InitCircleTable();
        MakeWorld(0.1f);
        m_object = NewObject("obj_box");
        Mark();
    }
    // Textures and the batch go while the device still exists, then the device and its log, and
    // the base fixture last, as it was set up first.
    void TearDown() override {
        GR_D3D_Finish_Frame(false);
        GR_Texture_FreeAll();
        Graphics::ShutdownBatch();
        RecordingDevice_Release();
        GpuRecording_Reset();
        PhysicsFixture::TearDown();
    }
    // The flush must come before the size is read: vertices still waiting in the batch would
    // otherwise reach the log after the mark and show up in the next Prims.
    void Mark() {
        Graphics::FlushBatch();
        m_from = RecordingGpu_Log().records.size();
    }
    // Flushes the batch, decodes each draw recorded since m_from and moves the mark on, so a
    // second call with no drawing in between returns an empty list.
    std::vector<Drawn> Prims() {
        Graphics::FlushBatch();
        std::vector<Drawn> out;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); ++i) {
            const GpuRecord& r = records[i];
            if (r.call != GPU_CALL_DRAW_PRIMITIVE) continue;
            Drawn d{int32_t(r.args[0]), {}};
            const size_t stride = r.args[3];
            // The stride is in bytes, and the bound stops before an incomplete vertex at the end
            // of the data.
            for (size_t at = 0; at + stride <= r.data.size(); at += stride) {
                SVertexColoured c;
                if (stride == sizeof(SVertexColoured)) {
                    std::memcpy(&c, &r.data[at], sizeof c);
                } else {
                    SVertexTextured t;
                    std::memcpy(&t, &r.data[at], sizeof t);
                    // Only position and colour are kept, so the tests compare textured and plain
                    // vertices alike.
                    c = SVertexColoured{t.x, t.y, t.z, t.colour};
                }
                d.v.push_back(c);
            }
            out.push_back(d);
        }
        Mark();
        return out;
    }
    // Spawns an instance at a pixel position and binds a square fixture to it. The script runs
    // with the instance as self, which is what the -1 refers to; a half size of 10 gives sides of
    // 20 pixels.
    CGameInstance* Box(float x, float y, float half) {
        CGameInstance* in = Spawn(m_object, x, y);
        Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, " + std::to_string(half) + ", " +
              std::to_string(half) + "); physics_fixture_set_density(f, 1); physics_fixture_bind(f, -1);",
          in);
        return in;
    }
    int32_t m_object = -1;
    size_t m_from = 0;
};

// Each channel keeps the low 8 bits of c x 256: a full 1.0 becomes 0.
TEST(PhysicsDebugColour, ChannelsAreTheLowBitsOfTimes256) {
    // Red sits in the low byte. Half green is 0.5 x 256 = 128, or 0x80, in the middle byte, while
    // the full red wraps from 256 to 0.
    EXPECT_EQ(Physics_DebugColour(b2Color(1, 0.5f, 0)), 0x008000);
    EXPECT_EQ(Physics_DebugColour(b2Color(0.9f, 0.7f, 0.7f)), 0xB3B3E6);
    // Out-of-range values wrap too: -128 and 384 both end in 0x80, and 512 ends in 0.
    EXPECT_EQ(Physics_DebugColour(b2Color(-0.5f, 2, 1.5f)), 0x800080);
    // NaN and values too large for an integer must give 0, as C++ leaves their direct conversion
    // undefined.
    EXPECT_EQ(Physics_DebugColour(b2Color(NAN, 1e30f, -1e30f)), 0);
}

// A box at (100, 50) with a half size of 10 must cover 90 to 110 across and 40 to 60 down, which
// shows that metres were scaled back to pixels.
TEST_F(PhysicsDebug, TheWorldsShapesAreFilledPolygonsInPixels) {
    Box(100, 50, 10);
    Q("physics_world_draw_debug(phy_debug_render_shapes);");
    const std::vector<Drawn> prims = Prims();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].type, GR_PRIM_TRIANGLELIST);
    ASSERT_EQ(prims[0].v.size(), 6u) << "a fan of two triangles";
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const SVertexColoured& v : prims[0].v) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    EXPECT_NEAR(left, 90, 0.01);
    EXPECT_NEAR(right, 110, 0.01);
    EXPECT_NEAR(top, 40, 0.01);
    EXPECT_NEAR(bottom, 60, 0.01);
    // Vertices hold red in the high byte, the reverse of Physics_DebugColour, so 0xB3B3E6 there is
    // 0xE6B3B3 here. The mask drops the alpha.
    EXPECT_EQ(prims[0].v[0].colour & 0xFFFFFFu, 0xE6B3B3u) << "Box2D's awake-body colour";
    Q("physics_world_draw_debug(phy_debug_render_obb | phy_debug_render_core_shapes);");
    EXPECT_TRUE(Prims().empty());
}

TEST_F(PhysicsDebug, CentresOfMassDrawTheirAxes) {
    Box(0, 0, 5);
    Q("physics_world_draw_debug(phy_debug_render_coms);");
    const std::vector<Drawn> prims = Prims();
    // Joined into one list, so the test holds whether the two axes arrive in one draw or in two.
    std::vector<SVertexColoured> v;
    for (const Drawn& d : prims) v.insert(v.end(), d.v.begin(), d.v.end());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 4.0f) << "0.4 metres at a scale of 0.1";
    EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0xFF0000u) << "red (ARGB)";
    EXPECT_FLOAT_EQ(v[3].y - v[2].y, 4.0f);
    EXPECT_EQ(v[2].colour & 0xFFFFFFu, 0x0000FFu) << "blue (ARGB)";
}

// Only the box that runs the call is outlined. The second box is there to give the joint its other
// end, and its own sides would push the count above 12.
TEST_F(PhysicsDebug, OneInstanceDrawsItsOutlineAndJoints) {
    CGameInstance* a = Box(100, 100, 10);
    CGameInstance* b = Box(100, 150, 10);
    Q("physics_joint_revolute_create(" + std::to_string(a->i_id) + ", " + std::to_string(b->i_id) +
      ", 100, 120, 0, 0, 0, 0, 0, 0, 0);");
    Q("physics_draw_debug();", a);
    std::vector<SVertexColoured> v;
    for (const Drawn& d : Prims()) {
        EXPECT_EQ(d.type, GR_PRIM_LINELIST);
        v.insert(v.end(), d.v.begin(), d.v.end());
    }
    ASSERT_EQ(v.size(), 12u) << "four sides and a cross of two lines";
    // Lines share one pixel offset: the cross sits 20 pixels below the
    // box's top-left corner, 4 pixels across.
    float cornerX = 1e9f, cornerY = 1e9f;
    // The first eight vertices are the ends of the outline's four lines; their minimum is the
    // corner at (90, 90), plus the shared offset.
    for (int32_t i = 0; i < 8; ++i) {
        cornerX = std::min(cornerX, v[size_t(i)].x);
        cornerY = std::min(cornerY, v[size_t(i)].y);
    }
    // The joint is at (100, 120) and its cross starts 2 pixels up and left of it, at (98, 118): 8
    // and 28 from the corner.
    EXPECT_NEAR(v[8].x - cornerX, 8, 0.01);
    EXPECT_NEAR(v[8].y - cornerY, 28, 0.01);
    EXPECT_NEAR(v[9].x - v[8].x, 4, 0.01);
    EXPECT_NEAR(v[9].y - v[8].y, 4, 0.01);
}

// An instance without a body draws nothing and is no error; a room without
// a world is.
TEST_F(PhysicsDebug, AnInstanceWithoutABodyDrawsNothing) {
    CGameInstance* bare = Spawn(m_object, 0, 0);
    Q("physics_draw_debug();", bare);
    EXPECT_TRUE(Prims().empty());
    EXPECT_FALSE(ConsoleHas("ERROR")) << s_console;
    // The same call on the same instance now reports an error, so the check for a clean console
    // has to come before this.
    Physics_DestroyRoomWorld(World_State.room.current);
    Q("physics_draw_debug();", bare);
    EXPECT_TRUE(Prims().empty());
    EXPECT_TRUE(ConsoleHas("The current room does not have a physics world representation")) << s_console;
}

}  // namespace
