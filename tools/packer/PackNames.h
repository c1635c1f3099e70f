// The names a game's code reads that nothing in the game assigns: with the
// engine's default settings such a name reads 0 without a word, so a
// misspelt name or a resource that does not exist goes unnoticed.
#pragma once

#include "PackDesc.h"

#include <string>
#include <vector>

// One warning per such name, at the first place it is read, by file and line
// ("FILE:LINE:COL: ..."). Compiles the code's front end again, with the
// game loaded in the engine as its compile left it (names resolve as they
// did). A name counts as assigned by an assignment to it through any
// instance, a var or globalvar declaration, or a variable_*_set call naming
// it with a constant text; a variable_*_set call with any other name could
// assign any name, so then nothing is said.
std::vector<std::string> Pack_UnassignedNames(const PackGame& game);
