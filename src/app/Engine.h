// The engine's lifecycle: one ordered table of subsystems, each brought up
// with the start-up settings and taken down in reverse order. The program,
// the tests and the fuzz targets start and stop the engine through it.
#pragma once

#include "audio/Audio_State.h"
#include "base/Base_State.h"
#include "game/Game_State.h"
#include "graphics/Graphics_State.h"
#include "network/Network_State.h"
#include "services/Services_State.h"
#include "particles/Particles_State.h"
#include "world/World_State.h"
#include "script/Script_State.h"
#include "shell/Shell_State.h"

#include <cstdint>

struct QuillmereSettings;

// The hook tables the app hands the layers that call up, one per layer.
// The program's are App_EngineHooks(); a test may start the engine with a
// copy in which it replaced a member.
struct EngineHooks {
    BaseHooks base;
    ShellHooks shell;
    ScriptHooks script;
    GraphicsHooks graphics;
    AudioHooks audio;
    GameHooks game;
    ParticlesHooks particles;
    WorldHooks world;
    NetworkHooks network;
    ServicesHooks services;
};

// What a subsystem is brought up with.
struct EngineStartup {
    const QuillmereSettings& settings;
    const EngineHooks& hooks;
};

struct EngineSubsystem {
    const char* name;
    void (*init)(const EngineStartup& start);  // null: nothing to bring up
    void (*shutdown)();                        // null: nothing to take down
};

// The table, lowest subsystem first.
const EngineSubsystem* Engine_Subsystems(int32_t* count);

// Wires the seams of the layers that have no record yet, then brings each
// subsystem up in table order, each layer with its hooks (by default the
// program's, App_EngineHooks()).
void Engine_Start(const QuillmereSettings& settings);
void Engine_Start(const QuillmereSettings& settings, const EngineHooks& hooks);
// Takes each subsystem down in reverse table order; every record is fresh
// afterwards.
void Engine_Stop();
