// The run state other modules read and set before the run loop exists: the
// pending room code, the running and paused switches, the window-visible
// flag, and the quit message the error report needs to end the game.
#pragma once

#include "world/World_State.h"

#include <cstdint>

// Pending room codes: a room index, or one of these.
enum : int32_t {
    RUN_ROOM_NONE = -1,
    RUN_ROOM_END_GAME = -100,
    RUN_ROOM_RESTART = -200,
    RUN_ROOM_FATAL = -400,
};

// Asks the main loop to end: clears World_State.run.running and queues the
// window's quit message.
void Run_PostQuit();
