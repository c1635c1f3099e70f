// The view set-up, clearing, read-back and lights over the recording device,
// and the read-back of a cleared and drawn screen through the OpenGL device.
#include "support/RecordingDevice.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_View.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "graphics/GR_3D.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "host/window/HostWindow.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"
#include "app/App_WireParts.h"
#include "support/TestGraphics.h"
#include "world/Room.h"

#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sets views, viewports, clears, lights and copies through the graphics calls, then checks what
// reached the device and what was stored in Graphics_State. On the recording device a test starts
// the device, makes the call, and compares the last record in the log, a surface's pixels or a
// corner projected through the stored matrix product. The closing OpenGL test draws a real frame
// and reads its pixels back. The tests share Graphics_State, the current room and the call log, so
// the fixtures reset them around each test. Most calls need the device started first, and several
// tests check that they do nothing before that.
struct Ndc {
    float x, y;
};

// A room point through world x view x projection, after the divide.
Ndc Project(float x, float y, float z = 0.0f) {
    // Points are row vectors: x takes elements 0, 4, 8 and the translation sits in 12 to 15. The
    // pointer goes to the live state, so a result holds for the view set at the moment of the
    // call, and tests that compare two views must project between the two changes.
    const float* m = Graphics_State.view.worldViewProjection.m;
    const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    // The divisor matters for the perspective view, where it grows with the distance from the eye
    // and makes nearer points spread out.
    const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
    return {cx / cw, cy / cw};
}

// Catches both infinities and NaN, the two results that a division by a zero view or port size
// would leave in a matrix.
bool AllFinite(const Matrix44& m) {
    for (float f : m.m)
        if (!std::isfinite(f)) return false;
    return true;
}

// Leaves the device unstarted after set-up, because some tests first check a call without one; the
// others begin with StartDevice. Rooms are absent too until a test makes one.
class GraphicsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The projection's basis is the current room.
        Test_RestartGraphics(App_GraphicsHooks());
        RecordingDevice_Prepare(320, 240);
        // 3D mode outlives a single test, so it is reset here as well as in TearDown; a test that
        // stops half way in 3D would otherwise change the next one's projection.
        GR_3D_Reset();
        Test_StartScriptExit([](int) {});
    }
    void TearDown() override {
        // The fixture owns whatever room the test left behind, whether UseRoomView or the test
        // itself made it. Deleting a null pointer does nothing, which covers tests without a room.
        delete World_State.room.current;
        RecordingDevice_Release();
        GR_3D_Reset();
        GpuRecording_Reset();
    }

    // The recording device needs no window, hence the null handle. A failed assertion here returns
    // from this helper and not from the test body, which goes on with the failure recorded. Tests
    // rely on the 320 x 240 size, for instance when they take column 320 as the first one outside.
    void StartDevice() { ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0)); }

    // Installs a new room whose first view shows viewW x viewH room units in a portW x portH
    // screen area. The ratio of the two decides how much of the half-pixel shift remains. The
    // earlier room is deleted first, so loops may call this once per case.
    static void UseRoomView(int32_t viewW, int32_t viewH, int32_t portW, int32_t portH) {
        delete World_State.room.current;
        World_State.room.current = new CGameRoom();
        // With views off, the shift is measured on the room's own width and height, as the end of
        // ScaledViewsLoseTheHalfPixelShift checks.
        World_State.room.current->viewsEnabled = true;
        SRoomView& v = *World_State.room.current->views[0];
        v.visible = true;
        v.viewW = viewW;
        v.viewH = viewH;
        v.portW = portW;
        v.portH = portH;
    }

    // Returns the live log by reference. Records of the device start stay in it, so tests that
    // count calls either clear it or compare with a count taken earlier.
    static CGpuRecordLog& Log() { return RecordingGpu_Log(); }
};

// ---- the 2D view ----------------------------------------------------------------

TEST_F(GraphicsViewTest, ViewCornersLandOnTheScreenCornersShiftedHalfAPixel) {
    StartDevice();
    // No room: the half pixel is measured on 640 x 480.
    const float sx = 1.0f / 640.0f, sy = 1.0f / 480.0f;
    struct Case {
        float x, y, w, h;
    } cases[] = {{0, 0, 640, 480}, {100, 50, 320, 240}, {-40, 30, 64, 512}};
    // The third view starts at a negative x and is taller than the screen; the expected corners
    // stay the same, since position and size of the view must cancel out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        GR_D3D_SetViewProjection(c.x, c.y, c.w, c.h, 0.0f);
        const Ndc topLeft = Project(c.x, c.y), bottomRight = Project(c.x + c.w, c.y + c.h);
        // The screen spans 2 units over 640 pixels, so half a pixel is 1/640 = 0.0015625. The
        // shift goes left, which puts the edges at -1.0015625 and 0.9984375. The tolerance of
        // 0.0001 is far smaller, so a missing shift fails.
        EXPECT_NEAR(topLeft.x, -1.0f - sx, 1e-4);
        // Screen y points up, so the shift up adds 1/480, about 0.00208, to both the top and the
        // bottom edge.
        EXPECT_NEAR(topLeft.y, 1.0f + sy, 1e-4);
        EXPECT_NEAR(bottomRight.x, 1.0f - sx, 1e-4);
        EXPECT_NEAR(bottomRight.y, -1.0f + sy, 1e-4);
        EXPECT_TRUE(Graphics_State.projection.orthographic);
        EXPECT_EQ(Graphics_State.view.viewW, c.w);
    }
    // Both matrices reached the device as stored.
    Matrix44 projection;
    Graphics::ReadMatrix(GR_MATRIX_PROJECTION, &projection);
    // The projection is the last transform sent, after the view, so the newest record must hold
    // it.
    const auto sent = Log().Last(GPU_CALL_SET_TRANSFORM)->As<GpuMatrix>();
    EXPECT_EQ(Log().Last(GPU_CALL_SET_TRANSFORM)->args[0], uint32_t(GPU_TS_PROJECTION));
    // A byte comparison also rules out a transposed or converted copy, which a check of single
    // elements could miss.
    EXPECT_EQ(std::memcmp(&sent, projection.m, sizeof sent), 0);
    // An offset of 1 stands for the full shift; divided by the port size it gives half a pixel in
    // screen units.
    EXPECT_FLOAT_EQ(Graphics_State.view.drawOffsetX, 1.0f);
    EXPECT_FLOAT_EQ(Graphics_State.view.drawOffsetY, 1.0f);
}

TEST_F(GraphicsViewTest, AngleTurnsTheViewAboutItsCentre) {
    StartDevice();
    // The centre is (100, 100) and half the view is 100 units, so a point 50 units from the centre
    // lands 0.5 away from the middle of the screen.
    GR_D3D_SetViewProjection(0, 0, 200, 200, 90.0f);
    // Turned by 90 degrees: what lies right of the centre shows at the top,
    // what lies below it at the right.
    const Ndc right = Project(150, 100), below = Project(100, 150);
    // The tolerance of 0.01 takes in the half-pixel shift, which is about 0.002 at most here.
    EXPECT_NEAR(right.x, 0.0f, 0.01);
    EXPECT_NEAR(right.y, 0.5f, 0.01);
    EXPECT_NEAR(below.x, 0.5f, 0.01);
    EXPECT_NEAR(below.y, 0.0f, 0.01);
}

TEST_F(GraphicsViewTest, ZeroSizedViewsAndPortsGiveFiniteMatrices) {
    StartDevice();
    // The cases cover a view without any size, one without width only, a port without size, and
    // both at zero, where the scale would be 0 / 0.
    struct Case {
        float w, h;
        int32_t portW, portH;
    } cases[] = {{0, 0, 100, 100}, {0, 100, 100, 100}, {100, 100, 0, 0}, {0, 0, 0, 0}};
    // The orthographic and the perspective set-up build their matrices differently, so each has to
    // cope with the zero sizes.
    for (bool threeD : {false, true}) {
        GR_3D_Enable(threeD);
        for (const Case& c : cases) {
            // The room supplies the port size and the call below the view size; both must be set
            // for the scale to meet the zero.
            UseRoomView(int32_t(c.w), int32_t(c.h), c.portW, c.portH);
            GR_D3D_SetViewProjection(10, 10, c.w, c.h, 30.0f);
            EXPECT_TRUE(AllFinite(Graphics_State.view.view)) << c.w << " " << c.portW << " 3D " << threeD;
            EXPECT_TRUE(AllFinite(Graphics_State.view.projection)) << c.w << " " << c.portW << " 3D " << threeD;
            // The draw offsets depend on the ratio of port to view, so they can go wrong even
            // where the matrices stay finite.
            EXPECT_TRUE(std::isfinite(Graphics_State.view.drawOffsetX) && std::isfinite(Graphics_State.view.drawOffsetY));
        }
    }
}

TEST_F(GraphicsViewTest, ScaledViewsLoseTheHalfPixelShift) {
    StartDevice();
    struct Case {
        int32_t viewW, viewH, portW, portH;
        float dx, dy;
    } cases[] = {
        {320, 240, 320, 240, 1.0f, 1.0f},   // unscaled
        {320, 240, 640, 480, 0.0f, 0.0f},   // port twice the view
        {640, 480, 320, 240, 0.0f, 0.0f},   // view twice the port
        {200, 240, 201, 240, 0.5f, 1.0f},   // 0.5 % wider: half the shift
        {200, 100, 202, 100, 0.0f, 1.0f},   // 1 %: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portW);
        // The room must be in place before the view is set, because the scale is read from its
        // first view during that call.
        UseRoomView(c.viewW, c.viewH, c.portW, c.portH);
        GR_D3D_SetViewProjection(0, 0, float(c.viewW), float(c.viewH), 0.0f);
        // The offset falls off with the distance of the scale from 1, on each axis separately: 201
        // / 200 = 1.005 leaves 0.5 and 202 / 200 = 1.01 leaves 0, while the unscaled height keeps
        // its 1.
        EXPECT_NEAR(Graphics_State.view.drawOffsetX, c.dx, 1e-3);
        EXPECT_NEAR(Graphics_State.view.drawOffsetY, c.dy, 1e-3);
        // The shift is the offset over the port size.
        const Ndc topLeft = Project(0, 0);
        // For the 201 wide port this is -1 - 0.5 / 201, about -1.00249. The tighter tolerance of
        // 0.00001 is needed to tell half a shift from a whole one.
        EXPECT_NEAR(topLeft.x, -1.0f - c.dx / float(c.portW), 1e-5);
        EXPECT_NEAR(topLeft.y, 1.0f + c.dy / float(c.portH), 1e-5);
    }
    // Without views the room's own size measures the shift.
    delete World_State.room.current;
    // A new room with its views left off, so that 400 and 100 become the measure: the corner lands
    // at -1.0025 and 1.01, clearly apart from the 1/640 used without a room.
    World_State.room.current = new CGameRoom();
    World_State.room.current->width = 400;
    World_State.room.current->height = 100;
    GR_D3D_SetViewProjection(0, 0, 400, 100, 0.0f);
    EXPECT_NEAR(Project(0, 0).x, -1.0f - 1.0f / 400.0f, 1e-5);
    EXPECT_NEAR(Project(0, 0).y, 1.0f + 1.0f / 100.0f, 1e-5);
}

TEST_F(GraphicsViewTest, PerspectiveViewShowsTheRegionAtDepthZero) {
    StartDevice();
    // The mode must be chosen before the view is set, since the kind of projection is picked when
    // the matrices are built.
    GR_3D_Enable(true);
    GR_D3D_SetViewProjection(0, 0, 640, 480, 0.0f);
    EXPECT_FALSE(Graphics_State.projection.orthographic);
    // y is not flipped in the perspective set-up: the room's top is below.
    // (The half-pixel shift is divided by the eye distance here: it all
    // but vanishes.)
    const Ndc topLeft = Project(0, 0), bottomRight = Project(640, 480);
    EXPECT_NEAR(topLeft.x, -1.0f, 1e-4);
    EXPECT_NEAR(topLeft.y, -1.0f, 1e-4);
    EXPECT_NEAR(bottomRight.x, 1.0f, 1e-4);
    EXPECT_NEAR(bottomRight.y, 1.0f, 1e-4);
    // Nearer points spread out.
    EXPECT_LT(Project(0, 0, -320).x, topLeft.x);
}

TEST_F(GraphicsViewTest, MatricesNeedADeviceAndKeepTheirProducts) {
    Matrix44 move;
    Matrix44_Identity(&move);
    // Element 12 is the x translation, the same place from which Project reads it.
    move.m[12] = 10.0f;
    // Made before StartDevice on purpose: the write must leave the stored world matrix as it was,
    // so its translation still reads 0 below.
    Graphics::WriteMatrix(GR_MATRIX_WORLD, &move);
    Matrix44 world;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &world);
    EXPECT_EQ(world.m[12], 0.0f) << "a matrix without a device is ignored";

    StartDevice();
    GR_D3D_SetViewProjection(0, 0, 640, 480, 0.0f);
    const Ndc before = Project(30, 20);
    Graphics::WriteMatrix(GR_MATRIX_WORLD, &move);
    // Moving the world by 10 must bring x = 20 to where x = 30 was. This holds only if writing the
    // world matrix also renews the stored product, since Project reads nothing else.
    const Ndc after = Project(20, 20);
    EXPECT_NEAR(after.x, before.x, 1e-5);
    EXPECT_NEAR(after.y, before.y, 1e-5);
    EXPECT_EQ(Log().Last(GPU_CALL_SET_TRANSFORM)->args[0], uint32_t(GPU_TS_WORLD));

    // Out-of-range slots read and write nothing.
    Matrix44 untouched, pattern;
    // Filled with a repeated byte so that any write into the matrix shows up in the byte
    // comparison.
    std::memset(&pattern, 0x7F, sizeof pattern);
    untouched = pattern;
    Graphics::ReadMatrix(3, &untouched);
    EXPECT_EQ(std::memcmp(&untouched, &pattern, sizeof pattern), 0);
    // Counted before the refused write, because the last record alone could not tell an ignored
    // call from a repeated one.
    const size_t transforms = Log().Count(GPU_CALL_SET_TRANSFORM);
    Graphics::WriteMatrix(-1, &move);
    EXPECT_EQ(Log().Count(GPU_CALL_SET_TRANSFORM), transforms);
}

TEST_F(GraphicsViewTest, DeviceStartSetsTheRoomViewThroughTheHooks) {
    StartDevice();
    // No view is set by the test itself; these sizes come from the hooks that ran while the device
    // started.
    EXPECT_EQ(Graphics_State.view.viewW, 320.0f);
    EXPECT_EQ(Graphics_State.view.viewH, 240.0f);
    Matrix44 world;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &world);
    EXPECT_EQ(world.m[0], 1.0f);
    // Start-up sends three transforms in total, so a view that was set twice would raise the
    // count.
    EXPECT_EQ(Log().Count(GPU_CALL_SET_TRANSFORM), 3u);
}

// ---- viewport and drawing area ------------------------------------------------------

TEST_F(GraphicsViewTest, ViewportNeedsADeviceAndIsRemembered) {
    // Without a device the port must not be remembered either, or later code would work with a
    // viewport that was never applied.
    GR_D3D_SetViewPort(1, 2, 3, 4);
    EXPECT_EQ(Graphics_State.view.portW, 0);
    StartDevice();
    GR_D3D_SetViewPort(10, 20, 300, 200);
    const auto v = Log().Last(GPU_CALL_SET_VIEWPORT)->As<GpuViewport>();
    EXPECT_EQ(v.x, 10u);
    EXPECT_EQ(v.y, 20u);
    EXPECT_EQ(v.width, 300u);
    EXPECT_EQ(v.height, 200u);
    // The caller gives no depth range; the full range from 0 to 1 is filled in.
    EXPECT_EQ(v.minZ, 0.0f);
    EXPECT_EQ(v.maxZ, 1.0f);
    EXPECT_EQ(Graphics_State.view.portX, 10);
    EXPECT_EQ(Graphics_State.view.portH, 200);
}

TEST_F(GraphicsViewTest, ScreenSizeIsClampedAndAChangeResetsViewportAndView) {
    StartDevice();
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // Taken after the start, which may itself set a viewport, so that the comparison covers just
    // the call below.
    const size_t viewports = Log().Count(GPU_CALL_SET_VIEWPORT);
    GR_D3D_SetScreenSize(320, 240);
    EXPECT_EQ(Log().Count(GPU_CALL_SET_VIEWPORT), viewports) << "no change, no calls";

    GR_D3D_SetScreenSize(200, 100);
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // A new size replaces both the viewport and the view, so nothing keeps drawing to the old 320
    // x 240 area.
    EXPECT_EQ(Log().Last(GPU_CALL_SET_VIEWPORT)->As<GpuViewport>().width, 200u);
    EXPECT_EQ(Graphics_State.view.viewW, 200.0f);
    EXPECT_EQ(Graphics_State.view.viewH, 100.0f);

    int32_t sw = 0, sh = 0;
    // The limit is asked of the host so that the test holds on a screen of any size; 1000 more on
    // each axis is then certain to exceed it.
    HostWindow_GetScreenSize(&sw, &sh);
    GR_D3D_SetScreenSize(sw + 1000, sh + 1000);
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    EXPECT_EQ(w, sw);
    EXPECT_EQ(h, sh);
}

// ---- clearing -------------------------------------------------------------------------

TEST_F(GraphicsViewTest, ClearSelectsTargetsAndSwapsRedAndBlue) {
    Graphics::Clear(0xFF0000FFu, 7);
    EXPECT_EQ(Log().Count(GPU_CALL_CLEAR), 0u) << "no device, no clear";
    StartDevice();
    struct Case {
        // Lambdas without captures convert to plain function pointers, which lets one table mix
        // clearing calls with different parameters.
        void (*clear)();
        // Red and blue trade places while alpha and green stay: 0x80112233 becomes 0x80332211. The
        // flags keep their low three bits, so 0x0F arrives as 7. An alpha of 0.5 gives 127.5, cut
        // to 0x7F, and 3.0 is limited to 0xFF.
        uint32_t flags, colour;
    } cases[] = {
        {[] { Graphics::Clear(0x80112233u, 1); }, 1, 0x80332211u},
        {[] { Graphics::Clear(0x00112233u, 0x0Fu); }, 7, 0x00332211u},
        {[] { GR_Screen_Clear(0xFF0000FFu); }, 7, 0xFFFF0000u},
        {[] { GR_Screen_ClearAlpha(0x00FF00u, 0.5f); }, 7, 0x7F00FF00u},
        {[] { GR_Screen_ClearAlpha(0x00FF00u, 3.0f); }, 7, 0xFF00FF00u},
        {[] { GR_3D_ClearDepth(); }, 6, 0},
    };
    for (const Case& c : cases) {
        c.clear();
        const GpuRecord* r = Log().Last(GPU_CALL_CLEAR);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->args[0], 0u);
        EXPECT_EQ(r->args[1], c.flags);
        EXPECT_EQ(r->args[2], c.colour) << std::hex << c.colour;
        // Record arguments are 32-bit words, so the depth is compared as the bit pattern of the
        // float 1.0.
        EXPECT_EQ(r->args[3], 0x3F800000u) << "depth 1.0";
        EXPECT_EQ(r->args[4], 0u);
        // Emptied so that a case which sends no clear cannot pass on the record of the one before,
        // and so that the count after the loop starts from zero.
        Log().Clear();
    }
    // With no target selected the device call is left out altogether.
    Graphics::Clear(0xFFFFFFu, 0);
    EXPECT_EQ(Log().Count(GPU_CALL_CLEAR), 0u);
}

// ---- 3D mode and depth ------------------------------------------------------------------

TEST_F(GraphicsViewTest, ThreeDModeFlushesOnlyOnAChangeAndClampsTheDepth) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    // Flushing a batch issues draw calls, and these belong inside a scene.
    Graphics_State.device.device->BeginScene();
    // A flush draws and closes the open batch; a batch still open saw none.
    const auto openBatch = [] {
        // Reserves three vertices of 16 bytes, one triangle, which is enough to open a batch.
        // Nothing is drawn until something flushes it.
        void* vertices = Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, nullptr, 16, 3);
        ASSERT_NE(vertices, nullptr);
        // The block is handed out to be filled by the caller; zeros give the later draw defined
        // contents.
        std::memset(vertices, 0, 16 * 3);
    };
    const auto batchOpen = [] { return Graphics_State.batch.type != GR_PRIM_NONE; };
    GR_3D_SetDepth(500.0f);
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f) << "2D drawing is at depth 0";

    openBatch();
    EXPECT_TRUE(GR_3D_Enable(true));
    EXPECT_FALSE(batchOpen()) << "entering 3D flushes";
    openBatch();
    // Asking for the mode already set still returns true, so the result does not tell whether
    // anything changed.
    EXPECT_TRUE(GR_3D_Enable(true));
    EXPECT_TRUE(batchOpen()) << "no change, no flush";
    // One draw so far, from entering 3D; the second batch is still waiting.
    EXPECT_EQ(Graphics_State.batch.drawCalls, 1);
    EXPECT_TRUE(GR_3DMode());
    EXPECT_TRUE(Graphics_State.projection.perspective);
    EXPECT_TRUE(Graphics_State.settings.hidden);
    // The depth test is queued in the render state cache, so the pending value is checked and not
    // a device call.
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_ZENABLE], 1u);

    // Depths are held between -16000 and 16000, both ends included: 20000 becomes 16000 and -16000
    // passes unchanged.
    const float depths[][2] = {{500, 500}, {20000, 16000}, {-20000, -16000}, {-16000, -16000}};
    for (const auto& d : depths) {
        GR_3D_SetDepth(d[0]);
        EXPECT_EQ(GR_3D_GetDepth(), d[1]);
    }

    EXPECT_TRUE(GR_3D_Enable(false));
    EXPECT_FALSE(batchOpen()) << "leaving 3D flushes";
    // Leaving 3D drew the batch that the repeated call had left open.
    EXPECT_EQ(Graphics_State.batch.drawCalls, 2);
    EXPECT_FALSE(Graphics_State.projection.perspective);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_ZENABLE], 0u);
    GR_3D_SetDepth(500.0f);
    // The last 3D depth was -16000; leaving the mode must drop it, and the attempt to set 500 must
    // have no effect.
    EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
    Graphics_State.device.device->EndScene();
    Graphics::ShutdownBatch();  // the pool's buffers go before the device is checked
}

// ---- read-back ----------------------------------------------------------------------------

uint32_t PatternPixel(uint32_t x, uint32_t y) { return 0xFF000000u | (x << 16) | (y << 8) | ((x + y) & 0xFFu); }

// Each pixel carries its own position: x in red, y in green and their sum in blue, so (3, 2) is
// 0xFF030205. A wrong stride, a swapped axis or an offset of one then shows in the value.
void FillPattern(IGpuSurface* surface, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) RecordingGpu_WritePixel(surface, x, y, PatternPixel(x, y));
}

TEST_F(GraphicsViewTest, ReadScreenCutsToTheAreaAndRoundsTheCopyUpToEights) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 101, 77, 0));
    FillPattern(Graphics_State.device.screen->renderSurface, 101, 77);
    // Forgets the surfaces made at start-up, so that the render target found below is the one
    // ReadScreen makes.
    Log().Clear();
    uint32_t* all = Graphics::ReadScreen(101, 77, 0, 0, 101, 77);
    ASSERT_NE(all, nullptr);
    const GpuRecord* made = Log().Last(GPU_CALL_CREATE_RENDER_TARGET);
    // 101 and 77 are rounded up to the next multiples of 8, 104 and 80.
    EXPECT_EQ(made->args[0], 104u);
    EXPECT_EQ(made->args[1], 80u);
    EXPECT_EQ(made->args[5], 1u) << "lockable";
    // The result is packed at 101 pixels a row although the copy is 104 wide, so the padding must
    // have been dropped.
    for (uint32_t y = 0; y < 77; y++)
        for (uint32_t x = 0; x < 101; x++) ASSERT_EQ(all[y * 101 + x], PatternPixel(x, y)) << x << "," << y;
    // The pixels belong to the caller, who returns them to the memory manager.
    MEM_FREE(all);

    // Negative corners start at 0; the size is cut to the area.
    uint32_t* part = Graphics::ReadScreen(50, 40, -5, 30, 20, 20);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part[0], PatternPixel(0, 30));
    EXPECT_EQ(part[9 * 20 + 19], PatternPixel(19, 39));
    MEM_FREE(part);

    EXPECT_EQ(Graphics::ReadScreen(101, 77, 101, 0, 4, 4), nullptr);
    EXPECT_EQ(Graphics::ReadScreen(101, 77, 0, 0, 0, 4), nullptr);
    // Arms one failure of the named device call. Either failing step must give null, not a block
    // with undefined pixels.
    RecordingGpu_FailNext(GPU_CALL_GET_DISPLAY_MODE, GPU_E_DEVICELOST);
    EXPECT_EQ(Graphics::ReadScreen(101, 77, 0, 0, 4, 4), nullptr);
    RecordingGpu_FailNext(GPU_CALL_STRETCH_RECT, GPU_E_INVALIDCALL);
    EXPECT_EQ(Graphics::ReadScreen(101, 77, 0, 0, 4, 4), nullptr);
}

TEST_F(GraphicsViewTest, GetPixelGivesBgrInsideAndZeroOutside) {
    StartDevice();
    RecordingGpu_WritePixel(Graphics_State.device.screen->renderSurface, 0, 0, 0xFF112233u);
    RecordingGpu_WritePixel(Graphics_State.device.screen->renderSurface, 319, 239, 0xFFA0B0C0u);
    // The word 0xFF112233 comes back as 0x332211: alpha is dropped and red and blue trade places.
    EXPECT_EQ(GR_D3D_GetPixel(0, 0), 0x332211);
    EXPECT_EQ(GR_D3D_GetPixel(319, 239), 0xC0B0A0);
    // The last entry is the smallest 32-bit integer, written as a subtraction because its digits
    // alone do not fit an int. It checks that the range test does not wrap.
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {320, 0}, {0, 240}, {-2147483647 - 1, 5}};
    for (const auto& p : outside) EXPECT_EQ(GR_D3D_GetPixel(p[0], p[1]), 0) << p[0] << "," << p[1];
}

TEST_F(GraphicsViewTest, ScreenToBitmapHoldsTheRectangleCutToTheDrawingArea) {
    StartDevice();
    FillPattern(Graphics_State.device.screen->renderSurface, 320, 240);
    // Twenty columns from 310 leave 10 before the edge at 320. The top moves from -3 to 0 and the
    // height stays 5.
    TBitmap* bitmap = GR_D3D_ScreenToBitmap(310, -3, 20, 5);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetKind(), 7);
    EXPECT_EQ(bitmap->GetWidth(), 10);
    EXPECT_EQ(bitmap->GetHeight(), 5);
    for (int32_t row = 0; row < 5; row++) {
        uint8_t* address = nullptr;
        int32_t rowSize = 0;
        // Rows are looked up one at a time, so the test does not depend on how the bitmap orders
        // or pads them.
        bitmap->GetScanLine(row, &address, &rowSize);
        ASSERT_NE(address, nullptr);
        for (int32_t x = 0; x < 10; x++) {
            uint32_t p;
            std::memcpy(&p, address + x * 4, 4);
            // Columns above 255 reach past the red byte, but that extra bit falls on the alpha,
            // which is already full: x = 310 on row 0 gives 0xFF360036.
            EXPECT_EQ(p, PatternPixel(uint32_t(310 + x), uint32_t(row)));
        }
    }
    bitmap->Delete();
    EXPECT_EQ(GR_D3D_ScreenToBitmap(320, 0, 5, 5), nullptr);
    EXPECT_EQ(GR_D3D_ScreenToBitmap(0, 0, 5, -1), nullptr);
}

TEST_F(GraphicsViewTest, ReadTextureZeroesWhatLiesOutsideTheTexture) {
    StartDevice();
    STexture* target = Graphics::CreateTexture(8, 8, 1, true, 6);
    ASSERT_NE(target, nullptr);
    FillPattern(target->renderSurface, 8, 8);

    // The last of the 4 x 4 pixels, index 15, is three columns and three rows on from (2, 3),
    // which is (5, 6).
    uint32_t* inside = Graphics::ReadTexturePixels(target, 2, 3, 4, 4);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside[0], PatternPixel(2, 3));
    EXPECT_EQ(inside[15], PatternPixel(5, 6));
    MEM_FREE(inside);

    // Unlike ReadScreen, the block keeps the requested size. Of 4 x 3 pixels from (6, 6) just the
    // first two columns and rows lie in the 8 x 8 texture; the others read as 0.
    uint32_t* edge = Graphics::ReadTexture(target, 6, 6, 4, 3);
    ASSERT_NE(edge, nullptr);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 4; x++)
            EXPECT_EQ(edge[y * 4 + x], (x < 2 && y < 2) ? PatternPixel(6 + x, 6 + y) : 0u) << x << "," << y;
    MEM_FREE(edge);

    // A rectangle wholly outside still gives a block, filled with zeros; null is kept for an empty
    // size or a missing texture.
    uint32_t* beyond = Graphics::ReadTexture(target, 100, 0, 2, 2);
    ASSERT_NE(beyond, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(beyond[i], 0u);
    MEM_FREE(beyond);

    EXPECT_EQ(Graphics::ReadTexture(target, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(Graphics::ReadTexture(nullptr, 0, 0, 2, 2), nullptr);
}

TEST_F(GraphicsViewTest, CopyTextureIsCutToBothTargets) {
    StartDevice();
    STexture* source = Graphics::CreateTexture(16, 16, 1, true, 6);
    STexture* destination = Graphics::CreateTexture(8, 8, 1, true, 6);
    ASSERT_TRUE(source && destination);
    FillPattern(source->renderSurface, 16, 16);
    // Cleared first, so that finding the flag set after the copy proves that the copy set it.
    destination->flags &= ~GR_TEXTURE_DIRTY_TARGET;

    EXPECT_TRUE(Graphics::CopyTexture(destination, 4, 4, source, 10, 1, 100, 100));
    const auto rects = Log().Last(GPU_CALL_STRETCH_RECT);
    const auto from = rects->As<GpuRect>(0), to = rects->As<GpuRect>(1);
    // The source leaves 6 x 15 pixels from (10, 1) and the destination 4 x 4 from (4, 4). The
    // smaller size wins on each axis, so (10, 1)-(14, 5) goes to (4, 4)-(8, 8) unscaled.
    EXPECT_EQ(from.left, 10);
    EXPECT_EQ(from.right, 14);
    EXPECT_EQ(from.bottom, 5);
    EXPECT_EQ(to.left, 4);
    EXPECT_EQ(to.right, 8);
    EXPECT_EQ(RecordingGpu_ReadPixel(destination->renderSurface, 7, 7), PatternPixel(13, 4));
    EXPECT_TRUE(destination->flags & GR_TEXTURE_DIRTY_TARGET) << "the texture must pick the copy up";

    // A copy hanging off the top-left loses that part.
    EXPECT_TRUE(Graphics::CopyTexture(destination, -2, -1, source, 0, 0, 4, 4));
    // Two columns and one row fall off, so the source start moves by the same amount and (2, 1)
    // lands in the corner.
    EXPECT_EQ(RecordingGpu_ReadPixel(destination->renderSurface, 0, 0), PatternPixel(2, 1));
    EXPECT_EQ(RecordingGpu_ReadPixel(destination->renderSurface, 1, 2), PatternPixel(3, 3));

    const size_t copies = Log().Count(GPU_CALL_STRETCH_RECT);
    EXPECT_FALSE(Graphics::CopyTexture(destination, 8, 0, source, 0, 0, 4, 4));
    EXPECT_FALSE(Graphics::CopyTexture(destination, 0, 0, source, 16, 0, 4, 4));
    EXPECT_FALSE(Graphics::CopyTexture(destination, 0, 0, source, 0, 0, 0, 4));
    // Four columns placed at -4 end just before column 0, so nothing is left to copy.
    EXPECT_FALSE(Graphics::CopyTexture(destination, -4, 0, source, 0, 0, 4, 4));
    EXPECT_EQ(Log().Count(GPU_CALL_STRETCH_RECT), copies);
}

// ---- the direct quad and lights -------------------------------------------------------------

TEST_F(GraphicsViewTest, DrawQuadSendsAFanOfFourCorners) {
    StartDevice();
    STexture* texture = Graphics::CreateTexture(4, 4, 1, false, 6);
    ASSERT_NE(texture, nullptr);
    Graphics_State.device.device->BeginScene();
    Graphics::DrawQuad(texture, 1, 2, 3, 4, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0x80FFFFFFu);
    Graphics_State.device.device->EndScene();
    EXPECT_EQ(Log().Last(GPU_CALL_SET_FVF)->args[0], 0x142u);
    EXPECT_EQ(RecordingGpu_Device()->BoundTexture(0), texture->texture);
    const GpuRecord* draw = Log().Last(GPU_CALL_DRAW_PRIMITIVE_UP);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], uint32_t(GPU_PT_TRIANGLEFAN));
    EXPECT_EQ(draw->args[1], 2u);
    // Three floats of position, one colour word and two floats of texture coordinates make 6 * 4 =
    // 24 bytes; four corners make the 96 bytes below.
    EXPECT_EQ(draw->args[2], 24u);
    ASSERT_EQ(draw->data.size(), 96u);
    // Mirrors the bytes of a sent vertex, so its members must keep this order and these sizes.
    struct V {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // The corners go round from the top left, so the fan's two triangles share the diagonal from
    // the first to the third. The two corner pairs of the call are combined into four positions
    // and four texture points.
    const V expected[4] = {{1, 2, 0.5f, 0x80FFFFFFu, 0.1f, 0.2f},
                           {3, 2, 0.5f, 0x80FFFFFFu, 0.3f, 0.2f},
                           {3, 4, 0.5f, 0x80FFFFFFu, 0.3f, 0.4f},
                           {1, 4, 0.5f, 0x80FFFFFFu, 0.1f, 0.4f}};
    for (int i = 0; i < 4; i++) {
        const V v = draw->As<V>(size_t(i));
        EXPECT_EQ(v.x, expected[i].x);
        EXPECT_EQ(v.y, expected[i].y);
        EXPECT_EQ(v.z, expected[i].z);
        EXPECT_EQ(v.colour, expected[i].colour);
        EXPECT_EQ(v.u, expected[i].u);
        EXPECT_EQ(v.v, expected[i].v);
    }
}

TEST_F(GraphicsViewTest, LightsAreDefinedAndEnabledModuloEight) {
    StartDevice();
    IGpuRecordingDevice* device = RecordingGpu_Device();
    Graphics::SetAmbientLight(0x102030);
    EXPECT_EQ(Log().Last(GPU_CALL_SET_RENDER_STATE)->args[0], uint32_t(GPU_RS_AMBIENT));
    // Colours come in as blue, green, red, so 0x102030 is sent as 0x302010.
    EXPECT_EQ(Log().Last(GPU_CALL_SET_RENDER_STATE)->args[1], 0x302010u);
    const GpuMaterial material = device->GetMaterial();
    EXPECT_EQ(material.diffuse.r, 1.0f);
    EXPECT_EQ(material.ambient.a, 1.0f);
    EXPECT_EQ(material.specular.g, 1.0f);
    EXPECT_EQ(material.emissive.r, 0.0f);
    EXPECT_EQ(material.power, 1.0f);

    // Index 9 wraps to light 1. The low byte of the colour is red, hence a diffuse red of 1, and
    // alpha is 0 as the colour has none.
    Graphics::DefineDirectionalLight(9, 0, 0, 1, 0x0000FF);
    GpuLight light{};
    ASSERT_TRUE(device->GetLight(1, &light));
    EXPECT_EQ(light.type, GPU_LIGHT_DIRECTIONAL);
    EXPECT_EQ(light.diffuse.r, 1.0f);
    EXPECT_EQ(light.diffuse.b, 0.0f);
    EXPECT_EQ(light.diffuse.a, 0.0f);
    EXPECT_EQ(light.direction.z, 1.0f);
    EXPECT_EQ(light.range, 0.0f);

    struct Case {
        // The linear attenuation is one over the range, 1 / 4 = 0.25. A range of 0 gives 0 and not
        // a division by zero.
        float range, attenuation1;
    } cases[] = {{0.0f, 0.0f}, {4.0f, 0.25f}};
    for (const Case& c : cases) {
        // A negative index wraps upwards, -1 to 7; a plain C++ remainder would have given -1.
        Graphics::DefinePointLight(-1, 1, 2, 3, c.range, 0x00FF00);
        ASSERT_TRUE(device->GetLight(7, &light));
        EXPECT_EQ(light.type, GPU_LIGHT_POINT);
        EXPECT_EQ(light.diffuse.g, 1.0f);
        EXPECT_EQ(light.position.y, 2.0f);
        EXPECT_EQ(light.range, c.range);
        EXPECT_EQ(light.attenuation0, 1.0f);
        EXPECT_EQ(light.attenuation1, c.attenuation1);
        EXPECT_EQ(light.attenuation2, 0.0f);
    }

    Graphics::EnableLight(9, true);
    EXPECT_TRUE(device->LightEnabled(1));
    // Indices 9 and 1 name the same light, so this switches off the one enabled just before.
    Graphics::EnableLight(1, false);
    EXPECT_FALSE(device->LightEnabled(1));
}

// ---- the OpenGL device ------------------------------------------------------------------------

class GraphicsViewGLTest : public OffscreenWindowTest<101, 77> {
protected:
    void SetUp() override {
        // Skipping in SetUp leaves out the test body, but TearDown still runs and has to cope with
        // a device that was not started.
        if (!s_windowReady) GTEST_SKIP() << "no window: SDL's offscreen video driver did not start";
        // The backend has to be chosen before the device is started below.
        Graphics::SetBackend(GPU_BACKEND_OPENGL, false);
        CRenderStateCache::Init();
        GR_D3D_SettingsReset(false);
        GR_3D_Reset();
        Shell_State.window.created = false;
        Shell_State.window.screenWidth = 101;
        Shell_State.window.screenHeight = 77;
        Shell_State.window.pendingWidth = Shell_State.window.pendingHeight = -1;
        Shell_State.window.wantFullscreen = false;
        Test_StartScriptExit([](int) {});
        if (!GR_D3D_Init(HostWindow_Native(), 101, 77, 0) || !Graphics_State.device.device)
            GTEST_SKIP() << "no OpenGL device in this environment";
    }
    void TearDown() override {
        // The test reads its pixels within an open frame and does not finish it, so the frame is
        // closed here before the device goes.
        if (Graphics_State.device.frameOpen) GR_D3D_Finish_Frame(false);
        Graphics::ShutdownScreen();
        GR_D3D_Release();
        while (Graphics_State.textures.list) Graphics::FreeTexture(Graphics_State.textures.list);
        // Other fixtures in the same process expect the recording backend.
        Graphics::SetBackend(GPU_BACKEND_RECORDING, false);
    }
};

TEST_F(GraphicsViewGLTest, ReadsBackAClearedAndDrawnScreenExactly) {
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    GR_Screen_Clear(0xFF204080u);  // BGR: red 0x80, green 0x40, blue 0x20
    // A second clear limited by the viewport paints a block.
    GR_D3D_SetViewPort(10, 5, 20, 8);
    GR_Screen_Clear(0xFF00FF00u);
    // Back to the whole screen, or the quad would be drawn into the small block.
    GR_D3D_SetViewPort(0, 0, 101, 77);
    // A quad of a one-colour texture (its whole padded size), corners on
    // pixel edges.
    const std::vector<uint32_t> texels(64 * 64, 0xFF0000FFu);
    STextureInfo info{};
    STexture* blue = Graphics::CreateTextureFromPixels(texels.data(), 64, 64, &info);
    ASSERT_NE(blue, nullptr);
    // One unit per pixel, so the quad from (60, 40) to (70, 50) fills columns 60 to 69 and rows 40
    // to 49.
    GR_D3D_SetViewProjection(0, 0, 101, 77, 0.0f);
    Graphics::DrawQuad(blue, 60, 40, 70, 50, 0, 0, 0, 1, 1, 0xFFFFFFFFu);

    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    ASSERT_EQ(w, 101);
    ASSERT_EQ(h, 77);
    uint32_t* pixels = Graphics::ReadScreen(w, h, 0, 0, w, h);
    ASSERT_NE(pixels, nullptr);
    auto at = [&](int32_t x, int32_t y) { return pixels[y * w + x]; };
    // The probes sit in pairs on both sides of the edges, such as 9 and 10 or 69 and 70, so a
    // shift by one pixel or an upside-down picture fails.
    const struct {
        int32_t x, y;
        uint32_t argb;
    } probes[] = {
        {0, 0, 0xFF804020u},   {100, 76, 0xFF804020u}, {9, 5, 0xFF804020u},  {10, 5, 0xFF00FF00u},
        {29, 12, 0xFF00FF00u}, {30, 12, 0xFF804020u},  {29, 13, 0xFF804020u}, {60, 40, 0xFF0000FFu},
        {69, 49, 0xFF0000FFu}, {70, 45, 0xFF804020u},  {65, 50, 0xFF804020u}, {59, 45, 0xFF804020u},
    };
    // Pixels read as alpha, red, green, blue, so the clear colour 0xFF204080 comes back as
    // 0xFF804020.
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.argb) << std::hex << p.x << "," << p.y;
    MEM_FREE(pixels);

    EXPECT_EQ(GR_D3D_GetPixel(15, 7), 0x00FF00);
    // Column 101 is the first one outside the screen.
    EXPECT_EQ(GR_D3D_GetPixel(101, 0), 0);
}

}  // namespace
