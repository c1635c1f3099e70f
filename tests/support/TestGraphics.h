// The graphics layer as tests find it. Every test program that links
// graphics runs each test on a freshly started layer
// (support/GraphicsReset.cpp), with the hooks below; after the test the
// layer stops, releasing the device and textures the test made. A test that
// starts the engine starts graphics again with the program's hooks.
#pragma once

#include "graphics/Graphics_State.h"

// Hooks of no game: no font at any index, no built-in font, no room, no
// texture pages to refill. The layer starts without the frame profiler.
GraphicsHooks Test_GraphicsHooks();

// Stops graphics and starts it with these hooks, for a test that watches
// one or stands in for the game.
void Test_RestartGraphics(const GraphicsHooks& hooks, const GraphicsSettings& settings = {});

// The transition table as the tests read it: the function id bound to a
// kind (-1 for none) and its name (null for none).
inline int32_t Test_TransitionFunction(int32_t kind) {
    const GRTransitionTable& t = Graphics_State.transitions;
    return kind >= 1 && kind < t.length ? t.functions[kind] : -1;
}
inline const char* Test_TransitionName(int32_t kind) {
    const GRTransitionTable& t = Graphics_State.transitions;
    return kind >= 1 && kind < t.length ? t.names[kind] : nullptr;
}
