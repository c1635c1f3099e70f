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

// The drawing layer's part of saving the screen; until it installs these,
// nothing is saved. readScreen hands out a block from the tracked heap of
// width x height pixels (blue, green, red, alpha bytes) that the caller
// frees; writePng takes red, green, blue, alpha bytes.
struct RunScreenHooks {
    bool (*readScreen)(uint8_t** pixels, int32_t* width, int32_t* height);
    bool (*writePng)(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);
};
extern RunScreenHooks Run_ScreenHooks;
// False when nothing was written (empty name, no screen, failed write).
bool Run_SaveScreen(const char* fileName);

// The run-state values of program start.
void Run_Global_Init();
