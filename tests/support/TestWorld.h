// The world layer as tests find it. Every test program that links the world
// runs each test on a freshly started world (support/WorldReset.cpp), with
// the hooks below; after the test the world stops. A test that watches a
// stage, or runs one as the program does, starts the world again with its
// own table (a copy of these with members replaced) before it builds rooms.
#pragma once

#include "world/World_State.h"

// Hooks of a world alone: every stage of other layers does nothing, no
// window is frozen, extensions start and end, the loop does not wait, no
// surface or screen exists, no physics world is made, no particle system
// draws, async_load is the record's, the back buffer is unknown and no
// instance has phy_ values.
WorldHooks Test_WorldHooks();

// Stops the world and starts it with these hooks.
void Test_RestartWorld(const WorldHooks& hooks);
