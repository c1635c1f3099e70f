// The game's options chunk ("OPTN"): per-game switches and the game's
// constants, and the "options.ini" beside the game file.
#pragma once

#include "game/GameData.h"

#include <cstdint>

class CIniFile;


// Resets the options; the "-inawindow" switch is the command line's and stays.
void Option_Init();
bool Option_Load(const GameFile& file, const GameChunk& chunk);
// "-inawindow": every options chunk read keeps the game out of full screen,
// whatever the header asks for. Off until the engine's start sets it.
void Option_SetInAWindow(bool inAWindow);

// What "options.ini" asks of the start-up settings: a non-zero "Debug" or
// "Trace" of section "DEFAULT" set debug mode (as "-debug") and trace to
// their value, non-zero meaning on; a missing key leaves its switch as the
// command line set it. The app merges them into its settings.
struct OptionsIniRequests {
    int8_t debug = -1;  // -1: not given; else 0 or 1
    int8_t trace = -1;
};
OptionsIniRequests OptionsIni_Read(const CIniFile* ini);
