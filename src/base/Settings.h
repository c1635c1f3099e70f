// The start-up settings: one process-wide record filled from the command
// line and "options.ini", read by many subsystems.
#pragma once

#include <cstdint>

struct QuillmereSettings {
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
    char* gameFilePath = nullptr;    // owned
};
extern QuillmereSettings Quillmere_Settings;
// The main loop's running flag is Run_Running (world/Run_Globals.h).
