// The world layer as tests find it. Every test program that links the world
// runs each test on a freshly started world (support/WorldReset.cpp), with
// the hooks and stages below; after the test the world stops. A test that
// watches a stage, or runs one as the program does, starts the world again
// with its own tables (copies of these or of the program's with members
// replaced) before it builds rooms.
#pragma once

#include "world/World_State.h"

// Hooks of a world alone: every stage of other layers does nothing,
// extensions start and end, no physics world is made, no particle system
// draws, the GUI size was never set and no instance has phy_ values; the
// stages are the quiet ones.
WorldHooks Test_WorldHooks();

// The world's own stages and the device's calls, every one doing nothing
// (no window is frozen, the loop does not wait, no surface or screen
// exists) but the End of Path event, raised as in the program. A fresh test
// world runs with them.
const WorldStages& Test_QuietStages();
// The program's stages but the device's frames, the virtual keys, the
// message pump and the wait, which do nothing.
const WorldStages& Test_DevicelessStages();
// The stages with the frame's own (freeze test, time lines, async, scroll)
// run as in the program.
WorldStages Test_WithFrameStages(WorldStages stages);

// Stops the world and starts it with these hooks and these stages in place
// of theirs (the quiet ones unless the test names others; null: the
// program's, World_ProgramStages()).
void Test_RestartWorld(const WorldHooks& hooks, const WorldStages* stages = &Test_QuietStages());
