/*
 * Ends the process through the plugged hook, handing control back if the hook returns, or else
 * through exit directly.
 */
#include "script/Code_Exit.h"
#include "script/Script_State.h"

#include <cstdio>
#include <cstdlib>

void Code_Exit(int code) {
    const Hook<void(int)>& exitProgram = Script_State.hooks.error.exitProgram;
    if (exitProgram.Plugged()) {
        exitProgram(code);
        return;
    }
    Code_ExitProcess(code);
}

void Code_ExitProcess(int code) {
    fflush(stdout);
    exit(code);
}
