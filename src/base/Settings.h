// The start-up settings: what the command line and "options.ini" ask for.
// The program keeps its one record in the app (Quillmere_Settings,
// app/Quillmere.h) and hands each subsystem the values it needs; no layer
// below the app reads the record.
#pragma once

#include "base/Timing.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t QUILLMERE_COMMAND_LINE_SIZE = 8192;
constexpr int32_t QUILLMERE_ARGUMENT_SIZE = 4096;

struct QuillmereSettings {
    // The process command line as one text (at most 8191 characters) and the
    // argument most recently split off it.
    char commandLine[QUILLMERE_COMMAND_LINE_SIZE] = {};
    char argument[QUILLMERE_ARGUMENT_SIZE] = {};
    // What the last parse found wrong with the line, one line each.
    std::string commandLineWarnings;
    // The program's arguments as it was started (argv[0] its path).
    std::vector<std::string> arguments;
    bool debugMode = false;
    int32_t overlayFlags = 0;
    bool trace = false;
    bool nativeCallsOff = false;
    bool errorDialog = true;
    bool bytecodeVM = true;
    bool noAudio = false;
    bool inAWindow = false;
    bool sandbox = false;
    bool recordInput = false;
    bool playbackInput = false;
    char* recordFileName = nullptr;  // shared by "-record" and "-playback" (owned)
    bool outputLog = false;
    char* outputFileName = nullptr;  // owned
    bool debugLog = false;
    char* debugFileName = nullptr;   // owned
    // The game file the command line names (or the user chose); only a
    // request: the game file in use, and its folder, are base/Paths'.
    char* gameFilePath = nullptr;    // owned
    // "-help": the program prints its options and ends.
    bool showHelp = false;
    // "-profile": the frame trace's file (owned); null for none.
    char* profileFileName = nullptr;
    // "-windowplace": the file that keeps the window's place from one run to
    // the next (owned); null for none.
    char* windowPlaceFileName = nullptr;
    // The clock and sleep the engine's timer runs on: the host's ({}), or a
    // test's own.
    TimingSource timing;
    // The game folder and the save area given outright; empty, as the
    // program has them: the game file's folder and the XDG rule.
    std::string gameDirectory;
    std::string saveDirectory;
};
// The main loop's running flag is Run_Running (world/Run_Globals.h).
