// The external function table: functions of native libraries defined by
// library, name, convention and argument kinds, then called by index. Also
// opening addresses with the desktop and starting programs. Libraries and
// programs come from the game folder only, never from anything the game can
// write (LoadSave_TrustedGameFile), nor from a search path; a Windows name
// "x.dll" is looked for as "libx.so", then "x.so".
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kDllMaxArguments = 16;

// Index of the new function, or -1 (more than 16 arguments, more than 4 with
// a text among them, no library, no entry point). convention: 1 stdcall,
// else cdecl (one convention here).
int32_t DLL_Define(const char* library, const char* name, int32_t convention, int32_t count,
                   const bool* textArguments, bool textResult);
// Calls function index with argc arguments; the result is real 0 whenever
// nothing is called (unknown index, another count, library freed, native
// calls off). A text result is copied at once; null gives "".
void DLL_Call(int32_t index, int32_t argc, const CValue* args, CValue* result);
// Frees a library (as it was defined, the resolved path or the game's name)
// and disables its functions until it is defined again.
void DLL_Free(const char* library);
// "-ext": every native call does nothing.
void DLL_SetCallsOff(bool off);
int32_t DLL_Count();
// Program end: every entry and every library still loaded.
void DLL_FreeAll();

// The real path of the library a game's name resolves to in the game folder
// ("" when there is none, or when the game could have written it).
void DLL_ResolveLibrary(const char* name, char* out, size_t capacity);

// An http, https or mailto address goes to the desktop's opener; a program
// of the game folder is started with the parameters, not waited for;
// anything else fails.
bool DLL_ExecuteShell(const char* file, const char* parameters, const char* folder);
// Starts a program of the game folder with the arguments split as Windows
// splits a command line, in folder (null: ours); with wait, returns once it
// has ended, whatever its exit code, the window's messages pumped meanwhile. False when it cannot be started.
bool DLL_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait);
