// Run state shared before the run loop exists.
#include "world/Run_Globals.h"

#include "host/window/HostWindow.h"

namespace {

// This module's part of the world's record.
RunGlobalsState& State() { return World_State.run; }

}  // namespace

void Run_PostQuit() {
    State().running = false;
    HostWindow_PostQuit();
}
