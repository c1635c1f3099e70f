// The vertex batcher over the recording device: what joins one batch and
// what breaks it, primitive counts, the pool's creation, locking and rest
// frames, the creation fallbacks and the fatal failure, and frozen buffers.
#include "support/RecordingDevice.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_Batch.h"

#include "base/Console.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "script/Code_Error.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"
#include "shell/Graphics_Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both hooks set in SetUp are lambdas without captures, so what they record has to live outside
// the fixture. SetUp resets the two for each test.
std::string g_console;
int g_exitCode;

class BatchTest : public ::testing::Test {
protected:
    // The order matters: the batch state is reset before the device is made, and the exit and
    // console hooks are in place before GR_D3D_Init, so anything it prints lands in g_console. The
    // scene stays open for the whole test and is closed in TearDown.
    void SetUp() override {
        RecordingDevice_Prepare(320, 240);
        Graphics::ResetBatch();
        g_exitCode = 0;
        Test_StartScriptExit([](int code) { g_exitCode = code; });
        g_console.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        Graphics_State.device.device->BeginScene();
        // Start from a clean cache: nothing pending, so only the test's own
        // state changes can break a batch.
        CRenderStateCache::Apply();
        // Cleared last, so the calls made by the device's creation and by Apply do not count in a
        // test's expectations.
        RecordingGpu_Log().Clear();
    }
    // The vertex buffers and textures belong to the device, so the batch and the texture table are
    // shut down before the device is released. The log is reset last, after the releases.
    void TearDown() override {
        Graphics_State.device.device->EndScene();
        Graphics::ShutdownBatch();
        GR_Texture_Shutdown();
        RecordingDevice_Release();
        GpuRecording_Reset();
    }

    static STexture* NewTexture() { return Graphics::CreateTexture(16, 16, 1, false, 6); }

    // Reserves n textured vertices whose x values count from first.
    static void Textured(int32_t type, STexture* texture, int32_t n, float first = 0.0f) {
        // 24 is the size in bytes of one SVertexTextured, the stride that every draw from this
        // helper carries. A failed ASSERT only leaves the helper, so the calling test still runs
        // on.
        auto* v = static_cast<SVertexTextured*>(Graphics::ReserveVertices(type, texture, 24, n));
        ASSERT_NE(v, nullptr);
        for (int32_t i = 0; i < n; i++) v[i] = SVertexTextured{first + float(i), 0, 0, 0xFFFFFFFFu, 0, 0};
    }
    // The result points into the log's own records, so it must be read before the log is cleared
    // again.
    static std::vector<const GpuRecord*> Draws() { return RecordingGpu_Log().All(GPU_CALL_DRAW_PRIMITIVE); }
    // Turns the bytes logged with a draw back into vertices. This only makes sense for draws in
    // the 24-byte textured layout. A draw without data gives an empty vector and skips the memcpy.
    static std::vector<SVertexTextured> Vertices(const GpuRecord* draw) {
        std::vector<SVertexTextured> out(draw->data.size() / sizeof(SVertexTextured));
        if (!out.empty()) std::memcpy(out.data(), draw->data.data(), out.size() * sizeof(SVertexTextured));
        return out;
    }
};

TEST_F(BatchTest, ListsWithTheSameTextureJoinOneDraw) {
    STexture* page = NewTexture();
    Textured(GR_PRIM_TRIANGLELIST, page, 6, 0);
    Textured(GR_PRIM_TRIANGLELIST, page, 6, 100);
    EXPECT_TRUE(Draws().empty()) << "nothing is drawn before a flush";
    Graphics::FlushBatch();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->args[0], uint32_t(GPU_PT_TRIANGLELIST));
    // The logged arguments are the primitive type at 0, the primitive count at 2 and the stride at
    // 3. Here 6 + 6 vertices make 12 / 3 = 4 triangles.
    EXPECT_EQ(draws[0]->args[2], 4u) << "two quads, four triangles";
    EXPECT_EQ(draws[0]->args[3], 24u);
    const auto v = Vertices(draws[0]);
    ASSERT_EQ(v.size(), 12u);
    // Vertex 5 ends the first reservation and vertex 6 starts the second, so the two lie next to
    // each other and in the order of the calls.
    EXPECT_EQ(v[5].x, 5.0f);
    EXPECT_EQ(v[6].x, 100.0f);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_FVF)->args[0], GR_FVF_TEXTURED);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_TEXTURE)->objects[0], page->texture);
    EXPECT_EQ(Graphics_State.batch.drawCalls, 1);
}

// Each row makes two reservations of six vertices and counts the draws after one flush: 1 if they
// joined, 2 if the second broke the batch.
TEST_F(BatchTest, WhatBreaksABatch) {
    struct Case {
        const char* what;
        int32_t type1, type2;
        bool otherTexture;
        // Bytes per vertex of the second reservation; the first is always 24.
        uint32_t size2;
        size_t draws;
    };
    const Case cases[] = {
        {"same list", GR_PRIM_LINELIST, GR_PRIM_LINELIST, false, 24, 1},
        {"strips never join", GR_PRIM_LINESTRIP, GR_PRIM_LINESTRIP, false, 24, 2},
        {"fans never join", GR_PRIM_TRIANGLEFAN, GR_PRIM_TRIANGLEFAN, false, 24, 2},
        {"another type", GR_PRIM_TRIANGLELIST, GR_PRIM_LINELIST, false, 24, 2},
        {"another texture", GR_PRIM_TRIANGLELIST, GR_PRIM_TRIANGLELIST, true, 24, 2},
        {"another layout", GR_PRIM_TRIANGLELIST, GR_PRIM_TRIANGLELIST, false, 16, 2},
        {"same quad list", GR_PRIM_QUADLIST, GR_PRIM_QUADLIST, false, 24, 1},
        {"quads after triangles", GR_PRIM_TRIANGLELIST, GR_PRIM_QUADLIST, false, 24, 2},
    };
    STexture* a = NewTexture();
    STexture* b = NewTexture();
    for (const Case& c : cases) {
        RecordingGpu_Log().Clear();
        // Six vertices hold at least one whole primitive of every type in the table, even a quad
        // list (one quad, two vertices over). A batch that did not join therefore always shows up
        // as a draw of its own.
        ASSERT_NE(Graphics::ReserveVertices(c.type1, a, 24, 6), nullptr);
        std::memset(Graphics::ReserveVertices(c.type2, c.otherTexture ? b : a, c.size2, 6), 0, c.size2 * 6);
        Graphics::FlushBatch();
        EXPECT_EQ(Draws().size(), c.draws) << c.what;
    }
}

// A state change is held back until the next reservation, which compares it with what the device
// holds. Only a real difference flushes the open batch.
TEST_F(BatchTest, APendingStateChangeBreaksOnlyWhenItDiffers) {
    STexture* page = NewTexture();
    Textured(GR_PRIM_TRIANGLELIST, page, 6);
    GR_D3D_SetBlendMode(1);  // additive
    Textured(GR_PRIM_TRIANGLELIST, page, 6);
    // Only the first batch has been drawn here; the second reservation is still open and waits for
    // the flush below.
    EXPECT_EQ(Draws().size(), 1u) << "the change flushed the first batch";
    // The state went out after the first draw.
    const auto& records = RecordingGpu_Log().records;
    // Both indices end at the last record of their kind. Without a state record, state stays 0 and
    // the comparison below fails.
    size_t draw = 0, state = 0;
    for (size_t i = 0; i < records.size(); i++) {
        if (records[i].call == GPU_CALL_DRAW_PRIMITIVE) draw = i;
        if (records[i].call == GPU_CALL_SET_RENDER_STATE) state = i;
    }
    EXPECT_LT(draw, state);

    // Draws the second batch, so the next part starts with nothing open and with blend mode 1
    // already on the device.
    Graphics::FlushBatch();
    RecordingGpu_Log().Clear();
    Textured(GR_PRIM_TRIANGLELIST, page, 6);
    GR_D3D_SetBlendMode(0);
    GR_D3D_SetBlendMode(1);  // back to the value the device holds: nothing pending
    Textured(GR_PRIM_TRIANGLELIST, page, 6);
    Graphics::FlushBatch();
    EXPECT_EQ(Draws().size(), 1u);
}

// The sprite's quad reservation joins the open batch only where the
// general reservation would.
TEST_F(BatchTest, AQuadReservationJoinsOnlyAMatchingBatchWithRoom) {
    struct Case {
        const char* what;
        int32_t type;
        bool otherTexture;
        // 16384 is the vertex count of a pool buffer, so the row that reserves that many leaves no
        // room for the quad's four.
        int32_t count;   // vertices reserved first
        bool blend;      // a blend change pending before the quad
        size_t draws;
    };
    const Case cases[] = {
        {"same quad list", GR_PRIM_QUADLIST, false, 4, false, 1},
        {"another texture", GR_PRIM_QUADLIST, true, 4, false, 2},
        {"after triangles", GR_PRIM_TRIANGLELIST, false, 6, false, 2},
        {"a state pending", GR_PRIM_QUADLIST, false, 4, true, 2},
        {"no room left", GR_PRIM_QUADLIST, false, 16384, false, 2},
    };
    STexture* a = NewTexture();
    STexture* b = NewTexture();
    for (const Case& c : cases) {
        // Ending the frame puts the last row's buffer to rest, so this row does not append to it.
        Graphics::EndFrameBuffers();
        // The row with a pending state leaves blend mode 1 on the device. Setting 0 and applying
        // it keeps that change from breaking the next row's batch.
        GR_D3D_SetBlendMode(0);
        CRenderStateCache::Apply();
        RecordingGpu_Log().Clear();
        // The quad below always asks for texture a, so a row with another texture has to open its
        // batch with b.
        Textured(c.type, c.otherTexture ? b : a, c.count);
        if (c.blend) GR_D3D_SetBlendMode(1);
        SVertexTextured* v = Graphics::ReserveTexturedQuad(a);
        ASSERT_NE(v, nullptr) << c.what;
        for (int32_t i = 0; i < 4; i++) v[i] = SVertexTextured{500.0f + float(i), 0, 0, 0xFFFFFFFFu, 0, 0};
        Graphics::FlushBatch();
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), c.draws) << c.what;
        const auto last = Vertices(draws.back());
        // Drawn as its two triangles: corners 0, 1, 2 and 2, 3, 0.
        ASSERT_GE(last.size(), 6u) << c.what;
        // The last six vertices are corners 0, 1, 2, 2, 3, 0 of the quad. Sixth from the end is
        // therefore corner 0 (500) and second from the end is corner 3 (503), whether or not other
        // quads come before them in the draw.
        EXPECT_EQ(last[last.size() - 6].x, 500.0f) << c.what << ": the quad is the last drawn";
        EXPECT_EQ(last[last.size() - 2].x, 503.0f) << c.what;
        EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_TEXTURE)->objects[0], a->texture) << c.what;
    }
}

// Left-over vertices are dropped: 5 in a line list make 2 lines, and 5 in a triangle list make 1
// triangle. Strips and fans of triangles give the count less 2. Quads count as two triangles each,
// so 9 vertices are 2 quads and 4 primitives.
TEST_F(BatchTest, PrimitiveCounts) {
    struct Case {
        int32_t type, count, primitives;
    };
    const Case cases[] = {
        {GR_PRIM_POINTLIST, 3, 3},    {GR_PRIM_LINELIST, 5, 2},     {GR_PRIM_LINESTRIP, 4, 3},
        {GR_PRIM_TRIANGLELIST, 5, 1}, {GR_PRIM_TRIANGLESTRIP, 5, 3}, {GR_PRIM_TRIANGLEFAN, 2, 0},
        {GR_PRIM_TRIANGLELIST, 2, 0}, {GR_PRIM_QUADLIST, 9, 4},       {GR_PRIM_QUADLIST, 3, 0},
    };
    for (const Case& c : cases) {
        RecordingGpu_Log().Clear();
        Textured(c.type, nullptr, c.count);
        Graphics::FlushBatch();
        const auto draws = Draws();
        // A batch too short for one primitive must not reach the device at all, not even as a draw
        // with a count of zero.
        if (c.primitives == 0) {
            EXPECT_TRUE(draws.empty()) << c.type << " x " << c.count;
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->args[2], uint32_t(c.primitives)) << c.type << " x " << c.count;
    }
}

// Quads go as four corners each and reach the device as a quad list, which
// the recording device logs as the six-corner triangle list it draws; a
// run's unused quads given back are not drawn.
TEST_F(BatchTest, QuadListsDrawEachQuadAsItsTwoTriangles) {
    STexture* page = NewTexture();
    Textured(GR_PRIM_QUADLIST, page, 12, 0);  // three quads
    // Gives back the third quad, x values 8 to 11. The next reservation takes its place, so the
    // batch stays open without a gap.
    Graphics::ReturnVertices(4);
    Textured(GR_PRIM_QUADLIST, page, 4, 100);
    Graphics::FlushBatch();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->args[0], uint32_t(GPU_PT_TRIANGLELIST));
    EXPECT_EQ(draws[0]->args[2], 6u) << "three quads, six triangles";
    const auto v = Vertices(draws[0]);
    ASSERT_EQ(v.size(), 18u);
    // Quads 0 to 3, 4 to 7 and 100 to 103, each as corners 0, 1, 2 and 2, 3, 0. The returned
    // values 8 to 11 do not appear.
    const float corners[18] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 100, 101, 102, 102, 103, 100};
    for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(v[i].x, corners[i]) << i;
}

TEST_F(BatchTest, AnUndrawnBatchDoesNotLeakIntoTheNext) {
    Textured(GR_PRIM_TRIANGLEFAN, nullptr, 2, 50);  // too short to draw
    // The change of type closes the fan without a draw, but its two vertices were already
    // reserved. The next batch has to start behind them, or its first x would be 50.
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 3, 0);
    Graphics::FlushBatch();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const auto v = Vertices(draws[0]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 0.0f) << "the fan's vertices are not drawn as part of the triangle";
}

TEST_F(BatchTest, ReturnedVerticesAreNotDrawn) {
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 12);
    Graphics::ReturnVertices(6);
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 3, 40);
    Graphics::FlushBatch();
    const auto v = Vertices(Draws().at(0));
    // 12 reserved less 6 returned plus 3 new make 9, and the new ones start at index 6, where the
    // returned ones began.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[6].x, 40.0f);
}

TEST_F(BatchTest, PoolBuffersAreMadeDiscardedAndRested) {
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 6);
    const GpuRecord* create = RecordingGpu_Log().Last(GPU_CALL_CREATE_VERTEX_BUFFER);
    ASSERT_NE(create, nullptr);
    // The arguments are the size in bytes, the usage, the vertex format and the pool. A request
    // for 6 vertices still makes a buffer for 16384.
    EXPECT_EQ(create->args, (std::vector<uint32_t>{16384u * 24, GPU_USAGE_DYNAMIC, GR_FVF_TEXTURED,
                                                   uint32_t(GPU_POOL_SYSTEMMEM)}));
    // Copied out of the record because the log is cleared further down, while the pointer is
    // compared until the last frame.
    const void* first = create->objects[0];
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_VERTEX_BUFFER_LOCK)->args,
              (std::vector<uint32_t>{0, 16384u * 24, GPU_LOCK_DISCARD}));
    Graphics::FlushBatch();
    Textured(GR_PRIM_LINELIST, nullptr, 2);
    // Offset and length of the lock: the six vertices already drawn are skipped, 6 * 24 = 144
    // bytes, and the rest of the buffer is locked. Discarding here would throw away data that a
    // draw of this frame uses.
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_VERTEX_BUFFER_LOCK)->args,
              (std::vector<uint32_t>{6 * 24, (16384u - 6) * 24, 0}))
        << "later locks of the frame append without discarding";
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_CREATE_VERTEX_BUFFER), 1u);

    // More than the room left: a new buffer, as large as asked.
    Textured(GR_PRIM_POINTLIST, nullptr, 20000);
    // 6 + 2 vertices are used, so 16376 are left and 20000 do not fit. The request is also above
    // the usual 16384, so it sets the new buffer's size.
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CREATE_VERTEX_BUFFER)->args[0], 20000u * 24);
    Graphics::FlushBatch();

    // A buffer used in frame f rests until frame f + 4.
    RecordingGpu_Log().Clear();
    // Frames f + 1 to f + 3 each need a new buffer, because all the earlier ones still rest. In
    // frame f + 4 nothing is created and the draw reads from the first buffer again.
    for (int frame = 1; frame <= 4; frame++) {
        Graphics::EndFrameBuffers();
        RecordingGpu_Log().Clear();
        Textured(GR_PRIM_TRIANGLELIST, nullptr, 3);
        Graphics::FlushBatch();
        const GpuRecord* made = RecordingGpu_Log().Last(GPU_CALL_CREATE_VERTEX_BUFFER);
        if (frame < 4) {
            ASSERT_NE(made, nullptr) << "frame f + " << frame;
            EXPECT_NE(made->objects[0], first);
        } else {
            EXPECT_EQ(made, nullptr) << "the first buffer is free again";
            EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_STREAM_SOURCE)->objects[0], first);
        }
    }
}

TEST_F(BatchTest, TheFrameEndDrawsTheBatchAndRestsItsBuffers) {
    // The fixture's scene is closed so that the frame can run its own. It is opened again at the
    // end, to match the EndScene in TearDown.
    Graphics_State.device.device->EndScene();
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 3);
    // Taken before the frame ends, because Finish_Frame moves the frame number on and closes the
    // batch.
    const uint64_t frame = Graphics_State.batch.frame;
    SVertexBuffer* used = Graphics_State.batch.current;
    ASSERT_TRUE(GR_D3D_Finish_Frame(false));
    // The batch went into the screen before the screen was copied out.
    const auto& records = RecordingGpu_Log().records;
    // draw stops at the first batch draw and copy ends at the last DrawPrimitiveUP. If the batch
    // was not drawn, draw stays at the end of the log and the check fails.
    size_t draw = records.size(), copy = records.size();
    for (size_t i = 0; i < records.size(); i++) {
        if (records[i].call == GPU_CALL_DRAW_PRIMITIVE && draw == records.size()) draw = i;
        if (records[i].call == GPU_CALL_DRAW_PRIMITIVE_UP) copy = i;
    }
    EXPECT_LT(draw, copy);
    EXPECT_EQ(Graphics_State.batch.frame, frame + 1);
    // The buffer is stamped with the frame that used it, from which its rest is counted, and its
    // fill level goes back to 0 for the next use.
    EXPECT_EQ(used->lastFrame, frame);
    EXPECT_EQ(used->used, 0);
    EXPECT_EQ(Graphics_State.batch.type, GR_PRIM_NONE);
    Graphics_State.device.device->BeginScene();
}

TEST_F(BatchTest, CreationFallsBackThenFailsFatally) {
    // One failure hits only the first attempt, the dynamic buffer in system memory. The second
    // attempt, a write-only buffer in the default pool, succeeds and is the last one logged.
    RecordingGpu_FailNext(GPU_CALL_CREATE_VERTEX_BUFFER, GPU_E_OUTOFVIDEOMEMORY);
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 3);
    const GpuRecord* create = RecordingGpu_Log().Last(GPU_CALL_CREATE_VERTEX_BUFFER);
    EXPECT_EQ(create->args[1], uint32_t(GPU_USAGE_WRITEONLY));
    EXPECT_EQ(create->args[3], uint32_t(GPU_POOL_DEFAULT));
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_VERTEX_BUFFER_LOCK)->args[2], 0u) << "a static buffer is not discarded";
    EXPECT_FALSE(Graphics_State.batch.current->flags & GR_VB_DYNAMIC);
    Graphics::FlushBatch();
    RecordingGpu_Log().Clear();

    // Two failures hit both attempts, which leaves only the fatal error.
    RecordingGpu_FailNext(GPU_CALL_CREATE_VERTEX_BUFFER, GPU_E_OUTOFVIDEOMEMORY, 2);
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    // The 16-byte layout cannot use the 24-byte buffer made above, so this reservation has to
    // create one.
    EXPECT_EQ(Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, nullptr, 16, 3), nullptr);
    // The setting is global and outlives this test, so it is switched on again by hand.
    Script_State.error.show = true;
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_NE(g_console.find("Fatel Error: Can not create vertex buffer"), std::string::npos) << g_console;
    // The failed reservation must leave no open batch behind, or this flush would draw without a
    // buffer.
    Graphics::FlushBatch();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(BatchTest, FreeingTheBatchTextureDrawsItUntextured) {
    STexture* page = NewTexture();
    Textured(GR_PRIM_TRIANGLELIST, page, 3);
    // The open batch still refers to the texture when it is freed. Freeing has to take it out of
    // the batch, which then draws its vertices with no texture bound.
    Graphics::FreeTexture(page);
    Graphics::FlushBatch();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_TEXTURE)->objects[0], nullptr);
}

// The size is the sum of the format's parts: position and colour are 12 + 4 = 16, texture
// coordinates add 8 for 24, and a transformed position with colour is 16 + 4 = 20. A tagged value
// is not a format code and gives 0.
TEST_F(BatchTest, VertexSizes) {
    struct Case {
        uint32_t format;
        int32_t size;
    };
    const Case cases[] = {
        {GR_FVF_COLOURED, 16}, {GR_FVF_TEXTURED, 24}, {GR_FVF_3D, 36}, {GPU_FVF_XYZRHW | GPU_FVF_DIFFUSE, 20},
        {GR_VERTEX_FORMAT_TAG | 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Graphics::GetVertexSize(c.format), c.size) << std::hex << c.format;
}

TEST_F(BatchTest, FrozenBuffersDrawAtOnce) {
    SVertexBuffer record{};
    // The last argument decides the kind of buffer: 2 gives a dynamic one here, and 0 gives a
    // write-only one further down.
    ASSERT_TRUE(Graphics::CreateVertexBuffer(&record, GR_FVF_COLOURED, 4, 2));
    EXPECT_TRUE(record.flags & GR_VB_DYNAMIC);
    const SVertexColoured quad[4] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 0, 3}, {0, 1, 0, 4}};
    ASSERT_TRUE(record.Update(quad, sizeof quad));
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_VERTEX_BUFFER_LOCK)->args,
              (std::vector<uint32_t>{0, sizeof quad, GPU_LOCK_DISCARD}));

    // Left open on purpose: submitting a buffer has to draw the pending batch first to keep the
    // order of drawing, so the triangle is draws[0] and the fan draws[1].
    Textured(GR_PRIM_TRIANGLELIST, nullptr, 3);  // flushed first
    // Asking for more vertices than the buffer holds draws what it holds.
    Graphics::SubmitVertexBuffer(GR_PRIM_TRIANGLEFAN, 40, GR_FVF_COLOURED, nullptr, &record);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1]->args[0], uint32_t(GPU_PT_TRIANGLEFAN));
    // The 40 vertices asked for are cut to the 4 in the buffer, and a fan of 4 has 4 - 2 = 2
    // triangles.
    EXPECT_EQ(draws[1]->args[2], 2u);
    EXPECT_EQ(draws[1]->data.size(), sizeof quad);
    EXPECT_EQ(Graphics_State.batch.drawCalls, 2);

    SVertexBuffer plain{};
    ASSERT_TRUE(Graphics::CreateVertexBuffer(&plain, GR_FVF_TEXTURED, 6, 0));
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CREATE_VERTEX_BUFFER)->args[1], uint32_t(GPU_USAGE_WRITEONLY));
    EXPECT_FALSE(plain.flags & GR_VB_DYNAMIC);
    RecordingGpu_FailNext(GPU_CALL_VERTEX_BUFFER_LOCK, GPU_E_INVALIDCALL);
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    // The 64 bytes would fit the buffer's 6 * 24 = 144, so only the failed lock makes Update
    // return false. Unlike a failed creation in the pool, this is reported and the program goes
    // on.
    EXPECT_FALSE(plain.Update(quad, sizeof quad));
    Script_State.error.show = true;
    EXPECT_NE(g_console.find("Error: Could not update vertex buffer"), std::string::npos);
    // Both records are locals of this test, so it releases their device buffers itself, before
    // TearDown releases the device.
    record.Release();
    plain.Release();
}

}  // namespace
