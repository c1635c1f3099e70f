// Extension packages of the game file (the "EXTN" chunk): named groups of
// files, each a native library, a script file, an action library or another
// file, with functions scripts call by name and an init and a final function
// per file. Native functions are defined in the external function table when
// the game is prepared. The chunk carries no script text and no constants,
// so a script file's functions run nothing.
#pragma once

#include "script/Value.h"

#include <cstdint>

// Registers the chunk reader (and the reset the second pass begins with).
void Extension_Register();
// Id of the first package function of that exact name; -1 when none.
int32_t Extension_FindFunction(const char* name);
// Argument count of a function id; -100 when no package has it.
int32_t Extension_GetArgCount(int32_t id);
// Calls function id; false for an unknown id or a function written in QSL
// (the result then stays as the caller set it).
bool Extension_CallDLL(int32_t id, int32_t argc, CValue* args, CValue* result);
// Tracked copy of the function's name, or null.
char* Extension_GetFunctionName(int32_t id);
bool Extension_IsScript(int32_t id);

// Game preparation: drops the "NimbGames" package and defines the native
// functions. True (a function that cannot be bound keeps calling nothing).
bool Extension_Prepare();
// Game start and end: every file's init (final) function, a game script of
// that name first, else the package's function of it. False after a fatal
// report when one cannot be found or fails.
bool Extension_Initialize();
bool Extension_Finalize();

// Program end: every package forgotten.
void Extension_Free();
