// A notice: a line that is no failure but that whoever runs the program must
// see as it happens (a debugger attaching to the game, and leaving it). It
// goes where the debug console's lines go and, every time, to standard
// error as "PROGRAM: TEXT".
#pragma once

void Console_Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
