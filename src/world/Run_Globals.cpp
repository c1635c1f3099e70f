// Run state shared before the run loop exists.
#include "world/Run_Globals.h"

namespace {
RunQuitPoster g_quitPoster = nullptr;
}  // namespace

int32_t Run_NewRoom = RUN_ROOM_NONE;
bool Run_Running = false;
bool Run_Paused = false;
bool Run_WindowVisible = true;

void Run_SetQuitPoster(RunQuitPoster poster) { g_quitPoster = poster; }
RunQuitPoster Run_QuitPoster() { return g_quitPoster; }

void Run_PostQuit() {
    Run_Running = false;
    if (g_quitPoster != nullptr) g_quitPoster();
}
