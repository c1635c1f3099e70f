// The engine's lifecycle: one ordered table of subsystems, each brought up
// with the start-up settings and taken down in reverse order. The program,
// the tests and the fuzz targets start and stop the engine through it.
#pragma once

#include <cstdint>

struct QuillmereSettings;

struct EngineSubsystem {
    const char* name;
    void (*init)(const QuillmereSettings& settings);  // null: nothing to bring up
    void (*shutdown)();                               // null: nothing to take down
};

// The table, lowest subsystem first.
const EngineSubsystem* Engine_Subsystems(int32_t* count);

// Wires every seam, then brings each subsystem up in table order.
void Engine_Start(const QuillmereSettings& settings);
// Takes each subsystem down in reverse table order.
void Engine_Stop();
// Engine_Stop followed by Engine_Start: a fresh engine.
void Engine_Reset(const QuillmereSettings& settings);
