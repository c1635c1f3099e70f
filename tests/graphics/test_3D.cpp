// 3D state, the transform stack, projections, 3D primitives and shapes, and
// models with their recorder and file, on the recording device.
#include "TextureDrawFixture.h"
#include "graphics/Graphics_State.h"

#include "graphics/GR_3D.h"
#include "graphics/GR_3DPrim.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Model.h"
#include "graphics/Graphics_View.h"
#include "support/RecordingGpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the matrix back from the graphics layer and returns it by value, so a result kept in a
// local still shows the old transform after later calls change the world.
Matrix44 World() {
    Matrix44 m;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &m);
    return m;
}

// Compares bits, not values within a tolerance: a rounding difference, or 0 against -0, counts as
// different. It therefore suits matrices that were saved and restored, or built by the same
// operations in the same order.
bool Same(const Matrix44& a, const Matrix44& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// The transform stack, the world matrix, the drawing colour and the models live outside the
// fixture object, so they are reset here around each test; otherwise one test's leftovers would
// reach the next.
class ThreeD : public TextureDrawFixture {
protected:
    // The base set-up goes first because it starts the device and the 3D state that the resets
    // below act on.
    void SetUp() override {
        TextureDrawFixture::SetUp();
        GR_3D_StackClear();
        GR_3D_TransformSetIdentity();
        GR_Colour_Reset();
    }
    // Runs in the reverse order of SetUp: models can hold buffers of the device, so they are freed
    // before the base class releases it.
    void TearDown() override {
        GR_Model_FreeAll();
        GR_3D_StackClear();
        GR_3D_TransformSetIdentity();
        GR_3D_Enable(false);
        TextureDrawFixture::TearDown();
    }

    // The DrawPrimitive calls since the last mark: type and 3D vertices.
    struct Draw3D {
        int32_t type;
        std::vector<SVertex3D> v;
    };
    // Flushes the batch first, since draws still waiting there are not yet in the log. Unlike
    // Drawn(), it does not move the mark, so a second call returns the same draws again; a test
    // that wants only newer ones calls Mark() in between.
    std::vector<Draw3D> Draws() {
        Graphics::FlushBatch();
        std::vector<Draw3D> out;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            // The fourth argument is compared with the size of a 3D vertex, which leaves out draws
            // made with a vertex of another size; their bytes would be misread below.
            if (r.call != GPU_CALL_DRAW_PRIMITIVE || r.args[3] != sizeof(SVertex3D)) continue;
            Draw3D d{int32_t(r.args[0]), {}};
            d.v.resize(r.data.size() / sizeof(SVertex3D));
            std::memcpy(d.v.data(), r.data.data(), d.v.size() * sizeof(SVertex3D));
            out.push_back(d);
        }
        return out;
    }
};

// ---- state and the stack --------------------------------------------------------------

TEST_F(ThreeD, DepthIsClampedInThreeDModeAndZeroOutsideIt) {
    GR_3D_SetDepth(50000);
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
    GR_3D_Enable(true);
    // Values beyond 16000 either way stop at that limit, and one inside the range, such as 123.5,
    // comes back unchanged.
    for (auto [in, out] : {std::pair{50000.0f, 16000.0f}, {-20000.0f, -16000.0f}, {123.5f, 123.5f}}) {
        GR_3D_SetDepth(in);
        EXPECT_EQ(GR_3D_GetDepth(), out) << in;
    }
    GR_3D_Enable(false);
    GR_3D_SetDepth(5);
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
}

TEST_F(ThreeD, StackHoldsFiftyOneEntries) {
    for (int32_t i = 0; i < GR_3D_STACK_SIZE; i++) ASSERT_TRUE(GR_3D_StackPush()) << i;
    // A push on a full stack is refused and adds nothing: exactly as many pops succeed afterwards
    // as there were successful pushes.
    EXPECT_FALSE(GR_3D_StackPush());
    for (int32_t i = 0; i < GR_3D_STACK_SIZE; i++) ASSERT_TRUE(GR_3D_StackPop()) << i;
    EXPECT_FALSE(GR_3D_StackPop());
    // Reading or discarding the top of an empty stack reports failure too, just as popping it
    // does.
    EXPECT_FALSE(GR_3D_StackTop());
    EXPECT_FALSE(GR_3D_StackDiscard());
    EXPECT_TRUE(GR_3D_StackEmpty());
}

TEST_F(ThreeD, PopRestoresTheWorldAndDiscardKeepsIt) {
    GR_3D_TransformSetTranslation(1, 2, 3);
    const Matrix44 before = World();
    ASSERT_TRUE(GR_3D_StackPush());
    GR_3D_TransformAddRotationZ(30);
    GR_3D_TransformAddScaling(2, 2, 2);
    const Matrix44 changed = World();
    EXPECT_FALSE(Same(changed, before));
    // StackTop loads the saved matrix but leaves its entry in place, which is why the discard
    // further down still has something to remove.
    ASSERT_TRUE(GR_3D_StackTop());
    EXPECT_TRUE(Same(World(), before));
    // The field is the index of the last entry, not a count: after one push it is 0, so adding 1
    // gives the number held.
    EXPECT_EQ(Graphics_State.transform.top + 1, 1);
    GR_3D_TransformSetScaling(3, 3, 3);
    const Matrix44 scaled = World();
    // Discard drops the entry without loading it, so the scaling by 3 stays in the world instead
    // of the saved translation.
    ASSERT_TRUE(GR_3D_StackDiscard());
    EXPECT_TRUE(Same(World(), scaled));
    ASSERT_TRUE(GR_3D_StackPush());
    GR_3D_TransformSetIdentity();
    ASSERT_TRUE(GR_3D_StackPop());
    EXPECT_TRUE(Same(World(), scaled));
}

// world = T x R: a point at the origin is moved, then turned about the world's origin.
TEST_F(ThreeD, AddedTransformsApplyAfterThoseInPlace) {
    GR_3D_TransformSetTranslation(10, 0, 0);
    GR_3D_TransformAddRotationZ(90);
    Matrix44 t, r, expected;
    Matrix44_Identity(&t);
    t.m[12] = 10;
    Matrix44_RotationZ(&r, 90);
    // The translation is the left factor because vectors are rows. With the factors swapped the
    // translation row would stay (10, 0, 0) instead of being turned by 90 degrees.
    Matrix44_Multiply(&expected, &t, &r);
    EXPECT_TRUE(Same(World(), expected));
    // Row vector (0, 0, 0, 1) times the world: the translation row turned.
    EXPECT_NEAR(World().m[12], 10 * r.m[0], 1e-4);
    EXPECT_NEAR(World().m[13], 10 * r.m[1], 1e-4);
    // The axis rotation about z turns as the z rotation does.
    GR_3D_TransformSetRotationAxis(0, 0, 1, 90);
    const Matrix44 axis = World();
    GR_3D_TransformSetRotationZ(90);
    // The two rotations may be computed by different steps, so they are compared within a
    // tolerance and not bit by bit.
    for (int k = 0; k < 16; k++) EXPECT_NEAR(axis.m[k], World().m[k], 1e-6) << k;
}

TEST_F(ThreeD, ProjectionsFollowTheirFormulas) {
    GR_3D_SetProjectionExt(0, 0, -10, 0, 0, 0, 0, 1, 0, 60, 1.5f, 2, 500);
    // The 60 degree field of view gives 1 / tan(30 degrees), about 1.732; divided by the aspect of
    // 1.5, the horizontal scale is about 1.155.
    const float f = 1.0f / std::tan(60 * 0.017453292f / 2);
    // This is a reference to the live state, not a copy, so the next projection call changes what
    // it shows.
    const Matrix44& p = Graphics_State.view.projection;
    EXPECT_FLOAT_EQ(p.m[0], f / 1.5f);
    EXPECT_FLOAT_EQ(p.m[5], f);
    // With m[14] below, this maps the near plane to depth 0 and the far plane to 1: at z = 2, 2 x
    // 1.00402 - 2.00803 is 0; at z = 500 the sum is 500, which divided by w = 500 gives 1.
    EXPECT_FLOAT_EQ(p.m[10], 500.0f / 498.0f);
    EXPECT_FLOAT_EQ(p.m[11], 1.0f);
    EXPECT_FLOAT_EQ(p.m[14], -2.0f * 500.0f / 498.0f);
    EXPECT_EQ(Graphics_State.projection.fogNear, 2.0f);
    EXPECT_EQ(Graphics_State.projection.fogFar, 500.0f);
    EXPECT_FALSE(Graphics_State.projection.orthographic);
    EXPECT_FALSE(Graphics_State.projectionOverride);
    // The view looks from (0, 0, -10) at the origin: the origin is 10 ahead.
    EXPECT_FLOAT_EQ(Graphics_State.view.view.m[14], 10.0f);

    GR_3D_SetProjectionOrtho(0, 0, 320, 240, 0);
    EXPECT_FLOAT_EQ(Graphics_State.view.projection.m[0], 2.0f / 320);
    // Negative because y runs downwards in the room but upwards in clip space.
    EXPECT_FLOAT_EQ(Graphics_State.view.projection.m[5], -2.0f / 240);
    // The slope of a depth range from 1 to 32000. The view adds 16000 to z, so the clamped depths
    // of -16000 to 16000 land on 0 to 32000.
    EXPECT_FLOAT_EQ(Graphics_State.view.projection.m[10], 1.0f / 31999);
    EXPECT_TRUE(Graphics_State.projection.orthographic);
    EXPECT_TRUE(Graphics_State.projectionOverride);
    EXPECT_FLOAT_EQ(Graphics_State.view.view.m[12], -160.0f);
    EXPECT_FLOAT_EQ(Graphics_State.view.view.m[14], 16000.0f);

    GR_3D_SetProjectionPerspective(0, 0, 320, 240, 0);
    // At the eye's distance of 320 the region exactly fills the view: its right edge is 160 from
    // the centre, and 160 x 2 / 320 = 1. Vertically, 120 x 2.667 / 320 = 1 as well.
    EXPECT_FLOAT_EQ(Graphics_State.view.projection.m[0], 2.0f);
    EXPECT_FLOAT_EQ(Graphics_State.view.projection.m[5], 2.0f * 320 / 240);
    EXPECT_FLOAT_EQ(Graphics_State.view.view.m[14], 320.0f);  // the eye stands w before the plane
    // The orthographic call set this flag, so the perspective call has to clear it again.
    EXPECT_FALSE(Graphics_State.projectionOverride);
}

TEST_F(ThreeD, StartTwiceChangesStateOnce) {
    GR_3D_Enable(true);
    GR_D3D_SetHidden(false);
    GR_3D_Enable(true);  // unchanged: hidden-surface removal stays off
    EXPECT_FALSE(Graphics_State.settings.hidden);
    // Off and on again is a real change of mode, so this time the 3D defaults are applied and
    // hidden-surface removal returns.
    GR_3D_Enable(false);
    GR_3D_Enable(true);
    EXPECT_TRUE(Graphics_State.settings.hidden);
}

// ---- primitives -------------------------------------------------------------------------

TEST_F(ThreeD, LongStripContinuesWithItsLastTwoVertices) {
    GR_3DPrim_Begin(GR_PRIM_TRIANGLESTRIP, -1);
    // Sends 1001 vertices, one more than a piece of 1000 holds. Without the two carried over,
    // vertex 1000 would be alone and the triangle 998, 999, 1000 would be lost.
    for (int32_t i = 0; i <= 1000; i++) GR_3DPrim_Vertex(float(i), 0, 0);
    GR_3DPrim_Flush();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].v.size(), 1000u);
    ASSERT_EQ(draws[1].v.size(), 3u);
    EXPECT_EQ(draws[1].v[0].x, 998);
    EXPECT_EQ(draws[1].v[1].x, 999);
    EXPECT_EQ(draws[1].v[2].x, 1000);
}

TEST_F(ThreeD, EveryStripPieceStartsWithTheLastTwoOfThePieceBefore) {
    GR_3DPrim_Begin(GR_PRIM_TRIANGLESTRIP, -1);
    for (int32_t i = 0; i < 1000 + 999; i++) GR_3DPrim_Vertex(float(i), 0, 0);
    GR_3DPrim_Flush();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // Pieces of 1000, 1000 (two carried + 998 new) and 3 (two carried + 1).
    EXPECT_EQ(draws[1].v.size(), 1000u);
    EXPECT_EQ(draws[1].v.front().x, 998);
    ASSERT_EQ(draws[2].v.size(), 3u);
    // The second piece holds 998 to 1997, so its indices 998 and 999 are vertices 1996 and 1997,
    // which open the third piece.
    EXPECT_EQ(draws[2].v[0].x, draws[1].v[998].x);
    EXPECT_EQ(draws[2].v[1].x, draws[1].v[999].x);
    EXPECT_EQ(draws[2].v[2].x, 1998);
}

TEST_F(ThreeD, FanContinuesFromItsCentre) {
    GR_3DPrim_Begin(GR_PRIM_TRIANGLEFAN, -1);
    for (int32_t i = 0; i < 1500; i++) GR_3DPrim_Vertex(float(i), 0, 0);
    GR_3DPrim_Flush();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // The first piece takes vertices 0 to 999. The second needs the centre and the last rim vertex
    // again before the 500 left: 2 + 500 = 502.
    ASSERT_EQ(draws[1].v.size(), 502u);
    EXPECT_EQ(draws[1].v[0].x, 0);
    EXPECT_EQ(draws[1].v[1].x, 999);
    EXPECT_EQ(draws[1].v[2].x, 1000);
}

TEST_F(ThreeD, VertexColoursMarkWhichMayBeRecoloured) {
    GR_Colour_Set(0xFFFFFF);
    GR_3DPrim_Begin(GR_PRIM_POINTLIST, -1);
    GR_3DPrim_Vertex(0, 0, 0);
    GR_3DPrim_VertexColour(0, 0, 0, 0xFFFFFE, 2.0f);
    GR_3DPrim_VertexColour(0, 0, 0, 0x0000FF, -1.0f);
    // Looks at the primitive buffer itself, so the colours are checked before any flush has sent
    // them to the device.
    const SVertex3D* v = Graphics_State.prim3D.vertices;
    EXPECT_EQ(v[0].colour, 0xFFFFFFFEu);  // blue's low bit cleared
    EXPECT_EQ(v[1].colour, 0xFFFFFFFFu);  // red's low bit set, alpha above 1 is 255
    // The colour passed in has red in its low byte, while the vertex has alpha on top and red
    // below it. Alpha -1 is clamped to 0.
    EXPECT_EQ(v[2].colour, 0x00FF0000u);
}

TEST_F(ThreeD, CylinderStepsAreClamped) {
    // Steps are held between 3, the fewest that enclose a volume, and 128.
    for (auto [steps, drawn] : {std::pair{200, 128}, {1, 3}, {24, 24}}) {
        Mark();
        GR_3DPrim_Cylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, steps);
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), 3u) << steps;
        // A fan has the centre, one vertex for each step and the first rim vertex again to close
        // it: 24 steps give 26. The side strip has a pair for each step and a closing pair: 50.
        EXPECT_EQ(draws[0].v.size(), size_t(drawn + 2)) << "top fan";
        EXPECT_EQ(draws[1].v.size(), size_t(2 * (drawn + 1))) << "side strip";
        EXPECT_EQ(draws[2].v.size(), size_t(drawn + 2)) << "bottom fan";
    }
}

TEST_F(ThreeD, ZeroLengthWallDrawsNothingAndKeepsRepeat) {
    GR_D3D_SetTextureRepeat(false);
    // Both ends are at (5, 5), so the wall has no length and no direction.
    GR_3DPrim_Wall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(GR_D3D_GetTextureRepeat());
    GR_3DPrim_Floor(0, 0, 0, 10, 10, 0, -1, 2, 3);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The far corner's coordinates are the repeat counts themselves. They go past 1, so tiling
    // needs texture repeat during the draw, yet the caller's setting must be off again afterwards.
    EXPECT_EQ(draws[0].v[2].u, 2);
    EXPECT_EQ(draws[0].v[2].v, 3);
    EXPECT_FALSE(GR_D3D_GetTextureRepeat());
}

// ---- models ----------------------------------------------------------------------------

TEST_F(ThreeD, ShapesGoToTheActiveRecorderNotTheBatch) {
    CGraphicsRecorder recorder(0, -1);
    // The global pointer refers to a local object, so it must be cleared before the recorder goes
    // out of scope; later shapes would otherwise be added to a dead object.
    Graphics_State.prim3DRecorder = &recorder;
    GR_3DPrim_Block(0, 0, 0, 1, 1, 1, -1, 1, 1);
    Graphics_State.prim3DRecorder = nullptr;
    // Six faces of two triangles with three vertices each.
    EXPECT_EQ(recorder.Triangles().vertices.size(), 36u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(ThreeD, RecorderTurnsStripsAndFansIntoLists) {
    CGraphicsRecorder recorder(0, -1);
    SVertex3D p[5] = {};
    for (int32_t i = 0; i < 5; i++) p[i].x = float(i);
    recorder.AddPrimitive(GR_PRIM_TRIANGLESTRIP, 5, p);
    const auto& t = recorder.Triangles().vertices;
    ASSERT_EQ(t.size(), 9u);
    // Five strip vertices make three triangles. The middle one is stored as 3, 2, 1, since every
    // other strip triangle has the opposite winding and a list does not correct for that.
    const float expected[9] = {0, 1, 2, 3, 2, 1, 2, 3, 4};
    for (int32_t i = 0; i < 9; i++) EXPECT_EQ(t[size_t(i)].x, expected[i]) << i;
    recorder.AddPrimitive(GR_PRIM_TRIANGLEFAN, 4, p);
    EXPECT_EQ(recorder.Triangles().vertices.size(), 15u);
    // The fan's two triangles fill indices 9 to 14, so index 12 starts the second one, which must
    // begin at the centre again.
    EXPECT_EQ(recorder.Triangles().vertices[12].x, 0);
    recorder.AddPrimitive(GR_PRIM_LINESTRIP, 3, p);
    EXPECT_EQ(recorder.Lines().vertices.size(), 4u);
    recorder.AddPrimitive(GR_PRIM_POINTLIST, 2, p);
    EXPECT_EQ(recorder.Points().vertices.size(), 2u);
}

// Builds one triangle whose middle vertex has a colour of its own while the outer two take the
// drawing colour, so a redraw shows which vertices are recoloured.
int32_t VertexModel() {
    const int32_t id = GR_Model_Create();
    const float begin[1] = {GR_PRIM_TRIANGLELIST};
    GR_Model_Add(id, GR_MODEL_BEGIN, begin, 1);
    const float plain[3] = {0, 0, 0}, coloured[5] = {1, 0, 0, 0xFF0000, 1}, plain2[3] = {0, 1, 0};
    GR_Model_Add(id, GR_MODEL_VERTEX, plain, 3);
    GR_Model_Add(id, GR_MODEL_VERTEX_COLOUR, coloured, 5);
    GR_Model_Add(id, GR_MODEL_VERTEX, plain2, 3);
    GR_Model_Add(id, GR_MODEL_END, nullptr, 0);
    return id;
}

TEST_F(ThreeD, ModelRecordersAreKeptPerTextureAndRecoloured) {
    const int32_t id = VertexModel();
    GR_Colour_Set(0x00FF00);
    GR_Model_Draw(id, 0, 0, 0, -1);
    const int32_t tex = Page(8, 8);
    GR_Model_Draw(id, 0, 0, 0, tex);
    C3DModel* m = GR_Model_Get(id);
    ASSERT_EQ(m->RecorderCount(), 2);
    GR_Colour_Set(0x0000FF);
    Mark();
    GR_Model_Draw(id, 5, 0, 0, -1);  // replays nothing: the recorder is there
    EXPECT_EQ(m->RecorderCount(), 2);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].v.size(), 3u);
    EXPECT_EQ(draws[0].v[0].colour, GR_3DPrim_DrawingColour());
    // 0xFF0000 is blue here, as red is the low byte. The marking sets red's lowest bit, which
    // turns 0xFF0000FF into 0xFF0100FF.
    EXPECT_EQ(draws[0].v[1].colour, 0xFF0100FFu) << "the explicit colour stays";
    EXPECT_EQ(draws[0].v[2].colour, GR_3DPrim_DrawingColour());
    // A display reset takes the static buffers; the next draw makes them again.
    EXPECT_TRUE(m->HasBuffers());
    GR_Model_ReleaseBuffers();
    EXPECT_FALSE(m->HasBuffers());
    Mark();
    GR_Model_Draw(id, 0, 0, 0, -1);
    EXPECT_EQ(Draws().size(), 1u);
    // The model is moved in its own space: the world matrix is back after the draw.
    Matrix44 identity;
    Matrix44_Identity(&identity);
    EXPECT_TRUE(Same(World(), identity));
}

TEST_F(ThreeD, ModelFileLinesAreFixedWidthWithCrLf) {
    const int32_t id = GR_Model_Create();
    const float v[3] = {1, 2, 3};
    GR_Model_Add(id, GR_MODEL_VERTEX, v, 3);
    const std::string text = GR_Model_Get(id)->SaveText();
    // The lines are the format number, the record count and the record: its kind, then ten values
    // with four decimals in columns 11 wide. A vertex fills three of them and the rest are written
    // as zeros.
    EXPECT_EQ(text,
              "100\r\n1\r\n2     1.0000     2.0000     3.0000     0.0000     0.0000     0.0000     0.0000"
              "     0.0000     0.0000     0.0000\r\n");
}

TEST_F(ThreeD, ModelFilesReadBackAndRefuseOthers) {
    const int32_t id = GR_Model_Create();
    const float cylinder[10] = {0, 0, 0, 10, 10, 10, 1, 1, 1, 24};
    GR_Model_Add(id, GR_MODEL_CYLINDER, cylinder, 10);
    // 16777215 still fits a float exactly, but with four decimals it takes 13 characters, more
    // than a column, and must still read back whole.
    const float coloured[5] = {1, 2, 3, 16777215, 0.5f};
    GR_Model_Add(id, GR_MODEL_VERTEX_COLOUR, coloured, 5);
    const std::string text = GR_Model_Get(id)->SaveText();
    C3DModel back;
    ASSERT_TRUE(back.LoadText(text.data(), text.size()));
    ASSERT_EQ(back.Records().size(), 2u);
    EXPECT_EQ(back.Records()[0].kind, GR_MODEL_CYLINDER);
    EXPECT_EQ(back.Records()[0].values[8], 1);
    EXPECT_EQ(back.Records()[0].values[9], 24);
    EXPECT_EQ(back.Records()[1].values[3], 16777215);

    struct Case {
        const char* text;
        bool ok;
        size_t records;
    };
    // Only a wrong format number or an empty text is refused. Otherwise the records are the lines
    // really present, whatever the count says: 5 announced with two lines gives 2, and a line that
    // is not a number still makes a record.
    const Case cases[] = {
        {"101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", false, 0},
        {"", false, 0},
        {"\n\r100\n5\n2 1 2 3\n2 4\n", true, 2},   // ends early; missing values are 0
        {"100\n2000000000\n2 1 2 3\n", true, 1},  // a count the file does not hold
        {"100\r\n1\r\n11 0 0 0 1 1 1 1 1 1e30 1e300\r\n", true, 1},
        {"100\n1\nx\n", true, 1},
    };
    for (const Case& c : cases) {
        C3DModel m;
        EXPECT_EQ(m.LoadText(c.text, std::strlen(c.text)), c.ok) << c.text;
        EXPECT_EQ(m.Records().size(), c.records) << c.text;
    }
    C3DModel m;
    // Checks the content as well as the count: the one value given lands in the first slot, and
    // the next slot reads 0.
    const char* shortLine = "100\n1\n2 4\n";
    ASSERT_TRUE(m.LoadText(shortLine, std::strlen(shortLine)));
    EXPECT_EQ(m.Records()[0].values[0], 4);
    EXPECT_EQ(m.Records()[0].values[1], 0);
}

}  // namespace
