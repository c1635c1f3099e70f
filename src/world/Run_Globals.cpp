// Run state shared before the run loop exists.
#include "world/Run_Globals.h"

namespace {

// This module's part of the world's record.
RunGlobalsState& State() { return World_State.run; }

}  // namespace

namespace {
RunQuitPoster g_quitPoster = nullptr;
}  // namespace

void Run_SetQuitPoster(RunQuitPoster poster) { g_quitPoster = poster; }
RunQuitPoster Run_QuitPoster() { return g_quitPoster; }

void Run_PostQuit() {
    State().running = false;
    if (g_quitPoster != nullptr) g_quitPoster();
}
