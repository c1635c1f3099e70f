// A whole game run in-process, the way the program runs it: the game folder
// is packed, the engine started with the given settings, the program's
// start-up stages load and prepare the game and start it, frames run until
// the game ends or a limit, and the program's shutdown takes everything down
// again. Headless (SDL's offscreen driver); console output is kept for the
// test and fatal exits are swallowed; frames never wait for the wall clock.
// One runner at a time.
#pragma once

#include "base/Settings.h"
#include "host/gpu/Gpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct EngineHooks;

struct GameRunnerOptions {
    // The recording device needs no OpenGL; golden images need the real one.
    GpuBackend backend = GPU_BACKEND_RECORDING;
    // Built-ins of the test, registered by the first pass after the program's.
    void (*addFunctions)() = nullptr;
    // The save area; empty: the run's own temporary folder.
    std::filesystem::path saveFolder;
    // The game's code compiled to bytecode, with its debug file, as shipped
    // games carry it; else source text.
    bool bytecode = false;
    // Files copied beside the packed game (into the game folder), each under
    // its name: the second of each pair.
    std::vector<std::pair<std::filesystem::path, std::string>> gameFiles;
    // Frames paced by the program's wait, which sleeps; else they follow
    // each other at once, as fast as the test runs them.
    bool programWait = false;
    // The frame's drawing in place of the room's; null: the room's.
    void (*draw)() = nullptr;
    // Replaces hooks of the program's tables before the engine starts.
    void (*plug)(EngineHooks& hooks) = nullptr;
};

class GameRunner {
public:
    GameRunner();
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Packs the folder and starts it; success once the game runs. The
    // settings' texts are copied; the game file is the packed one.
    ::testing::AssertionResult Start(const std::filesystem::path& folder, const QuillmereSettings& settings,
                                     const GameRunnerOptions& options = {});
    // Runs frames while the game runs, at most limit of them; beforeFrame(n)
    // is told ahead of frame n (from 1). The frames run.
    int32_t RunFrames(int32_t limit, const std::function<void(int32_t)>& beforeFrame = {});
    // Ends the game: its end events run (once).
    void End();
    // Ends the game if it still runs, stops the devices and the engine and
    // forgets the settings; the packed file goes. Safe to call again.
    void Stop();

    bool Running() const;
    // The folder of the packed game ("game.win", and "game.nbdebug" beside it
    // when packed with bytecode).
    const std::filesystem::path& Folder() const { return m_folder; }
    // Everything the consoles printed since Start.
    const std::string& Console() const { return m_console; }

private:
    static void Capture(const char* text);

    std::string m_console;
    std::filesystem::path m_folder;  // the packed game; removed by Stop
    bool m_started = false;
    bool m_ended = false;
};
