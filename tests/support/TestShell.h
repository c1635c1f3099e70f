// The shell as tests find it. Every test program that links the shell runs
// each test on a freshly started shell (support/ShellReset.cpp), with the
// hooks below; after the test the shell stops, so the window's and the
// input's state, an open record file, gamepads and a debug form a test left
// are gone for the next one. A test that starts the engine starts the shell
// again with the program's hooks.
#pragma once

#include "shell/Shell_State.h"

// Hooks of no game and no layers above: the window starts windowed with no
// cursor and an empty caption, Alt+Enter switches, no letterbox, the room's
// scale left at (1, 1), no pause event, no map (-1), no virtual keys, a
// profiler that times and counts but draws nothing, and a debug form with
// no game running.
ShellHooks Test_ShellHooks();

// A touch at drawing-area pixels, as a touch screen would give it; touches
// are consumed by the next update of the virtual keys.
inline void Test_AddVirtualTouch(int32_t x, int32_t y) {
    for (VirtualTouch& t : Shell_State.virtualKeys.touches) {
        if (t.present) continue;
        t = {true, x, y};
        return;
    }
}

// Stops the shell and starts it with these hooks, for a test that watches
// one or stands in for the layers above.
void Test_RestartShell(const ShellHooks& hooks);
