// Game start, game end and room changes: the run-time state of each room
// (kept for persistent rooms), the copies of persistent instances carried
// from one room to the next, and the handling of the pending room code.
#pragma once

#include "base/CArray.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/World_State.h"

#include <cstdint>

// The rooms' kept states, the carried copies, score, lives, health and the
// captions are World_State.room (world/World_State.h).


// False (after a fatal report) when the game cannot start: an empty room
// order, a first room that does not exist, or failing extensions.
bool StartGame();
void EndGame();
void Run_StartRoom(int32_t index, bool starting);
void Run_EndRoom(bool ending);
// The screen fitted to the room entered (or a test's stand-in).
void Run_FitScreen(CGameRoom* room);
// Deletes every room state the run kept (the current room's with its
// instances and physics world among them): the world's stop, so that none is
// left for the array's static destructor after a run that a fatal error
// ended before EndGame.
void Run_FreeRoomStates();
// Program end: deletes the copies still waiting.
void Run_FreeCarriedInstances();
// Acts on World_State.run.newRoom after a frame: -200 restarts, a room index changes
// room (refusing one that names no room), -1 does nothing. -100 and -400
// are the main loop's: false is returned for them (the game is to stop).
bool Run_ChangeRoom();
