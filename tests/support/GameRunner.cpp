#include "support/GameRunner.h"

#include "Pack.h"

#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "app/Engine.h"
#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/MessagePump.h"
#include "base/Paths.h"
#include "base/String.h"
#include "game/GameData.h"
#include "graphics/Graphics_Device.h"
#include "support/TestScript.h"
#include "support/TestWorld.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"

#include <cstdlib>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

GameRunner* g_current = nullptr;
void (*g_addFunctions)() = nullptr;

// The program's registration, then the test's own built-ins.
void RegisterFunctions() {
    InitQSLFunctions();
    g_addFunctions();
}

// The program's settings record becomes a copy of these, owning its texts.
void AdoptSettings(const QuillmereSettings& settings, const std::string& gameFile) {
    Quillmere_ResetSettings();
    Quillmere_Settings = settings;
    for (char** text : {&Quillmere_Settings.recordFileName, &Quillmere_Settings.outputFileName,
                        &Quillmere_Settings.debugFileName, &Quillmere_Settings.profileFileName,
                        &Quillmere_Settings.windowPlaceFileName})
        if (*text != nullptr) *text = String_Duplicate(*text);
    Quillmere_Settings.gameFilePath = String_Duplicate(gameFile.c_str());
}

}  // namespace

GameRunner::GameRunner() = default;

GameRunner::~GameRunner() { Stop(); }

void GameRunner::Capture(const char* text) {
    if (g_current != nullptr) g_current->m_console += text;
}

::testing::AssertionResult GameRunner::Start(const fs::path& folder, const QuillmereSettings& settings,
                                             const GameRunnerOptions& options) {
    Stop();
    m_console.clear();
    g_current = this;
    Console_SetStdoutHook(Capture);
    // Headless, and a folder of its own for the game file, so that nothing
    // beside it (an options.ini in the temporary folder) takes part.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const fs::path source = folder.lexically_normal();
    m_folder = fs::temp_directory_path() / ("qm_run_" + std::to_string(getpid()) + "_" + source.filename().string());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    for (const auto& [from, name] : options.gameFiles) fs::copy_file(from, m_folder / name);
    const fs::path packed = m_folder / "game.win";
    std::string error;
    // Source text is packed now; bytecode once the engine is up, since the
    // compile sees the built-ins, constants and variables the run will see.
    if (!options.bytecode && !Pack_Directory(source.string(), packed.string(), &error))
        return ::testing::AssertionFailure() << "pack: " << error;
    Graphics::SetBackend(options.backend, false);
    AdoptSettings(settings, packed.string());
    // What the game saves stays in the run's folder unless the test keeps it.
    Quillmere_Settings.saveDirectory = options.saveFolder.empty() ? m_folder.string() : options.saveFolder.string();
    g_addFunctions = options.addFunctions;
    EngineHooks engineHooks = App_EngineHooks();
    if (g_addFunctions != nullptr) engineHooks.game.registerFunctions = RegisterFunctions;
    if (options.plug != nullptr) options.plug(engineHooks);
    Quillmere_InitSystems(engineHooks);
    // A fatal error ends the run, not the test program.
    Test_StartScriptExit([](int) {});
    m_started = true;
    m_ended = false;
    // The world, fresh from the engine's start, starts again with the
    // test's wait and drawing.
    WorldStages stages = World_ProgramStages();
    if (options.draw != nullptr) stages.draw = options.draw;
    if (!options.programWait) stages.wait = [](int64_t) {};
    Test_RestartWorld(App_WorldHooks(), &stages);
    if (options.bytecode && !Pack_Directory(source.string(), packed.string(), &error, PackOptions{.bytecode = true}))
        return ::testing::AssertionFailure() << "pack: " << error;
    if (!Quillmere_StartUp()) return ::testing::AssertionFailure() << "start-up failed\n" << m_console;
    return ::testing::AssertionSuccess();
}

int32_t GameRunner::RunFrames(int32_t limit, const std::function<void(int32_t)>& beforeFrame) {
    int32_t frames = 0;
    while (World_State.run.running && frames < limit) {
        ++frames;
        if (beforeFrame) beforeFrame(frames);
        Run_Tick();
        Quillmere_ProcessMessages();
    }
    return frames;
}

void GameRunner::End() {
    if (!m_started || m_ended) return;
    m_ended = true;
    EndGame();
    World_State.run.running = false;
}

void GameRunner::Stop() {
    if (m_started) {
        End();
        Quillmere_StopDevices();
        Quillmere_FreeSystems();
        Quillmere_ResetSettings();
        m_started = false;
    }
    g_addFunctions = nullptr;
    if (g_current == this) g_current = nullptr;
    if (!m_folder.empty()) {
        fs::remove_all(m_folder);
        m_folder.clear();
    }
}

bool GameRunner::Running() const { return m_started && World_State.run.running; }
