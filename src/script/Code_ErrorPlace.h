// Where each piece of a game's code was written, as the game's debug file
// maps it: the file (relative to the game's folder) and the file's line of
// the code's line 0, by the code's name. Error reports add "FILE:LINE" from
// it, and code compiled from text that it places gets a line table, so that
// a game whose code is source text names its lines too. The loader fills it
// from the debug file; empty, everything is as without a debug file.
#pragma once

#include <cstdint>

// Adds or replaces the place of the code of that name (both texts copied).
void Code_ErrorPlace_Set(const char* codeName, const char* file, int32_t firstLine);
// False when the name has no place; the file stays valid until the places
// change.
bool Code_ErrorPlace_Find(const char* codeName, const char** file, int32_t* firstLine);
int32_t Code_ErrorPlace_Count();
void Code_ErrorPlace_Clear();
