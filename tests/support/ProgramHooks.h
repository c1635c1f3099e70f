// Members of the program's hook tables in a test's own table, for a test
// that runs one group of stages as the program does and stands in for the
// rest. The test starts its layer with the table (Test_RestartWorld): the
// start the program's tables go through too.
#pragma once

#include "app/App_WireParts.h"
#include "support/TestGraphics.h"
#include "support/TestShell.h"

// The room changes' extensions and the particle systems: the frame's update
// stage, the effects' clearing at room start, the depth walk of room
// drawing (and the room the effects read, which the particles keep).
inline WorldHooks Test_WithProgramStages(WorldHooks hooks) {
    const RunRoomHooks room = App_RunRoomHooks();
    const RoomDrawHooks draw = App_RoomDrawHooks();
    hooks.room.initializeExtensions = room.initializeExtensions;
    hooks.room.finalizeExtensions = room.finalizeExtensions;
    hooks.room.clearEffects = room.clearEffects;
    hooks.frame.particles = App_RunFrameHooks().particles;
    hooks.draw.particleMaxDepth = draw.particleMaxDepth;
    hooks.draw.particleNextDepthBelow = draw.particleNextDepthBelow;
    hooks.draw.particleDrawAtDepth = draw.particleDrawAtDepth;
    return hooks;
}

// Graphics and the shell's window started again with the program's tables,
// for a test that draws as the game does: fonts, the room's view basis and
// the texture pages from the game; the window's start from the header and
// its scale from the room. Before the test prepares a device: the starts
// leave both records fresh.
inline void Test_StartProgramDrawing(const GraphicsSettings& settings = {}) {
    Test_RestartGraphics(App_GraphicsHooks(), settings);
    ShellHooks shell = Test_ShellHooks();
    shell.window = App_GRWindowHooks();
    Test_RestartShell(shell);
}
