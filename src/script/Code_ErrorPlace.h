// Where running code stands and where it was written. The place of each
// piece of a game's code, as the game's debug file maps it: the file
// (relative to the game's folder) and the file's line of the code's line 0,
// by the code's name. Error reports add "FILE:LINE" from it, and code
// compiled from text that it places gets a line table, so that a game whose
// code is source text names its lines too. The loader fills it from the
// debug file; empty, everything is as without a debug file. And the lines
// an error report gives for the position of running bytecode and for the
// script calls that led there, which also say where a script is that keeps
// the game from ending.
#pragma once

#include <cstdint>

struct tagIConsole;
struct VMContext;

// Adds or replaces the place of the code of that name (both texts copied).
void Code_ErrorPlace_Set(const char* codeName, const char* file, int32_t firstLine);
// False when the name has no place; the file stays valid until the places
// change.
bool Code_ErrorPlace_Find(const char* codeName, const char** file, int32_t* firstLine);
void Code_ErrorPlace_Clear();

// A line of 92 copies of c.
void Code_ErrorPlace_Rule(tagIConsole* console, char c);
// " at CODE (line N) - TEXT" for where the context stands, then " in
// FILE:LINE" when the code is placed.
void Code_ErrorPlace_Position(tagIConsole* console, const VMContext* ctx);
// A rule, "stack frame is", and a "called from" line (and its place) for
// each script call that led there, innermost first; a deep recursion lists
// its innermost and outermost callers only.
void Code_ErrorPlace_Calls(tagIConsole* console, const VMContext* ctx);
// Where the running bytecode stands, as an error report names it: its
// position and, with calls, the calls that led there when there are any.
// False, writing nothing, while no bytecode runs.
bool Code_ErrorPlace_DescribeRunning(tagIConsole* console, bool withCalls);
