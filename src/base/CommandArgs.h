// Argument vectors: the program's own arguments as it was started, and the
// splitting of one argument text by the rules Windows programs split their
// command lines with (so a game's quoting means what it meant there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's arguments (argv[0] its path), as the base's start took them
// from the settings.
int32_t CommandArgs_ProgramCount();
// Argument n, or null outside 0 .. count - 1.
const char* CommandArgs_Program(int32_t n);

// Blanks and tabs separate arguments; double quotes group (and a doubled one
// inside quotes stands for a quote); backslashes are literal unless they lead
// a quote: 2n of them give n and the quote groups, 2n + 1 give n and a
// literal quote.
std::vector<std::string> CommandArgs_SplitWindows(const char* text);
