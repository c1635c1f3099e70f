// A stopped engine leaves nothing behind: every field of every layer's
// record, dirtied while the engine runs, is fresh after the stop, and the
// next start begins from there.
#include "app/Engine.h"
#include "base/Base_State.h"
#include "base/Console.h"
#include "base/Http.h"
#include "base/Random.h"
#include "base/SHA1.h"
#include "base/Settings.h"
#include "base/String.h"
#include "base/Timing.h"
#include "script/Code_Error.h"
#include "script/Script_State.h"
#include "script/VM.h"
#include "support/RecordFields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Each record's dirtying, written for the fields it had; a field added to
// a record fails the count here until it is dirtied below.
static_assert(Record_FieldCount<BaseState>() == 12);
static_assert(Hooks_Count<BaseHooks>() == 3);
static_assert(Record_FieldCount<ConsoleState>() == 8);  // two logs
static_assert(Record_FieldCount<TimingState>() == 4);
static_assert(Record_FieldCount<RandomState>() == 3);
static_assert(Record_FieldCount<PathsState>() == 10);
static_assert(Record_FieldCount<FileState>() == 2);
static_assert(Record_FieldCount<LoadSaveState>() == 3);
static_assert(Record_FieldCount<AsyncRequestsState>() == 5);
static_assert(Record_FieldCount<MessageBoxState>() == 2);
static_assert(Record_FieldCount<EmbeddedImageState>() == 2);
static_assert(Record_FieldCount<ScriptState>() == 4);
static_assert(Record_FieldCount<ScriptErrorState>() == 9);
static_assert(Record_FieldCount<ScriptEventState>() == 4);
static_assert(Record_FieldCount<ScriptVMState>() == 9);
static_assert(Record_FieldCount<ScriptRunState>() == 4);

std::string LogPath(const char* name) {
    return (std::filesystem::temp_directory_path() / ("qm_reset_" + std::to_string(getpid()) + name)).string();
}

// Starts the engine with settings that reach the base, then dirties every
// field the start left fresh; each is checked dirty before the stop.
void DirtyBase() {
    BaseState& b = Base_State;
    Console_SetMessageSink([](const char*) {});
    Console_SetStdoutHook([](const char*) {});
    Console_SetStderrHook([](const char*) {});
    Console_SetProgramName("qmreset");
    for (int i = 0; i <= CONSOLE_FAILURE_LIMIT; ++i) DebugConsole->Failure("failure %d\n", i);
    Timing_SetSource([]() -> int64_t { return 1234; }, [](uint32_t) {});
    Timing_Init();
    Random_SetSeed(7);
    Random_Next();
    b.paths = PathsState{"g.qm", "/g/", true, "/cwd/", "name", true, "/save/", "/over/", "/bin/q", true};
    b.loadSave = LoadSaveState{{"/a"}, {"/b"}, "/w"};
    // A request to a port nobody listens on: a real entry, worker and
    // transport for the stop to end.
    Http_Get("http://127.0.0.1:9/", -1, nullptr, nullptr, nullptr);
    b.http.abandonedWorkers = 1;
    b.messageBox.caption = "caption";
    b.messageBox.inFatal.store(true);
    static const uint8_t table[4] = {};
    b.embeddedImage = EmbeddedImageState{table, 1};
    SHA1_SetHardware(false);

    const BaseState fresh;
    EXPECT_NE(b.hooks, fresh.hooks);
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
    EXPECT_NE(b.console.stderrHook, fresh.console.stderrHook);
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
    EXPECT_NE(b.http.requests, fresh.http.requests);
    EXPECT_NE(b.http.nextId, fresh.http.nextId);
    EXPECT_NE(b.http.workers, fresh.http.workers);
    EXPECT_NE(b.http.transportOpen, fresh.http.transportOpen);
    EXPECT_NE(b.http.abandonedWorkers, fresh.http.abandonedWorkers);
    EXPECT_NE(b.messageBox.caption, fresh.messageBox.caption);
    EXPECT_NE(b.messageBox.inFatal.load(), fresh.messageBox.inFatal.load());
    EXPECT_NE(b.embeddedImage.table, fresh.embeddedImage.table);
    EXPECT_NE(b.embeddedImage.count, fresh.embeddedImage.count);
    EXPECT_NE(b.sha1Hardware, fresh.sha1Hardware);
}

// The script layer: an error recorded and reported (owned texts), an event
// published, a step and a trace under way and every switch turned.
void DirtyScript() {
    ScriptState& s = Script_State;
    Code_SetErrorText("boom");
    s.error.recorded = true;
    s.error.show = false;
    s.error.aborting = true;
    s.error.occurred = true;
    s.error.last = String_Duplicate("last");
    static const char shader[] = "sh_glow";
    s.error.shaderName = shader;
    s.error.shaderFragment = true;
    s.error.allFatal = true;
    s.event = ScriptEventState{3, 4, 5, 6};
    static VMContext context{};
    s.vm = ScriptVMState{&context, true, 7, true, true, true, shader, 12, false};
    s.run = ScriptRunState{false, 0.5, true, 9};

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
    EXPECT_NE(s.run.useVM, fresh.run.useVM);
    EXPECT_NE(s.run.epsilon, fresh.run.epsilon);
    EXPECT_NE(s.run.undefinedIsError, fresh.run.undefinedIsError);
    EXPECT_NE(s.run.scriptGeneration, fresh.run.scriptGeneration);
}

struct LayerDirt {
    const char* layer;
    void (*dirty)();
};
const LayerDirt kDirt[] = {
    {"base", DirtyBase},
    {"script", DirtyScript},
};

TEST(EngineReset, StopLeavesEveryFieldOfEveryRecordFresh) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    int32_t count = 0;
    const EngineRecord* records = Engine_Records(&count);
    // Every record is dirtied: none is left out of the walk.
    std::set<std::string> listed, dirtied;
    for (int32_t i = 0; i < count; ++i) listed.insert(records[i].layer);
    for (const LayerDirt& d : kDirt) dirtied.insert(d.layer);
    EXPECT_EQ(listed, dirtied);

    QuillmereSettings settings;
    settings.arguments = {"quillmere", "-game"};
    const std::string output = LogPath("out.txt"), debug = LogPath("dbg.txt");
    settings.outputFileName = const_cast<char*>(output.c_str());
    settings.debugFileName = const_cast<char*>(debug.c_str());
    for (int round = 0; round < 2; ++round) {  // the second start begins fresh too
        Engine_Start(settings);
        for (const LayerDirt& d : kDirt) {
            SCOPED_TRACE(d.layer);
            d.dirty();
        }
        Engine_Stop();
        for (int32_t i = 0; i < count; ++i) EXPECT_TRUE(records[i].fresh()) << records[i].layer << ", round " << round;
    }
    settings.outputFileName = settings.debugFileName = nullptr;
    std::filesystem::remove(output);
    std::filesystem::remove(debug);
}

}  // namespace
