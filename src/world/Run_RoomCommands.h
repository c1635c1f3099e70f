// Room changes asked for by scripts (they only set the pending room code
// that the main loop acts on), ending and restarting the game, saving the
// screen to a PNG file, and the run-state values of program start.
#pragma once

#include "world/Room.h"

#include <cstdint>

// A room that does not exist is a fatal error and leaves the pending code
// at -400.
void Run_GotoRoom(int32_t index);
void Run_RestartRoom();
void Run_GotoPreviousRoom();
void Run_GotoNextRoom();
void Run_GameEnd();
void Run_GameRestart();
void Run_SetCurrentRoom(CGameRoom* room);

// False when nothing was written (empty name, no screen, failed write).
bool Run_SaveScreen(const char* fileName);

// The run-state values of program start.
void Run_Global_Init();
