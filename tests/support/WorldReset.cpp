// Every test of a program that links the world on fresh game and world
// records: a test event listener starts both before each test and stops them
// after (after the base's listener starts it, before it stops it), so a test
// that sets a room, the score, a pending room code or the game's options
// leaves nothing for the next one.
#include "support/TestGame.h"
#include "support/TestWorld.h"
#include "world/Event.h"
#include "world/Motion.h"

#include <gtest/gtest.h>

// Supplies the hook and stage tables that let the game and world layers run by themselves, and
// wraps each test in a start and stop of both. The stage tables come in grades: quiet ones that do
// almost nothing, the program's with the device calls silenced, and a mix that puts the program's
// frame stages into a given table. A world restart picks one of them and writes it into the hooks
// it starts with. Time-line moments are real events here: loaded, compiled and deleted through the
// world's own event code.
GameHooks Test_GameHooks() {
    return GameHooks{
        .imageLoadedMap = [](const char*, int32_t, int32_t, int32_t) { return -1; },
        .loadMoment = Event_LoadRecord,
        .compileMoment = [](CEvent* event) { return event->Compile(); },
        .destroyMoment = [](CEvent* event) { delete event; },
        .registerFunctions = [] {},
    };
}

// Restarts the game layer alone; the world the listener started is neither stopped nor started
// again.
void Test_RestartGame(const GameHooks& hooks) {
    Game_Stop();
    Game_Start(hooks);
}

// The stages are copied into the result, so a test can replace members without touching the shared
// quiet table. The GUI size hook must write both outputs, since -1 is its answer for a size not
// set. Both particle depth queries give -1e9, the second whatever depth it is asked about.
WorldHooks Test_WorldHooks() {
    return WorldHooks{
        .main =
            RunMainHooks{
                .soundTick = [] {},
                .debugPoll = [] {},
                .hideDebugForm = [] {},
            },
        .frame =
            RunFrameHooks{
                .platformTick = [] {},
                .services = [] {},
                .physicsStep = [](bool) { return false; },
                .particles = [] {},
                .debugUpdate = [] {},
            },
        .room =
            RunRoomHooks{
                .initializeExtensions = [] { return true; },
                .finalizeExtensions = [] { return true; },
                .clearEffects = [] {},
                .createDebugForm = [] {},
                .closeDebugForm = [] {},
            },
        .async =
            RunAsyncHooks{
                .purchaseEvents = [] {},
                .scriptCallbacks = [] {},
            },
        .physics =
            RoomPhysicsHooks{
                .createWorld = [](CGameRoom*) {},
                .copyWorld = [](CGameRoom*, const CGameRoom*) {},
                .destroyWorld = [](CGameRoom*) {},
                .createBody = [](CGameInstance*, CGameRoom*) {},
                .removeBody = [](CGameInstance*) {},
            },
        .draw =
            RoomDrawHooks{
                .guiSize =
                    [](int32_t* width, int32_t* height) {
                        *width = -1;
                        *height = -1;
                    },
                .particleMaxDepth = [] { return -1e9f; },
                .particleNextDepthBelow = [](float) { return -1e9f; },
                .particleDrawAtDepth = [](float) {},
            },
        .variables =
            VariableBuiltInHooks{
                .physicsGet = [](int32_t, CGameInstance*, int32_t, CValue*) { return false; },
                .physicsSet = [](int32_t, CGameInstance*, int32_t, CValue*) { return false; },
            },
        .stages = Test_QuietStages(),
    };
}

// Built once, on the first call, by running the lambda; later calls return the same table.
const WorldStages& Test_DevicelessStages() {
    static const WorldStages kDeviceless = [] {
        // Works on a copy of the program's table. Six members are replaced below, and stages such
        // as drawing, time lines and the freeze test stay the program's.
        WorldStages stages = World_ProgramStages();
        stages.pumpMessages = [] {};
        stages.wait = [](int64_t) {};
        stages.resetDisplay = [] {};
        stages.beginFrame = [] {};
        stages.finishFrame = [](bool) {};
        stages.drawVirtualKeys = [](int32_t, int32_t) {};
        return stages;
    }();
    return kDeviceless;
}

// The table is taken by value, so the caller's own is unchanged. Given the quiet stages, the
// result runs real time lines and scrolling, yet its wait, drawing and device frame still do
// nothing.
WorldStages Test_WithFrameStages(WorldStages stages) {
    const WorldStages program = World_ProgramStages();
    stages.frozen = program.frozen;
    stages.timeLines = program.timeLines;
    stages.async = program.async;
    stages.scroll = program.scroll;
    return stages;
}

// The table must be static: the header's default argument for Test_RestartWorld takes the address
// of what this returns.
const WorldStages& Test_QuietStages() {
    static const WorldStages kQuiet{
        .pumpMessages = [] {},
        .wait = [](int64_t) {},
        .resetDisplay = [] {},
        .beginFrame = [] {},
        .finishFrame = [](bool) {},
        .drawVirtualKeys = [](int32_t, int32_t) {},
        .frozen = [] { return false; },
        .timeLines = [] {},
        .joystick = [] {},
        .async = [] {},
        .draw = [] {},
        .scroll = [] {},
        .setCursor = [](int32_t) {},
        .clearVirtualKeys = [] {},
        .fitScreen = [](CGameRoom*) {},
        .surfaceTexture = [](int32_t) -> STexture* { return nullptr; },
        .endSurfaceTarget = [] {},
        .readScreen = [](uint8_t**, int32_t*, int32_t*) { return false; },
        .writePng = [](const char*, const uint8_t*, int32_t, int32_t) { return false; },
        // Paths end as in the program: the instance's object performs it.
        .motionEvent = Motion_RaiseEvent,
    };
    return kQuiet;
}

void Test_RestartWorld(const WorldHooks& hooks, const WorldStages* stages) {
    // Copied before the world stops, so a caller may pass the hooks held in the live world record.
    // Any stages already in those hooks are overwritten on the next line; to choose stages, pass
    // them as the second argument.
    WorldHooks started = hooks;
    started.stages = stages ? *stages : World_ProgramStages();
    World_Stop();
    World_Start(started, WorldSettings{});
}

namespace {

// The world starts after the game and stops before it, so the game's records exist for the whole
// life of the world. Keep the two handlers mirrored when adding a layer.
class WorldReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        Game_Start(Test_GameHooks());
        World_Start(Test_WorldHooks(), WorldSettings{});
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        World_Stop();
        Game_Stop();
    }
};

// The place in gtest's listener list is set when this initialiser runs: listeners appended earlier
// start before this one and end after it.
const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new WorldReset), true);

}  // namespace
