// Room and game commands: each only sets the pending room code; the main
// loop acts on it after the frame.
#include "world/Run_RoomCommands.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code_Error.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Room_Draw.h"
#include "world/Run_Room.h"

#include <cstddef>

RunScreenHooks Run_ScreenHooks = {};

namespace {

void FatalMove(const char* message) {
    Code_Error_Report(message, true);
    Run_NewRoom = RUN_ROOM_FATAL;
}

}  // namespace

void Run_GotoRoom(int32_t index) {
    Run_NewRoom = index;
    Run_TransitionKind = 0;
    if (!Room_Exists(index)) {
        Code_Error_Report(Run_ErrorText("Unexisting room number: ", index), true);
        Run_NewRoom = RUN_ROOM_FATAL;
    }
}

void Run_RestartRoom() { Run_GotoRoom(Run_RoomIndex); }

void Run_GotoPreviousRoom() {
    if (Run_RoomIndex == Room_First()) FatalMove("Moving to previous room before the first room.");
    else Run_GotoRoom(Room_Previous(Run_RoomIndex));
}

void Run_GotoNextRoom() {
    if (Run_RoomIndex == Room_Last()) FatalMove("Moving to next room after the last room.");
    else Run_GotoRoom(Room_Next(Run_RoomIndex));
}

void Run_GameEnd() { Run_NewRoom = RUN_ROOM_END_GAME; }

void Run_GameRestart() { Run_NewRoom = RUN_ROOM_RESTART; }

// The one way a room becomes the running one: its sweep for removed
// instances is owed once.
void Run_SetCurrentRoom(CGameRoom* room) {
    Run_CurrentRoom = room;
    Instance_AnyMarked = true;
}

bool Run_SaveScreen(const char* fileName) {
    if (!fileName || !*fileName) {
        Code_Error_Report("Trying to save screen to empty image file name.", false);
        return false;
    }
    if (!Run_ScreenHooks.readScreen || !Run_ScreenHooks.writePng) return false;
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    if (!Run_ScreenHooks.readScreen(&pixels, &width, &height) || !pixels || width <= 0 || height <= 0) {
        MEM_FREE(pixels);
        return false;
    }
    // The screen reads back blue first; PNG wants red first.
    const size_t count = size_t(width) * size_t(height);
    for (size_t k = 0; k < count; ++k) {
        uint8_t* p = pixels + k * 4;
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
    const bool written = Run_ScreenHooks.writePng(fileName, pixels, width, height);
    MEM_FREE(pixels);
    return written;
}

void Run_Global_Init() {
    Run_Running = false;
    Run_Paused = false;
    Run_TransitionKind = 0;
    Run_Score = 0;
    Run_Lives = -1;
    Run_FrameCounter = 0;
    Run_CursorSprite = -1;
    Run_AutoDraw = true;
    Run_Health = 100.0;
    Run_ShowScore = true;
    Run_ShowLives = false;
    Run_ShowHealth = false;
    Run_ScoreCaptionSet = false;
    String_Assign(&Run_CaptionScore, nullptr);
    String_Assign(&Run_CaptionLives, nullptr);
    String_Assign(&Run_CaptionHealth, "Health: ");
    Run_ViewCurrent = 0;
    Run_TransitionSteps = 1;
}
