// The main loop: one pass paces the game to the room speed on the
// microsecond timer, counts frames per second, runs a frame between the
// graphics frame begin and end, and acts on the pending room code. The debug
// form drives the same loop through start, pause, step and stop. The device
// and the message pump are called directly; sound and the debugger, above
// the world, through its hooks (RunMainHooks).
#pragma once

#include "shell/Graphics_Window.h"
#include "world/World_State.h"

#include <cstdint>


// Starts the game unless it is running already (the debug form's Run) and
// enters the run. False only when no game could be started (StartGame
// refused); a game its first room ended at once has still started.
bool Run_Start();
void Run_Tick();
void Run_Pause();
void Run_Step();
void Run_Stop();

// The graphics frame's begin, and its end, shown or not (or a test's
// stand-ins for them).
void Run_BeginFrame();
void Run_FinishFrame(bool present);

// The wait of one pass at the given room speed after lag microseconds of
// overrun: 1 / speed less the lag, never negative, at most one second.
int64_t Run_FrameWait(int32_t speed, int64_t lag);
