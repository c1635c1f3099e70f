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
#include "base/Timing.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Model.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_State.h"
#include "graphics/Surface.h"
#include "support/RecordFields.h"
#include "support/RecordingDevice.h"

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
static_assert(Record_FieldCount<GraphicsState>() == 19);
static_assert(Hooks_Count<GraphicsHooks>() == 3);
static_assert(Record_FieldCount<GraphicsBackend>() == 2);
static_assert(Record_FieldCount<GraphicsAdapters>() == 2);
static_assert(Record_FieldCount<GraphicsTextures>() == 4);
static_assert(Record_FieldCount<GraphicsSurfaces>() == 2);
static_assert(Record_FieldCount<GraphicsTextureTable>() == 2);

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

// A device on the recording backend with a texture, a surface and a frame
// drawn: the stop must release every device object the record holds, not
// only forget it. The values no start-up reaches are set by hand.
void DirtyGraphics() {
    GraphicsState& g = Graphics_State;
    RecordingDevice_Prepare(64, 48, true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    const uint32_t pixels[4] = {~0u, ~0u, ~0u, ~0u};
    const int32_t texture = GR_Texture_CreateFromPixels(2, 2, pixels, sizeof pixels);
    ASSERT_GE(texture, 0);
    ASSERT_GE(GR_Surface_Create(8, 8), 0);
    GR_Texture_Draw(texture, 3, 4);
    Graphics::FlushBatch();  // binds the texture
    GR_D3D_SetBlendMode(1);
    GR_D3D_SetFog(true, 0xFF, 10, 20);
    GR_3D_Enable(true);
    GR_3D_SetProjectionOrtho(0, 0, 32, 24, 10);
    GR_Light_DefineAmbient(0x123456);
    // Only compared below, never drawn through: a model replay's recorder.
    static CGraphicsRecorder* const recorder = reinterpret_cast<CGraphicsRecorder*>(&g);
    g.prim3DRecorder = recorder;
    g.frameStats.frames = 5;
    g.drawRegion = {1, 2, 3, 4};
    g.viewSurfaceTarget = g.device.screen;
    g.textureDraw.cornerIds = true;

    const GraphicsState fresh;
    EXPECT_NE(g.hooks, fresh.hooks);
    EXPECT_NE(g.backend, fresh.backend);
    EXPECT_NE(g.device, fresh.device);
    EXPECT_NE(g.adapters, fresh.adapters);
    EXPECT_NE(g.frameStats, fresh.frameStats);
    EXPECT_NE(g.batch, fresh.batch);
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
}

struct LayerDirt {
    const char* layer;
    void (*dirty)();
};
const LayerDirt kDirt[] = {
    {"base", DirtyBase},
    {"graphics", DirtyGraphics},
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
        EXPECT_EQ(GpuRecording_LiveObjects(), 0u) << "device objects the stop did not release, round " << round;
    }
    settings.outputFileName = settings.debugFileName = nullptr;
    std::filesystem::remove(output);
    std::filesystem::remove(debug);
}

}  // namespace
