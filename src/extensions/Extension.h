// Extension functions as the script engine sees them: name resolution,
// argument counts and calls by id. No package is loaded yet, so every name is
// unknown and every call answers false.
#pragma once

#include "script/Value.h"

#include <cstdint>

// Id of the first package function of that exact name; -1 when none.
int32_t Extension_FindFunction(const char* name);
// Argument count of a function id; -100 when no package has it.
int32_t Extension_GetArgCount(int32_t id);
// Calls function id; false for an unknown id or a function written in QSL
// (the result then stays as the caller set it).
bool Extension_CallDLL(int32_t id, int32_t argc, CValue* args, CValue* result);
// Tracked copy of the function's name, or null.
char* Extension_GetFunctionName(int32_t id);
