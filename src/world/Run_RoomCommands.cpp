// Room and game commands: each only sets the pending room code; the main
// loop acts on it after the frame.
#include "world/Run_RoomCommands.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_PNG.h"
#include "script/Code_Error.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Room_Draw.h"
#include "world/Run_Room.h"

#include <cstddef>


namespace {

// The code is set after the report, so RUN_ROOM_FATAL is what stands when the frame ends.
// Run_ChangeRoom returns false for it, and the game stops.
void FatalMove(const char* message) {
    Code_Error_Report(message, true);
    World_State.run.newRoom = RUN_ROOM_FATAL;
}

}  // namespace

// The index is stored first and replaced by RUN_ROOM_FATAL when it names no room, so a later call
// in the same frame simply overwrites an earlier one: after requests for rooms 3 and 5, both
// existing, room 5 is entered.
void Run_GotoRoom(int32_t index) {
    World_State.run.newRoom = index;
    World_State.room.transitionKind = 0;
    if (!Room_Exists(index)) {
        Code_Error_Report(Run_ErrorText("Unexisting room number: ", index), true);
        World_State.run.newRoom = RUN_ROOM_FATAL;
    }
}

void Run_RestartRoom() { Run_GotoRoom(World_State.room.index); }

void Run_GotoPreviousRoom() {
    // The end of the order is tested first, so Room_Previous is not asked for a room before the
    // first one. Run_GotoNextRoom does the same at the other end.
    if (World_State.room.index == Room_First()) FatalMove("Moving to previous room before the first room.");
    else Run_GotoRoom(Room_Previous(World_State.room.index));
}

void Run_GotoNextRoom() {
    if (World_State.room.index == Room_Last()) FatalMove("Moving to next room after the last room.");
    else Run_GotoRoom(Room_Next(World_State.room.index));
}

void Run_GameEnd() { World_State.run.newRoom = RUN_ROOM_END_GAME; }

void Run_GameRestart() { World_State.run.newRoom = RUN_ROOM_RESTART; }

// The one way a room becomes the running one: its sweep for removed
// instances is owed once.
void Run_SetCurrentRoom(CGameRoom* room) {
    World_State.room.current = room;
    World_State.instance.anyMarked = true;
}

bool Run_SaveScreen(const char* fileName) {
    if (!fileName || !*fileName) {
        Code_Error_Report("Trying to save screen to empty image file name.", false);
        return false;
    }
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    const WorldStages& stages = World_State.hooks.stages;
    const bool read = stages.readScreen(&pixels, &width, &height);
    if (!read || !pixels || width <= 0 || height <= 0) {
        // The read may have handed over a buffer and still count as failed, for example with a
        // width of 0, so the pixels are freed on this path too.
        MEM_FREE(pixels);
        return false;
    }
    // The screen reads back blue first; PNG wants red first.
    const size_t count = size_t(width) * size_t(height);
    // Each pixel takes four bytes, of which the first and third trade places: 10, 20, 30, 255
    // becomes 30, 20, 10, 255. A 2 by 3 screen has 6 pixels, so k runs from 0 to 5 and the last
    // pixel starts at byte 20.
    for (size_t k = 0; k < count; ++k) {
        uint8_t* p = pixels + k * 4;
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
    const bool written = stages.writePng(fileName, pixels, width, height);
    MEM_FREE(pixels);
    return written;
}

// StartGame sets score, lives, cursor sprite, frame counter and transition kind again itself, but
// not health, the show flags or the captions. A value that must also be fresh after a restart has
// to be set there as well.
void Run_Global_Init() {
    World_State.run.running = false;
    World_State.run.paused = false;
    World_State.room.transitionKind = 0;
    World_State.room.score = 0;
    World_State.room.lives = -1;
    World_State.frame.frameCounter = 0;
    World_State.room.cursorSprite = -1;
    World_State.frame.autoDraw = true;
    World_State.room.health = 100.0;
    World_State.room.showScore = true;
    World_State.room.showLives = false;
    World_State.room.showHealth = false;
    World_State.room.scoreCaptionSet = false;
    String_Assign(&World_State.room.captionScore, nullptr);
    String_Assign(&World_State.room.captionLives, nullptr);
    String_Assign(&World_State.room.captionHealth, "Health: ");
    World_State.room.viewCurrent = 0;
    GR_Transition_SetSteps(1);
}
