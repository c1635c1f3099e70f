// The one way the script engine ends the process after a fatal error: the
// error hooks' exitProgram (Script_State.hooks.error), which the program
// plugs with its own way out. When that returns (a test's), the caller
// carries on as for a non-fatal stop (the run ends at the end of the
// current instruction).
#pragma once

// Calls the hook; while the layer is stopped (a device failing in a later
// layer's stop), ends the process with the code.
void Code_Exit(int code);
// Ends the process with the code: the way out of a program that has no
// engine of its own to stop (a tool, a benchmark).
[[noreturn]] void Code_ExitProcess(int code);
