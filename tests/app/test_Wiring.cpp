// The composition root plugs every seam whose subsystem exists: a seam left
// at its default is a feature silently missing from the program.
#include "app/App_Wire.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere.h"
#include "network/Debug_Link.h"
#include "network/Net_Manager.h"
#include "extensions/Extension.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "script/Code_World.h"
#include "world/Room_Draw.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Room.h"
#include "world/Run_Room.h"
#include "world/Run_Async.h"
#include "world/Variable_BuiltIn.h"

#include <gtest/gtest.h>

namespace {

class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        savedMain = Run_MainHooks;
        savedFrame = Run_FrameHooks;
        savedPrepare = Game_PrepareHooks;
        savedError = Code_ErrorHooks;
        savedRoom = Run_RoomHooks;
        Run_RoomHooks = {};
        Run_MainHooks = {};
        Run_FrameHooks = {};
        Game_PrepareHooks = {};
        Code_ErrorHooks = {};
        Code_World_Reset();
        empty = Code_World;
    }
    void TearDown() override {
        Run_MainHooks = savedMain;
        Run_FrameHooks = savedFrame;
        Game_PrepareHooks = savedPrepare;
        Code_ErrorHooks = savedError;
        Run_RoomHooks = savedRoom;
        App_WireCodeWorld();
    }

    CodeWorldOps empty{};
    RunMainHooks savedMain{};
    RunFrameHooks savedFrame{};
    GamePrepareHooks savedPrepare{};
    CodeErrorHooks savedError{};
    RunRoomHooks savedRoom{};
};

TEST_F(Wiring, EveryOperationOfTheScriptEnginesWorldIsPlugged) {
    App_WireSeams();
    EXPECT_NE(Code_World.instanceFind, empty.instanceFind);
    EXPECT_NE(Code_World.instanceEligible, empty.instanceEligible);
    EXPECT_NE(Code_World.instanceCollect, empty.instanceCollect);
    EXPECT_NE(Code_World.instanceFirst, empty.instanceFirst);
    EXPECT_NE(Code_World.instanceScratch, empty.instanceScratch);
    EXPECT_NE(Code_World.instanceScratchFree, empty.instanceScratchFree);
    EXPECT_NE(Code_World.objectName, empty.objectName);
    EXPECT_NE(Code_World.objectFind, empty.objectFind);
    EXPECT_NE(Code_World.scriptCode, empty.scriptCode);
    EXPECT_NE(Code_World.scriptCount, empty.scriptCount);
    EXPECT_NE(Code_World.scriptFind, empty.scriptFind);
    EXPECT_NE(Code_World.extensionFind, empty.extensionFind);
    EXPECT_NE(Code_World.extensionArgCount, empty.extensionArgCount);
    EXPECT_NE(Code_World.extensionCall, empty.extensionCall);
    EXPECT_NE(Code_World.clearInput, empty.clearInput);
    EXPECT_NE(Code_World.stopGame, empty.stopGame);
}

TEST_F(Wiring, TheFrameTheDeviceAndGamePreparationArePlugged) {
    App_WireSeams();
    EXPECT_NE(Run_MainHooks.pumpMessages, nullptr);
    EXPECT_NE(Run_MainHooks.beginFrame, nullptr);
    EXPECT_NE(Run_MainHooks.finishFrame, nullptr);
    EXPECT_NE(Run_MainHooks.resetDisplay, nullptr);
    EXPECT_NE(Run_FrameHooks.draw, nullptr);
    EXPECT_NE(Run_FrameHooks.scroll, nullptr);
    EXPECT_NE(Run_FrameHooks.timeLines, nullptr);
    EXPECT_NE(Run_FrameHooks.frozen, nullptr);
    EXPECT_NE(Run_RoomHooks.setCursor, nullptr);
    EXPECT_NE(Run_RoomHooks.fitScreen, nullptr);
    EXPECT_NE(Code_ErrorHooks.pumpMessages, nullptr);
    EXPECT_NE(Game_PrepareHooks.displayColourDepth, nullptr);
    EXPECT_NE(Game_PrepareHooks.setDisplayMode, nullptr);
    EXPECT_NE(Game_PrepareHooks.deviceInit, nullptr);
    EXPECT_NE(Game_PrepareHooks.afterTexturesInit, nullptr);
    EXPECT_EQ(Game_PrepareHooks.backgroundInitTextures, &Background_InitTextures);
    EXPECT_EQ(Game_PrepareHooks.fontInitTextures, &Font_InitTextures);
}

TEST_F(Wiring, ExtensionPackagesArePreparedStartedAndEnded) {
    App_WireSeams();
    EXPECT_EQ(Game_PrepareHooks.extensionPrepare, &Extension_Prepare);
    EXPECT_EQ(Run_RoomHooks.initializeExtensions, &Extension_Initialize);
    EXPECT_EQ(Run_RoomHooks.finalizeExtensions, &Extension_Finalize);
}

TEST_F(Wiring, AsynchronousEventsArePlugged) {
    Sprite_ImageLoadedMap = nullptr;
    Background_ImageLoadedMap = nullptr;
    Variable_BuiltIn_Hooks.asyncLoad = nullptr;
    App_WireSeams();
    EXPECT_EQ(Run_FrameHooks.async, &Run_HandleAsync);
    EXPECT_NE(Variable_BuiltIn_Hooks.asyncLoad, nullptr);
    EXPECT_EQ(Sprite_ImageLoadedMap, &Run_ImageLoadedMap);
    EXPECT_EQ(Background_ImageLoadedMap, &Run_ImageLoadedMap);
}

TEST_F(Wiring, NetworkingAndTheDebuggerLinkArePlugged) {
    Network_EventOps = {};
    Quillmere_Hooks = {};
    App_WireSeams();
    EXPECT_EQ(Run_FrameHooks.services, &App_ServiceStage);
    EXPECT_NE(Run_MainHooks.debugPoll, nullptr);  // the link, then the debug form
    EXPECT_NE(Network_EventOps.prepareMap, nullptr);
    EXPECT_NE(Network_EventOps.perform, nullptr);
    EXPECT_EQ(Quillmere_Hooks.debugServerExists, &Debug_ServerExists);
    EXPECT_NE(Quillmere_Hooks.startDebugServer, nullptr);
    EXPECT_EQ(Quillmere_Hooks.stopDebugServer, &Debug_StopServer);
}

// The particle systems' update stage, the effects' clearing at room start
// and the room drawing's depth walk.
TEST_F(Wiring, TheParticleStagesArePlugged) {
    const RoomDrawHooks savedDraw = Room_DrawHooks;
    Room_DrawHooks = {};
    App_WireSeams();
    EXPECT_NE(Run_FrameHooks.particles, nullptr);
    EXPECT_NE(Run_RoomHooks.clearEffects, nullptr);
    EXPECT_NE(Room_DrawHooks.particleMaxDepth, nullptr);
    EXPECT_NE(Room_DrawHooks.particleNextDepthBelow, nullptr);
    EXPECT_NE(Room_DrawHooks.particleDrawAtDepth, nullptr);
    Room_DrawHooks = savedDraw;
}

TEST_F(Wiring, RoomsInstancesTheFrameAndVariablesReachThePhysicsLayer) {
    const RoomPhysicsHooks savedPhysics = Room_PhysicsHooks;
    const VariableBuiltInHooks savedVariables = Variable_BuiltIn_Hooks;
    Room_PhysicsHooks = {};
    Variable_BuiltIn_Hooks = {};
    App_WireSeams();
    EXPECT_NE(Run_FrameHooks.physicsStep, nullptr);
    EXPECT_NE(Room_PhysicsHooks.createWorld, nullptr);
    EXPECT_NE(Room_PhysicsHooks.copyWorld, nullptr);
    EXPECT_NE(Room_PhysicsHooks.destroyWorld, nullptr);
    EXPECT_NE(Room_PhysicsHooks.createBody, nullptr);
    EXPECT_NE(Room_PhysicsHooks.removeBody, nullptr);
    EXPECT_NE(Variable_BuiltIn_Hooks.physicsGet, nullptr);
    EXPECT_NE(Variable_BuiltIn_Hooks.physicsSet, nullptr);
    Room_PhysicsHooks = savedPhysics;
    Variable_BuiltIn_Hooks = savedVariables;
}

TEST_F(Wiring, TheSoundSystemsArePlugged) {
    App_WireSeams();
    EXPECT_EQ(Run_MainHooks.soundTick, &Sound_Tick);
    EXPECT_NE(Game_PrepareHooks.soundPrepare, nullptr);
    EXPECT_EQ(Game_PrepareHooks.soundPreload, &Sound_Preload);
    EXPECT_EQ(Game_PrepareHooks.audioPrepare, &Audio_Prepare);
}

}  // namespace
