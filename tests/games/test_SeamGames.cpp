// Whole games that show what a seam plugged by the app does: each would run
// differently with the seam left empty (or, where a lower layer no longer
// falls back on its own, not run at all).
#include "app/App_WireParts.h"
#include "base/MemoryManager.h"
#include "base/Timing.h"
#include "graphics/Graphics_Device.h"
#include "script/Code_Function.h"
#include "host/dialog/HostDebugView.h"
#include "host/gpu/GpuRecording.h"
#include "shell/DebugForm.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/Profiler.h"
#include "world/Run_Globals.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_trace;

void F_Trace(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string line;
    for (int32_t i = 0; i < argc; ++i) {
        if (i) line += " ";
        if (args[i].Kind() == VALUE_STRING) line += args[i].text ? args[i].text : "";
        else line += std::to_string(int64_t(args[i].real));
    }
    g_trace.push_back(line);
}

void AddFunctions() { Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT); }

fs::path Game(const char* name) { return fs::path(QM_TEST_SOURCE_DIR) / "seams" / name; }

class SeamGame : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }
    void TearDown() override { runner.Stop(); }

    ::testing::AssertionResult Start(const char* name, QuillmereSettings settings = {},
                                     GpuBackend backend = GPU_BACKEND_RECORDING) {
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.addFunctions = AddFunctions;
        options.backend = backend;
        return runner.Start(Game(name), settings, options);
    }

    GameRunner runner;
};

// After display_set_gui_size(320, 240) the GUI pass draws in 320 x 240: a
// rectangle over the GUI's top-left quarter covers the screen's; the GUI
// width reads 320, and a virtual key placed in GUI space takes a touch at the
// drawing-area pixels it covers.
TEST_F(SeamGame, TheGuiPassAndTheVirtualKeysUseTheGuiSizeTheGameSet) {
    const ::testing::AssertionResult started = Start("gui_size", {}, GPU_BACKEND_OPENGL);
    if (!started && !GR_Device.device) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    runner.RunFrames(3, [](int32_t frame) {
        if (frame == 2) IO_AddVirtualTouch(400, 300);  // GUI (200, 150): inside the key
    });
    int32_t w = 0, h = 0;
    GR_D3D_GetScreenSize(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    uint32_t* pixels = Graphics::ReadScreen(w, h, 0, 0, w, h);
    ASSERT_NE(pixels, nullptr);
    auto white = [&](int32_t x, int32_t y) { return (pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu) == 0xFFFFFFu; };
    EXPECT_TRUE(white(10, 10));
    EXPECT_TRUE(white(310, 230));    // within 320 x 240 screen pixels
    EXPECT_FALSE(white(330, 250));   // past them
    MEM_FREE(pixels);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"gui 320 240", "space"}));
}

// browser_width reads the back buffer the device made for the game's
// screen, not the 640 x 480 of a device that recorded none.
TEST_F(SeamGame, BrowserSizeIsTheDevicesBackBuffer) {
    ASSERT_TRUE(Start("back_buffer"));
    runner.RunFrames(5);
    const int32_t w = GR_Device.backWidth, h = GR_Device.backHeight;
    ASSERT_NE(w, 640);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"browser " + std::to_string(w) + " " + std::to_string(h)}));
}

// Each draw_text is one "Text" mark of the frame profiler, nested in the
// frame's "Total" and ended before the frame ends it.
TEST_F(SeamGame, TextDrawingIsTimedByTheProfiler) {
    ASSERT_TRUE(Start("text_marks"));
    runner.RunFrames(2);
    const SProfileMark* marks = Profiler_Marks();
    int32_t texts = 0;
    for (int32_t i = 0; i < Profiler_MarkCount(); ++i)
        if (std::strcmp(marks[i].name, "Text") == 0) ++texts;
    EXPECT_EQ(texts, 3);
    ASSERT_GT(Profiler_MarkCount(), 0);
    EXPECT_STREQ(marks[0].name, "Total");
    // A text mark left open would have taken the frame's end in its place.
    EXPECT_GT(marks[0].end, marks[0].start);
}

// Under the debug form its Stop only stops the run: the form may start the
// game again, so the game does not end (no Game End event) until the
// program does.
TEST_F(SeamGame, TheDebugFormsStopLeavesTheGameToTheForm) {
    QuillmereSettings settings;
    settings.debugMode = true;
    ASSERT_TRUE(Start("debug_stop", settings));
    runner.RunFrames(2);
    ASSERT_NE(DebugForm_Current(), nullptr);
    DebugForm_Hooks.stop();
    EXPECT_FALSE(Run_Running);
    EXPECT_EQ(g_trace, std::vector<std::string>{});
    runner.Stop();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"game end"}));
}

// An error report refreshes the debug form at once: the instance count
// shows before any frame has run.
TEST_F(SeamGame, AnErrorReportRefreshesTheDebugForm) {
    QuillmereSettings settings;
    settings.debugMode = true;
    ASSERT_TRUE(Start("error_refresh", settings));
    CDebugForm* form = DebugForm_Current();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Text(DEBUG_TEXT_INSTANCES), "inst: 4");
}

// An error report leaves full screen first, so that its dialog is seen.
TEST_F(SeamGame, AnErrorReportLeavesFullScreen) {
    ASSERT_TRUE(Start("debug_stop"));
    runner.RunFrames(1);
    GR_Device.fullscreen = true;
    Code_Error_Show("an error", false);
    EXPECT_FALSE(GR_Device.fullscreen);
}

// Frames are paced by the program's wait, which sleeps: at room speed 50
// each frame sleeps about 19 ms of its 20 (the rest pumping messages).
TEST_F(SeamGame, FramesWaitThroughTheProgramsSleep) {
    ASSERT_TRUE(Start("frame_wait"));
    static int64_t clock = 0;
    static int32_t sleeps = 0;
    static int64_t slept = 0;
    clock = 0, sleeps = 0, slept = 0;
    Timing_SetSource([] { return clock += 50; },
                     [](uint32_t ms) {
                         ++sleeps;
                         slept += ms;
                         clock += int64_t(ms) * 1000;
                     });
    Run_MainHooks.wait = App_RunMainHooks().wait;  // the runner's skips the clock
    const int32_t frames = runner.RunFrames(100);
    EXPECT_EQ(frames, 10);
    EXPECT_GE(sleeps, frames - 1);
    EXPECT_LE(slept, 20 * frames);
    EXPECT_GE(slept, 15 * (frames - 1));
}

// The input module's end frees the virtual keys a game made; its start
// drops touches left from before.
TEST_F(SeamGame, TheInputModulesStartAndEndTakeTheVirtualKeys) {
    ASSERT_TRUE(Start("gui_size"));
    runner.RunFrames(1);
    ASSERT_NE(IO_VirtualKey(0)->flags, 0);
    Quillmere_StopDevices();
    EXPECT_EQ(IO_VirtualKey(0)->flags, 0);
    // The game's key again, and a touch on it before the input starts.
    *IO_VirtualKey(0) = SVirtualKey{VIRTUAL_KEY_ACTIVE, 0, 160, 120, 320, 240, 160, 120, 0, 0, 32, 0};
    IO_AddVirtualTouch(400, 300);
    IO_Init({});
    runner.RunFrames(2);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "space"), 0);
}

// The screen copy binds the screen in the overlay's 2D set-up: a 3D game's
// depth test, fog and culling are off for it, and on again after it.
TEST_F(SeamGame, TheScreenCopyIsMadeInTheOverlaysSetUp) {
    ASSERT_TRUE(Start("screen_copy"));
    runner.RunFrames(2);
    const std::vector<GpuRecord>& records = GpuRecording_Log().records;
    size_t present = records.size();
    while (present > 0 && records[present - 1].call != GPU_CALL_PRESENT) --present;
    ASSERT_GT(present, 0u);
    --present;
    // The copy: the window's clear, then the screen bound as a texture.
    size_t clear = present;
    while (clear > 0 && records[clear].call != GPU_CALL_CLEAR) --clear;
    size_t bind = clear;
    while (bind < present && records[bind].call != GPU_CALL_SET_TEXTURE) ++bind;
    ASSERT_LT(bind, present);
    auto statesBefore = [&](size_t end, uint32_t* state) {
        for (size_t i = 0; i < end; ++i)
            if (records[i].call == GPU_CALL_SET_RENDER_STATE && records[i].args.size() == 2)
                state[records[i].args[0]] = records[i].args[1];
    };
    uint32_t atCopy[GPU_RS_COUNT] = {}, atPresent[GPU_RS_COUNT] = {};
    statesBefore(bind, atCopy);
    statesBefore(present, atPresent);
    EXPECT_EQ(atCopy[GPU_RS_ZENABLE], 0u);
    EXPECT_EQ(atCopy[GPU_RS_FOGENABLE], 0u);
    EXPECT_EQ(atCopy[GPU_RS_CULLMODE], uint32_t(GPU_CULL_NONE));
    EXPECT_NE(atPresent[GPU_RS_ZENABLE], 0u);
    EXPECT_NE(atPresent[GPU_RS_FOGENABLE], 0u);
    EXPECT_NE(atPresent[GPU_RS_CULLMODE], uint32_t(GPU_CULL_NONE));
}

}  // namespace
