// The one way the script engine ends the process after a fatal error. Tests
// install a hook; when the hook returns, the caller carries on as for a
// non-fatal stop (the run ends at the end of the current instruction).
#pragma once

using CodeExitHook = void (*)(int code);
void Code_SetExitHook(CodeExitHook hook);
CodeExitHook Code_ExitHook();
// Calls the hook when one is set, else ends the process with the code.
void Code_Exit(int code);
