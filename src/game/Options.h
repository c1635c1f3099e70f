// The game's options chunk ("OPTN"): per-game switches and the game's
// constants, and the "options.ini" beside the game file.
#pragma once

#include "game/GameData.h"

#include <cstdint>

class CIniFile;

struct GameOptions {
    bool word0 = false, word1 = false;
    bool newAudio = false;           // word 2: chooses the sound readers
    bool word3 = false;
    bool showCursor = true;          // word 4
    int32_t word5 = 100;
    bool word6 = false, word7 = false;
    uint32_t windowColour = 0xFFFFFF;  // word 8, 0x00BBGGRR
    bool changeDisplayMode = false;  // word 9
    int32_t depthCode = 0;           // word 10
    int32_t resolutionCode = 0;      // word 11
    int32_t frequencyCode = 0;       // word 12
    bool word13 = false;
    int32_t word14 = 0;
    bool altEnterSwitches = true;    // word 15
    bool words16to20[5] = {true, true, true, true, true};
    int32_t word21 = 0;
    bool freeze = false;             // word 22
    bool word23 = true;
    uint32_t word26 = 0;             // a checked reference, stored
    bool word27 = false;
    uint8_t word28 = 255;            // 255 until loaded, then 0 or 1
    bool word29 = true;
    bool word31 = false;
    bool allErrorsFatal = false;     // word 32
    bool undefinedIsError = false;   // word 33
    bool word34 = false;             // read from header version 5 on
    // The constants: two parallel arrays of owned texts (null slots allowed).
    uint32_t constantCount = 0;
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int32_t versionMajor = 0;        // from the constants "VersionMajor" /
    int32_t versionMinor = 0;        // "VersionMinor"
};
extern GameOptions Options;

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
