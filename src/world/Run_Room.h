// Game start, game end and room changes: the run-time state of each room
// (kept for persistent rooms), the copies of persistent instances carried
// from one room to the next, and the handling of the pending room code.
#pragma once

#include "base/CArray.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cstdint>

// One slot per room index: the running room's state and that of every
// persistent room entered so far; an empty slot means no state.
extern cARRAY_CLASS<CGameRoom> Run_RoomStates;
extern int32_t Run_RoomIndex;

// Copies of the persistent instances of the room being left, waiting for the
// next room start. Not in any list or the id table.
struct RunCarryList {
    CGameInstance** items;
    int32_t count;
    int32_t capacity;
};
extern RunCarryList Run_CarryList;

// Run state that the game start resets.
extern int32_t Run_Score;
extern int32_t Run_Lives;
extern int32_t Run_CursorSprite;
extern int32_t Run_TransitionKind;
// Transition step count, held here until the graphics subsystem takes it;
// never below 1.
extern int32_t Run_TransitionSteps;

// Health and the caption switches and texts the game shows beside score
// and lives; the game start leaves them alone (health is kept across a
// restart).
extern double Run_Health;        // 100
extern bool Run_ShowScore;       // true
extern bool Run_ShowLives;       // false
extern bool Run_ShowHealth;      // false
// Set whenever the game sets show_score or the score caption; only saved.
extern bool Run_ScoreCaptionSet;
// Owned tracked-heap texts; null means no text.
extern char* Run_CaptionScore;   // none
extern char* Run_CaptionLives;   // none
extern char* Run_CaptionHealth;  // "Health: " after Run_Global_Init

// Services of other subsystems used by the room changes; each does nothing
// until its owner installs it. The room start draws through the frame's
// draw hook.
struct RunRoomHooks {
    bool (*initializeExtensions)();  // false: reported as fatal already
    bool (*finalizeExtensions)();
    void (*setCursor)(int32_t cursor);
    void (*clearEffects)();
    void (*clearVirtualKeys)();
    void (*fitScreen)(CGameRoom* room);
    // The debug form of "-debug": made (and shown) at game start when
    // there is none, closed at game end.
    void (*createDebugForm)();
    void (*closeDebugForm)();
};
extern RunRoomHooks Run_RoomHooks;

// False (after a fatal report) when the game cannot start: an empty room
// order, a first room that does not exist, or failing extensions.
bool StartGame();
void EndGame();
void Run_StartRoom(int32_t index, bool starting);
void Run_EndRoom(bool ending);
// Deletes every room state the run kept (the current room's with its
// instances and physics world among them): the world's stop, so that none is
// left for the array's static destructor after a run that a fatal error
// ended before EndGame.
void Run_FreeRoomStates();
// Program end: deletes the copies still waiting.
void Run_FreeCarriedInstances();
// Acts on Run_NewRoom after a frame: -200 restarts, a room index changes
// room (refusing one that names no room), -1 does nothing. -100 and -400
// are the main loop's: false is returned for them (the game is to stop).
bool Run_ChangeRoom();
