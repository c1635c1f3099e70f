// The run state other modules read and set before the run loop exists: the
// pending room code, the running and paused switches, the window-visible
// flag, and the quit poster the error report needs to end the game.
#pragma once

#include <cstdint>

// Pending room codes: a room index, or one of these.
enum : int32_t {
    RUN_ROOM_NONE = -1,
    RUN_ROOM_END_GAME = -100,
    RUN_ROOM_RESTART = -200,
    RUN_ROOM_FATAL = -400,
};

extern int32_t Run_NewRoom;
extern bool Run_Running;
extern bool Run_Paused;

// Asks the main loop to end: clears Run_Running and calls the quit poster the
// window installs (it posts the real quit message).
void Run_PostQuit();
using RunQuitPoster = void (*)();
void Run_SetQuitPoster(RunQuitPoster poster);
// What is plugged (null: nothing), for the wiring test.
RunQuitPoster Run_QuitPoster();

// window_set_visible: the mouse stage of the frame runs only while it is set.
extern bool Run_WindowVisible;
