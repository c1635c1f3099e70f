// The device over the recording backend: start-up and its fallbacks, the
// frame's calls in order, the letterboxed screen copy, device loss, the
// display reset and the mode choice.
#include "support/ProgramHooks.h"
#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"
#include "support/RecordingDevice.h"
#include "graphics/Graphics_Device.h"

#include "base/Console.h"
#include "base/MessageBox.h"
#include "app/Game_Prepare.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "host/window/HostWindow.h"
#include "support/RecordingGpu.h"
#include "support/TestGraphics.h"
#include "support/TestScript.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "support/TestWorld.h"
#include "world/Run_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Holds what the console hook receives. The hooks installed in SetUp are lambdas without captures,
// so they can write only to variables with static storage, such as this string and the exit code
// below it.
std::string g_console;
// The code handed to the script exit hook. The program does not really end here, so a test reads
// this value to learn that start-up gave up with -1, and 0 means that no exit was asked for.
int g_exitCode;

// Gives each test a prepared 320x240 recording device without initialising the graphics device
// itself: a test calls GR_D3D_Init with the size and flags it needs. The helpers read the
// recording log from an index taken earlier, which separates the calls of one step from those of
// start-up.
class GraphicsDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingDevice_Prepare(320, 240);
        g_exitCode = 0;
        Test_StartScriptExit([](int code) { g_exitCode = code; });
        // Emptied after the preparation above, so text that a hook left by an earlier test might
        // collect during it does not count towards this test.
        g_console.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
    }
    // The device is released before the recording is reset. A test that releases its device part
    // way must therefore prepare another one before it ends.
    void TearDown() override {
        RecordingDevice_Release();
        GpuRecording_Reset();
    }

    // Copies the calls recorded at index from and later, where from is the log's size noted before
    // the step under test. A from equal to the current size gives an empty list. The result is a
    // copy, so calls recorded afterwards do not alter it.
    static std::vector<GpuCall> CallsSince(size_t from) {
        std::vector<GpuCall> calls;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = from; i < records.size(); i++) calls.push_back(records[i].call);
        return calls;
    }
    static size_t CountSince(size_t from, GpuCall call) {
        const std::vector<GpuCall> calls = CallsSince(from);
        return size_t(std::count(calls.begin(), calls.end(), call));
    }
    // True when expected occurs in calls in this order (other calls between).
    static bool InOrder(const std::vector<GpuCall>& calls, const std::vector<GpuCall>& expected) {
        // Index of the next expected call. One recorded call advances it at most once, so an
        // expected list naming GPU_CALL_SET_RENDER_TARGET twice needs two separate records. With a
        // single expected call this becomes a plain test for presence, which some tests negate to
        // prove a call absent.
        size_t at = 0;
        for (GpuCall c : calls)
            if (at < expected.size() && c == expected[at]) at++;
        return at == expected.size();
    }
    static size_t Position(const std::string& text, const char* line) { return text.find(line); }
};

// Follows start-up from three sides: the parameters recorded with the device creation, the state
// left in Graphics_State, and the console lines in their order.
TEST_F(GraphicsDeviceTest, StartUpMakesTheDeviceTheScreenAndTheViewport) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0x8 /* interpolation */));
    const GpuRecord* create = RecordingGpu_Log().Last(GPU_CALL_CREATE_DEVICE);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->args[2], GPU_CREATE_FPU_PRESERVE | GPU_CREATE_HARDWARE_VERTEXPROCESSING);
    const auto params = create->As<GpuPresentParameters>();
    EXPECT_EQ(params.backBufferWidth, 320u);
    EXPECT_EQ(params.backBufferHeight, 240u);
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.swapEffect, GPU_SWAPEFFECT_COPY);
    EXPECT_EQ(params.autoDepthStencilFormat, GPU_FMT_D24S8);
    EXPECT_EQ(params.presentationInterval, GPU_PRESENT_INTERVAL_IMMEDIATE);

    ASSERT_NE(Graphics_State.device.screen, nullptr);
    EXPECT_EQ(Graphics_State.device.screen->Width(), 320);
    EXPECT_EQ(Graphics_State.device.screen->Height(), 240);
    EXPECT_EQ(Graphics_State.device.simultaneousTargets, 4);
    // The supported sample counts are kept as a bit mask: 2, 4 and 8 together give 14.
    EXPECT_EQ(Graphics_State.device.multisampleSupport, 2u | 4u | 8u);
    // Flag 0x8 passed to GR_D3D_Init must reach the settings. The last slot looked at here stands
    // for the flag having been applied.
    EXPECT_EQ(Graphics_State.settings.interpolation[7], 1);
    const auto viewport = RecordingGpu_Log().Last(GPU_CALL_SET_VIEWPORT)->As<GpuViewport>();
    EXPECT_EQ(viewport.width, 320u);
    EXPECT_EQ(viewport.height, 240u);

    const char* lines[] = {"Create D3D9 interface\n", "Enumerate Adapters\n", "Selected Resolution: 320x240\n",
                           "Get Current Desktop Display Mode\n", "Prepare to create device\n",
                           "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Hardware vertex processing\n",
                           "Creating screen render target\n", "Get Device Caps\n",
                           "Graphics initialisation end...\n"};
    // Each search starts where the previous line was found, so a line that was printed too early
    // is not found and fails the test. Other output may stand between the lines.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = g_console.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

// Covers three outcomes in one test: one refused creation, two refused creations, and a refused
// render target. The order matters, because each part leaves the state from which the next one
// starts.
TEST_F(GraphicsDeviceTest, DeviceCreationFallsBackOnceThenEndsTheProgram) {
    // One refusal is queued, so the first creation fails and the second passes. The second must
    // ask for less: software vertex processing, a 16-bit depth buffer and the discard swap effect.
    // The exit code stays 0 because start-up recovered.
    RecordingGpu_FailNext(GPU_CALL_CREATE_DEVICE, GPU_E_NOTAVAILABLE);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    auto creates = RecordingGpu_Log().All(GPU_CALL_CREATE_DEVICE);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1]->args[2], GPU_CREATE_FPU_PRESERVE | GPU_CREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(creates[1]->As<GpuPresentParameters>().autoDepthStencilFormat, GPU_FMT_D16);
    EXPECT_EQ(creates[1]->As<GpuPresentParameters>().swapEffect, GPU_SWAPEFFECT_DISCARD);
    EXPECT_EQ(g_exitCode, 0);
    // The fallback device is alive at this point. It is released so that the next GR_D3D_Init has
    // to create a device again and meets the queued failures.
    GR_D3D_Release();

    // Two refusals use up both the first attempt and the fallback, so no third creation is tried:
    // the program is asked to end with -1 and no device pointer remains.
    RecordingGpu_FailNext(GPU_CALL_CREATE_DEVICE, GPU_E_NOTAVAILABLE, 2);
    EXPECT_FALSE(GR_D3D_Init(nullptr, 320, 240, 0));
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_EQ(Graphics_State.device.device, nullptr);

    // No screen texture: the same end.
    g_exitCode = 0;
    // The exit code was set back to 0 just before, so the -1 expected below must come from this
    // failure and not from the earlier one. Device creation itself passes here; the screen's
    // render target is what fails.
    RecordingGpu_FailNext(GPU_CALL_CREATE_RENDER_TARGET, GPU_E_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(GR_D3D_Init(nullptr, 320, 240, 0));
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_EQ(Graphics_State.device.screen, nullptr);
}

// The switch is made in the middle of an open frame. The reset must leave the frame open with the
// screen bound again, or the drawing that follows would go elsewhere and the frame's end would not
// balance its begin.
TEST_F(GraphicsDeviceTest, LeavingFullScreenResetsIntoAWindowAndKeepsTheFrameOpen) {
    Shell_State.window.wantFullscreen = true;
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0x1));
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    Graphics::ExitFullscreen();
    const auto params = RecordingGpu_Log().Last(GPU_CALL_RESET)->As<GpuPresentParameters>();
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 320u);
    EXPECT_FALSE(Shell_State.window.wantFullscreen);
    EXPECT_EQ(Graphics_State.device.frameOpen, 1);
    // The screen is read from the state after the reset, so the check also holds if the reset made
    // a new screen with a new surface.
    EXPECT_EQ(RecordingGpu_Device()->BoundRenderTarget(0), Graphics_State.device.screen->renderSurface);
    EXPECT_TRUE(GR_D3D_Finish_Frame(true));
}

TEST_F(GraphicsDeviceTest, StartUpClampsTheDrawingAreaAndFullScreenTakesTheDesktop) {
    int32_t sw = 0, sh = 0;
    // The limits are read from the host and not written as numbers, so the request below exceeds
    // them by 100 and 50 pixels on whatever screen the host reports.
    HostWindow_GetScreenSize(&sw, &sh);
    ASSERT_TRUE(GR_D3D_Init(nullptr, sw + 100, sh + 50, 0));
    EXPECT_EQ(Graphics_State.device.drawWidth, sw);
    EXPECT_EQ(Graphics_State.device.drawHeight, sh);
    GR_D3D_Release();

    // Full screen separates two sizes: the back buffer takes the desktop's 1024x768, while the
    // screen texture keeps the requested 320x240 and is scaled when it is copied.
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0x1 /* full screen */));
    const auto params = RecordingGpu_Log().Last(GPU_CALL_CREATE_DEVICE)->As<GpuPresentParameters>();
    EXPECT_FALSE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 1024u);  // the recording desktop
    EXPECT_EQ(params.backBufferHeight, 768u);
    EXPECT_EQ(Graphics_State.device.screen->Width(), 320);  // the game keeps its own size
}

TEST_F(GraphicsDeviceTest, AFrameDrawsIntoTheScreenAndCopiesItToTheBackBuffer) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    // Taken after start-up, so the clears, bindings and viewport calls of GR_D3D_Init cannot
    // satisfy the order checked below.
    const size_t start = RecordingGpu_Log().records.size();
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    EXPECT_EQ(Graphics_State.device.frameOpen, 1);
    EXPECT_EQ(Graphics::RenderTargetDepth(), 1);
    IGpuRecordingDevice* device = RecordingGpu_Device();
    ASSERT_NE(device, nullptr);
    // Drawing goes into the screen's render surface and not the back buffer. Beginning the frame
    // pushed the previous targets, which is why the depth is 1 here and must be 0 again after the
    // end.
    EXPECT_EQ(device->BoundRenderTarget(0), Graphics_State.device.screen->renderSurface);
    EXPECT_TRUE(device->InScene());

    // A second begin while open does nothing.
    const size_t afterBegin = RecordingGpu_Log().records.size();
    GR_D3D_Begin_Frame();
    EXPECT_EQ(RecordingGpu_Log().records.size(), afterBegin);

    ASSERT_TRUE(GR_D3D_Finish_Frame(true));
    EXPECT_EQ(Graphics_State.device.frameOpen, 0);
    EXPECT_EQ(Graphics::RenderTargetDepth(), 0);
    EXPECT_FALSE(device->InScene());
    // The screen maps one to one onto the whole back buffer: its render
    // surface is copied as an image, without a resolve into its texture
    // first, and only then is the back buffer's depth and stencil cleared,
    // its colour left as the copy made it.
    EXPECT_TRUE(InOrder(CallsSince(start),
                        {GPU_CALL_TEST_COOPERATIVE_LEVEL, GPU_CALL_BEGIN_SCENE, GPU_CALL_GET_RENDER_TARGET,
                         GPU_CALL_GET_DEPTH_STENCIL_SURFACE, GPU_CALL_SET_RENDER_TARGET, GPU_CALL_SET_RENDER_TARGET,
                         GPU_CALL_SET_TEXTURE, GPU_CALL_STRETCH_RECT, GPU_CALL_CLEAR, GPU_CALL_SET_FVF,
                         GPU_CALL_END_SCENE, GPU_CALL_PRESENT}));
    EXPECT_EQ(CountSince(start, GPU_CALL_STRETCH_RECT), 1u);
    EXPECT_FALSE(InOrder(CallsSince(start), {GPU_CALL_DRAW_PRIMITIVE_UP}));
    // The colour bit must be absent from the clear flags: the clear comes after the image copy and
    // would wipe the picture just made.
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CLEAR)->args[1], uint32_t(GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL));
    // The copy runs without blending, and blending is wanted again afterwards.
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_SET_FVF)->args[0], 0x142u);

    // An end while closed does nothing.
    const size_t afterEnd = RecordingGpu_Log().records.size();
    GR_D3D_Finish_Frame(true);
    EXPECT_EQ(RecordingGpu_Log().records.size(), afterEnd);

    // The resolve is still owed: the screen's next sampling makes it, once.
    Graphics::BindTexture(0, Graphics_State.device.screen);
    // The second binding finds the texture already resolved. Two bindings with one copy between
    // them show that the owed resolve is cleared once it has been made.
    Graphics::BindTexture(0, Graphics_State.device.screen);
    EXPECT_EQ(CountSince(afterEnd, GPU_CALL_STRETCH_RECT), 1u);
}

// Where the copy is not one to one (bars, a scaled window, an odd size,
// interpolation) the back buffer is cleared to the window colour and the
// screen drawn over it as a quad.
TEST_F(GraphicsDeviceTest, OnlyAOneToOneCopyIsAnImageCopy) {
    // Each row gives a screen size, a back buffer size, the start-up flags, the interpolation
    // switch and whether an image copy is expected. The four failing rows each break one
    // condition: bars beside the image at 640x240, a doubled size at 640x480, odd sides at
    // 321x241, and interpolation at an otherwise matching size.
    struct Case {
        int32_t screenW, screenH, backW, backH, flags;
        bool interpolate;
        bool imageCopy;
    } const cases[] = {{320, 240, 320, 240, 0, false, true},     {320, 240, 640, 240, 0x10, false, false},
                       {320, 240, 640, 480, 0, false, false},    {321, 241, 321, 241, 0, false, false},
                       {320, 240, 320, 240, 0, true, false}};
    for (const Case& c : cases) {
        // The screen's size is given at preparation, so each row needs a fresh device. The one
        // from SetUp or from the previous row goes first, and the last row leaves a prepared
        // device for TearDown.
        RecordingDevice_Release();
        GpuRecording_Reset();
        RecordingDevice_Prepare(c.screenW, c.screenH);
        ASSERT_TRUE(GR_D3D_Init(nullptr, c.backW, c.backH, c.flags));
        // Set on the device state after GR_D3D_Init, so that start-up cannot overwrite the value
        // the row asks for.
        Graphics_State.device.interpolate = c.interpolate;
        ASSERT_TRUE(GR_D3D_Begin_Frame());
        const size_t from = RecordingGpu_Log().records.size();
        ASSERT_TRUE(GR_D3D_Finish_Frame(true));
        // For the quad the clear comes before the draw, since it paints the bars that the screen
        // then covers in part. An image copy records no draw at all, so the same check comes out
        // false.
        const bool quad = InOrder(CallsSince(from), {GPU_CALL_CLEAR, GPU_CALL_DRAW_PRIMITIVE_UP, GPU_CALL_PRESENT});
        EXPECT_EQ(quad, !c.imageCopy) << c.backW << "x" << c.backH << " interpolating " << c.interpolate;
        EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CLEAR)->args[1] & GPU_CLEAR_TARGET, c.imageCopy ? 0u : 1u)
            << c.backW << "x" << c.backH;
    }
}

// SetUp prepares the backend but does not call GR_D3D_Init, so no device exists yet. Both frame
// calls must then report false instead of using a null device.
TEST_F(GraphicsDeviceTest, WithoutADeviceTheFrameReportsFalse) {
    EXPECT_FALSE(GR_D3D_Begin_Frame());
    EXPECT_FALSE(GR_D3D_Finish_Frame(true));
}

TEST_F(GraphicsDeviceTest, LetterboxOffsets) {
    struct Case {
        bool keep;
        int32_t bw, bh, gw, gh;
        int32_t x, y;
    };
    // For 800x480 and a 320x240 game the height allows a scale of 2, so the image is 640 wide and
    // the remaining 160 pixels split into bars of 80. For 640x600 the width allows 2, the image is
    // 480 high, and 120 pixels split into 60 above and below.
    const Case cases[] = {
        {false, 800, 600, 320, 240, 0, 0},   // no keep-aspect: no bars
        {true, 640, 480, 320, 240, 0, 0},    // the same aspect fills the buffer
        {true, 800, 480, 320, 240, 80, 0},   // wider: bars left and right
        {true, 640, 600, 320, 240, 0, 60},   // taller: bars top and bottom
        {true, 641, 480, 320, 240, 0, 0},    // half a pixel truncates to none
        {true, 0, 480, 320, 240, 0, 0},      // zero sizes divide nothing
        {true, 640, 0, 320, 240, 0, 0},
        {true, 640, 480, 0, 240, 0, 0},
        {true, 640, 480, 320, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Started at -1, a value no row expects, so a path that returns early without writing its
        // results fails, the zero-size rows included.
        int32_t x = -1, y = -1;
        Graphics::LetterboxOffsetFor(c.keep, c.bw, c.bh, c.gw, c.gh, &x, &y);
        EXPECT_EQ(x, c.x) << c.bw << "x" << c.bh << " game " << c.gw << "x" << c.gh;
        EXPECT_EQ(y, c.y) << c.bw << "x" << c.bh << " game " << c.gw << "x" << c.gh;
    }
}

TEST_F(GraphicsDeviceTest, KeepAspectCopiesIntoACentredRectangleOverTheWindowColour) {
    Shell_State.window.colour = 0xFF332211u;  // script colour: red 0x11, blue 0x33
    ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 240, 0x10 /* keep aspect */));
    // The 320x240 image already fills the height of 240, so it stays at its own size and the spare
    // 320 pixels of width give 160 on each side.
    int32_t x = -1, y = -1;
    Graphics::GetLetterboxOffset(&x, &y);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    // The argument false asks for the copy without showing it, which is why no present may be
    // recorded at the end of this test.
    ASSERT_TRUE(GR_D3D_Finish_Frame(false));
    const GpuRecord* draw = RecordingGpu_Log().Last(GPU_CALL_DRAW_PRIMITIVE_UP);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], uint32_t(GPU_PT_TRIANGLEFAN));
    EXPECT_EQ(draw->args[1], 2u);
    EXPECT_EQ(draw->args[2], 24u);
    // Must match the layout of the recorded vertex data byte for byte: three floats, a 32-bit
    // colour and two floats make 12 + 4 + 8 = 24 bytes, the size checked in the draw's arguments
    // above.
    struct Vertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // A fan of two triangles has four corners, so vertices 0 and 2 lie opposite each other and are
    // enough to fix the rectangle: from 160 to 160 + 320 = 480 across, and from 0 to 240 down.
    const Vertex tl = draw->As<Vertex>(0), br = draw->As<Vertex>(2);
    EXPECT_FLOAT_EQ(tl.x, 160.0f);
    EXPECT_FLOAT_EQ(tl.y, 0.0f);
    EXPECT_FLOAT_EQ(br.x, 480.0f);
    EXPECT_FLOAT_EQ(br.y, 240.0f);
    EXPECT_FLOAT_EQ(br.u, 1.0f);
    EXPECT_EQ(tl.colour, 0xFFFFFFFFu);
    // The window colour keeps red in the lowest byte, while the clear wants blue there. The outer
    // colour bytes therefore change places: 0x332211 becomes 0x112233, with green and the top byte
    // unchanged.
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CLEAR)->args[2], 0xFF112233u);  // bars in the window colour
    EXPECT_EQ(Graphics_State.device.imageLeft, 160);
    EXPECT_EQ(Graphics_State.device.imageRight, 480);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_PRESENT), 0u);
}

// A plain device that is lost is waited for inside GR_D3D_Begin_Frame. That single call returns
// with the device reset and the frame open, so the caller needs no retry of its own.
TEST_F(GraphicsDeviceTest, ALostPlainDeviceWaitsThenResets) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    RecordingGpu_Device()->SetLost(3);
    // Emptied after start-up, so the lost and reset messages found below belong to this one begin.
    g_console.clear();
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    EXPECT_EQ(Graphics_State.device.frameOpen, 1);
    const size_t first = g_console.find("Device Lost!\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(g_console.find("Device Lost!\n", first + 1), std::string::npos) << "logged once";
    EXPECT_NE(g_console.find("--Reset End\n"), std::string::npos);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_RESET), 1u);
    ASSERT_NE(Graphics_State.device.screen, nullptr);
    EXPECT_EQ(RecordingGpu_Device()->BoundRenderTarget(0), Graphics_State.device.screen->renderSurface);
    EXPECT_TRUE(GR_D3D_Finish_Frame(true));
}

TEST_F(GraphicsDeviceTest, ALostExtendedDeviceResetsAtOnce) {
    // The backend has to be chosen before GR_D3D_Init, because that is where the device is
    // created. The second argument asks for the extended kind of device.
    Graphics::SetBackend(GPU_BACKEND_RECORDING, true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    EXPECT_EQ(Graphics_State.device.pool, GPU_POOL_DEFAULT);
    // Far longer than the 3 of the previous test, so the device is still lost when both reset
    // attempts are made.
    RecordingGpu_Device()->SetLost(1000);
    g_console.clear();
    // The result is true although no frame opened. A true result therefore does not prove that
    // drawing is possible; frameOpen does.
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    EXPECT_EQ(g_console.find("Device Lost!"), std::string::npos) << "no waiting";
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_TEST_COOPERATIVE_LEVEL), 1u);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_RESET), 2u) << "both attempts refused while lost";
    EXPECT_EQ(Graphics_State.device.frameOpen, 0) << "nothing is drawn into a lost device";
    EXPECT_TRUE(Graphics_State.device.resetFailed);
}

// A frame may end while targets pushed during it are still on the stack. The end must unwind them,
// or the screen would be copied into the leftover surface and the next frame would start at the
// wrong depth.
TEST_F(GraphicsDeviceTest, AFrameEndedWithASurfaceBoundAbandonsItAndStillShows) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    STexture* surface = Graphics::CreateTexture(64, 32, 1, true, 6);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    ASSERT_TRUE(Graphics::PushRenderTargets());
    ASSERT_TRUE(Graphics::BindRenderTarget(0, surface));
    ASSERT_TRUE(Graphics::PushRenderTargets());
    // One level comes from the frame's begin and two from the pushes above.
    EXPECT_EQ(Graphics::RenderTargetDepth(), 3);
    // GetBackBuffer hands out a reference that the test owns and gives back with Release below.
    // The pointer serves to compare both the final binding and the destination of the copy.
    IGpuSurface* backBuffer = nullptr;
    ASSERT_TRUE(Gpu_Succeeded(RecordingGpu_Device()->GetBackBuffer(0, &backBuffer)));
    ASSERT_TRUE(GR_D3D_Finish_Frame(true));
    EXPECT_EQ(Graphics::RenderTargetDepth(), 0);
    EXPECT_EQ(RecordingGpu_Device()->BoundRenderTarget(0), backBuffer);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_STRETCH_RECT)->objects[1], backBuffer) << "the screen reached it";
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_PRESENT), 1u);
    backBuffer->Release();
    // Freed after the frame's end, when the surface is no longer bound as a render target.
    Graphics::FreeTexture(surface);
}

TEST_F(GraphicsDeviceTest, ADisplayResetTakesThePendingSize) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    Shell_State.window.pendingWidth = 400;
    Shell_State.window.pendingHeight = 300;
    // One call has to carry the pending size everywhere: the back buffer, the window's screen and
    // client sizes, the room width and the screen texture. Both pending values then return to -1,
    // so the same request is not taken twice.
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_RESET)->As<GpuPresentParameters>().backBufferWidth, 400u);
    EXPECT_EQ(Shell_State.window.screenWidth, 400);
    EXPECT_EQ(Shell_State.window.screenHeight, 300);
    EXPECT_EQ(Graphics_State.device.roomWidth, 400);
    EXPECT_EQ(Shell_State.window.clientWidth, 400);
    ASSERT_NE(Graphics_State.device.screen, nullptr);
    EXPECT_EQ(Graphics_State.device.screen->Width(), 400);
    EXPECT_EQ(Shell_State.window.pendingWidth, -1);
    EXPECT_EQ(Shell_State.window.pendingHeight, -1);
}

TEST_F(GraphicsDeviceTest, AFailedResetIsTriedAgainAtTheNextFrame) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    // Two failures cover both attempts of one display reset: the first, and the second with a
    // changed swap effect. The reset at the next frame's begin is the third and finds no failure
    // left, which gives the count of 3 below.
    RecordingGpu_FailNext(GPU_CALL_RESET, GPU_E_DEVICELOST, 2);
    EXPECT_FALSE(GR_D3D_ResetDisplay());
    EXPECT_NE(g_console.find("Change SWAP+Multisample type effect, try Reset() again\n"), std::string::npos);
    EXPECT_EQ(Graphics_State.device.swapEffect, GPU_SWAPEFFECT_DISCARD);
    // Nothing is drawn into a device that could not be reset ...
    EXPECT_TRUE(GR_D3D_Begin_Frame());
    EXPECT_EQ(Graphics_State.device.frameOpen, 1) << "the retry succeeds";
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_RESET), 3u);
    ASSERT_NE(Graphics_State.device.screen, nullptr);
    EXPECT_TRUE(GR_D3D_Finish_Frame(true));
}

TEST_F(GraphicsDeviceTest, ModeChoice) {
    // The mode list has to be in place before GR_D3D_Init, which fills the adapter list that
    // ChooseDisplayMode picks from.
    auto& modes = GpuRecording_Config().modes;
    modes = {{640, 480, 60, GPU_FMT_R5G6B5}, {800, 600, 75, GPU_FMT_X8R8G8B8}, {800, 600, 60, GPU_FMT_X8R8G8B8},
             {1024, 768, 60, GPU_FMT_X8R8G8B8}, {1600, 1200, 60, GPU_FMT_R5G6B5}};
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    ASSERT_EQ(Graphics_State.adapters.count, 1);
    EXPECT_EQ(Graphics_State.adapters.list[0].modeCount, 5);
    struct Case {
        int32_t w, h;
        uint16_t mw, mh;
        uint8_t bits, refresh;
    };
    // For 700x500, or 350000 pixels, both 800x600 modes exceed the request by 130000 and 1024x768
    // by 436432. The two equal modes are decided by list order, so 75 Hz wins over 60. For
    // 2000x1500 no mode is large enough, and 1600x1200 with 1920000 pixels comes closest to
    // 3000000.
    const Case cases[] = {
        {700, 500, 800, 600, 32, 75},     // smallest excess among those that fit (first wins)
        {1000, 700, 1024, 768, 32, 60},
        {2000, 1500, 1600, 1200, 16, 60}, // none fits: the closest pixel count
        {0, 0, 640, 480, 16, 60},         // no pixels asked: no division by zero
    };
    for (const Case& c : cases) {
        const SDisplayMode* m = Graphics::ChooseDisplayMode(c.w, c.h);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->width, c.mw) << c.w << "x" << c.h;
        EXPECT_EQ(m->height, c.mh) << c.w << "x" << c.h;
        EXPECT_EQ(m->bitsPerPixel, c.bits) << c.w << "x" << c.h;
        EXPECT_EQ(m->refreshRate, c.refresh) << c.w << "x" << c.h;
    }
}

TEST_F(GraphicsDeviceTest, ATieOnPixelsPrefers32BitsAndARateNearSixty) {
    // The three modes have equal pixel counts and none reaches the 4000x4000 asked for below, so
    // the tie rules decide. Depth goes first, which drops the 16-bit mode despite its exact 60 Hz.
    // Of the other two, 59 is 1 away from 60 and 85 is 25 away.
    GpuRecording_Config().modes = {{2000, 1000, 60, GPU_FMT_R5G6B5}, {2000, 1000, 85, GPU_FMT_X8R8G8B8},
                                   {2000, 1000, 59, GPU_FMT_X8R8G8B8}};
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    const SDisplayMode* m = Graphics::ChooseDisplayMode(4000, 4000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bitsPerPixel, 32);
    EXPECT_EQ(m->refreshRate, 59);
}

TEST_F(GraphicsDeviceTest, FrameStatisticsCountFromTheHundredAndFirstFrame) {
    // The layer's stop prints them by itself, as the program's end does.
    Graphics::ResetFrameStats();
    Graphics_Stop();
    EXPECT_NE(g_console.find("minFPS, maxFPS, avgFPS\nnone measured: the run had 0 frames"), std::string::npos)
        << g_console;
    // Started again after the stop, so that the second half of the test and the fixture's release
    // have a running layer.
    Graphics_Start(Test_GraphicsHooks(), GraphicsSettings{});
    Graphics::ResetFrameStats();
    // A frame of 10000 microseconds would be 100 frames a second. After 101 of them the minimum
    // still holds 2147483647, the largest int32_t, so none of these frames was measured.
    for (int i = 0; i < 101; i++) Graphics::CountFrame(10000);
    EXPECT_EQ(Graphics_State.frameStats.minFps, 2147483647);
    Graphics::CountFrame(16667);  // 59.998 frames a second
    Graphics::CountFrame(0);      // faster than the clock: no division by zero
    g_console.clear();
    Graphics::ShutdownScreen();
    // 1000000 / 16667 is 59.998 and prints as 59, cut off and not rounded. The frame of 0
    // microseconds is reported as 1000000, the rate of a one-microsecond frame.
    EXPECT_NE(g_console.find("59, 1000000, 500022\n"), std::string::npos) << g_console;
    // With a start position of 0, rfind can match only at the beginning, so this checks that the
    // report opens with a rule of 63 dashes.
    EXPECT_EQ(g_console.rfind(std::string(63, '-') + "\n", 0), 0u);
}

// A frame the run loop does not show leaves the device exactly as a drawn
// copy leaves it (transforms, bindings, states, the batch's frame), only
// without the copy's clear and quad and the screen's resolve: the next shown
// copy resolves and redraws them all.
TEST_F(GraphicsDeviceTest, AnUnseenFrameEndMakesTheCopysStateChangesWithoutItsPixels) {
    // A comparable copy of one recorded call. Pointers from two separate devices never need to
    // agree, so an object counts just as given or not given, while arguments and data must match
    // exactly.
    struct Call {
        GpuCall call;
        std::vector<uint32_t> args;
        bool objects[2];  // which objects were given: the two devices' objects differ
        std::vector<uint8_t> data;
        bool operator==(const Call& o) const {
            return call == o.call && args == o.args && objects[0] == o.objects[0] && objects[1] == o.objects[1] &&
                   data == o.data;
        }
    };
    // Runs one frame on a device of its own and returns the calls its end made, along with how far
    // the batch's frame counter moved. It uses EXPECT checks because the ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    auto endOneFrame = [](bool unseen, uint64_t* batchFrame) {
        RecordingDevice_Prepare(320, 240);
        EXPECT_TRUE(GR_D3D_Init(nullptr, 640, 240, 0x10 /* keep aspect: bars */));
        EXPECT_TRUE(GR_D3D_Begin_Frame());
        const size_t from = RecordingGpu_Log().records.size();
        const uint64_t frameBefore = Graphics_State.batch.frame;
        EXPECT_TRUE(unseen ? GR_D3D_Finish_FrameUnseen() : GR_D3D_Finish_Frame(false));
        EXPECT_EQ(Graphics_State.device.frameOpen, 0);
        *batchFrame = Graphics_State.batch.frame - frameBefore;
        // Copied out before the release and the reset below, so the list outlives the log it was
        // read from.
        std::vector<Call> calls;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            calls.push_back(Call{r.call, r.args, {r.objects[0] != nullptr, r.objects[1] != nullptr}, r.data});
        }
        RecordingDevice_Release();
        GpuRecording_Reset();
        return calls;
    };
    uint64_t drawnFrame = 0, unseenFrame = 0;
    std::vector<Call> drawn = endOneFrame(false, &drawnFrame);
    const std::vector<Call> unseen = endOneFrame(true, &unseenFrame);
    const auto pixels = [](const Call& c) {
        return c.call == GPU_CALL_CLEAR || c.call == GPU_CALL_DRAW_PRIMITIVE_UP || c.call == GPU_CALL_STRETCH_RECT;
    };
    // The clear, the quad and the resolve. Checking that the drawn frame really has them keeps the
    // comparison from passing on two frames that both drew nothing.
    ASSERT_EQ(std::count_if(drawn.begin(), drawn.end(), pixels), 3);
    EXPECT_EQ(std::count_if(unseen.begin(), unseen.end(), pixels), 0);
    // Removing the three keeps the order of the rest, so the comparison below covers the sequence
    // as well as the content of the state calls.
    drawn.erase(std::remove_if(drawn.begin(), drawn.end(), pixels), drawn.end());
    EXPECT_TRUE(drawn == unseen) << drawn.size() << " calls against " << unseen.size();
    EXPECT_EQ(drawnFrame, 1u);  // the batch's frame moves on once either way
    EXPECT_EQ(unseenFrame, drawnFrame);
    for (const Call& c : unseen) EXPECT_NE(c.call, GPU_CALL_PRESENT);

    // The resolve an unseen frame leaves owed is made by the next shown copy.
    RecordingDevice_Prepare(320, 240);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 240, 0x10));
    // Two unseen frames in a row leave a single resolve owed, not two: the ends record 0, 0 and
    // then 1.
    for (bool shown : {false, false, true}) {
        ASSERT_TRUE(GR_D3D_Begin_Frame());
        const size_t from = RecordingGpu_Log().records.size();
        EXPECT_TRUE(shown ? GR_D3D_Finish_Frame(false) : GR_D3D_Finish_FrameUnseen());
        const auto& records = RecordingGpu_Log().records;
        const auto resolves = std::count_if(records.begin() + std::ptrdiff_t(from), records.end(),
                                            [](const GpuRecord& r) { return r.call == GPU_CALL_STRETCH_RECT; });
        EXPECT_EQ(resolves, shown ? 1 : 0);
    }
    RecordingDevice_Release();
    GpuRecording_Reset();
    RecordingDevice_Prepare(320, 240);  // for the fixture's release
}

// The run loop's frame end: shown frames copy and present, the others are
// ended unseen.
TEST_F(GraphicsDeviceTest, TheRunLoopEndsUnshownFramesUnseen) {
    // Program drawing is started before the device is prepared and initialised, and the world is
    // restarted last. From there the frames go through Run_BeginFrame and Run_FinishFrame instead
    // of direct device calls.
    Test_StartProgramDrawing();
    RecordingDevice_Prepare(320, 240);
    ASSERT_TRUE(Graphics::DeviceInit(320, 240, 0));
    Test_RestartWorld(Test_WorldHooks(), nullptr);  // the loop's own frame calls
    Run_BeginFrame();
    size_t from = RecordingGpu_Log().records.size();
    Run_FinishFrame(false);
    EXPECT_EQ(Graphics_State.device.frameOpen, 0);
    EXPECT_FALSE(InOrder(CallsSince(from), {GPU_CALL_DRAW_PRIMITIVE_UP}));
    EXPECT_FALSE(InOrder(CallsSince(from), {GPU_CALL_PRESENT}));
    Run_BeginFrame();
    from = RecordingGpu_Log().records.size();
    Run_FinishFrame(true);
    // The back buffer has the screen's size here, so the shown frame takes the image copy: copy
    // first, then the depth clear, then the present.
    EXPECT_TRUE(InOrder(CallsSince(from), {GPU_CALL_STRETCH_RECT, GPU_CALL_CLEAR, GPU_CALL_PRESENT}));
}

// Goes through the run loop and the window layer without touching the device functions directly,
// so it fails if the hooks between these parts are not connected.
TEST_F(GraphicsDeviceTest, InstalledHooksReachTheDevice) {
    Test_StartProgramDrawing();
    RecordingDevice_Prepare(320, 240);
    ASSERT_TRUE(Graphics::DeviceInit(640, 240, 0x10));
    Test_RestartWorld(Test_WorldHooks(), nullptr);
    Run_BeginFrame();
    EXPECT_EQ(Graphics_State.device.frameOpen, 1);
    Run_FinishFrame(true);
    EXPECT_EQ(Graphics_State.device.frameOpen, 0);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_PRESENT), 1u);
    // The window layer's mouse mapping sees the bars through its query.
    Shell_State.window.clientWidth = 640;
    Shell_State.window.clientHeight = 240;
    GR_Window_ClearViewPorts();
    int32_t rx = 0, ry = 0;
    // The 320 wide image sits in a client area 640 wide behind a bar of 160. A mouse at 192 is
    // therefore 32 pixels into the room, and y passes unchanged because there is no bar at the
    // top.
    GR_Window_MouseToRoom(160 + 32, 10, &rx, &ry);
    EXPECT_EQ(rx, 32);
    EXPECT_EQ(ry, 10);
}

}  // namespace
