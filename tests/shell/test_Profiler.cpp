// The frame profiler on a fake clock: frame rates from the "Total" mark and
// the present, bars scaled to the screen, the run statistics, the tap
// sequences of the panel and its controls, and frames that take no time.
#include "base/Console.h"
#include "shell/Shell_State.h"
#include "base/Timing.h"
#include "shell/Profiler.h"
#include "shell/ProfilerTrace.h"
#include "support/TestBase.h"
#include "support/TestShell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int64_t g_now = 0;

struct Drawn {
    std::vector<std::vector<float>> rects;
    std::vector<std::string> texts;
};
Drawn g_drawn;


bool g_released = false;
int32_t g_mouseX = 0, g_mouseY = 0;

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        BaseSettings settings;
        settings.timing = {[] { return g_now; }, [](uint32_t) {}};
        Test_RestartBase(Test_BaseHooks(), settings);
        g_now = 1000000;
        g_drawn = {};
        Test_RestartShell(Hooks());
        Profiler_Init();
        Profiler_SetOverlayFlags(0);
    }
    // The overlay's drawing recorded, a 400 x 200 room, the mouse and its
    // button as the test sets them.
    static ShellHooks Hooks() {
        ShellHooks hooks = Test_ShellHooks();
        hooks.profiler.screenSize = [](int32_t* w, int32_t* h) {
            *w = 400;
            *h = 200;
        };
        hooks.profiler.leftReleased = [] { return g_released; };
        hooks.profiler.overlayMouse = [](int32_t* x, int32_t* y) {
            *x = g_mouseX;
            *y = g_mouseY;
        };
        hooks.profiler.drawRect = [](float x1, float y1, float x2, float y2, uint32_t colour) {
            g_drawn.rects.push_back({x1, y1, x2, y2, float(colour >> 24)});
        };
        hooks.profiler.drawText = [](float, float, uint32_t, const char* text) { g_drawn.texts.push_back(text); };
        hooks.profiler.textWidth = [](const char* text) { return int32_t(std::string(text).size()) * 8; };
        return hooks;
    }
    static void Frame(int64_t micros, int64_t present = 0) {
        Profiler_BeginFrame();
        g_now += micros;
        Profiler_EndFrame(present);
    }
    // One frame with a left release at a cell of the 10 x 10 grid.
    static void Tap(int32_t column, int32_t row) {
        g_mouseX = column * 40 + 20;
        g_mouseY = row * 20 + 10;
        g_released = true;
        Frame(1000);
        g_released = false;
    }
    static void TapSequence(const uint32_t* steps, int32_t count) {
        for (int32_t i = 0; i < count; ++i) Tap(int32_t(steps[i] & 0xFF), int32_t((steps[i] >> 8) & 0xFF));
    }
};

TEST_F(Profiler, FrameRateAndTheTotalBar) {
    Profiler_SetOverlayFlags(OVERLAY_FPS);
    Frame(16667);
    EXPECT_EQ(int32_t(Profiler_FrameRate()), 59);
    ASSERT_EQ(g_drawn.rects.size(), 1u);
    EXPECT_FLOAT_EQ(g_drawn.rects[0][0], 0.0f);
    EXPECT_NEAR(g_drawn.rects[0][2], 100.0f, 0.01f) << "a quarter of the width";
    EXPECT_EQ(g_drawn.rects[0][1], 10.0f);
    EXPECT_EQ(g_drawn.rects[0][3], 20.0f);
    EXPECT_EQ(g_drawn.texts.back(), "59fps\t\t(0)(0)");
    Frame(10000, 10000);
    EXPECT_EQ(int32_t(Profiler_FrameRate()), 50) << "the present counts";
}

TEST_F(Profiler, MarksNestAndStopAtTheTableSize) {
    Profiler_BeginFrame();
    Profiler_Push(0xff00ff00u, "IO&Nimb");
    g_now += 10;
    Profiler_Pop();
    Profiler_Pop();  // Total
    Profiler_Pop();  // nothing open: nothing happens
    EXPECT_EQ(Shell_State.profiler.used, 2);
    EXPECT_EQ(Shell_State.profiler.marks[1].end - Shell_State.profiler.marks[1].start, 10u);
    for (int32_t i = 0; i < 2000; ++i) Profiler_Push(0, "x");
    EXPECT_EQ(Shell_State.profiler.used, kProfileMarks);
    g_now += 5;
    Profiler_EndFrame(0);
    EXPECT_EQ(Profiler_Stats().frames, 1);
}

TEST_F(Profiler, StatisticsStartAfterAHundredFramesAndZeroTimeNeverDivides) {
    std::string printed;
    static std::string* sink;
    sink = &printed;
    Console_SetStdoutHook([](const char* t) { *sink += t; });
    for (int32_t i = 0; i < 100; ++i) Frame(0);
    ProfilerStats s = Profiler_Stats();
    EXPECT_EQ(s.minFps, 2147483647);
    EXPECT_EQ(s.maxFps, -2147483647 - 1);
    EXPECT_EQ(s.avgFps, 30);
    EXPECT_GT(Profiler_FrameRate(), 0.0f);
    // A short run prints no starting values as if they were figures.
    Profiler_PrintFPSStats();
    EXPECT_NE(printed.find("minFPS, maxFPS, avgFPS\nnone measured: the run had 100 frames"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("2147483647"), std::string::npos) << printed;
    printed.clear();
    Frame(0);
    Frame(20000);
    Frame(0);
    s = Profiler_Stats();
    EXPECT_EQ(s.minFps, 50);
    EXPECT_EQ(s.maxFps, 1000000);
    Profiler_PrintFPSStats();
    EXPECT_NE(printed.find("minFPS, maxFPS, avgFPS\n50, 1000000, "), std::string::npos) << printed;
}

TEST_F(Profiler, TheTapSequenceOpensThePanelAndAMissStartsItOver) {
    TapSequence(kProfilerOpenSequence, 4);
    Tap(5, 5);  // a miss in the middle
    TapSequence(kProfilerOpenSequence + 4, 3);
    EXPECT_EQ(Profiler_OverlayFlags() & OVERLAY_PANEL, 0);
    Tap(5, 5);
    TapSequence(kProfilerOpenSequence, 7);
    EXPECT_NE(Profiler_OverlayFlags() & OVERLAY_PANEL, 0);
    g_drawn = {};
    Frame(1000);
    EXPECT_EQ(g_drawn.rects.size(), 1u) << "the panel's background";
    ASSERT_FALSE(g_drawn.texts.empty());
    EXPECT_EQ(g_drawn.texts.back(), "CLOSE");
}

TEST_F(Profiler, PanelControlsToggleTheFrameRateAndCloseShutsThePanel) {
    Profiler_SetOverlayFlags(OVERLAY_PANEL);
    TapSequence(kProfilerControlSequence, 8);
    ASSERT_NE(Profiler_OverlayFlags() & OVERLAY_PANEL_CONTROLS, 0);
    g_mouseX = 40;  // on "FPS : OFF"
    g_mouseY = 15;
    g_released = true;
    g_drawn = {};
    Frame(1000);
    g_released = false;
    EXPECT_NE(Profiler_OverlayFlags() & OVERLAY_FPS, 0);
    ASSERT_FALSE(g_drawn.texts.empty());
    EXPECT_EQ(g_drawn.texts.back(), "FPS : ON");
    g_mouseX = 350;  // on "CLOSE"
    g_mouseY = 90;
    g_released = true;
    Frame(1000);
    g_released = false;
    EXPECT_EQ(Profiler_OverlayFlags(), OVERLAY_FPS);
}

TEST_F(Profiler, ThePanelLineCarriesAStarWhenAnObjectIsMarked) {
    static bool marked = false;
    ShellHooks hooks = Hooks();
    hooks.profiler.markedObjects = [] { return marked; };
    Test_RestartShell(hooks);
    Profiler_SetOverlayFlags(OVERLAY_PANEL);
    for (bool m : {false, true}) {
        marked = m;
        g_drawn = {};
        Frame(1000);
        std::string line;
        for (const std::string& t : g_drawn.texts)
            if (t.rfind("Quillmere Runner v1.2(0)[r0]", 0) == 0) line = t;
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), m ? '*' : ' ');
    }
}

// The trace holds each frame as a slice with its marks inside, in
// microseconds from the trace's start; a mark left open or reaching past
// its frame is kept inside it. The file appears only once the trace ends.
TEST_F(Profiler, TheTraceWritesEachFrameWithItsMarksInside) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qm_traceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path path = fs::path(tmpl) / "trace.json";
    ASSERT_TRUE(ProfilerTrace_Open(path.c_str()));
    ASSERT_TRUE(ProfilerTrace_IsOpen());
    g_now += 500;
    Profiler_BeginFrame();  // the trace's time 500
    g_now += 100;
    Profiler_Push(0xff0000ffu, "Update");
    g_now += 300;
    Profiler_Push(0xff00ffffu, "say \"hi\"\n");
    g_now += 50;
    Profiler_Pop();
    Profiler_Pop();
    Profiler_Push(0xff00ffffu, "Draw");
    g_now += 1000;
    Profiler_Pop();
    Profiler_EndFrame(0);
    Frame(2000);
    // A pop too few: the frame's end closes the open mark, not "Total".
    Profiler_BeginFrame();
    g_now += 10;
    Profiler_Push(0xff00ffffu, "Open");
    g_now += 90;
    Profiler_EndFrame(0);
    EXPECT_FALSE(fs::exists(path)) << "written beside the target until the end";
    EXPECT_TRUE(ProfilerTrace_Close());
    EXPECT_FALSE(ProfilerTrace_IsOpen());

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string slice = ",\"ph\":\"X\",";
    auto frame = [&](int ts, int dur, int n, const char* fps) {
        return "{\"name\":\"Frame\",\"cat\":\"frame\"" + slice + "\"ts\":" + std::to_string(ts) + ",\"dur\":" +
               std::to_string(dur) + ",\"pid\":1,\"tid\":1,\"args\":{\"frame\":" + std::to_string(n) +
               ",\"fps\":" + fps + "}}";
    };
    auto mark = [&](const std::string& name, int ts, int dur) {
        return "{\"name\":\"" + name + "\",\"cat\":\"mark\"" + slice + "\"ts\":" + std::to_string(ts) + ",\"dur\":" +
               std::to_string(dur) + ",\"pid\":1,\"tid\":1}";
    };
    const std::vector<std::string> events = {
        "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"quillmere\"}}",
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"frames\"}}",
        frame(500, 1450, 0, "689.7"),
        mark("Update", 600, 350),
        mark("say \\\"hi\\\"\\u000a", 900, 50),
        mark("Draw", 950, 1000),
        frame(1950, 2000, 1, "500.0"),
        frame(3950, 100, 2, "1000000.0"),
        mark("Open", 3960, 90),
    };
    std::string expected = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    for (size_t i = 0; i < events.size(); ++i) expected += (i ? ",\n" : "\n") + events[i];
    EXPECT_EQ(text, expected + "\n]}\n");

    // A folder cannot take the trace; nothing is begun.
    EXPECT_FALSE(ProfilerTrace_Open(tmpl));
    EXPECT_FALSE(ProfilerTrace_IsOpen());
    EXPECT_TRUE(ProfilerTrace_Close());
    fs::remove_all(tmpl);
}

// The game's start restarts the timer after the trace began: frames after it
// keep their times and lengths, and the frame the restart falls in measures
// its whole length.
TEST_F(Profiler, TheTraceKeepsItsTimesWhenTheTimerRestarts) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qm_traceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path path = fs::path(tmpl) / "trace.json";
    Timing_Init();
    g_now += 700;
    ASSERT_TRUE(ProfilerTrace_Open(path.c_str()));
    g_now += 300;
    Profiler_BeginFrame();  // the trace's time 300
    g_now += 1000;
    Timing_Init();
    g_now += 1000;
    Profiler_EndFrame(0);
    EXPECT_EQ(int32_t(Profiler_FrameRate()), 500);
    Frame(4000);
    ASSERT_TRUE(ProfilerTrace_Close());
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* slice : {"\"ts\":300,\"dur\":2000,", "\"ts\":2300,\"dur\":4000,"})
        EXPECT_NE(text.find(slice), std::string::npos) << slice << "\n" << text;
    fs::remove_all(tmpl);
}

// A trace still open when the shell stops is ended whole, not dropped with
// the record.
TEST_F(Profiler, TheShellsStopEndsATraceLeftOpen) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qm_traceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path path = fs::path(tmpl) / "trace.json";
    ASSERT_TRUE(ProfilerTrace_Open(path.c_str()));
    Frame(1000);
    Test_RestartShell(Hooks());
    EXPECT_FALSE(ProfilerTrace_IsOpen());
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"Frame\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() < 4 ? 0 : text.size() - 4), "\n]}\n");
    fs::remove_all(tmpl);
}

}  // namespace
