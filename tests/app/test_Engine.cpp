// The lifecycle table: a started engine holds what its subsystems made, a
// stopped one holds nothing, and a reset starts from a fresh engine.
#include "app/Engine.h"
#include "graphics/Graphics_State.h"
#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/MemoryManager.h"
#include "base/Settings.h"
#include "game/GameData.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "graphics/GR_3D.h"
#include "network/Net_Socket.h"
#include "script/Event_Names.h"
#include "script/VM.h"
#include "script/VM_Operators.h"
#include "services/Steam_Internal.h"
#include "shell/Graphics_Window.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Run_Async.h"
#include "world/Object.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Room.h"
#include "world/Run_Room.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class EngineLifecycle : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};

TEST_F(EngineLifecycle, StopGivesBackEverythingStartMade) {
    QuillmereSettings settings;
    // The first round warms what the host libraries keep for the process.
    Engine_Start(settings);
    Engine_Stop();
    const uint32_t blocks = MemoryManager_Totals.blocks.load();
    Engine_Start(settings);
    EXPECT_GT(Code_Constant_Count(), 0);
    EXPECT_GT(MemoryManager_Totals.blocks.load(), blocks);
    // A run that a fatal error ended never reached EndGame: its room states
    // go with the world, not with the array's static destructor.
    World_State.room.states.SetLength(1);
    World_State.room.states[0] = new CGameRoom();
    Engine_Stop();
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
    EXPECT_EQ(Code_Constant_Count(), 0);
    EXPECT_EQ(World_State.room.states.Count(), 0);
}

TEST_F(EngineLifecycle, ResetForgetsTheGameAndFollowsTheSettings) {
    QuillmereSettings settings;
    Engine_Start(settings);
    const int32_t constants = Code_Constant_Count();
    Code_Constant_AddReal("k_extra", 1);
    Object_Insert(new CGameObject(3));
    ASSERT_NE(Object_Find(3), nullptr);

    settings.sandbox = true;  // leaves out the native calling conventions
    Engine_Stop();
    Engine_Start(settings);
    EXPECT_EQ(Object_Find(3), nullptr);
    EXPECT_LT(Code_Constant_Count(), constants);
    CValue out{};
    EXPECT_FALSE(Code_Constant_Find("k_extra", &out));
    EXPECT_FALSE(Code_Constant_Find("dll_cdecl", &out));
    Engine_Stop();
}

// What a run leaves behind (a pending room, the running flag, a stage it
// replaced or added, a reader of its own, an abort under way) is gone after a
// reset, and the program's own stages and readers are back.
TEST_F(EngineLifecycle, ResetLeavesNothingOfTheLastRun) {
    QuillmereSettings settings;
    EngineHooks hooks = App_EngineHooks();
    hooks.world.main.soundTick = [] {};
    hooks.world.frame.particles = [] {};
    hooks.world.stages.wait = [](int64_t) {};
    hooks.world.stages.draw = [] {};
    Engine_Start(settings, hooks);
    const uint32_t ownTag = GameData_Tag("ZZZZ");
    World_State.run.newRoom = 2;
    World_State.run.running = true;
    GameData_RegisterReader(ownTag, [](const GameFile&, const GameChunk&) { return true; });
    Script_State.error.aborting = true;
    World_State.event.depth = 3;

    Engine_Stop();
    Engine_Start(settings);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_NONE);
    EXPECT_FALSE(World_State.run.running);
    EXPECT_TRUE(World_State.hooks == App_WorldHooks());  // the test's are gone
    EXPECT_EQ(GameData_FindReader(ownTag), nullptr);
    EXPECT_NE(GameData_FindReader(GameData_Tag("OBJT")), nullptr);
    EXPECT_FALSE(Script_State.error.aborting);
    EXPECT_EQ(World_State.event.depth, 0);
    Engine_Stop();
}

// Every switch a run may leave set (a projection, a socket's error, ...) is
// back at its start value after a reset, each cleared by its owner's stop.
// (The script layer's are its record's, which the reset test walks.)
TEST_F(EngineLifecycle, ResetClearsTheSwitchesARunLeaves) {
    QuillmereSettings settings;
    Engine_Start(settings);
    struct Switch {
        const char* name;
        void (*leave)();
        bool (*fresh)();
    };
    const Switch switches[] = {
        {"Graphics_State.projectionOverride", [] { Graphics_State.projectionOverride = true; }, [] { return !Graphics_State.projectionOverride; }},
    };
    for (const Switch& s : switches) s.leave();
    Engine_Stop();
    Engine_Start(settings);
    for (const Switch& s : switches) EXPECT_TRUE(s.fresh()) << s.name;
    Engine_Stop();
}

TEST_F(EngineLifecycle, EverySubsystemIsNamedAndDoesSomething) {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NE(table[i].name, nullptr);
        EXPECT_TRUE(table[i].init != nullptr || table[i].shutdown != nullptr) << table[i].name;
        for (int32_t j = 0; j < i; ++j) EXPECT_STRNE(table[i].name, table[j].name);
    }
}

TEST_F(EngineLifecycle, TheSoundSystemsComeUpWithTheSettingsAndGoDownWithTheEngine) {
    QuillmereSettings settings;
    settings.noAudio = true;
    Engine_Start(settings);
    EXPECT_TRUE(Sound_IsOff());
    Engine_Stop();
    Engine_Start(QuillmereSettings{});
    EXPECT_FALSE(Sound_IsOff());
    HostAudioConfig none;
    none.mode = HostAudioConfig::Mode::Null;
    Sound_SetDeviceConfig(none);
    Audio_SetWanted(true);
    Sound_Prepare();
    Audio_Sounds_Add("a.wav", 101, nullptr, 0);
    Sound_Table_Reset(2);
    ASSERT_TRUE(Audio_IsEnabled());
    Engine_Stop();
    EXPECT_FALSE(Audio_IsEnabled());
    EXPECT_EQ(Audio_Sounds_Count(), 0);
    EXPECT_EQ(Sound_Number(), 0);
    EXPECT_EQ(Audio_VoiceCount(), 0);
}

}  // namespace
