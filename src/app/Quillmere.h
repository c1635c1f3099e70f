// The program's spine: the command line, the unpacking of at-sign file
// names, the initialisation list, the named start-up stages, the main loop
// and the fixed shutdown order. Everything here runs on the main thread.
#pragma once

#include "base/Settings.h"

#include <cstdint>

struct EngineHooks;
struct GRWindowStart;

// The program's start-up settings: filled from the command line and
// "options.ini", read only here in the app, which hands each subsystem what
// it needs (Engine_Start, IO_Init, the built-in registration, ...).
extern QuillmereSettings Quillmere_Settings;  // the one settings record, the app's alone

// Joins argv into the command-line buffer the way a command line is written:
// blanks between arguments, an argument holding blanks or control characters
// (or none at all) in double quotes so that it splits off as one argument.
// Cut to the buffer.
// (Quillmere_Settings.commandLine).
void Quillmere_SetCommandLine(int argc, char** argv);

// Copies the next argument into Quillmere_Settings.argument; returns the position
// just behind it. An argument longer than the buffer keeps its first 4095
// characters and the rest of it is skipped.
int32_t Quillmere_NextArgument(int32_t position, const char* text);
// Resets the start-up settings and applies the options of the text.
void Quillmere_ParseCommandLine(const char* text);
// What the last parse found wrong with the line, one "quillmere: ..." line
// each (an unknown option, a missing value, a log file that cannot be
// written, an option that came too late); empty when nothing. The options
// still take effect as the line gives them.
const char* Quillmere_CommandLineWarnings();
// The options and the exit statuses, for "-help".
const char* Quillmere_HelpText();
// Merges what "options.ini" asks for (debug mode, trace) into the settings.
struct OptionsIniRequests;
void Quillmere_ApplyOptionsIni(const OptionsIniRequests& requests);
// Frees the texts the settings own and returns them to their defaults.
void Quillmere_ResetSettings();

// Moves every plain file beside the game file whose name holds '@' into the
// folders the name spells ("gfx@ui@button.png" becomes gfx/ui/button.png in
// the game's folder). Nothing happens unless the game file is a regular file.
void Quillmere_UnpackAtFiles(const char* gameFile);
// One such file of folder (null: the current folder); false when the name is
// refused or the move fails.
bool Quillmere_MoveAtFile(const char* name, const char* folder = nullptr);

// The initialisation list; true. A test hands the layers its own hooks.
bool Quillmere_InitSystems();
bool Quillmere_InitSystems(const EngineHooks& hooks);
// The start-up stages, each logged before it runs. False when a stage failed
// (the running flag then stays clear).
bool Quillmere_StartUp();
// Second pass, preparation and the game start; true when the game started.
bool Quillmere_DoTheWork();
// Every built-in group in its fixed order; the first pass's registration.
void InitQSLFunctions();
// One group of built-ins: the text logged before it (the group's name and
// "..") and its registrars, null ones doing nothing.
struct QuillmereFunctionGroup {
    const char* text;
    void (*registrars[3])();
};
// The groups in registration order.
const QuillmereFunctionGroup* Quillmere_FunctionGroups(int32_t* count);
// Runs one group's registrars.
void Quillmere_RegisterFunctionGroup(const QuillmereFunctionGroup& group);
// Input, then the sound hardware.
void Quillmere_StopDevices();
// The shutdown list.
void Quillmere_FreeSystems();

// The program's exit statuses, on every path.
constexpr int QUILLMERE_EXIT_OK = 0;        // the game ended normally (game_end, the window closed, Ctrl+C)
constexpr int QUILLMERE_EXIT_NO_GAME = 1;   // no game could be started
constexpr int QUILLMERE_EXIT_FATAL = 255;   // a fatal error ended the game

// The entry: QUILLMERE_EXIT_OK after a run; QUILLMERE_EXIT_NO_GAME when no
// game could be started (no game file chosen, the file unreadable, the
// graphics or the preparation failing); QUILLMERE_EXIT_FATAL when a fatal
// error or Abort in the error dialog ended the game. The fatal paths that
// cannot come back here end the process through Quillmere_Exit.
int Quillmere_Main(int argc, char** argv);
// The status of a run whose main loop has ended: NO_GAME when it never
// started, FATAL when a fatal error or Abort ended it, else OK.
int Quillmere_EndStatus(bool started);

// The one way out (Quillmere_Exit.cpp). Finish stops the engine in order
// (the devices, the debug server, the subsystem table in reverse, the
// settings), once per process, and returns status. Exit does the same from
// wherever it is called and ends the process with status; on another thread
// it asks the main thread to, at its next message pump, and waits there.
// Fatal is Exit with QUILLMERE_EXIT_FATAL. ExitIfAsked, called by the main
// thread where it pumps, acts on such a request and on a second request
// to end (Quillmere_EndRequests.h).
void Quillmere_MarkMainThread();
int Quillmere_Finish(int status);
[[noreturn]] void Quillmere_Exit(int status);
[[noreturn]] void Quillmere_Fatal();
void Quillmere_ExitIfAsked();
// An exception nobody caught (std::terminate) leaves through Fatal too.
void Quillmere_ExitOnTerminate();

// Hands every waiting window-system message to the window (the message
// pump the base's hooks call). Between frames' pumps it fills SDL's queue
// (and reads the pads) at most every few milliseconds.
void Quillmere_PumpHostMessages();
// The frame loop's pump: always fills SDL's queue.
void Quillmere_PumpFrameMessages();
// Plugs in the chunk readers of every resource kind the second pass reads.
void Quillmere_RegisterChunkReaders();

// "-windowplace FILE" (Quillmere_WindowPlace.cpp). Read gives the window's
// start the place the file holds, if any; Save writes the window's place
// there (whole) while the window exists.
void Quillmere_ReadWindowPlace(GRWindowStart* start);
void Quillmere_SaveWindowPlace();
