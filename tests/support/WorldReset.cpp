// Every test of a program that links the world on fresh game and world
// records: a test event listener starts both before each test and stops them
// after (after the base's listener starts it, before it stops it), so a test
// that sets a room, the score, a pending room code or the game's options
// leaves nothing for the next one.
#include "support/TestGame.h"
#include "support/TestWorld.h"
#include "world/Event.h"

#include <gtest/gtest.h>

GameHooks Test_GameHooks() {
    return GameHooks{
        .imageLoadedMap = [](const char*, int32_t, int32_t, int32_t) { return -1; },
        .loadMoment = Event_LoadRecord,
        .compileMoment = [](CEvent* event) { return event->Compile(); },
        .destroyMoment = [](CEvent* event) { delete event; },
        .registerFunctions = [] {},
    };
}

void Test_RestartGame(const GameHooks& hooks) {
    Game_Stop();
    Game_Start(hooks);
}

WorldHooks Test_WorldHooks() {
    return WorldHooks{
        .main =
            RunMainHooks{
                .pumpMessages = [] {},
                .soundTick = [] {},
                .resetDisplay = [] {},
                .beginFrame = [] {},
                .finishFrame = [](bool) {},
                .drawVirtualKeys = [] {},
                .debugPoll = [] {},
                .debugFormMode = [] { return false; },
                .hideDebugForm = [] {},
                .wait = [](int64_t) {},
            },
        .frame =
            RunFrameHooks{
                .platformTick = [] {},
                .frozen = [] { return false; },
                .services = [] {},
                .timeLines = [] {},
                .joystick = [] {},
                .physicsStep = [](bool) { return false; },
                .async = [] {},
                .particles = [] {},
                .draw = [] {},
                .scroll = [] {},
                .debugUpdate = [] {},
            },
        .room =
            RunRoomHooks{
                .initializeExtensions = [] { return true; },
                .finalizeExtensions = [] { return true; },
                .setCursor = [](int32_t) {},
                .clearEffects = [] {},
                .clearVirtualKeys = [] {},
                .fitScreen = [](CGameRoom*) {},
                .createDebugForm = [] {},
                .closeDebugForm = [] {},
            },
        .async =
            RunAsyncHooks{
                .purchaseEvents = [] {},
                .scriptCallbacks = [] {},
            },
        .screen =
            RunScreenHooks{
                .readScreen = [](uint8_t**, int32_t*, int32_t*) { return false; },
                .writePng = [](const char*, const uint8_t*, int32_t, int32_t) { return false; },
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
                .surfaceTexture = [](int32_t) -> STexture* { return nullptr; },
                .endSurfaceTarget = [] {},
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
                .asyncLoad = [] { return World_State.async.load; },
                .backBufferSize = [](int32_t*, int32_t*) { return false; },
                .physicsGet = [](int32_t, CGameInstance*, int32_t, CValue*) { return false; },
                .physicsSet = [](int32_t, CGameInstance*, int32_t, CValue*) { return false; },
            },
    };
}

void Test_RestartWorld(const WorldHooks& hooks) {
    World_Stop();
    World_Start(hooks);
}

namespace {

class WorldReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        Game_Start(Test_GameHooks());
        World_Start(Test_WorldHooks());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        World_Stop();
        Game_Stop();
    }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new WorldReset), true);

}  // namespace
