// Whole games that show what a seam plugged by the app does: each would run
// differently with the seam left empty (or, where a lower layer no longer
// falls back on its own, not run at all).
#include "app/App_WireParts.h"
#include "support/RecordingGpu.h"
#include "support/TestShell.h"
#include "graphics/Graphics_State.h"
#include "base/MemoryManager.h"
#include "base/Timing.h"
#include "graphics/Graphics_Device.h"
#include "script/Code_Function.h"
#include "host/dialog/HostDebugView.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Shell_State.h"
#include "shell/DebugForm.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/Profiler.h"
#include "world/Run_Globals.h"

#include "host/net/HostNet.h"
#include "network/Debug_Link.h"
#include "network/NetFixture.h"
#include "network/Net_Protocol.h"
#include "support/GameRunner.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// ---- the debugger's view of a running physics body ----
std::vector<double> g_physicsSeen;  // the phy_ values the game read last
int32_t g_debugger = -1;            // the debugger's end of the link
bool g_serveArmed = false;

// physics_seen(part, values...): part 0 starts the list again.
void F_PhysicsSeen(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    if (argc > 0 && args[0].real == 0) g_physicsSeen.clear();
    for (int32_t i = 1; i < argc; ++i) g_physicsSeen.push_back(args[i].real);
}

// The link served from inside the running event, as the main loop serves
// it between frames, once the test has sent its records: until the reply
// to them has come.
void F_DebuggerServe(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    if (!g_serveArmed) return;
    g_serveArmed = false;
    test_support::WaitFor([] { return HostNet_Available(g_debugger) >= 300; },
                          [] {
                              Debug_Poll();
                              test_support::WaitStep();
                          });
}

void AddFunctions() {
    Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT);
    Code_Function_Add("physics_seen", F_PhysicsSeen, BUILTIN_ANY_COUNT);
    Code_Function_Add("debugger_serve", F_DebuggerServe, 0);
}

fs::path Game(const char* name) { return fs::path(QM_TEST_SOURCE_DIR) / "seams" / name; }

class SeamGame : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }
    void TearDown() override { runner.Stop(); }

    ::testing::AssertionResult Start(const char* name, QuillmereSettings settings = {},
                                     GpuBackend backend = GPU_BACKEND_RECORDING, GameRunnerOptions options = {}) {
        settings.errorDialog = false;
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
    if (!started && !Graphics_State.device.device) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    runner.RunFrames(3, [](int32_t frame) {
        if (frame == 2) Test_AddVirtualTouch(400, 300);  // GUI (200, 150): inside the key
    });
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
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
    const int32_t w = Graphics_State.device.backWidth, h = Graphics_State.device.backHeight;
    ASSERT_NE(w, 640);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"browser " + std::to_string(w) + " " + std::to_string(h)}));
}

// Each draw_text is one "Text" mark of the frame profiler, nested in the
// frame's "Total" and ended before the frame ends it.
TEST_F(SeamGame, TextDrawingIsTimedByTheProfiler) {
    ASSERT_TRUE(Start("text_marks"));
    runner.RunFrames(2);
    const SProfileMark* marks = Shell_State.profiler.marks.data();
    int32_t texts = 0;
    for (int32_t i = 0; i < Shell_State.profiler.used; ++i)
        if (std::strcmp(marks[i].name, "Text") == 0) ++texts;
    EXPECT_EQ(texts, 3);
    ASSERT_GT(Shell_State.profiler.used, 0);
    EXPECT_STREQ(marks[0].name, "Total");
    // A text mark left open would have taken the frame's end in its place.
    EXPECT_GT(marks[0].end, marks[0].start);
}

// Under the debug form its Stop only stops the run: the form may start the
// game again, so the game does not end (no Game End event) until the
// program does. The game's "options.ini" asks for the form as "-debug" does,
// after the engine has started.
TEST_F(SeamGame, TheDebugFormsStopLeavesTheGameToTheForm) {
    const fs::path ini = fs::temp_directory_path() / ("qm_debug_ini_" + std::to_string(getpid()));
    std::ofstream(ini) << "[DEFAULT]\nDebug=1\n";
    for (const bool fromIni : {false, true}) {
        SCOPED_TRACE(fromIni ? "options.ini" : "-debug");
        g_trace.clear();
        QuillmereSettings settings;
        settings.debugMode = !fromIni;
        GameRunnerOptions options;
        if (fromIni) options.gameFiles = {{ini, "options.ini"}};
        ASSERT_TRUE(Start("debug_stop", settings, GPU_BACKEND_RECORDING, options));
        runner.RunFrames(2);
        ASSERT_NE(DebugForm_Current(), nullptr);
        Shell_State.hooks.debugForm.stop();
        EXPECT_FALSE(World_State.run.running);
        EXPECT_EQ(g_trace, std::vector<std::string>{});
        runner.Stop();
        EXPECT_EQ(g_trace, (std::vector<std::string>{"game end"}));
    }
    fs::remove(ini);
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
    Graphics_State.device.fullscreen = true;
    Code_Error_Show("an error", false);
    EXPECT_FALSE(Graphics_State.device.fullscreen);
}

// Frames are paced by the program's wait, which sleeps: at room speed 50
// each frame sleeps about 19 ms of its 20 (the rest pumping messages).
TEST_F(SeamGame, FramesWaitThroughTheProgramsSleep) {
    GameRunnerOptions options;
    options.addFunctions = AddFunctions;
    options.programWait = true;  // the runner's skips the clock
    static int64_t clock = 0;
    static int32_t sleeps = 0;
    static int64_t slept = 0;
    clock = 0;
    QuillmereSettings settings;
    settings.errorDialog = false;
    settings.timing = {[] { return clock += 50; },
                       [](uint32_t ms) {
                           ++sleeps;
                           slept += ms;
                           clock += int64_t(ms) * 1000;
                       }};
    ASSERT_TRUE(runner.Start(Game("frame_wait"), settings, options));
    sleeps = 0, slept = 0;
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
    Test_AddVirtualTouch(400, 300);
    IO_Init({});
    runner.RunFrames(2);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "space"), 0);
}

// The screen copy binds the screen in the overlay's 2D set-up: a 3D game's
// depth test, fog and culling are off for it, and on again after it.
TEST_F(SeamGame, TheScreenCopyIsMadeInTheOverlaysSetUp) {
    ASSERT_TRUE(Start("screen_copy"));
    runner.RunFrames(2);
    const std::vector<GpuRecord>& records = RecordingGpu_Log().records;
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

// The debugger's record of the instance its code runs for holds the body's
// eighteen physics values, as the game itself reads them through the phy_
// variables at that moment: words for the switches, floats for the rest.
TEST_F(SeamGame, TheDebuggerSeesTheBodyOfTheRunningInstance) {
    ASSERT_TRUE(Start("debug_physics"));
    // The start-up's server may have found its port taken by a parallel run.
    Debug_StopServer();
    ASSERT_TRUE(Debug_StartServer(0));
    g_debugger = HostNet_Socket(0);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    ASSERT_EQ(HostNet_Connect(g_debugger, loopback, DebugLink_Port()), 0);
    auto read = [&](size_t n) {
        std::string out;
        for (int32_t pass = 0; pass < 2000 && out.size() < n; ++pass) {
            runner.RunFrames(1);
            char b[4096];
            while (out.size() < n && HostNet_Available(g_debugger) > 0) {
                const int64_t got = HostNet_Receive(g_debugger, b, std::min(sizeof b, n - out.size()));
                if (got <= 0) break;
                out.append(b, size_t(got));
            }
        }
        return out;
    };
    auto send = [&](const std::string& bytes) { HostNet_Send(g_debugger, bytes.data(), bytes.size()); };
    auto record = [](uint32_t command) {
        std::string r = nettest::Words({kNetDebugMagic, uint32_t(kNetDebugRecordSize), command});
        r.resize(size_t(kNetDebugRecordSize), '\0');
        return r;
    };
    ASSERT_EQ(read(kNetGreetingSize), std::string(kNetGreeting, kNetGreetingSize));
    send(nettest::Words({kNetHandshakeWord0, kNetHandshakeWord1, uint32_t(kNetHandshakeSize), 0}));
    ASSERT_EQ(read(kNetAckSize).size(), size_t(kNetAckSize));
    runner.RunFrames(10);  // the box falls and turns

    send(record(DEBUG_PAUSE) + record(DEBUG_STACK));
    g_serveArmed = true;
    runner.RunFrames(1);
    ASSERT_FALSE(g_serveArmed) << "the step event did not run";
    std::string reply;
    char b[4096];
    for (int64_t got; HostNet_Available(g_debugger) > 0 && (got = HostNet_Receive(g_debugger, b, sizeof b)) > 0;)
        reply.append(b, size_t(got));
    // Head, code address, offset, self and other, no locals; the instance's
    // record has 41 values before its physics.
    constexpr size_t kPhysics = 8 + 16 + 4 + 41 * 4;
    ASSERT_GE(reply.size(), kPhysics + 18 * 4);
    ASSERT_EQ(g_physicsSeen.size(), 18u);
    const char kForms[] = "wwffffffffwffwwffw";
    for (size_t i = 0; i < 18; ++i) {
        const char* at = reply.data() + kPhysics + 4 * i;
        if (kForms[i] == 'w') {
            EXPECT_EQ(Net_GetWord(reinterpret_cast<const uint8_t*>(at)), uint32_t(int32_t(g_physicsSeen[i])))
                << "value " << i;
        } else {
            float f;
            memcpy(&f, at, 4);
            EXPECT_EQ(f, float(g_physicsSeen[i])) << "value " << i;
        }
    }
    // A body that falls, turns and is dynamic, seen as such.
    EXPECT_GT(g_physicsSeen[4], 0.0);   // linear velocity y
    EXPECT_NE(g_physicsSeen[9], 0.0);   // rotation
    EXPECT_EQ(g_physicsSeen[13], 1.0);  // dynamic
    EXPECT_GT(g_physicsSeen[16], 0.0);  // mass
    send(record(DEBUG_RUN));
    runner.RunFrames(2);
    HostNet_Close(g_debugger);
    g_debugger = -1;
}

}  // namespace
