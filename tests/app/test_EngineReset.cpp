// A stopped engine leaves nothing behind: every field of every layer's
// record, dirtied while the engine runs, is fresh after the stop, and the
// next start begins from there.
#include "app/Engine.h"
#include "audio/Audio.h"
#include "audio/Audio_Ogg.h"
#include "audio/Audio_Sounds.h"
#include "audio/Audio_State.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/Base_State.h"
#include "base/Console.h"
#include "base/Http.h"
#include "base/MemoryManager.h"
#include "base/Random.h"
#include "base/SHA1.h"
#include "base/Settings.h"
#include "base/String.h"
#include "base/String.h"
#include "base/Timing.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constant.h"
#include "script/Code_Variable.h"
#include "script/VM_Strings.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorPlace.h"
#include "script/Variable_Class.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"
#include "script/Script_State.h"
#include "script/VM.h"
#include "script/VM_Frames.h"
#include "data/Buffer.h"
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "data/Data_State.h"
#include "data/File_Find.h"
#include "data/File_Slots.h"
#include "data/Registry.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_3DPrim.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Model.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/GR_Transition.h"
#include "graphics/Image_Decode.h"
#include "graphics/Graphics_State.h"
#include "graphics/Surface.h"
#include "support/RecordFields.h"
#include "bindings/Bindings_State.h"
#include "bindings/shell/Function_Interaction.h"
#include "base/IniFile.h"
#include "host/dialog/HostDebugView.h"
#include "host/audio/HostAudio.h"
#include "host/audio/HostAudio_State.h"
#include "host/dialog/Dialog_State.h"
#include "host/gpu/GpuRecording_State.h"
#include "host/media/HostMedia_State.h"
#include "host/os/HostProcess_State.h"
#include "host/pad/HostPad_State.h"
#include "host/steam/HostSteam_State.h"
#include "host/window/HostWindow_State.h"
#include "support/RecordingDialogs.h"
#include "shell/IO_Record.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/ProfilerTrace.h"
#include "shell/Shell_State.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/Sprite.h"
#include "game/TimeLine.h"
#include "game/Game_State.h"
#include "game/Options.h"
#include "game/TexturePage.h"
#include "network/Debug_Link.h"
#include "network/Net_Manager.h"
#include "network/Network_State.h"
#include "network/Net_Manager.h"
#include "network/Net_Server.h"
#include "particles/Effect.h"
#include "extensions/Extensions_State.h"
#include "particles/Particles_State.h"
#include "physics/Physics_Fixture.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_State.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Services_State.h"
#include "services/AchievementCache.h"
#include "services/Service_Events.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Motion.h"
#include "world/Motion_Grid.h"
#include "world/Motion_Planner.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Instance.h"
#include "world/Run_Score.h"
#include "world/Run_Snapshot.h"
#include "world/World_State.h"
#include "support/HostSteamFake.h"
#include "support/RecordingDevice.h"
#include "support/RecordingGpu.h"
#include "support/StderrCapture.h"
#include "support/TestShell.h"
#include "support/ThreadStartFailure.h"
#include "services/Steam.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Each record's dirtying, written for the fields it had; a field added to
// a record fails the count here until it is dirtied below.
static_assert(Record_FieldCount<BaseState>() == 12);
// A table of hooks is not dirtied hook by hook. The engine's start fills it, and the dirtying
// functions compare it as a whole with an empty one, so the count only tells when a table has
// grown.
static_assert(Hooks_Count<BaseHooks>() == 3);
// The elements of an array count one by one: logs[0] and logs[1], then sink, stdoutHook, program,
// failuresShown and failuresCut, which makes 7.
static_assert(Record_FieldCount<ConsoleState>() == 7);  // two logs
static_assert(Record_FieldCount<TimingState>() == 4);
static_assert(Record_FieldCount<RandomState>() == 3);
// DirtyBase fills this record from a brace list of ten values in field order. A list that is too
// short still compiles and leaves the last fields at their start values, so this count is what
// tells of an eleventh field.
static_assert(Record_FieldCount<PathsState>() == 10);
static_assert(Record_FieldCount<FileState>() == 2);
static_assert(Record_FieldCount<LoadSaveState>() == 3);
static_assert(Record_FieldCount<AsyncRequestsState>() == 6);
static_assert(Record_FieldCount<MessageBoxState>() == 2);
static_assert(Record_FieldCount<EmbeddedImageState>() == 2);
// A nested record counts as one field here. DirtyGraphics compares 33 of the 34 as wholes, and
// textures by its four members, whose number is checked below.
static_assert(Record_FieldCount<GraphicsState>() == 34);
static_assert(Hooks_Count<GraphicsHooks>() == 5);
static_assert(Record_FieldCount<GraphicsBackend>() == 2);
static_assert(Record_FieldCount<GraphicsAdapters>() == 2);
static_assert(Record_FieldCount<GraphicsTextures>() == 4);
static_assert(Record_FieldCount<GraphicsSurfaces>() == 2);
static_assert(Record_FieldCount<GraphicsTextureTable>() == 2);
static_assert(Record_FieldCount<ScriptState>() == 7);
static_assert(Record_FieldCount<ScriptHooks>() == 3);
static_assert(Hooks_Count<CodeWorldOps>() == 18);
static_assert(Hooks_Count<CodeErrorHooks>() == 4);
static_assert(Hooks_Count<CodeDebugHooks>() == 1);
// Nine of these fields are set by name or by Code_SetErrorText in DirtyScript, creation is a
// pointer made up there, the three compile fields come from a compile that fails, and places from
// Code_ErrorPlace_Set.
static_assert(Record_FieldCount<ScriptErrorState>() == 14);
static_assert(Record_FieldCount<ScriptErrorHints>() == 4);
static_assert(Record_FieldCount<ScriptRunHint>() == 5);
static_assert(Record_FieldCount<ScriptEventState>() == 4);
// Ten plain fields and seven nested ones: runs, addressMap, with, locals, resolved, args and
// breakpoints. The nested records that DirtyScript compares member by member have counts of their
// own below.
static_assert(Record_FieldCount<ScriptVMState>() == 17);
static_assert(Record_FieldCount<ScriptVMRuns>() == 5);
static_assert(Record_FieldCount<VMRunSlot>() == 4);
static_assert(Record_FieldCount<ScriptVMAddressMap>() == 3);
static_assert(Record_FieldCount<ScriptVMWith>() == 3);
static_assert(Record_FieldCount<ScriptVMLocals>() == 3);
static_assert(Record_FieldCount<ScriptVMResolved>() == 3);
static_assert(Record_FieldCount<ScriptArguments>() == 8);
// DirtyScript assigns this record from one brace list, in field order, so the count must go up
// together with that list.
static_assert(Record_FieldCount<ScriptRunState>() == 7);
static_assert(Record_FieldCount<ScriptTables>() == 15);
static_assert(Record_FieldCount<ScriptConstants>() == 7);
static_assert(Record_FieldCount<ScriptVariableNames>() == 5);
static_assert(Record_FieldCount<ScriptStrings>() == 5);
static_assert(Record_FieldCount<ScriptCompilerBuffers>() == 9);
// A record's locks (RecordMutex) compare equal and are not reset: nothing
// to dirty in them.
static_assert(Record_FieldCount<DataState>() == 8);  // and its lock
static_assert(Record_FieldCount<DataBufferSlots>() == 2);
// The slots stand in two arrays, one for text files and one for binary files, and each slot counts
// as a field. That is why the number follows kFileSlotCount.
static_assert(Record_FieldCount<DataFileSlots>() == 2 * kFileSlotCount);
static_assert(Record_FieldCount<FileTextSlot>() == 4);
static_assert(Record_FieldCount<FileBinSlot>() == 5);
static_assert(Record_FieldCount<DataFindState>() == 3);
static_assert(Record_FieldCount<DataTables>() == 6);
static_assert(Record_FieldCount<DataRegistryEntry>() == 2);
static_assert(Record_FieldCount<ShellState>() == 12);
// The five tables and nothing else.
static_assert(sizeof(ShellHooks) == (1 + 1 + 5 + 13 + 22) * sizeof(HookSlot));
// These five counts are the terms of the sum above: 1 + 1 + 5 + 13 + 22 = 42 slots. A hook added
// to one table fails its own line and the sum as well.
static_assert(Hooks_Count<IOHooks>() == 1);
static_assert(Hooks_Count<InputQueryHooks>() == 1);
static_assert(Hooks_Count<GRWindowHooks>() == 5);
static_assert(Hooks_Count<ProfilerHooks>() == 13);
static_assert(Hooks_Count<DebugFormHooks>() == 22);
// DirtyShell assigns the window's record from a brace list of nineteen values. A field added in
// the middle would shift the values after it, so list and count have to be changed together.
static_assert(Record_FieldCount<GRWindowState>() == 19);
static_assert(Record_FieldCount<GRViewPortTable>() == 2);
static_assert(Record_FieldCount<IOState>() == 2);
static_assert(Record_FieldCount<VirtualKeysState>() == 4);
static_assert(Record_FieldCount<ProfilerTraceState>() == 6);
static_assert(Record_FieldCount<IORecordState>() == 3);
static_assert(Record_FieldCount<GamepadState>() == 5);
static_assert(Record_FieldCount<InputQueryState>() == 1);
static_assert(Record_FieldCount<ProfilerState>() == 13);
static_assert(Record_FieldCount<GameState>() == 12);
static_assert(Record_FieldCount<GameResourcesState>() == 7);
static_assert(Record_FieldCount<ResourceList<CSprite, true>>() == 4);
static_assert(Record_FieldCount<GameReadersState>() == 4);
static_assert(Record_FieldCount<GameCodeRefsState>() == 6);
static_assert(Record_FieldCount<GameCodeTable>() == 7);
static_assert(Record_FieldCount<GameTextureEntries>() == 6);
static_assert(Record_FieldCount<GameTexturePages>() == 3);
static_assert(Hooks_Count<GameHooks>() == 5);
// Sixteen fields up to altEnterSwitches, the five words counted singly, eleven from word21 to
// word34, then the constants' three and the two version numbers: 16 + 5 + 11 + 3 + 2 = 37.
static_assert(Record_FieldCount<GameOptions>() == 37);  // five words 16 to 20
static_assert(Record_FieldCount<GameDataHeader>() == 35);  // sixteen identifier bytes
static_assert(Record_FieldCount<GameDataState>() == 13);
static_assert(Record_FieldCount<ParticlesState>() == 7);
static_assert(Hooks_Count<ParticlesHooks>() == 1);
static_assert(Record_FieldCount<BindingsState>() == 5);
static_assert(Record_FieldCount<InteractionSettings>() == 25);
static_assert(Record_FieldCount<ActionParticleSlots>() == 3);
static_assert(Record_FieldCount<NetworkState>() == 8);
static_assert(Hooks_Count<NetworkHooks>() == 7);
static_assert(Record_FieldCount<ServicesState>() == 9);
static_assert(Record_FieldCount<SteamLeaderboardsState>() == 4);
static_assert(Record_FieldCount<SteamLayerState>() == 6);
static_assert(Record_FieldCount<SteamCloudState>() == 10);
// Five fields are dirtied and compared in DirtyServices; the lock makes the sixth. NimbState below
// has five and its two locks.
static_assert(Record_FieldCount<AchievementQueueState>() == 6);  // and its lock
static_assert(Record_FieldCount<NimbState>() == 7);  // and its two locks
static_assert(Record_FieldCount<NimbGuiSize>() == 2);
static_assert(Record_FieldCount<ServicesAchievements>() == 2);
static_assert(Hooks_Count<ServicesHooks>() == 11);
static_assert(Record_FieldCount<SteamStatsState>() == 2);
// The sixteen are nested records. Each one that DirtyWorld dirties by its members has its own
// count further down, so a field added at any of those levels is noticed.
static_assert(Record_FieldCount<WorldState>() == 16);
static_assert(Record_FieldCount<PhysicsState>() == 4);
static_assert(Record_FieldCount<AudioState>() == 8);
static_assert(Hooks_Count<AudioHooks>() == 1);
static_assert(Record_FieldCount<AudioEngineState>() == 13);
static_assert(Record_FieldCount<AudioOggState>() == 8);
static_assert(Record_FieldCount<AudioSoundTable>() == 1);
static_assert(Record_FieldCount<SoundHardwareState>() == 6);
static_assert(Record_FieldCount<SoundLegacyState>() == 2);
static_assert(Record_FieldCount<SoundMusicState>() == 7);
static_assert(Record_FieldCount<CdAudioState>() == 1);
static_assert(Record_FieldCount<ExtensionsState>() == 2);
static_assert(Record_FieldCount<DllState>() == 2);
static_assert(Record_FieldCount<ExtensionState>() == 2);
static_assert(Record_FieldCount<RunScoreState>() == 3);
static_assert(Record_FieldCount<RunSaveState>() == 2);
static_assert(Record_FieldCount<RunMouseState>() == 4);
// The eight fields are tables of hooks, and the eight Hooks_Count lines below look inside them one
// by one.
static_assert(Record_FieldCount<WorldHooks>() == 8);
static_assert(Hooks_Count<RunMainHooks>() == 3);
static_assert(Hooks_Count<RunFrameHooks>() == 5);
static_assert(Hooks_Count<RunRoomHooks>() == 5);
static_assert(Hooks_Count<RunAsyncHooks>() == 2);
static_assert(Hooks_Count<RoomPhysicsHooks>() == 5);
static_assert(Hooks_Count<WorldStages>() == 20);
static_assert(Hooks_Count<RoomDrawHooks>() == 4);
static_assert(Hooks_Count<VariableBuiltInHooks>() == 2);
static_assert(Record_FieldCount<RunGlobalsState>() == 5);
static_assert(Record_FieldCount<RunMainState>() == 4);
static_assert(Record_FieldCount<RunFrameState>() == 5);
static_assert(Record_FieldCount<RunRoomState>() == 17);
static_assert(Record_FieldCount<RoomStateSlots>() == 2);
static_assert(Record_FieldCount<RunCarryList>() == 3);
static_assert(Record_FieldCount<EventState>() == 4);
static_assert(Record_FieldCount<EventLibraryCode>() == 2);
static_assert(Record_FieldCount<PendingState>() == 3);
static_assert(Record_FieldCount<RecordList<CGameInstance>>() == 3);
static_assert(Record_FieldCount<InstanceState>() == 4);
static_assert(Record_FieldCount<ObjectTableState>() == 4);
static_assert(Record_FieldCount<ObjectIndexList>() == 3);
static_assert(Record_FieldCount<ObjectPairList>() == 3);
static_assert(Record_FieldCount<RoomTableState>() == 10);
static_assert(Record_FieldCount<MotionState>() == 4);
static_assert(Record_FieldCount<MotionPotentialSettings>() == 4);
static_assert(Record_FieldCount<GridQueueState>() == 5);
static_assert(Record_FieldCount<RunPassState>() == 5);
// The outer snapshot is dirtied in all seven fields. The inner and the draw snapshot are only
// given room and compared as wholes, so the outer one is where a new field has to be added.
static_assert(Record_FieldCount<Run_Snapshot>() == 7);
static_assert(Record_FieldCount<AsyncState>() == 1);
// DirtyHostWindow compares seven of the eight. The eighth is the table of cursors, which the
// offscreen driver leaves empty.
static_assert(Record_FieldCount<HostWindowState>() == 8);
static_assert(Record_FieldCount<HostPadRecord>() == 3);
static_assert(Record_FieldCount<HostAudioRecord>() == 1);
static_assert(Record_FieldCount<HostMediaRecord>() == 3);
static_assert(Record_FieldCount<HostProcessRecord>() == 1);
static_assert(Record_FieldCount<HostSteamRecord>() == 1);
static_assert(Record_FieldCount<HostDialogRecord>() == 1);
static_assert(Record_FieldCount<GpuRecordingRecord>() == 7);

// Builds a path in the system's temporary folder that carries the process id, so that two runs at
// once do not share files. For process 42 and "out.txt" it ends in "qm_reset_42out.txt". The same
// name gives the same path throughout the run, which the cleaning up at the end of the test relies
// on.
std::string LogPath(const char* name) {
    return (std::filesystem::temp_directory_path() / ("qm_reset_" + std::to_string(getpid()) + name)).string();
}

// Starts the engine with settings that reach the base, then dirties every
// field the start left fresh; each is checked dirty before the stop.
void DirtyBase() {
    // A reference to the live record, not a copy: what is written through it is what Engine_Stop
    // has to clear.
    BaseState& b = Base_State;
    Console_SetMessageSink([](const char*) {});
    Console_SetStdoutHook([](const char*) {});
    Console_SetProgramName("qmreset");
    {
        // The failures printed on purpose below go into this capture instead of the test's own
        // output. It lasts until the end of the block.
        StderrCapture quiet;
        // The loop runs once more than the limit: with a limit of 5, six calls. The first ones
        // move failuresShown and the one beyond the limit moves failuresCut, so both counters
        // leave their start value.
        for (int i = 0; i <= CONSOLE_FAILURE_LIMIT; ++i) DebugConsole->Failure("failure %d\n", i);
    }
    // The clock in the test's settings returns 1234 on every call, so the start mark becomes 1234
    // and the time since then stays 0. DirtyShell has to set the profiler's frameStart by hand for
    // this reason.
    Timing_Init();
    // Seeding and then drawing one number is enough to move the three fields of the generator that
    // are compared below: its words, its index and its seed.
    Random_SetSeed(7);
    Random_Next();
    // Ten values in field order, one for each field of the record. The paths need not exist here,
    // but DirtyWorld and DirtyServices replace saveOverride and programPath later, because files
    // are really written there.
    b.paths = PathsState{"g.qm", "/g/", true, "/cwd/", "name", true, "/save/", "/over/", "/bin/q", true};
    b.loadSave = LoadSaveState{{"/a"}, {"/b"}, "/w"};
    // A request to a port nobody listens on: a real entry, worker and
    // transport for the stop to end.
    Http_Get("http://127.0.0.1:9/", -1, nullptr, nullptr, nullptr);
    // The request above fills the list, the id, the worker and the transport. A worker given up
    // and a changed limit do not come from it, so these two are set directly.
    b.http.abandonedWorkers = 1;
    b.http.limits.maxBody = 1;
    b.messageBox.caption = "caption";
    b.messageBox.inFatal.store(true);
    // The record keeps only the pointer, so the table is static and still exists when the engine
    // stops.
    static const uint8_t table[4] = {};
    b.embeddedImage = EmbeddedImageState{table, 1};
    // The field starts out different from "off", so turning the hardware path off is the change
    // that dirties it.
    SHA1_SetHardware(false);

    // A newly made record is the yardstick, here and in the other dirtying functions. Each field
    // must differ from it before the stop. A field that was never dirtied would pass the equality
    // check after the stop without proving anything.
    const BaseState fresh;
    EXPECT_NE(b.hooks, fresh.hooks);
    // Neither this nor the logs below are touched in this function. The start filled them from the
    // settings: the arguments, and the names of the output and the debug file.
    EXPECT_NE(b.arguments, fresh.arguments);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(b.console.logs[i].enabled, fresh.console.logs[i].enabled);
        EXPECT_NE(b.console.logs[i].path, fresh.console.logs[i].path);
    }
    EXPECT_NE(b.console.sink, fresh.console.sink);
    EXPECT_NE(b.console.stdoutHook, fresh.console.stdoutHook);
    EXPECT_NE(b.console.program, fresh.console.program);
    EXPECT_NE(b.console.failuresShown, fresh.console.failuresShown);
    EXPECT_NE(b.console.failuresCut, fresh.console.failuresCut);
    EXPECT_NE(b.timing.start.load(), fresh.timing.start.load());
    EXPECT_NE(b.timing.clock, fresh.timing.clock);
    EXPECT_NE(b.timing.sleeper, fresh.timing.sleeper);
    EXPECT_NE(b.timing.napper, fresh.timing.napper);
    EXPECT_NE(b.random.words, fresh.random.words);
    EXPECT_NE(b.random.index, fresh.random.index);
    EXPECT_NE(b.random.seed, fresh.random.seed);
    EXPECT_NE(b.paths.gameFile, fresh.paths.gameFile);
    EXPECT_NE(b.paths.gameDir, fresh.paths.gameDir);
    EXPECT_NE(b.paths.gameDirSet, fresh.paths.gameDirSet);
    EXPECT_NE(b.paths.cwdFallback, fresh.paths.cwdFallback);
    EXPECT_NE(b.paths.gameName, fresh.paths.gameName);
    EXPECT_NE(b.paths.roaming, fresh.paths.roaming);
    EXPECT_NE(b.paths.saveDir, fresh.paths.saveDir);
    EXPECT_NE(b.paths.saveOverride, fresh.paths.saveOverride);
    EXPECT_NE(b.paths.programPath, fresh.paths.programPath);
    EXPECT_NE(b.paths.programPathKnown, fresh.paths.programPathKnown);
    EXPECT_NE(b.file.tempPath, fresh.file.tempPath);
    EXPECT_NE(b.file.tempId, fresh.file.tempId);
    EXPECT_NE(b.loadSave.openDialogFiles, fresh.loadSave.openDialogFiles);
    EXPECT_NE(b.loadSave.saveDialogFiles, fresh.loadSave.saveDialogFiles);
    EXPECT_NE(b.loadSave.workingDirectory, fresh.loadSave.workingDirectory);
    // These four were moved by the one Http_Get above: the entry, the next id, the worker and the
    // open transport.
    EXPECT_NE(b.http.requests, fresh.http.requests);
    EXPECT_NE(b.http.nextId, fresh.http.nextId);
    EXPECT_NE(b.http.workers, fresh.http.workers);
    EXPECT_NE(b.http.transportOpen, fresh.http.transportOpen);
    EXPECT_NE(b.http.abandonedWorkers, fresh.http.abandonedWorkers);
    EXPECT_NE(b.http.limits, fresh.http.limits);
    EXPECT_NE(b.messageBox.caption, fresh.messageBox.caption);
    EXPECT_NE(b.messageBox.inFatal.load(), fresh.messageBox.inFatal.load());
    EXPECT_NE(b.embeddedImage.table, fresh.embeddedImage.table);
    EXPECT_NE(b.embeddedImage.count, fresh.embeddedImage.count);
    EXPECT_NE(b.sha1Hardware, fresh.sha1Hardware);
}

// The code DirtyScript makes from the code table. The stop takes it out of the list of loaded code
// but does not delete it, so the test does that after each stop, before the next round overwrites
// this pointer.
CCode* g_loadedCode = nullptr;

// The script layer: an error recorded and reported (owned texts), an event
// published, a step and a trace under way, every switch turned, and the
// tables a game fills (functions, variables, globals, loaded code).
void DirtyScript() {
    ScriptState& s = Script_State;
    // A constant's text evaluated (the next evaluation is numbered on), and
    // where the loader says a code was written.
    CValue evaluated{};
    // Besides returning 5, the call raises run.constantEvaluations, which is compared below. The
    // later assignment to s.run has to carry that number over.
    EXPECT_TRUE(Code_Constant_Evaluate("2 + 3", &evaluated));
    EXPECT_EQ(evaluated.real, 5);
    Code_ErrorPlace_Set("reset_code", "scripts/reset.qsl", 4);
    // The compiler's buffers: a compile that leaves its source and locals
    // behind, then a compile error recorded.
    {
        // The code that compiles leaves its source and its local variable in the compiler's
        // buffers. They are not cleared when the object goes at the end of the block, and the
        // checks at the end of this function look for them.
        CCode good("var b; b = 1;", false);
        EXPECT_TRUE(good.Compile("reset_good")) << s.error.text;
        // The assignment breaks off before its value, so the compile fails and records a line, a
        // column and a message. The two compiles together dirty both the buffers and the three
        // compile fields.
        CCode bad("var a; a = ", false);
        EXPECT_FALSE(bad.Compile("reset_bad"));
    }
    Code_SetErrorText("boom");
    s.error.recorded = true;
    // This switch is on in a fresh record, so dirtying means turning it off. The switches around
    // it go the other way.
    s.error.show = false;
    s.error.aborting = true;
    s.error.occurred = true;
    // A heap copy that belongs to the record from here on. The stop has to free it and not merely
    // set the pointer to null.
    s.error.last = String_Duplicate("last");
    // A static text that the record only borrows. Its address also serves further down wherever
    // any pointer that is not null will do: the step-over code, the head of the address map and
    // the stack floor.
    static const char shader[] = "sh_glow";
    s.error.shaderName = shader;
    s.error.shaderFragment = true;
    s.error.allFatal = true;
    // The record points at this context until the stop, long after this function has returned, so
    // it has to be static.
    static VMContext context{};
    // Not a real scope. The address of the record is only a value different from null, and nothing
    // here reads through it.
    static const CodeErrorCreationScope* const creation = reinterpret_cast<CodeErrorCreationScope*>(&s);
    s.error.creation = creation;
    s.hints.run = ScriptRunHint{true, &context, 1, 2, {'r'}};
    // One character is enough for each of these buffers, since they are compared as wholes.
    s.hints.taken[0] = 't';
    s.hints.pendingCompile[0] = 'p';
    s.hints.compile[0] = 'c';
    s.event = ScriptEventState{3, 4, 5, 6};
    s.vm.context = &context;
    s.vm.trace = true;
    s.vm.branchCount = 7;
    // All three stepping and evaluating flags are off in a fresh record, so one assignment dirties
    // them together.
    s.vm.evaluating = s.vm.stepPending = s.vm.stepOverPending = true;
    s.vm.stepOverCode = shader;
    s.vm.stepOverLine = 12;
    // On in a fresh record, unlike lineTables on the next line, so the two are switched in
    // opposite directions.
    s.vm.quicken = false;
    s.vm.lineTables = true;
    // A nested run's stack and frames, kept for the next run at that depth,
    // and the breakpoints' patching with an instruction to re-arm.
    s.vm.runs.slots[1] = VMRunSlot{static_cast<uint8_t*>(MEM_ALLOC(64, false)), 64,
                                   static_cast<VMFrame*>(MEM_ALLOC(sizeof(VMFrame), true)), 1};
    // Set by hand, since no nested run is under way in this test.
    s.vm.runs.depth = 1;
    s.vm.runs.disarm = s.vm.runs.arm = true;
    s.vm.runs.rearmPending = true;
    // The debugger's address map of the loaded code.
    s.vm.addressMap.spans.push_back(VMCodeSpan{0x10000u, nullptr});
    s.vm.addressMap.head = reinterpret_cast<const CCode*>(shader);
    s.vm.addressMap.count = 1;
    // What the VM holds between runs, each owning heap the stop must free:
    // a with-block store, a locals list holding a text, a resolved-script
    // cache, argument windows grown past the static area with a text in the
    // top one, and a breakpoint.
    s.vm.with.blocks = static_cast<CGameInstance**>(MEM_ALLOC(sizeof(CGameInstance*) * 4, true));
    s.vm.with.capacity = 4;
    s.vm.with.top = 1;
    CValue text = CValue::Real(0);
    // The duplicated text belongs to the value after this call, which is why the value is freed
    // below rather than the text.
    CValue::TakeText(&text, String_Duplicate("kept"));
    VM_GetLocals()->SetVar(3, -1, &text);
    // Drops only this function's hold on the text. The locals list still has the variable, and the
    // stop must release it.
    CValue::Free(&text);
    // Two entries, and a count that says two. Sizes and counts are kept in step throughout this
    // function, because the stop frees what these records describe.
    s.vm.resolved.entries = static_cast<VMResolvedScript*>(MEM_ALLOC(sizeof(VMResolvedScript) * 2, true));
    s.vm.resolved.count = 2;
    s.vm.resolved.generation = 5;
    CValue::TakeText(&s.vm.args.window[0], String_Duplicate("static"));  // in the static area, moved when it grows
    // Opens two windows more than the static area holds, which forces the argument area to grow.
    // The text put into the first window has to move along with it.
    for (int i = 0; i < kArgumentStaticWindows + 2; ++i) Code_Arguments_Open(1);
    // After the loop, window points at the newest window, so this text lies in the grown area.
    // Together with the one before, the stop has a text at the bottom and one at the top to free.
    CValue::TakeText(&s.vm.args.window[0], String_Duplicate("argument"));
    s.vm.args.count = 1;
    s.vm.args.slots = 3;
    s.vm.breakpoints[0] = VMBreakpoint{64, 0x1234};
    // Replaces the whole record, with seven values in field order. The last one is read back from
    // the record itself, so the number raised by Code_Constant_Evaluate survives the assignment.
    s.run = ScriptRunState{false, 0.5, true, 9, CodeArrayErrorRecord{true, 1, 2, 3, 4}, shader,
                           s.run.constantEvaluations};
    // Only the entries in the tables matter here, so neither the function nor the variable below
    // gets any code to call.
    Code_Function_Add("reset_fn", nullptr, 0);
    Variable_BuiltIn_Add("reset_var", nullptr, nullptr);
    // The table of globals must exist before a variable can be declared in it, so these two calls
    // keep this order.
    Variable_Global_Init();
    Variable_Global_Declare(kUserVariableIdBase + 1);
    // A variable's node given back to the spare nodes.
    {
        // The list lives only in this block. Its destructor hands the node of the variable back,
        // and that makes freeNodes and freeNodeCount differ from a fresh record.
        CVariableList list;
        const CValue one = CValue::Real(1);
        list.SetVar(kUserVariableIdBase + 2, -1, &one);
    }
    // Code from the code table links itself into the list; made here, it
    // outlives the stop, which unlinks it.
    g_loadedCode = CCode::FromGameCode(0, false, "reset_code", nullptr, -1);
    // The compiler's tables: a constant, a user variable, an interned text.
    Code_Constant_AddReal("reset_constant", 1);
    // The finder always answers -1, finds nothing and needs no resources. Only its being
    // registered for sprites counts.
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, [](const char*) { return -1; });
    Code_Variable_Add("reset_variable");
    VM_StringIntern("reset_text");

    // The whole layer is compared after all the calls, not step by step, since later calls could
    // have undone what earlier ones dirtied.
    const ScriptState fresh;
    EXPECT_NE(s.error.text, fresh.error.text);
    EXPECT_NE(s.error.recorded, fresh.error.recorded);
    EXPECT_NE(s.error.show, fresh.error.show);
    EXPECT_NE(s.error.aborting, fresh.error.aborting);
    EXPECT_NE(s.error.occurred, fresh.error.occurred);
    EXPECT_NE(s.error.last, fresh.error.last);
    EXPECT_NE(s.error.shaderName, fresh.error.shaderName);
    EXPECT_NE(s.error.shaderFragment, fresh.error.shaderFragment);
    EXPECT_NE(s.error.allFatal, fresh.error.allFatal);
    // These three come from the compile of "var a; a = " above and are not set by name.
    EXPECT_NE(s.error.compileLine, fresh.error.compileLine);
    EXPECT_NE(s.error.compileColumn, fresh.error.compileColumn);
    EXPECT_NE(s.error.compileMessage, fresh.error.compileMessage);
    EXPECT_NE(s.error.creation, fresh.error.creation);
    EXPECT_NE(s.hints.run.set, fresh.hints.run.set);
    EXPECT_NE(s.hints.run.ctx, fresh.hints.run.ctx);
    EXPECT_NE(s.hints.run.pc, fresh.hints.run.pc);
    EXPECT_NE(s.hints.run.depth, fresh.hints.run.depth);
    EXPECT_NE(s.hints.run.text, fresh.hints.run.text);
    EXPECT_NE(s.hints.taken, fresh.hints.taken);
    EXPECT_NE(s.hints.pendingCompile, fresh.hints.pendingCompile);
    EXPECT_NE(s.hints.compile, fresh.hints.compile);
    EXPECT_NE(s.event.object, fresh.event.object);
    EXPECT_NE(s.event.number, fresh.event.number);
    EXPECT_NE(s.event.type, fresh.event.type);
    EXPECT_NE(s.event.action, fresh.event.action);
    EXPECT_NE(s.vm.context, fresh.vm.context);
    EXPECT_NE(s.vm.trace, fresh.vm.trace);
    EXPECT_NE(s.vm.branchCount, fresh.vm.branchCount);
    EXPECT_NE(s.vm.evaluating, fresh.vm.evaluating);
    EXPECT_NE(s.vm.stepPending, fresh.vm.stepPending);
    EXPECT_NE(s.vm.stepOverPending, fresh.vm.stepOverPending);
    EXPECT_NE(s.vm.stepOverCode, fresh.vm.stepOverCode);
    EXPECT_NE(s.vm.stepOverLine, fresh.vm.stepOverLine);
    EXPECT_NE(s.vm.quicken, fresh.vm.quicken);
    EXPECT_NE(s.vm.lineTables, fresh.vm.lineTables);
    EXPECT_NE(s.vm.runs.slots, fresh.vm.runs.slots);
    EXPECT_NE(s.vm.runs.depth, fresh.vm.runs.depth);
    EXPECT_NE(s.vm.runs.disarm, fresh.vm.runs.disarm);
    EXPECT_NE(s.vm.runs.arm, fresh.vm.runs.arm);
    EXPECT_NE(s.vm.runs.rearmPending, fresh.vm.runs.rearmPending);
    EXPECT_NE(s.vm.addressMap.spans, fresh.vm.addressMap.spans);
    EXPECT_NE(s.vm.addressMap.head, fresh.vm.addressMap.head);
    EXPECT_NE(s.vm.addressMap.count, fresh.vm.addressMap.count);
    EXPECT_NE(s.vm.with.blocks, fresh.vm.with.blocks);
    EXPECT_NE(s.vm.with.capacity, fresh.vm.with.capacity);
    EXPECT_NE(s.vm.with.top, fresh.vm.with.top);
    EXPECT_NE(s.vm.locals.pool, fresh.vm.locals.pool);
    EXPECT_NE(s.vm.locals.capacity, fresh.vm.locals.capacity);
    EXPECT_NE(s.vm.locals.depth, fresh.vm.locals.depth);
    EXPECT_NE(s.vm.resolved.entries, fresh.vm.resolved.entries);
    EXPECT_NE(s.vm.resolved.count, fresh.vm.resolved.count);
    EXPECT_NE(s.vm.resolved.generation, fresh.vm.resolved.generation);
    // The argument record is compared field by field. The window pointer, the end and the area
    // differ because the loop above opened more windows than the static area has.
    EXPECT_NE(s.vm.args.window, fresh.vm.args.window);
    EXPECT_NE(s.vm.args.top, fresh.vm.args.top);
    EXPECT_NE(s.vm.args.slots, fresh.vm.args.slots);
    EXPECT_NE(s.vm.args.end, fresh.vm.args.end);
    EXPECT_NE(s.vm.args.area, fresh.vm.args.area);
    EXPECT_NE(s.vm.args.count, fresh.vm.args.count);
    EXPECT_NE(s.vm.args.held, fresh.vm.args.held);
    EXPECT_NE(s.vm.args.firstId, fresh.vm.args.firstId);  // the engine registered argument0 ..
    EXPECT_NE(s.vm.breakpoints, fresh.vm.breakpoints);
    EXPECT_NE(s.run.useVM, fresh.run.useVM);
    EXPECT_NE(s.run.epsilon, fresh.run.epsilon);
    EXPECT_NE(s.run.undefinedIsError, fresh.run.undefinedIsError);
    EXPECT_NE(s.run.scriptGeneration, fresh.run.scriptGeneration);
    EXPECT_NE(s.run.arrayError, fresh.run.arrayError);
    EXPECT_NE(s.run.stackFloor, fresh.run.stackFloor);
    EXPECT_NE(s.run.constantEvaluations, fresh.run.constantEvaluations);
    EXPECT_NE(s.error.places, fresh.error.places);
    // The script layer's three tables of hooks were filled by the engine's start. They must be
    // empty again after the stop.
    EXPECT_NE(s.hooks.world, fresh.hooks.world);
    EXPECT_NE(s.hooks.error, fresh.hooks.error);
    EXPECT_NE(s.hooks.debug, fresh.hooks.debug);
    const ScriptTables& t = s.tables;
    EXPECT_NE(t.functions, fresh.tables.functions);
    EXPECT_NE(t.functionCount, fresh.tables.functionCount);
    EXPECT_NE(t.functionCapacity, fresh.tables.functionCapacity);
    EXPECT_NE(t.builtIns, fresh.tables.builtIns);
    EXPECT_NE(t.builtInCount, fresh.tables.builtInCount);
    EXPECT_NE(t.globals, fresh.tables.globals);
    EXPECT_NE(t.globalDeclared, fresh.tables.globalDeclared);
    EXPECT_NE(t.globalDeclaredCount, fresh.tables.globalDeclaredCount);
    // Holds the code from CCode::FromGameCode, which linked itself in.
    EXPECT_NE(t.loaded, fresh.tables.loaded);
    EXPECT_NE(t.freeNodes, fresh.tables.freeNodes);
    EXPECT_NE(t.freeNodeCount, fresh.tables.freeNodeCount);
    const ScriptConstants& c = t.constants;
    const ScriptConstants& fc = fresh.tables.constants;
    EXPECT_NE(c.names, fc.names);
    EXPECT_NE(c.values, fc.values);
    EXPECT_NE(c.count, fc.count);
    EXPECT_NE(c.capacity, fc.capacity);
    EXPECT_NE(c.index, fc.index);
    EXPECT_NE(c.indexSize, fc.indexSize);
    EXPECT_NE(c.finders, fc.finders);
    const ScriptVariableNames& v = t.variableNames;
    const ScriptVariableNames& fv = fresh.tables.variableNames;
    EXPECT_NE(v.names, fv.names);
    EXPECT_NE(v.count, fv.count);
    EXPECT_NE(v.capacity, fv.capacity);
    EXPECT_NE(v.index, fv.index);
    EXPECT_NE(v.indexSize, fv.indexSize);
    const ScriptStrings& st = t.strings;
    const ScriptStrings& fst = fresh.tables.strings;
    EXPECT_NE(st.texts, fst.texts);
    EXPECT_NE(st.count, fst.count);
    EXPECT_NE(st.capacity, fst.capacity);
    EXPECT_NE(st.slots, fst.slots);
    EXPECT_NE(st.slotCount, fst.slotCount);
    const ScriptCompilerBuffers& b = t.compiler;
    const ScriptCompilerBuffers& fb = fresh.tables.compiler;
    // What the two compiles left in the buffers: the source text with its sizes and position, and
    // the marks and ids of local variables.
    EXPECT_NE(b.text, fb.text);
    EXPECT_NE(b.textCapacity, fb.textCapacity);
    EXPECT_NE(b.textSize, fb.textSize);
    EXPECT_NE(b.textPos, fb.textPos);
    EXPECT_NE(b.localMarks, fb.localMarks);
    EXPECT_NE(b.localMarkCount, fb.localMarkCount);
    EXPECT_NE(b.localIds, fb.localIds);
    EXPECT_NE(b.localIdCount, fb.localIdCount);
    EXPECT_NE(b.localIdCapacity, fb.localIdCapacity);
}

// The shell as a run leaves it: a window sized and captioned, a view port,
// input on both sides, virtual keys set and touched, a record file open,
// gamepads made, a dialog queued, a frame's marks, a frame trace open and the
// debug form. The stop must close the file and free
// what the record owns, not only forget it.
void DirtyShell() {
    ShellState& s = Shell_State;
    // The caption has to be set before the record is assigned below, because that assignment reads
    // s.window.caption and puts the same pointer back. Without this the owned text would be lost
    // or still be missing.
    GR_Window_SetCaption("caption");
    s.window = GRWindowState{true, 1, 2, 3, 4, 5, 6, true, true, 7, 8, true, true, 9, 10, 11, true,
                             s.window.caption, HOST_CURSOR_CROSS};
    // Sets view port 3 in an empty table, which dirties both the slots and their count.
    GR_Window_SetViewPort(3, 0, 0, 64, 48, 0, 0, 64, 48, 0, -1);
    // The game and the window each keep their own input, so one key in each is needed to dirty
    // both.
    s.input.game.lastKey = 5;
    s.input.window.lastKey = 6;
    IO_VirtualKey(4)->flags = VIRTUAL_KEY_ACTIVE;
    Test_AddVirtualTouch(1, 2);
    s.virtualKeys.previousMask = 1;
    // The record owns this name, so the stop must free it.
    s.virtualKeys.texture = String_Duplicate("keys.png");
    // This really opens a file in the temporary folder. The stop must close it, and the test
    // deletes it after the last round.
    IO_OpenRecordFile(true, false, LogPath("input.rec").c_str());
    // The call above sets the recording side only, so this flag is turned on by hand to make all
    // three fields differ.
    s.record.playingBack = true;
    IO_InitGamepads();
    s.pads.probe = 1;
    s.pads.warned = true;
    // Polling is on in a fresh record, so it is dirtied by turning it off.
    s.pads.polling = false;
    // No real request, only the address of the record used as a pointer that is not null. It is
    // static like the other made-up pointers.
    static DIALOG_REQ_CONTEXT* const queued = reinterpret_cast<DIALOG_REQ_CONTEXT*>(&s);
    s.dialogs.queue = queued;
    // The frame has to begin before a mark can be pushed. The mark is never popped, so the stack
    // and its depth stay in use as if the engine stopped in the middle of a frame.
    Profiler_BeginFrame();
    Profiler_Push(0xFF, "mark");
    ProfilerState& p = s.profiler;
    p.frameStart = 8;  // the base's dirtying stopped its clock at 0
    // No second passes on the test's clock, so the frame counts would never be worked out. Each
    // field gets a number by hand.
    p.fps = 1;
    p.frames = 2;
    p.minFps = 3;
    p.maxFps = 4;
    p.avgFps = 5;
    p.overlay = 6;
    p.tapCount = 7;
    // If the trace does not open, the function ends here, since the fields set below would then
    // describe a file that does not exist.
    ASSERT_TRUE(ProfilerTrace_Open(LogPath("trace.json").c_str()));
    s.trace.base = 9;
    // A failed trace leaves no file behind (the stop says so on standard error).
    s.trace.failed = true;
    // The form's view is its maker's and outlives every form.
    DebugForm_Create(nullptr, LogPath("Debug.ini").c_str());

    const ShellState fresh;
    // The five tables were filled by the start. They are compared one at a time, so that a failure
    // names the table.
    EXPECT_NE(s.hooks.input, fresh.hooks.input);
    EXPECT_NE(s.hooks.dialogs, fresh.hooks.dialogs);
    EXPECT_NE(s.hooks.window, fresh.hooks.window);
    EXPECT_NE(s.hooks.profiler, fresh.hooks.profiler);
    EXPECT_NE(s.hooks.debugForm, fresh.hooks.debugForm);
    const GRWindowState& w = s.window;
    const GRWindowState& fw = fresh.window;
    EXPECT_NE(w.created, fw.created);
    EXPECT_NE(w.clientWidth, fw.clientWidth);
    EXPECT_NE(w.clientHeight, fw.clientHeight);
    EXPECT_NE(w.outerWidth, fw.outerWidth);
    EXPECT_NE(w.outerHeight, fw.outerHeight);
    EXPECT_NE(w.screenWidth, fw.screenWidth);
    EXPECT_NE(w.screenHeight, fw.screenHeight);
    EXPECT_NE(w.wantFullscreen, fw.wantFullscreen);
    EXPECT_NE(w.windowPlaced, fw.windowPlaced);
    EXPECT_NE(w.pendingWidth, fw.pendingWidth);
    EXPECT_NE(w.pendingHeight, fw.pendingHeight);
    EXPECT_NE(w.focus, fw.focus);
    EXPECT_NE(w.focusLost, fw.focusLost);
    EXPECT_NE(w.colour, fw.colour);
    EXPECT_NE(w.cursorKind, fw.cursorKind);
    EXPECT_NE(w.rightShiftScanCode, fw.rightShiftScanCode);
    EXPECT_NE(w.displayResetPending, fw.displayResetPending);
    EXPECT_NE(w.caption, fw.caption);
    EXPECT_NE(w.hostCursor, fw.hostCursor);
    EXPECT_NE(s.viewPorts.slots, fresh.viewPorts.slots);
    EXPECT_NE(s.viewPorts.count, fresh.viewPorts.count);
    // Each side is compared as a whole record, so the one key set in it is enough.
    EXPECT_NE(s.input.game, fresh.input.game);
    EXPECT_NE(s.input.window, fresh.input.window);
    EXPECT_NE(s.virtualKeys.keys, fresh.virtualKeys.keys);
    EXPECT_NE(s.virtualKeys.touches, fresh.virtualKeys.touches);
    EXPECT_NE(s.virtualKeys.previousMask, fresh.virtualKeys.previousMask);
    EXPECT_NE(s.virtualKeys.texture, fresh.virtualKeys.texture);
    EXPECT_NE(s.record.file, fresh.record.file);
    EXPECT_NE(s.record.recording, fresh.record.recording);
    EXPECT_NE(s.record.playingBack, fresh.record.playingBack);
    EXPECT_NE(s.pads.pads, fresh.pads.pads);
    EXPECT_NE(s.pads.count, fresh.pads.count);
    EXPECT_NE(s.pads.probe, fresh.pads.probe);
    EXPECT_NE(s.pads.warned, fresh.pads.warned);
    EXPECT_NE(s.pads.polling, fresh.pads.polling);
    EXPECT_NE(s.dialogs.queue, fresh.dialogs.queue);
    EXPECT_NE(p.marks, fresh.profiler.marks);
    EXPECT_NE(p.used, fresh.profiler.used);
    EXPECT_NE(p.stack, fresh.profiler.stack);
    EXPECT_NE(p.depth, fresh.profiler.depth);
    EXPECT_NE(p.begun, fresh.profiler.begun);
    EXPECT_NE(p.frameStart, fresh.profiler.frameStart);
    EXPECT_NE(p.fps, fresh.profiler.fps);
    EXPECT_NE(p.frames, fresh.profiler.frames);
    EXPECT_NE(p.minFps, fresh.profiler.minFps);
    EXPECT_NE(p.maxFps, fresh.profiler.maxFps);
    EXPECT_NE(p.avgFps, fresh.profiler.avgFps);
    EXPECT_NE(p.overlay, fresh.profiler.overlay);
    EXPECT_NE(p.tapCount, fresh.profiler.tapCount);
    EXPECT_NE(s.trace.open, fresh.trace.open);
    EXPECT_NE(s.trace.failed, fresh.trace.failed);
    EXPECT_NE(s.trace.file, fresh.trace.file);
    EXPECT_NE(s.trace.buffer, fresh.trace.buffer);
    EXPECT_NE(s.trace.base, fresh.trace.base);
    EXPECT_NE(s.trace.first, fresh.trace.first);
    EXPECT_NE(s.debugForm, fresh.debugForm);
    EXPECT_NE(s.debugView, fresh.debugView);
}

// The loaded game: every option, header field and loading result, with
// what the loading owns (the constants, the room order, the options and
// debug files, the block read).
void DirtyGame() {
    // The references taken in this function lead into the live record, part by part, and the
    // values are written straight into it rather than loaded from a game.
    GameState& g = Game_State;
    GameOptions& o = g.options;
    // Four switches that are off in a fresh record. The ones set to false further down
    // (showCursor, altEnterSwitches, words 16 to 20, word23 and word29) are on in a fresh record,
    // so each is turned away from its own start value.
    o.word0 = o.word1 = o.newAudio = o.word3 = true;
    o.showCursor = false;
    o.word5 = 7;
    o.word6 = o.word7 = true;
    o.windowColour = 1;
    o.changeDisplayMode = true;
    o.depthCode = 1;
    o.resolutionCode = 2;
    o.frequencyCode = 3;
    o.word13 = true;
    o.word14 = 4;
    o.altEnterSwitches = false;
    // Every element is changed and later compared by its index, because one that was left out
    // would go unnoticed after the stop.
    for (bool& word : o.words16to20) word = false;
    o.word21 = 5;
    o.freeze = true;
    o.word23 = false;
    o.word26 = 6;
    o.word27 = true;
    o.word28 = 1;
    o.word29 = false;
    o.word31 = o.allErrorsFatal = o.undefinedIsError = o.word34 = true;
    // The count and the two arrays belong together: one constant, one entry in each array. The
    // name is a heap copy, so the stop has the arrays and a text to free.
    o.constantCount = 1;
    o.constantNames = static_cast<char**>(MEM_ALLOC(sizeof(char*), true));
    o.constantValues = static_cast<char**>(MEM_ALLOC(sizeof(char*), true));
    o.constantNames[0] = String_Duplicate("Name");
    o.versionMajor = 8;
    o.versionMinor = 9;
    GameDataHeader& h = g.header;
    // The four names of the header point at one static text. The header only borrows its texts, so
    // this one must outlive the stop and is never freed.
    static const char text[] = "text";
    h.bodyOffset = 1;
    h.debuggerOff = 1;
    h.version = 2;
    h.fileName = h.configName = h.gameName = h.caption = text;
    h.lastInstanceId = 3;
    h.lastTileId = 4;
    h.gameId = 5;
    for (uint8_t& byte : h.identifier) byte = 1;
    h.windowWidth = 321;
    h.windowHeight = 123;
    // The flags, like featureWord below, are not zero in a fresh header, so zero is the dirty
    // value here.
    h.flags = 0;
    h.word64 = 6;
    h.featureWord = 0;
    h.steamAppId = 7;
    h.restricted = true;
    // Unlike the names, the room order is a heap block of the header's own. Its count of 1 matches
    // the one entry allocated.
    h.roomOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t), true));
    h.roomOrderCount = 1;
    GameDataState& d = g.data;
    // Stands in for the loaded file and is only pointed at. It is static because the record still
    // refers to it when the engine stops.
    static uint8_t file[4] = {};
    d.data = d.dataStart = file;
    d.dataEnd = file + sizeof file;
    // A number different from the start value is all that is needed. It is not the size of the
    // four bytes above.
    d.size = 9;
    // Separate from data on purpose: data points at static bytes and must not be freed, while
    // ownedData is a heap block that must be.
    d.ownedData = static_cast<uint8_t*>(MEM_ALLOC(1, true));
    d.memoryShare = 10;
    d.dataFormat = 700;
    d.compiledCode = true;
    String_Assign(&d.optionsFileName, "options.ini");
    // The record owns this object, so the stop has to delete it.
    d.optionsIni = new CIniFile();
    String_Assign(&d.debugFileName, "game.nbdebug");
    d.debugData = static_cast<uint8_t*>(MEM_ALLOC(1, true));
    d.debugSize = 11;
    g.file = GameFile(file, sizeof file);
    GameCodeRefsState& c = g.codeRefs;
    // Seven values in field order: the list's offset 1, the count 2, the ranges with their count
    // 3, the pages with their count 4, and 5 bytes of code. The two arrays are heap blocks that
    // belong to the table.
    c.code = GameCodeTable{1, 2, static_cast<GameCodeRange*>(MEM_ALLOC(sizeof(GameCodeRange), true)), 3,
                           static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t), true)), 4, 5};
    // Each of these references gets its own pair of numbers and is compared as a whole.
    c.strings = GameListRef{6, 7};
    c.vari = GameListRef{8, 9};
    c.debug = GameFile(file, 2);
    c.debugLines = GameListRef{10, 11};
    c.debugSources = GameListRef{12, 13};
    GameTextureEntries& te = g.textureEntries;
    // One entry, and below it four arrays with room for one each. The arrays are the record's own,
    // and the counts never claim more than was allocated.
    te.count = te.sortedCount = 1;
    te.entries = static_cast<TPE**>(MEM_ALLOC(sizeof(TPE*), true));
    te.offsets = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t), true));
    te.pages = static_cast<int16_t*>(MEM_ALLOC(sizeof(int16_t), true));
    te.sorted = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t), true));
    GameTexturePages& tp = g.texturePages;
    tp.count = 1;
    tp.images = static_cast<TexturePageImage*>(MEM_ALLOC(sizeof(TexturePageImage), true));
    tp.textures = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t), true));
    g.audioEntries.push_back(GameAudioEntry{file, 1});
    Option_SetInAWindow(true);
    // A record of every resource kind, and the readers the start registered
    // with one more init and the function registration.
    GameResourcesState& res = g.resources;
    // Each list takes over the new resource together with its name. The six kinds are filled one
    // by one because each has a list of its own that the stop must empty.
    res.sprites.Append(new CSprite(), "sprite");
    res.backgrounds.Append(new CBackground(), "background");
    res.paths.Append(new CPath(), "path");
    res.scripts.Append(new CScript(), "script");
    res.fonts.Append(new CFontQM(), "font");
    // Borrowed from the static bytes, not allocated, so there is nothing to free behind this
    // pointer.
    res.fontCharTable = file;
    res.timeLines.Append(new CTimeLine(), "timeline");
    GameData_RegisterInit([] {});

    // Made only after everything is filled in. The loading results are compared member by member,
    // so that a failure names the exact field.
    const GameState fresh;
    const GameOptions& fo = fresh.options;
    EXPECT_NE(g.hooks, fresh.hooks);
    EXPECT_NE(res.sprites, fresh.resources.sprites);
    EXPECT_NE(res.backgrounds, fresh.resources.backgrounds);
    EXPECT_NE(res.paths, fresh.resources.paths);
    EXPECT_NE(res.scripts, fresh.resources.scripts);
    EXPECT_NE(res.fonts, fresh.resources.fonts);
    EXPECT_NE(res.fontCharTable, fresh.resources.fontCharTable);
    EXPECT_NE(res.timeLines, fresh.resources.timeLines);
    // The readers were registered by the engine's start, not here.
    EXPECT_NE(g.readers.readers, fresh.readers.readers);
    EXPECT_NE(g.readers.readerCount, fresh.readers.readerCount);
    EXPECT_NE(g.readers.inits, fresh.readers.inits);
    EXPECT_NE(g.readers.initCount, fresh.readers.initCount);
    EXPECT_NE(o.word0, fo.word0);
    EXPECT_NE(o.word1, fo.word1);
    EXPECT_NE(o.newAudio, fo.newAudio);
    EXPECT_NE(o.word3, fo.word3);
    EXPECT_NE(o.showCursor, fo.showCursor);
    EXPECT_NE(o.word5, fo.word5);
    EXPECT_NE(o.word6, fo.word6);
    EXPECT_NE(o.word7, fo.word7);
    EXPECT_NE(o.windowColour, fo.windowColour);
    EXPECT_NE(o.changeDisplayMode, fo.changeDisplayMode);
    EXPECT_NE(o.depthCode, fo.depthCode);
    EXPECT_NE(o.resolutionCode, fo.resolutionCode);
    EXPECT_NE(o.frequencyCode, fo.frequencyCode);
    EXPECT_NE(o.word13, fo.word13);
    EXPECT_NE(o.word14, fo.word14);
    EXPECT_NE(o.altEnterSwitches, fo.altEnterSwitches);
    // A plain array would be compared by its address, so the five words are checked one at a time,
    // with the index in the message. The identifier bytes below are done the same way.
    for (int i = 0; i < 5; ++i) EXPECT_NE(o.words16to20[i], fo.words16to20[i]) << i;
    EXPECT_NE(o.word21, fo.word21);
    EXPECT_NE(o.freeze, fo.freeze);
    EXPECT_NE(o.word23, fo.word23);
    EXPECT_NE(o.word26, fo.word26);
    EXPECT_NE(o.word27, fo.word27);
    EXPECT_NE(o.word28, fo.word28);
    EXPECT_NE(o.word29, fo.word29);
    EXPECT_NE(o.word31, fo.word31);
    EXPECT_NE(o.allErrorsFatal, fo.allErrorsFatal);
    EXPECT_NE(o.undefinedIsError, fo.undefinedIsError);
    EXPECT_NE(o.word34, fo.word34);
    EXPECT_NE(o.constantCount, fo.constantCount);
    EXPECT_NE(o.constantNames, fo.constantNames);
    EXPECT_NE(o.constantValues, fo.constantValues);
    EXPECT_NE(o.versionMajor, fo.versionMajor);
    EXPECT_NE(o.versionMinor, fo.versionMinor);
    const GameDataHeader& fh = fresh.header;
    EXPECT_NE(h.bodyOffset, fh.bodyOffset);
    EXPECT_NE(h.debuggerOff, fh.debuggerOff);
    EXPECT_NE(h.version, fh.version);
    EXPECT_NE(h.fileName, fh.fileName);
    EXPECT_NE(h.configName, fh.configName);
    EXPECT_NE(h.gameName, fh.gameName);
    EXPECT_NE(h.caption, fh.caption);
    EXPECT_NE(h.lastInstanceId, fh.lastInstanceId);
    EXPECT_NE(h.lastTileId, fh.lastTileId);
    EXPECT_NE(h.gameId, fh.gameId);
    for (int i = 0; i < 16; ++i) EXPECT_NE(h.identifier[i], fh.identifier[i]) << i;
    EXPECT_NE(h.windowWidth, fh.windowWidth);
    EXPECT_NE(h.windowHeight, fh.windowHeight);
    EXPECT_NE(h.flags, fh.flags);
    EXPECT_NE(h.word64, fh.word64);
    EXPECT_NE(h.featureWord, fh.featureWord);
    EXPECT_NE(h.steamAppId, fh.steamAppId);
    EXPECT_NE(h.restricted, fh.restricted);
    EXPECT_NE(h.roomOrder, fh.roomOrder);
    EXPECT_NE(h.roomOrderCount, fh.roomOrderCount);
    const GameDataState& fd = fresh.data;
    EXPECT_NE(d.data, fd.data);
    EXPECT_NE(d.size, fd.size);
    EXPECT_NE(d.ownedData, fd.ownedData);
    EXPECT_NE(d.dataStart, fd.dataStart);
    EXPECT_NE(d.dataEnd, fd.dataEnd);
    EXPECT_NE(d.memoryShare, fd.memoryShare);
    EXPECT_NE(d.dataFormat, fd.dataFormat);
    EXPECT_NE(d.compiledCode, fd.compiledCode);
    EXPECT_NE(d.optionsFileName, fd.optionsFileName);
    EXPECT_NE(d.optionsIni, fd.optionsIni);
    EXPECT_NE(d.debugFileName, fd.debugFileName);
    EXPECT_NE(d.debugData, fd.debugData);
    EXPECT_NE(d.debugSize, fd.debugSize);
    EXPECT_NE(g.file, fresh.file);
    const GameCodeRefsState& fc = fresh.codeRefs;
    // The code table is compared by its seven members rather than as a whole, which would let one
    // dirty member hide six fresh ones.
    EXPECT_NE(c.code.listOffset, fc.code.listOffset);
    EXPECT_NE(c.code.count, fc.code.count);
    EXPECT_NE(c.code.ranges, fc.code.ranges);
    EXPECT_NE(c.code.rangeCount, fc.code.rangeCount);
    EXPECT_NE(c.code.pageFirst, fc.code.pageFirst);
    EXPECT_NE(c.code.pageCount, fc.code.pageCount);
    EXPECT_NE(c.code.bytecodeBytes, fc.code.bytecodeBytes);
    EXPECT_NE(c.strings, fc.strings);
    EXPECT_NE(c.vari, fc.vari);
    EXPECT_NE(c.debug, fc.debug);
    EXPECT_NE(c.debugLines, fc.debugLines);
    EXPECT_NE(c.debugSources, fc.debugSources);
    const GameTextureEntries& fte = fresh.textureEntries;
    EXPECT_NE(te.count, fte.count);
    EXPECT_NE(te.entries, fte.entries);
    EXPECT_NE(te.offsets, fte.offsets);
    EXPECT_NE(te.pages, fte.pages);
    EXPECT_NE(te.sorted, fte.sorted);
    EXPECT_NE(te.sortedCount, fte.sortedCount);
    EXPECT_NE(tp.count, fresh.texturePages.count);
    EXPECT_NE(tp.images, fresh.texturePages.images);
    EXPECT_NE(tp.textures, fresh.texturePages.textures);
    EXPECT_NE(g.audioEntries, fresh.audioEntries);
    EXPECT_NE(g.inAWindow, fresh.inAWindow);
}

// A system and a type made, the effects' systems and types made by an
// effect, a shape's texture made (on the graphics record's device).
void DirtyParticles() {
    ParticlesState& p = Particles_State;
    EXPECT_GE(PartSystem_Create(), 0);
    EXPECT_GE(PartType_Create(), 0);
    // One effect is enough to make the two systems, one below and one above, and the types that
    // effects use. Those are the three effect fields compared below.
    Effect_Create(true, 0, 1, 2, 1, 0xFFFFFF);
    p.shapeTextures[0] = 7;
    const ParticlesState fresh;
    EXPECT_NE(p.hooks, fresh.hooks);
    EXPECT_NE(p.systems, fresh.systems);
    EXPECT_NE(p.types, fresh.types);
    EXPECT_NE(p.effectBelow, fresh.effectBelow);
    EXPECT_NE(p.effectAbove, fresh.effectAbove);
    EXPECT_NE(p.effectTypes, fresh.effectTypes);
    EXPECT_NE(p.shapeTextures, fresh.shapeTextures);
}

// A slot taken (with nothing in it), the event's map made, bytes received,
// the debugger link listening with its watch instance and a step by line
// under way.
void DirtyNetwork() {
    NetworkState& n = Network_State;
    // The ids of slots start at 0, so any answer that is not negative is a success.
    EXPECT_GE(Network_AllocSlot(), 0);
    n.eventMap = 3;
    n.receivedBytesCopied = 6;
    // Ends the function if the link does not come up, because the watch instance and the step
    // below belong to a running link.
    ASSERT_TRUE(Debug_StartServer(0));
    // The record owns this instance: the stop must delete it and not only clear the pointer.
    n.debugEvaluator = new CGameInstance(0.0f, 0.0f, 0, 0);
    Debug_StepLine(true);
    // Any value other than the start value will do. No socket fails in this test.
    n.socketLastError = 10061;
    const NetworkState fresh;
    // The table of hooks comes from the engine's start. The other fields were changed by the lines
    // above.
    EXPECT_NE(n.hooks, fresh.hooks);
    EXPECT_NE(n.socketLastError, fresh.socketLastError);
    EXPECT_NE(n.slots, fresh.slots);
    EXPECT_NE(n.eventMap, fresh.eventMap);
    EXPECT_NE(n.receivedBytesCopied, fresh.receivedBytesCopied);
    EXPECT_NE(n.debugServer, fresh.debugServer);
    EXPECT_NE(n.debugEvaluator, fresh.debugEvaluator);
    EXPECT_NE(n.lineStep, fresh.lineStep);
}

// A purchase event and a script callback queued (the callback holding a
// text), the operating system's pause seen and raised again, a GUI size,
// an achievement waiting in its queue.
void DirtyServices() {
    ServicesState& v = Services_State;
    Nimb_QueueIAPEvent(1);
    CValue text = CValue::Real(0);
    CValue::TakeText(&text, String_Duplicate("callback"));
    // The queued call holds the text from now on, and freeing the value on the next line drops
    // only this function's hold. The stop has to release the text that is still in the queue.
    EXPECT_TRUE(Nimb_QueueScriptCallback(0, 1, &text));
    CValue::Free(&text);
    // Raise, update, raise: the update takes the first pause and marks the record paused, and the
    // second raise is left waiting. So both paused and pausePending are set. With a single raise
    // only one of them would be.
    Nimb_RaiseOSPauseEvent();
    Nimb_UpdateOSPauseEvent();
    Nimb_RaiseOSPauseEvent();
    Nimb_SetGuiSize(320, 240);
    AchievementCache_Add(1, "reset", 2);
    AchievementCache_SetState(ACH_WAITING);
    v.achievementQueue.changed = v.achievementQueue.hasCurrent = true;
    v.achievementQueue.wait = 3;
    // Steam started on the test library (its app id file beside a program
    // in the test's folder), with a workshop publish waiting for its
    // two shares.
    Base_State.paths.programPath = LogPath("files") + "/quillmere";
    // The fake library must be in place before Steam_Init, which loads the library through the
    // opener installed here. DirtyHostSteam later looks for that same opener.
    HostSteamFake_Install({});
    Steam_Init();
    ASSERT_TRUE(Steam_IsInitialised());
    // The publish below shares these two files, so they have to exist in the fake library first.
    // Its shares are not answered, which leaves the publish under way when the engine stops.
    HostSteamFake_Current()->files = {{"file", "f"}, {"preview", "p"}};
    EXPECT_EQ(Steam_PublishWorkshopFile("file", "preview", "title", "description"), 1);
    // A publish that is still under way has not failed, so this flag is set by hand.
    v.steamCloud.publishFailed = true;
    // A score posted to a leaderboard not yet found: a slot, the find in
    // flight, the post queued.
    EXPECT_EQ(Steam_UploadScore("board", 5), 1);
    const ServicesState fresh;
    EXPECT_NE(v.nimb.iapQueue, fresh.nimb.iapQueue);
    EXPECT_NE(v.nimb.iapPending, fresh.nimb.iapPending);
    EXPECT_NE(v.nimb.calls, fresh.nimb.calls);
    EXPECT_NE(v.nimb.pausePending, fresh.nimb.pausePending);
    EXPECT_NE(v.nimb.paused, fresh.nimb.paused);
    EXPECT_NE(v.gui.width, fresh.gui.width);
    EXPECT_NE(v.gui.height, fresh.gui.height);
    EXPECT_NE(v.achievementQueue.entries, fresh.achievementQueue.entries);
    EXPECT_NE(v.achievementQueue.changed, fresh.achievementQueue.changed);
    EXPECT_NE(v.achievementQueue.state, fresh.achievementQueue.state);
    EXPECT_NE(v.achievementQueue.hasCurrent, fresh.achievementQueue.hasCurrent);
    EXPECT_NE(v.achievementQueue.wait, fresh.achievementQueue.wait);
    EXPECT_NE(v.steam.api, fresh.steam.api);
    EXPECT_NE(v.steam.started, fresh.steam.started);
    v.steam.failed = true;  // never together with a start
    EXPECT_NE(v.steam.failed, fresh.steam.failed);
    EXPECT_NE(v.steam.requested, fresh.steam.requested);
    EXPECT_NE(v.steam.friends, fresh.steam.friends);
    EXPECT_NE(v.steam.stats, fresh.steam.stats);
    // Each field of the publish is checked by itself: the texts, the storage, the shares in flight
    // and the screenshots.
    const SteamCloudState& c = v.steamCloud;
    EXPECT_NE(c.publishing, fresh.steamCloud.publishing);
    EXPECT_NE(c.publishFailed, fresh.steamCloud.publishFailed);
    EXPECT_NE(c.pendingShares, fresh.steamCloud.pendingShares);
    EXPECT_NE(c.file, fresh.steamCloud.file);
    EXPECT_NE(c.preview, fresh.steamCloud.preview);
    EXPECT_NE(c.title, fresh.steamCloud.title);
    EXPECT_NE(c.description, fresh.steamCloud.description);
    EXPECT_NE(c.storage, fresh.steamCloud.storage);
    EXPECT_NE(c.shares, fresh.steamCloud.shares);
    EXPECT_NE(c.screenshots, fresh.steamCloud.screenshots);
    const SteamLeaderboardsState& l = v.steamLeaderboards;
    EXPECT_NE(l.slots, fresh.steamLeaderboards.slots);
    EXPECT_NE(l.count, fresh.steamLeaderboards.count);
    EXPECT_NE(l.queue, fresh.steamLeaderboards.queue);
    EXPECT_NE(l.inFlight, fresh.steamLeaderboards.inFlight);
    // The last records of the layer are assigned whole, as nothing above reaches them, and each of
    // their fields is compared at once.
    Services_State.steamStats = SteamStatsState{true, true};
    Services_State.achievements = ServicesAchievements{true, ""};
    EXPECT_NE(Services_State.steamStats.ready, SteamStatsState{}.ready);
    EXPECT_NE(Services_State.steamStats.dirty, SteamStatsState{}.dirty);
    EXPECT_NE(Services_State.achievements.available, ServicesAchievements{}.available);
    EXPECT_NE(Services_State.achievements.playerId, ServicesAchievements{}.playerId);
    EXPECT_NE(Services_State.hooks, ServicesState{}.hooks);
}

// The world's record as a run leaves it: a kept room state that is the
// current room, a carried slot, captions, library code, queued changes.
void DirtyWorld() {
    WorldState& w = World_State;
    // In field order: a pending room, running, paused, windowVisible and debugForm. The window
    // counts as visible in a fresh record, which is why the fourth value is false.
    w.run = RunGlobalsState{5, true, true, false, true};
    // Different numbers for each field, so that a failure message shows which value was left
    // behind.
    w.main = RunMainState{11, 12, 13, 14};
    w.frame = RunFrameState{21, 22, 23, 24, false};
    RunRoomState& r = w.room;
    r.states.SetLength(2);
    // The array of states owns this room and current only points at it. The stop must delete it
    // once and clear both pointers.
    r.states[0] = new CGameRoom();
    r.states[1] = nullptr;
    r.current = r.states[0];
    r.index = 1;
    // A carried slot left empty: the stop frees the slots and deletes what
    // they hold.
    r.carry.items = static_cast<CGameInstance**>(MEM_ALLOC(sizeof(CGameInstance*) * 2, true));
    r.carry.count = 1;
    r.carry.capacity = 2;
    r.score = 31;
    r.lives = 32;
    r.cursorSprite = 33;
    r.transitionKind = 34;
    r.health = 36;
    r.showScore = false;
    r.showLives = true;
    r.showHealth = true;
    r.scoreCaptionSet = true;
    // The captions are texts the room record owns, so each is a heap block for the stop to free.
    // captionHealth is not set here because the start has already given it a text.
    String_Assign(&r.captionScore, "S");
    String_Assign(&r.captionLives, "L");
    r.viewCurrent = 2;
    w.event.depth = 3;
    w.event.argumentRelative = true;
    w.event.tableChanges = 77;
    Event_AddLibraryCode("x = 1");
    // Not an instance but the address of the record. The three lists only hold pointers, so the
    // stop may free their arrays but must never follow or delete what is in them.
    static CGameInstance* const queued = reinterpret_cast<CGameInstance*>(&w);
    w.pending.objectChange.Add(queued);
    w.pending.depthChange.Add(queued);
    w.pending.activation.Add(queued);
    w.instance.tableChanges = 41;
    w.instance.listChanges = 43;
    // On in a fresh record, so it is turned off here.
    w.instance.anyMarked = false;
    w.async.load = 42;
    // The changed table is saved at the stop, in the test's folder.
    std::filesystem::create_directories(LogPath("files"));
    // DirtyBase had put a made-up folder here. It must be replaced before the stop, which writes
    // the score table to this place.
    Base_State.paths.saveOverride = LogPath("files") + "/";
    Run_Score_Add("reset", 43);
    Run_Score_SetNobody("nobody");
    w.save = RunSaveState{44, 45};
    w.mouse = RunMouseState{46, 47, 48, 49};
    // The loaded game's objects and rooms, an instance filed by id, a grid
    // with its search queue, the planner's settings and the frame's
    // snapshots: all owned by the record, freed by the stop.
    Instance_Add(new CGameInstance(1, 2, 100001, Object_Add()));
    ObjectTableState& o = w.objects;
    // One entry in the list of one event. Count and capacity are both 1, as large as the block
    // allocated for it.
    o.eventLists[2][3].items = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t), true));
    o.eventLists[2][3].count = o.eventLists[2][3].capacity = 1;
    o.pairs.items = static_cast<ObjectPair*>(MEM_ALLOC(sizeof(ObjectPair), true));
    o.pairs.count = o.pairs.capacity = 1;
    // Gives the table its first room, and with it the arrays of rooms, names and definitions that
    // are compared below.
    ASSERT_GE(Room_Add(), 0);
    w.rooms.lastInstanceId = 51;
    w.rooms.lastTileId = 52;
    w.rooms.orderCount = 1;
    w.rooms.order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t), true));
    // The maximum turn 45, the step 5, the look-ahead 2 and onSpot off. Each differs from its
    // default, so all four fields of the planner are dirty after one call.
    MP_PotentialSettings(45, 5, 2, false);
    // The table is empty after a start, so the first grid must get index 0. In the second round
    // this also shows that the first stop took its grid away.
    ASSERT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 0);
    // Room for four cells with the positions at 1, as if a search had been broken off. The block
    // belongs to the queue.
    w.motion.queue.items = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * 4, true));
    w.motion.queue.capacity = 4;
    w.motion.queue.read = w.motion.queue.write = w.motion.queue.count = 1;
    // Reserving allocates the items and sets the capacity. The other five fields of the snapshot
    // are then set by hand, which makes all seven differ.
    w.pass.outer.Reserve(1);
    w.pass.outer.count = 1;
    w.pass.outer.stale = true;
    w.pass.outer.tableChanges = 53;
    // Any address will do for the comparison. It is the list the snapshot was taken from, and the
    // snapshot does not own it.
    w.pass.outer.source = &w;
    w.pass.outer.listChanges = 59;
    // Room alone makes these two differ from fresh ones, since they are compared as wholes.
    w.pass.inner.Reserve(1);
    w.pass.draw.Reserve(1);
    w.pass.drawLent = true;
    // Builds its message in the world's own buffer, so the call leaves errorText dirty.
    Run_ErrorText("reset", 54);

    const WorldState fresh;
    // The eight tables of hooks are the start's work. They are compared one at a time, so that one
    // filled table cannot hide an empty one.
    EXPECT_NE(w.hooks.main, fresh.hooks.main);
    EXPECT_NE(w.hooks.frame, fresh.hooks.frame);
    EXPECT_NE(w.hooks.room, fresh.hooks.room);
    EXPECT_NE(w.hooks.async, fresh.hooks.async);
    EXPECT_NE(w.hooks.physics, fresh.hooks.physics);
    EXPECT_NE(w.hooks.draw, fresh.hooks.draw);
    EXPECT_NE(w.hooks.variables, fresh.hooks.variables);
    EXPECT_NE(w.hooks.stages, fresh.hooks.stages);
    EXPECT_NE(w.run.newRoom, fresh.run.newRoom);
    EXPECT_NE(w.run.running, fresh.run.running);
    EXPECT_NE(w.run.paused, fresh.run.paused);
    EXPECT_NE(w.run.windowVisible, fresh.run.windowVisible);
    EXPECT_NE(w.run.debugForm, fresh.run.debugForm);
    EXPECT_NE(w.main.frameTarget, fresh.main.frameTarget);
    EXPECT_NE(w.main.secondStart, fresh.main.secondStart);
    EXPECT_NE(w.main.framesThisSecond, fresh.main.framesThisSecond);
    EXPECT_NE(w.main.fps, fresh.main.fps);
    EXPECT_NE(w.frame.eventStamp, fresh.frame.eventStamp);
    EXPECT_NE(w.frame.frameCounter, fresh.frame.frameCounter);
    EXPECT_NE(w.frame.frameStart, fresh.frame.frameStart);
    EXPECT_NE(w.frame.deltaTime, fresh.frame.deltaTime);
    EXPECT_NE(w.frame.autoDraw, fresh.frame.autoDraw);
    EXPECT_NE(r.current, fresh.room.current);
    // The array of room states is compared through its two members, the items and the count.
    EXPECT_NE(r.states.m_items, fresh.room.states.m_items);
    EXPECT_NE(r.states.m_count, fresh.room.states.m_count);
    EXPECT_NE(r.index, fresh.room.index);
    EXPECT_NE(r.carry.items, fresh.room.carry.items);
    EXPECT_NE(r.carry.count, fresh.room.carry.count);
    EXPECT_NE(r.carry.capacity, fresh.room.carry.capacity);
    EXPECT_NE(r.score, fresh.room.score);
    EXPECT_NE(r.lives, fresh.room.lives);
    EXPECT_NE(r.cursorSprite, fresh.room.cursorSprite);
    EXPECT_NE(r.transitionKind, fresh.room.transitionKind);
    EXPECT_NE(r.health, fresh.room.health);
    EXPECT_NE(r.showScore, fresh.room.showScore);
    EXPECT_NE(r.showLives, fresh.room.showLives);
    EXPECT_NE(r.showHealth, fresh.room.showHealth);
    EXPECT_NE(r.scoreCaptionSet, fresh.room.scoreCaptionSet);
    EXPECT_NE(r.captionScore, fresh.room.captionScore);
    EXPECT_NE(r.captionLives, fresh.room.captionLives);
    EXPECT_NE(r.captionHealth, fresh.room.captionHealth);  // the start's "Health: "
    EXPECT_NE(r.viewCurrent, fresh.room.viewCurrent);
    EXPECT_NE(w.event.depth, fresh.event.depth);
    EXPECT_NE(w.event.argumentRelative, fresh.event.argumentRelative);
    EXPECT_NE(w.event.tableChanges, fresh.event.tableChanges);
    EXPECT_NE(w.event.libraryCode.texts, fresh.event.libraryCode.texts);
    EXPECT_NE(w.event.libraryCode.count, fresh.event.libraryCode.count);
    // An empty list has no items, no room and no count, so the three lists are checked against
    // null and 0 directly instead of naming nine fields.
    for (const RecordList<CGameInstance>* list : {&w.pending.objectChange, &w.pending.depthChange, &w.pending.activation}) {
        EXPECT_NE(list->m_items, nullptr);
        EXPECT_NE(list->m_capacity, 0);
        EXPECT_NE(list->m_count, 0);
    }
    EXPECT_NE(w.instance.tableChanges, fresh.instance.tableChanges);
    EXPECT_NE(w.instance.listChanges, fresh.instance.listChanges);
    EXPECT_NE(w.instance.anyMarked, fresh.instance.anyMarked);
    EXPECT_NE(w.async.load, fresh.async.load);
    EXPECT_NE(w.score.entries, fresh.score.entries);
    EXPECT_NE(w.score.nobody, fresh.score.nobody);
    EXPECT_NE(w.score.changed, fresh.score.changed);
    EXPECT_NE(w.save.queuedSlot, fresh.save.queuedSlot);
    EXPECT_NE(w.save.loadSlot, fresh.save.loadSlot);
    EXPECT_NE(w.mouse.x, fresh.mouse.x);
    EXPECT_NE(w.mouse.y, fresh.mouse.y);
    EXPECT_NE(w.mouse.previousX, fresh.mouse.previousX);
    EXPECT_NE(w.mouse.previousY, fresh.mouse.previousY);
    // Filled by Instance_Add above. The instance belongs to the table, so the stop has to delete
    // it along with the table.
    EXPECT_NE(w.instance.table, fresh.instance.table);
    EXPECT_NE(o.table, fresh.objects.table);
    EXPECT_NE(o.count, fresh.objects.count);
    EXPECT_NE(o.eventLists, fresh.objects.eventLists);
    EXPECT_NE(o.pairs, fresh.objects.pairs);
    const RoomTableState& rt = w.rooms;
    EXPECT_NE(rt.count, fresh.rooms.count);
    EXPECT_NE(rt.capacity, fresh.rooms.capacity);
    EXPECT_NE(rt.rooms, fresh.rooms.rooms);
    EXPECT_NE(rt.names, fresh.rooms.names);
    EXPECT_NE(rt.order, fresh.rooms.order);
    EXPECT_NE(rt.orderCount, fresh.rooms.orderCount);
    EXPECT_NE(rt.defs, fresh.rooms.defs);
    EXPECT_NE(rt.defCount, fresh.rooms.defCount);
    EXPECT_NE(rt.lastInstanceId, fresh.rooms.lastInstanceId);
    EXPECT_NE(rt.lastTileId, fresh.rooms.lastTileId);
    EXPECT_NE(w.motion.potential.maxRotation, fresh.motion.potential.maxRotation);
    EXPECT_NE(w.motion.potential.rotationStep, fresh.motion.potential.rotationStep);
    EXPECT_NE(w.motion.potential.ahead, fresh.motion.potential.ahead);
    EXPECT_NE(w.motion.potential.onSpot, fresh.motion.potential.onSpot);
    EXPECT_NE(w.motion.grids, fresh.motion.grids);
    EXPECT_NE(w.motion.gridCount, fresh.motion.gridCount);
    EXPECT_NE(w.motion.queue.items, fresh.motion.queue.items);
    EXPECT_NE(w.motion.queue.capacity, fresh.motion.queue.capacity);
    EXPECT_NE(w.motion.queue.read, fresh.motion.queue.read);
    EXPECT_NE(w.motion.queue.write, fresh.motion.queue.write);
    EXPECT_NE(w.motion.queue.count, fresh.motion.queue.count);
    const Run_Snapshot& snap = w.pass.outer;
    EXPECT_NE(snap.items, fresh.pass.outer.items);
    EXPECT_NE(snap.count, fresh.pass.outer.count);
    EXPECT_NE(snap.capacity, fresh.pass.outer.capacity);
    EXPECT_NE(snap.stale, fresh.pass.outer.stale);
    EXPECT_NE(snap.tableChanges, fresh.pass.outer.tableChanges);
    EXPECT_NE(snap.source, fresh.pass.outer.source);
    EXPECT_NE(snap.listChanges, fresh.pass.outer.listChanges);
    EXPECT_NE(w.pass.inner, fresh.pass.inner);
    EXPECT_NE(w.pass.draw, fresh.pass.draw);
    EXPECT_NE(w.pass.drawLent, fresh.pass.drawLent);
    EXPECT_NE(w.pass.errorText, fresh.pass.errorText);
}

// A fixture template and a joint record (the joint of no world: only the
// record is deleted), and the next ids moved on.
void DirtyPhysics() {
    PhysicsState& p = Physics_State;
    // The template takes the next fixture id, so this one call dirties both the fixtures and
    // nextFixtureId.
    ASSERT_NE(Physics_CreateFixture(), nullptr);
    // The joint is filed under the current number, and the counter is moved on in the same step:
    // with a counter of 0 the joint gets 0 and the counter becomes 1. The table owns the joint.
    p.joints.Put(p.nextJointId++, new CPhysicsJoint());

    const PhysicsState fresh;
    EXPECT_NE(p.fixtures, fresh.fixtures);
    EXPECT_NE(p.nextFixtureId, fresh.nextFixtureId);
    EXPECT_NE(p.joints, fresh.joints);
    EXPECT_NE(p.nextJointId, fresh.nextJointId);
}

// Both sound systems prepared on the null device (sources, streaming groups
// whose thread could not start, a voice, an emitter, a slot, both tables),
// and what no call reaches without a real device set by hand: the stop must
// close what the record holds, not only forget it.
void DirtyAudio() {
    AudioState& a = Audio_State;
    // The null device needs no sound hardware, so the test runs the same on a machine that has
    // none.
    HostAudioConfig none;
    none.mode = HostAudioConfig::Mode::Null;
    none.monoSources = 64;
    // The configuration and the wish for audio must both be set before Sound_Prepare, which opens
    // the device by them.
    Sound_SetDeviceConfig(none);
    Audio_SetWanted(true);
    // Without a prepared device there are no sources, and the rest of the function would have
    // nothing to dirty.
    ASSERT_TRUE(Sound_Prepare());
    Audio_SetChannelCount(8);
    const int32_t sound = Audio_Sounds_Add("a.ogg", 102, nullptr, 0);
    {
        // While this object lives no thread can be started, so no streaming thread works on the
        // record while it is compared below. The sound still gets a voice.
        const CThreadStartFailure noThreads;
        EXPECT_NE(Audio_PlaySimpleSound(sound, 1.0f, 0), 0);
    }
    EXPECT_GE(Audio_CreateEmitter(), 0);
    // These name a sound that waits to be played. No call above leaves one waiting, so the three
    // fields are set by hand.
    a.engine.pendingSound = sound;
    a.engine.pendingLoop = a.engine.pending = true;
    // Static because the record still points at it when the engine stops.
    static SOggChannel channel;  // only compared, never reached
    a.ogg.musicChannel = &channel;
    a.ogg.underruns.store(1);
    // The table must be made before a slot can be taken for sound 0 on the next line.
    Sound_Table_Reset(2);
    EXPECT_GE(SoundSlot_Alloc(0), 0);
    SoundHardware_SetMasterVolume(0.5f);
    // Seven values in field order. The two names are equal, which does no harm, as the record is
    // compared as a whole.
    a.music = SoundMusicState{"m.mp3", 0.5f, 0.1f, 2, 0, 3, "m.mp3"};
    a.cd.reply[0] = '1';
    // Turned off last, after the sources, the voice, the emitter and the slot have been made.
    Sound_SetOff(true);

    const AudioState fresh;
    EXPECT_NE(a.hooks, fresh.hooks);
    EXPECT_NE(a.engine.wanted, fresh.engine.wanted);
    EXPECT_NE(a.engine.enabled, fresh.engine.enabled);
    EXPECT_NE(a.engine.sources, fresh.engine.sources);
    EXPECT_NE(a.engine.voiceLimit, fresh.engine.voiceLimit);
    EXPECT_NE(a.engine.requestedSources, fresh.engine.requestedSources);
    EXPECT_NE(a.engine.voices, fresh.engine.voices);
    EXPECT_NE(a.engine.music, fresh.engine.music);
    EXPECT_NE(a.engine.nextId, fresh.engine.nextId);
    EXPECT_NE(a.engine.pendingSound, fresh.engine.pendingSound);
    EXPECT_NE(a.engine.pendingLoop, fresh.engine.pendingLoop);
    EXPECT_NE(a.engine.pending, fresh.engine.pending);
    EXPECT_NE(a.engine.listener, fresh.engine.listener);
    EXPECT_NE(a.engine.emitters, fresh.engine.emitters);
    // The stream groups and their sources exist although no thread was started, so the stop has to
    // release them without a thread to wait for.
    EXPECT_NE(a.ogg.groups, fresh.ogg.groups);
    EXPECT_NE(a.ogg.streamer, fresh.ogg.streamer);
    EXPECT_NE(a.ogg.sources, fresh.ogg.sources);
    EXPECT_NE(a.ogg.groupCount, fresh.ogg.groupCount);
    EXPECT_NE(a.ogg.capacity, fresh.ogg.capacity);
    EXPECT_NE(a.ogg.musicSource, fresh.ogg.musicSource);
    EXPECT_NE(a.ogg.musicChannel, fresh.ogg.musicChannel);
    EXPECT_NE(a.ogg.underruns, fresh.ogg.underruns);
    EXPECT_NE(a.table, fresh.table);
    EXPECT_NE(a.hardware.off, fresh.hardware.off);
    EXPECT_NE(a.hardware.initialised, fresh.hardware.initialised);
    EXPECT_NE(a.hardware.hardware, fresh.hardware.hardware);
    EXPECT_NE(a.hardware.master, fresh.hardware.master);
    EXPECT_NE(a.hardware.config, fresh.hardware.config);
    EXPECT_NE(a.hardware.slots, fresh.hardware.slots);
    EXPECT_NE(a.legacy.sounds, fresh.legacy.sounds);
    EXPECT_NE(a.legacy.names, fresh.legacy.names);
    EXPECT_NE(a.music, fresh.music);
    EXPECT_NE(a.cd, fresh.cd);
}

// A native function with no library open (the stop closes none), a package
// and its id entry, calls switched off.
void DirtyExtensions() {
    ExtensionsState& e = Extensions_State;
    // A name is all this function gets. With no library behind it, the stop has an entry to drop
    // but nothing to close.
    e.dll.functions.emplace_back().name = "game_call";
    DLL_SetCallsOff(true);
    e.extension.packages.emplace_back().name = "package";
    // The entry refers to package 1 by number only. It is compared and never looked up here.
    e.extension.byId.push_back(ExtFunctionRef{1, 0, 0, 0});

    const ExtensionsState fresh;
    EXPECT_NE(e.dll.functions, fresh.dll.functions);
    EXPECT_NE(e.dll.callsOff, fresh.dll.callsOff);
    EXPECT_NE(e.extension.packages, fresh.extension.packages);
    EXPECT_NE(e.extension.byId, fresh.extension.byId);
}

// A device on the recording backend with a texture, a surface and a frame
// drawn: the stop must release every device object the record holds, not
// only forget it. The values no start-up reaches are set by hand.
void DirtyGraphics() {
    GraphicsState& g = Graphics_State;
    // The recording device has to be prepared before GR_D3D_Init, which then makes its device on
    // it instead of on real hardware.
    RecordingDevice_Prepare(64, 48, true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    // The frame is begun and never ended in this function, so the stop meets the layer in the
    // middle of a frame.
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    // Four pixels with all bits set, enough for the texture of 2 by 2 below: 4 pixels of 4 bytes,
    // 16 bytes in all.
    const uint32_t pixels[4] = {~0u, ~0u, ~0u, ~0u};
    const int32_t texture = GR_Texture_CreateFromPixels(2, 2, pixels, sizeof pixels);
    ASSERT_GE(texture, 0);
    const int32_t surface = GR_Surface_Create(8, 8);
    ASSERT_GE(surface, 0);
    // The draw goes into the batch, and only the flush on the next line sends it to the device.
    // Without the flush no texture would have been bound and textures.lastBound would still be
    // fresh.
    GR_Texture_Draw(texture, 3, 4);
    Graphics::FlushBatch();  // binds the texture
    GR_D3D_SetBlendMode(1);
    GR_D3D_SetFog(true, 0xFF, 10, 20);
    GR_3D_Enable(true);
    GR_3D_SetDepth(7);
    // Pushed and not popped, so the transform stack is left one level deep.
    ASSERT_TRUE(GR_3D_StackPush());
    // The surface stays the render target until the stop, which therefore has to release a target
    // that is still in use.
    ASSERT_TRUE(GR_Surface_SetTarget(surface));
    GR_Colour_Set(0x123456);
    GR_Shape_SetCirclePrecision(8);
    // Both primitives, this one and the 3D one below, are begun, get one vertex and are never
    // ended. They stay open with data in them.
    GR_Prim_Begin(GR_PRIM_LINELIST, -1);
    GR_Prim_Vertex(1, 2);
    GR_3DPrim_Begin(GR_PRIM_LINELIST, -1);
    GR_3DPrim_Vertex(1, 2, 3);
    GR_Text_SetHAlign(1);
    ASSERT_GE(GR_Model_Create(), 0);
    GR_Transition_Store(3, "fade", 7);
    GR_3D_SetProjectionOrtho(0, 0, 32, 24, 10);
    GR_Light_DefineAmbient(0x123456);
    // Only compared below, never drawn through: a model replay's recorder.
    static CGraphicsRecorder* const recorder = reinterpret_cast<CGraphicsRecorder*>(&g);
    g.prim3DRecorder = recorder;
    g.frameStats.frames = 5;
    g.drawRegion = {1, 2, 3, 4};
    // Only a second pointer to the device's screen target, so the layer then refers to the same
    // object from two places.
    g.viewSurfaceTarget = g.device.screen;
    g.textureDraw.cornerIds = true;
    g.shaders.pending = true;  // a shader of its own would need the shader compiler
    g.overlay.open = true;
    // The decoder is a heap block of the record's own that the stop has to free.
    g.pngDecoder = static_cast<PNGDecoder*>(MEM_ALLOC(sizeof(PNGDecoder), true));  // holding no pixels

    const GraphicsState fresh;
    EXPECT_NE(g.hooks, fresh.hooks);
    EXPECT_NE(g.backend, fresh.backend);
    EXPECT_NE(g.device, fresh.device);
    EXPECT_NE(g.adapters, fresh.adapters);
    EXPECT_NE(g.frameStats, fresh.frameStats);
    EXPECT_NE(g.batch, fresh.batch);
    // The textures are the one part compared by its members: the list, the batch, the last texture
    // bound and the number of changes.
    EXPECT_NE(g.textures.list, fresh.textures.list);
    EXPECT_NE(g.textures.batch, fresh.textures.batch);
    EXPECT_NE(g.textures.lastBound, fresh.textures.lastBound);
    EXPECT_NE(g.textures.changes, fresh.textures.changes);
    EXPECT_NE(g.view, fresh.view);
    EXPECT_NE(g.drawRegion, fresh.drawRegion);
    EXPECT_NE(g.viewSurfaceTarget, fresh.viewSurfaceTarget);
    EXPECT_NE(g.shadow, fresh.shadow);
    EXPECT_NE(g.settings, fresh.settings);
    EXPECT_NE(g.projection, fresh.projection);
    EXPECT_NE(g.projectionOverride, fresh.projectionOverride);
    EXPECT_NE(g.lights, fresh.lights);
    EXPECT_NE(g.prim3DRecorder, fresh.prim3DRecorder);
    EXPECT_NE(g.surfaces, fresh.surfaces);
    EXPECT_NE(g.textureTable, fresh.textureTable);
    EXPECT_NE(g.textureDraw, fresh.textureDraw);
    EXPECT_NE(g.renderCache, fresh.renderCache);
    EXPECT_NE(g.renderTargets, fresh.renderTargets);
    EXPECT_NE(g.surfaceTargets, fresh.surfaceTargets);
    EXPECT_NE(g.transform, fresh.transform);
    EXPECT_NE(g.colour, fresh.colour);
    EXPECT_NE(g.circle, fresh.circle);
    EXPECT_NE(g.prim, fresh.prim);
    EXPECT_NE(g.prim3D, fresh.prim3D);
    EXPECT_NE(g.text, fresh.text);
    EXPECT_NE(g.resources3D, fresh.resources3D);
    EXPECT_NE(g.shaders, fresh.shaders);
    EXPECT_NE(g.transitions, fresh.transitions);
    EXPECT_NE(g.overlay, fresh.overlay);
    EXPECT_NE(g.pngDecoder, fresh.pngDecoder);
    EXPECT_NE(g.profiler, fresh.profiler);
}

// A buffer, a container of each kind, a text file and a binary file open
// for writing in the world's save folder, a search under way, a precision,
// an item handed over and a registry entry.
void DirtyData() {
    DataState& d = Data_State;
    EXPECT_GE(Buffer_Create(16, 1, 1), 0);
    // Each table takes over the container it is given. One of each of the six kinds is needed,
    // since every kind has its own table to empty.
    DS_Stacks().Add(new CDS_Stack());
    DS_Queues().Add(new CDS_Queue());
    DS_Lists().Add(new CDS_List());
    EXPECT_GE(DS_CreateMap({{"key", 1.0, nullptr}}), 0);
    DS_Priorities().Add(new CDS_Priority());
    DS_Grids().Add(new CDS_Grid(2, 2));
    // The slots of files are numbered from 1, so 1 is the smallest answer that means success. The
    // file stays open for the stop to close.
    EXPECT_GE(FileText_OpenWrite("reset_text.txt"), 1);
    EXPECT_GE(FileBin_Open("reset_bin.bin", 1), 1);
    // The two files above must exist before this search, or it would find nothing. Its state stays
    // in the record, because the search is not closed.
    EXPECT_NE(File_FindFirst("*", 32), nullptr);  // the files being written
    DS_SetPrecision(0.5);
    // Leaves an item for another thread's results in the record with nobody to fetch it, so the
    // stop has to free the entry.
    DS_AsyncHandover_Post(1, {DSOwnedEntry::Real("a", 1.0)});
    Registry_Write("key", "value");
    const DataState fresh;
    EXPECT_NE(d.buffers, fresh.buffers);
    EXPECT_NE(d.files, fresh.files);
    EXPECT_NE(d.find, fresh.find);
    EXPECT_NE(d.tables.stacks, fresh.tables.stacks);
    EXPECT_NE(d.tables.queues, fresh.tables.queues);
    EXPECT_NE(d.tables.lists, fresh.tables.lists);
    EXPECT_NE(d.tables.maps, fresh.tables.maps);
    EXPECT_NE(d.tables.priorities, fresh.tables.priorities);
    EXPECT_NE(d.tables.grids, fresh.tables.grids);
    EXPECT_NE(d.precision, fresh.precision);
    EXPECT_NE(d.handover, fresh.handover);
    EXPECT_NE(d.registry, fresh.registry);
}

// The built-ins as a run leaves them: an INI file open, every interaction
// setting changed (its texts owned), the particle actions' slots and the
// purchase maps made.
void DirtyBindings() {
    BindingsState& b = Bindings_State;
    b.ini = new CIniFile();
    // Must come first. It fills scoreBorder, scoreFont, scoreFontSize, scoreNobody and
    // scoreEscape, which are compared below but not set by name. Called after the other lines it
    // would undo them.
    Interaction_ResetSettings();  // the defaults' texts, as the registration makes them
    InteractionSettings& i = b.interaction;
    i.splashCaption = String_Duplicate("splash");
    // The nine switches of the splash screen are all off in a fresh record, so each is turned on.
    i.splashFullscreen = i.splashBorder = i.splashAdapt = i.splashTop = i.splashMain = i.splashCursor = true;
    i.splashInterrupt = i.splashStopKey = i.splashStopMouse = true;
    i.splashWidth = 1;
    i.splashHeight = 2;
    i.splashColour = 3;
    i.splashScale = 4;
    i.scoreBackground = 5;
    i.scoreCaption = String_Duplicate("scores");
    i.scoreBackColour = 6;
    i.scoreNewColour = 7;
    i.scoreOtherColour = 8;
    i.doubleClick = true;
    b.actionParticles.system = 1;
    // One element in each of the two arrays is enough, as they are compared as wholes.
    b.actionParticles.types[2] = 3;
    b.actionParticles.emitters[4] = 5;
    // Plain numbers in place of maps. Nothing in this function looks them up.
    b.iapStatusMap = 6;
    b.iapFilesMap = 7;

    const BindingsState fresh;
    EXPECT_NE(b.ini, fresh.ini);
    const InteractionSettings& f = fresh.interaction;
    EXPECT_NE(i.splashCaption, f.splashCaption);
    EXPECT_NE(i.splashFullscreen, f.splashFullscreen);
    EXPECT_NE(i.splashBorder, f.splashBorder);
    EXPECT_NE(i.splashAdapt, f.splashAdapt);
    EXPECT_NE(i.splashTop, f.splashTop);
    EXPECT_NE(i.splashMain, f.splashMain);
    EXPECT_NE(i.splashCursor, f.splashCursor);
    EXPECT_NE(i.splashInterrupt, f.splashInterrupt);
    EXPECT_NE(i.splashStopKey, f.splashStopKey);
    EXPECT_NE(i.splashStopMouse, f.splashStopMouse);
    EXPECT_NE(i.splashWidth, f.splashWidth);
    EXPECT_NE(i.splashHeight, f.splashHeight);
    EXPECT_NE(i.splashColour, f.splashColour);
    EXPECT_NE(i.splashScale, f.splashScale);
    EXPECT_NE(i.scoreBackground, f.scoreBackground);
    EXPECT_NE(i.scoreBorder, f.scoreBorder);
    EXPECT_NE(i.scoreFont, f.scoreFont);
    EXPECT_NE(i.scoreFontSize, f.scoreFontSize);
    EXPECT_NE(i.scoreCaption, f.scoreCaption);
    EXPECT_NE(i.scoreNobody, f.scoreNobody);
    EXPECT_NE(i.scoreEscape, f.scoreEscape);
    EXPECT_NE(i.scoreBackColour, f.scoreBackColour);
    EXPECT_NE(i.scoreNewColour, f.scoreNewColour);
    EXPECT_NE(i.scoreOtherColour, f.scoreOtherColour);
    EXPECT_NE(i.doubleClick, f.doubleClick);
    EXPECT_NE(b.actionParticles.system, fresh.actionParticles.system);
    EXPECT_NE(b.actionParticles.types, fresh.actionParticles.types);
    EXPECT_NE(b.actionParticles.emitters, fresh.actionParticles.emitters);
    EXPECT_NE(b.iapStatusMap, fresh.iapStatusMap);
    EXPECT_NE(b.iapFilesMap, fresh.iapFilesMap);
}

// The window backend as a run leaves it: a window, SDL's queue filled, an
// event waiting.
void DirtyHostWindow() {
    HostWindowState& h = HostWindow_State;
    // Needs the offscreen video driver that the test sets in the environment, so no screen is
    // required.
    ASSERT_TRUE(HostWindow_Create(0, 0, 64, 64, 0));
    // There is no room for events in this call. It still reads SDL's queue, which is what sets
    // filled and filledAt.
    HostWindow_Pump(nullptr, 0);
    HostEvent key;
    key.kind = HOST_EVENT_KEY_DOWN;
    // The event is pushed after the pump, so nothing takes it out again and the queue is not empty
    // at the stop.
    HostWindow_PushEvent(key);
    // The field is on in a fresh record, so off is the dirty value.
    h.headless = false;

    const HostWindowState fresh;
    EXPECT_NE(h.videoUp, fresh.videoUp);
    EXPECT_NE(h.headless, fresh.headless);
    EXPECT_NE(h.window, fresh.window);
    EXPECT_NE(h.cursorsLoaded, fresh.cursorsLoaded);
    // The offscreen driver makes no cursors: the table stays empty here.
    EXPECT_NE(h.filledAt, fresh.filledAt);
    EXPECT_NE(h.filled, fresh.filled);
    EXPECT_NE(h.queue, fresh.queue);
}

// The pads as the engine's start left them (SDL's where its subsystems
// start), read by the last pump.
void DirtyHostPad() {
    HostPadRecord& h = HostPad_State;
    HostPad_EventsPumped(true);
    const HostPadRecord fresh;
    EXPECT_NE(h.backend, fresh.backend);
    // Whether SDL's pads can be used depends on the machine the test runs on. Where they cannot,
    // the sdl field stays fresh and must not be checked.
    if (HostPad_Backend()->Available()) {
        EXPECT_NE(h.sdl, fresh.sdl);
    }
    EXPECT_NE(h.devicesCurrent, fresh.devicesCurrent);
}

// The device in use, the null one when nothing was opened.
void DirtyHostAudio() {
    // The call puts a device into the record if there is none yet, so the comparison does not
    // depend on the audio layer having opened one before.
    HostAudio();
    EXPECT_NE(HostAudio_State.device, HostAudioRecord{}.device);
}

// A music file open on the device, and stand-ins for the drive and the
// observer.
void DirtyHostMedia() {
    // Answers every command with success and touches no drive. It is static because the record
    // keeps its address until the stop.
    static struct : CHostCdDrive {
        int32_t Command(const std::vector<std::string>&, std::string*) override { return HOST_MEDIA_OK; }
    } drive;
    HostMedia_Start(HostMediaStandIns{.cdDrive = &drive, .observer = [](const char*) {}});
    HostMediaFile file;
    file.alias = "music";
    // The file gets a real source and buffer from the device, so that the stop has something to
    // give back. Without a source there is no point in going on.
    ASSERT_TRUE(HostAudio_MakeSources(1, &file.source));
    HostAudio().GenBuffers(1, &file.buffer);
    HostMedia_State.files.push_back(file);
    const HostMediaRecord fresh;
    EXPECT_NE(HostMedia_State.files, fresh.files);
    EXPECT_NE(HostMedia_State.drive, fresh.drive);
    EXPECT_NE(HostMedia_State.observer, fresh.observer);
}

// Installs an opener that reports failure and starts nothing, so a link opened by mistake could
// not launch a program during the test.
void DirtyHostProcess() {
    HostProcess_Start([](const char*) { return false; });
    EXPECT_NE(HostProcess_State.opener, HostProcessRecord{}.opener);
}

// The services' dirtying installed the fake library's opener.
void DirtyHostSteam() { EXPECT_NE(HostSteam_State.opener, HostSteamRecord{}.opener); }

void DirtyHostDialog() {
    // The record keeps only a pointer to it, so the object is static and still valid at the stop.
    static RecordingDialogs dialogs;
    Dialog_SetProvider(&dialogs);
    EXPECT_NE(HostDialog_State.provider.load(), HostDialogRecord{}.provider.load());
}

// The recording device's log, configuration and failure script as a run
// leaves them, and the objects graphics holds until its stop.
void DirtyGpuRecording() {
    // The log, the live objects, their count in the default pool and the device are not touched
    // here. They are there because DirtyGraphics ran on the recording device earlier in the walk.
    // This function adds the configuration, a failure and a count of dropped entries.
    GpuRecordingRecord& g = GpuRecording_State;
    GpuRecording_Config().strictReset = true;
    // The failure is set up for a later present call. None follows in this function, so it is
    // still waiting when it is compared.
    RecordingGpu_FailNext(GPU_CALL_PRESENT, GPU_E_INVALIDCALL);
    g.dropped = 1;
    const GpuRecordingRecord fresh;
    EXPECT_NE(g.log, fresh.log);
    EXPECT_NE(g.config, fresh.config);
    EXPECT_NE(g.dropped, fresh.dropped);
    EXPECT_NE(g.live, fresh.live);
    EXPECT_NE(g.defaultPoolLive, fresh.defaultPoolLive);
    EXPECT_NE(g.failures, fresh.failures);
    EXPECT_NE(g.device, fresh.device);
}

// Pairs a layer's name with the function that dirties its record. The names must be the same as
// those in kRecords, which the test checks before it starts.
struct LayerDirt {
    const char* layer;
    void (*dirty)();
};
// The order matters beyond the note on the data layer. The services need the folder the world
// makes, hoststeam looks for the opener the services installed, and gpurecording looks for what
// graphics drew. A new layer has to be placed after those it builds on.
const LayerDirt kDirt[] = {
    {"base", DirtyBase},
    {"script", DirtyScript},
    {"shell", DirtyShell},
    {"game", DirtyGame},
    {"particles", DirtyParticles},
    {"world", DirtyWorld},
    {"physics", DirtyPhysics},
    {"extensions", DirtyExtensions},
    // After the world, whose save folder the files are written in.
    {"data", DirtyData},
    {"network", DirtyNetwork},
    {"services", DirtyServices},
    {"graphics", DirtyGraphics},
    {"bindings", DirtyBindings},
    {"audio", DirtyAudio},
    {"hostwindow", DirtyHostWindow},
    {"hostpad", DirtyHostPad},
    {"hostaudio", DirtyHostAudio},
    {"hostmedia", DirtyHostMedia},
    {"hostprocess", DirtyHostProcess},
    {"hoststeam", DirtyHostSteam},
    {"hostdialog", DirtyHostDialog},
    {"gpurecording", DirtyGpuRecording},
};

// A layer's state record, and whether it is as fresh as the stopped engine
// leaves it; every layer's, lowest layer first.
struct EngineRecord {
    // Must be the record's global name without "_State" and in lower case, because the test below
    // derives the names from the sources in that way.
    const char* layer;
    bool (*fresh)();
};

// Compares a record with a newly made one by its own equality operator, so a field that operator
// leaves out would not be seen here. Locks compare equal by design.
template <class T>
bool Fresh(const T& record) {
    return record == T{};
}

// The functions read the live globals at the time they are called, so the same table serves after
// every stop.
const EngineRecord kRecords[] = {
    {"base", [] { return Fresh(Base_State); }},
    {"script", [] { return Fresh(Script_State); }},
    {"data", [] { return Fresh(Data_State); }},
    {"shell", [] { return Fresh(Shell_State); }},
    {"game", [] { return Fresh(Game_State); }},
    {"particles", [] { return Fresh(Particles_State); }},
    {"world", [] { return Fresh(World_State); }},
    {"physics", [] { return Fresh(Physics_State); }},
    {"extensions", [] { return Fresh(Extensions_State); }},
    {"network", [] { return Fresh(Network_State); }},
    {"services", [] { return Fresh(Services_State); }},
    {"graphics", [] { return Fresh(Graphics_State); }},
    {"bindings", [] { return Fresh(Bindings_State); }},
    {"audio", [] { return Fresh(Audio_State); }},
    {"hostwindow", [] { return Fresh(HostWindow_State); }},
    {"hostpad", [] { return Fresh(HostPad_State); }},
    {"hostaudio", [] { return Fresh(HostAudio_State); }},
    {"hostmedia", [] { return Fresh(HostMedia_State); }},
    {"hostprocess", [] { return Fresh(HostProcess_State); }},
    {"hoststeam", [] { return Fresh(HostSteam_State); }},
    {"hostdialog", [] { return Fresh(HostDialog_State); }},
    {"gpurecording", [] { return Fresh(GpuRecording_State); }},
};

// Every layer record the sources define (one constant-initialised global
// each) is in the list, so none can be left out of the walk below.
TEST(EngineReset, EveryRecordOfTheSourcesIsListed) {
    namespace fs = std::filesystem;
    // A set, so that the order in which the folders are walked does not matter and a name counts
    // once.
    std::set<std::string> defined;
    const std::string mark = "RECORD_CONSTINIT ";
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QM_TEST_SOURCE_DIR) / ".." / ".." / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        // The sources are read as text when the test runs, so the source folder has to be there,
        // not only the built program.
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            // "RECORD_CONSTINIT WorldState World_State;" names the world's.
            if (line.rfind(mark, 0) != 0) continue;
            // For the line quoted above, the mark is 17 characters long. The type name ends at the
            // blank at 27, so the name starts at 28 and "_State;" at 33. The 5 characters between
            // them are "World".
            const size_t name = line.find(' ', mark.size()) + 1, end = line.find("_State;", name);
            // A marked line of another form, such as one with an initialiser before the semicolon,
            // stops the test here instead of being skipped.
            ASSERT_NE(end, std::string::npos) << line;
            std::string layer = line.substr(name, end - name);
            // std::tolower is undefined for negative values, which a plain char can have, so the
            // character goes through unsigned char first.
            for (char& c : layer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            defined.insert(layer);
        }
    }
    std::set<std::string> listed;
    for (const EngineRecord& record : kRecords) listed.insert(record.layer);
    // Tells a wrong source path, which finds few records or none, from a record that is really
    // missing in the list.
    EXPECT_GE(defined.size(), 14u) << "the sources were not found";
    // Works in both directions: a record in the sources that is not listed fails, and so does a
    // listed name that the sources no longer have.
    EXPECT_EQ(defined, listed);
}

TEST(EngineReset, StopLeavesEveryFieldOfEveryRecordFresh) {
    // The last argument replaces a value that is already set, so a video driver chosen outside
    // cannot open a real window.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Every record is dirtied: none is left out of the walk.
    std::set<std::string> listed, dirtied;
    for (const EngineRecord& record : kRecords) listed.insert(record.layer);
    for (const LayerDirt& d : kDirt) dirtied.insert(d.layer);
    // Compared before the engine starts, so a layer with a record but no dirtying function is
    // reported by name.
    EXPECT_EQ(listed, dirtied);

    QuillmereSettings settings;
    settings.arguments = {"quillmere", "-game"};
    // These strings own the names that the settings only point at, so they have to live as long as
    // the settings use them.
    const std::string output = LogPath("out.txt"), debug = LogPath("dbg.txt");
    settings.outputFileName = const_cast<char*>(output.c_str());
    settings.debugFileName = const_cast<char*>(debug.c_str());
    // A fixed clock and a sleep that returns at once: the times in the records are the same on
    // each run, and nothing waits.
    settings.timing = {[]() -> int64_t { return 1234; }, [](uint32_t) {}};
    // The second round runs the same dirtying on an engine that was already used once, so
    // something left over from the first stop shows up as a wrong id or a count that does not
    // match.
    for (int round = 0; round < 2; ++round) {  // the second start begins fresh too
        Engine_Start(settings);
        for (const LayerDirt& d : kDirt) {
            // Adds the layer's name to failures inside the dirtying function. An ASSERT there ends
            // only that function, and the walk goes on with the next layer.
            SCOPED_TRACE(d.layer);
            d.dirty();
        }
        Engine_Stop();
        // All records are checked after the one stop, not each after its own layer, because the
        // stop of one layer could still write into the record of another.
        for (const EngineRecord& record : kRecords) EXPECT_TRUE(record.fresh()) << record.layer << ", round " << round;
        // The static argument windows the script record starts in hold nothing either.
        for (int32_t w = 0; w < kArgumentStaticWindows; ++w)
            EXPECT_EQ(Code_Arguments_Used(Code_ArgumentsStatic + w * kArgumentWindow), 0u) << "window " << w << ", round " << round;
        // Only after the stop, which has to take the code out of the list of loaded code. Deleted
        // earlier, the list would be tested in another state than the one a run leaves.
        delete g_loadedCode;
        // The stop still shuts Steam down through the fake library, so it can be removed only now.
        // The next round installs it anew.
        HostSteamFake_Uninstall();
        // A fresh graphics record alone would not show a leak, as pointers can be cleared without
        // a release. The recording device counts its objects itself.
        EXPECT_EQ(RecordingGpu_LiveObjects(), 0u) << "device objects the stop did not release, round " << round;
    }
    // Both point into the strings above, which the settings do not own, so they are cleared before
    // any of these go out of scope.
    settings.outputFileName = settings.debugFileName = nullptr;
    std::filesystem::remove(output);
    std::filesystem::remove(debug);
    std::filesystem::remove(LogPath("input.rec"));
    std::filesystem::remove(LogPath("Debug.ini"));
    // The trace was marked as failed, so the stop must have deleted the file by itself. This is a
    // check, while the lines around it only clean up.
    EXPECT_FALSE(std::filesystem::exists(LogPath("trace.json")));
    // Takes along what the layers wrote into the shared folder: the score table, the two data
    // files and the app id file.
    std::filesystem::remove_all(LogPath("files"));
}

}  // namespace
