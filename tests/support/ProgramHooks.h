// Members of the program's hook tables in a test's own table, for a test
// that runs one group of stages as the program does and stands in for the
// rest. The test starts its layer with the table (Test_RestartWorld): the
// start the program's tables go through too.
#pragma once

#include "app/App_WireParts.h"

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
