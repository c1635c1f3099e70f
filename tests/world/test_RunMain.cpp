// The main loop on a fake clock: the waits that pace the room speed, frames
// per second, late frames, pausing, stepping, the end of the game, and the
// frame start after the timer restarts.
#include "base/Console.h"
#include "base/Timing.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"

#include "support/EngineFixture.h"
#include "support/TestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int64_t g_clock = 0;
std::vector<int64_t> g_waits;
std::vector<std::string> g_calls;
int64_t g_frameCost = 0;
int64_t g_wakeLate = 0;  // how late each wait wakes
std::string g_console;

void Record(const char* what) { g_calls.emplace_back(what); }

class RunMain : public EngineFixture {
protected:
    // The loop's waits are measured on the test's clock.
    void Configure(QuillmereSettings& settings) override {
        settings.timing = {[] { return g_clock; }, [](uint32_t) {}};
    }
    void SetUp() override {
        EngineFixture::SetUp();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        g_clock = 0;
        g_waits.clear();
        g_calls.clear();
        g_console.clear();
        g_frameCost = 0;
        g_wakeLate = 0;
        // Every stage of the loop is the test's own recorder.
        WorldHooks hooks = Test_WorldHooks();
        // The frame costs what the test says, measured on the fake clock.
        hooks.frame.platformTick = [] { g_clock += g_frameCost; };
        hooks.main.soundTick = [] { Record("sound"); };
        hooks.main.debugPoll = [] { Record("debug"); };
        static WorldStages stages = Test_QuietStages();
        stages.wait = [](int64_t us) {
            g_waits.push_back(us);
            g_clock += us + g_wakeLate;
        };
        stages.beginFrame = [] { Record("begin"); };
        stages.finishFrame = [](bool present) { Record(present ? "present" : "finish"); };
        stages.pumpMessages = [] { Record("pump"); };
        Test_RestartWorld(hooks, &stages);
        Timing_Init();
        World_State.room.current = new CGameRoom();
        World_State.room.current->speed = 30;
        World_State.run.running = true;
        World_State.main.frameTarget = World_State.main.secondStart = 0;
        World_State.main.fps = World_State.main.framesThisSecond = 0;
    }
    void TearDown() override {
        delete World_State.room.current;
        EngineFixture::TearDown();
    }
};

TEST(RunMainWait, WaitIsOneOverSpeedLessTheLagWithinBounds) {
    struct Case {
        int32_t speed;
        int64_t lag;
        int64_t wait;
    };
    for (const Case& c : std::vector<Case>{{60, 0, 16666},
                                           {30, 0, 33333},
                                           {60, 6666, 10000},
                                           {30, 40000, 0},
                                           {1, 0, 1000000},
                                           {0, 0, 1000000},
                                           {-5, 0, 1000000},
                                           {1000000, 0, 1},
                                           {30, INT64_MAX / 2, 0}})
        EXPECT_EQ(Run_FrameWait(c.speed, c.lag), c.wait) << c.speed << " " << c.lag;
}

TEST_F(RunMain, ZeroCostFramesAtSpeedThirtyWaitAThirtiethAndCountThirtyPerSecond) {
    for (int32_t i = 0; i < 31; ++i) Run_Tick();
    ASSERT_EQ(g_waits.size(), 31u);
    for (int64_t w : g_waits) EXPECT_EQ(w, 33333);
    EXPECT_EQ(World_State.main.fps, 30);
    EXPECT_EQ(World_State.frame.frameCounter, 31);
    EXPECT_EQ(g_calls[0], "sound");
    EXPECT_EQ(g_calls[1], "begin");
    EXPECT_EQ(g_calls[2], "present");
    EXPECT_EQ(g_calls[3], "debug");
}

TEST_F(RunMain, ALateFrameGivesOneZeroWaitAndIsNotMadeUpLater) {
    Run_Tick();
    g_frameCost = 50000;
    Run_Tick();  // this frame overruns
    g_frameCost = 0;
    Run_Tick();
    Run_Tick();
    EXPECT_EQ(g_waits, (std::vector<int64_t>{33333, 33333, 0, 33333}));
}

TEST_F(RunMain, AnOverrunWaitIsTakenOffTheNextWait) {
    g_wakeLate = 1000;  // the sleep wakes a millisecond late
    Run_Tick();
    Run_Tick();
    EXPECT_EQ(g_waits, (std::vector<int64_t>{33333, 32333}));
}

TEST_F(RunMain, ASpeedOfZeroBecomesOneInTheRoom) {
    World_State.room.current->speed = 0;
    Run_Tick();
    EXPECT_EQ(World_State.room.current->speed, 1);
    EXPECT_EQ(g_waits, std::vector<int64_t>{1000000});
}

TEST_F(RunMain, PausedPassesCountSoundAndDebugButRunNoFrame) {
    Run_Pause();
    ASSERT_TRUE(World_State.run.paused);
    for (int32_t i = 0; i < 3; ++i) Run_Tick();
    EXPECT_EQ(World_State.frame.frameCounter, 0);
    EXPECT_EQ(World_State.main.framesThisSecond, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sound", "debug", "sound", "debug", "sound", "debug"}));

    // A debugger step: one frame, presented, a graphics frame opened again.
    g_calls.clear();
    Run_Step();
    EXPECT_EQ(World_State.frame.frameCounter, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pump", "present", "begin", "pump"}));
    EXPECT_TRUE(g_waits.size() == 3u);  // no wait in a step

    World_State.run.paused = false;
    g_calls.clear();
    Run_Step();  // only while paused
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(World_State.frame.frameCounter, 1);
}

TEST_F(RunMain, GameEndPresentsTheLastFrameAndStopsWithoutServingTheDebugger) {
    for (int32_t code : {RUN_ROOM_END_GAME, RUN_ROOM_FATAL}) {
        g_calls.clear();
        World_State.run.running = true;
        World_State.run.newRoom = code;
        Run_Tick();
        EXPECT_FALSE(World_State.run.running) << code;
        EXPECT_EQ(g_calls, (std::vector<std::string>{"sound", "begin", "present"})) << code;
    }
}

TEST_F(RunMain, APendingRoomIndexEndsTheFrameUnshownAndAMissingRoomStopsTheGame) {
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    World_State.run.newRoom = 7;  // no such room
    Run_Tick();
    Script_State.error.show = true;
    EXPECT_EQ(g_calls[2], "finish");
    EXPECT_NE(g_console.find("Unexisting room number: 7"), std::string::npos);
    EXPECT_FALSE(World_State.run.running);
}

TEST_F(RunMain, AFrameAfterTheTimerRestartsNeverMeasuresANegativeDelta) {
    g_clock = 5000000;
    for (int32_t i = 0; i < 3; ++i) Run_Tick();
    ASSERT_GT(World_State.frame.frameStart, 100000);
    // The debug form's Run command: already running, so no new game start;
    // the timer restarts and the frame start is taken on the new timer.
    World_State.run.paused = true;
    Run_Start();
    EXPECT_FALSE(World_State.run.paused);
    EXPECT_EQ(World_State.frame.frameStart, 0);
    EXPECT_EQ(World_State.main.frameTarget, 0);
    EXPECT_EQ(World_State.main.fps, 0);
    EXPECT_NE(g_console.find("**********************************.\nEntering main loop.\n"
                             "**********************************.\n"),
              std::string::npos);
    Run_Tick();
    EXPECT_EQ(World_State.frame.deltaTime, 33333);
}

}  // namespace
