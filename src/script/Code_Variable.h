// The user variable name table: every variable name that is not a built-in
// variable gets a fixed id, 100000 + its place in the order names were first
// met. Shared by compiled code, the game file's references, the variable
// built-ins that take names, saved games and the debugger.
#pragma once

#include <cstdint>

constexpr int32_t kUserVariableIdBase = 100000;

// The built-in variable's index, else the user id (added when new).
int32_t Code_Variable_Lookup(const char* name);
// The id of an existing user name (exact case), else a new entry; a null
// name adds an entry without a name.
int32_t Code_Variable_Add(const char* name);
// The id of an existing user name, -1 when none; never adds.
int32_t Code_Variable_Find(const char* name);
// Below 100000 the built-in variable's name; from 100000 the user name, or
// "<unknown variable>" beyond the table (or for an entry without a name).
const char* Code_Variable_Name(int32_t id);
const char* Code_Variable_UserName(int32_t id);
int32_t Code_Variable_Count();
// Program end: releases the table.
void Code_Variable_Free();
