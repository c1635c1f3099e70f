// The game layer as tests find it. Every test program that links the world
// runs each test on a freshly started game layer (support/WorldReset.cpp),
// with the hooks below; after the test the layer stops, freeing the game
// file and options a test loaded.
#pragma once

#include "game/Game_State.h"

// A downloaded image's event has no map (-1); time-line moments are the
// world's events; a game file registers no built-ins.
GameHooks Test_GameHooks();

// Stops the game layer and starts it with these hooks, for a test that
// watches one.
void Test_RestartGame(const GameHooks& hooks);
