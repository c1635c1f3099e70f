#include "script/Code_Exit.h"

#include <cstdio>
#include <cstdlib>

namespace {
CodeExitHook g_hook = nullptr;
}

void Code_SetExitHook(CodeExitHook hook) { g_hook = hook; }
CodeExitHook Code_ExitHook() { return g_hook; }

void Code_Exit(int code) {
    if (g_hook) {
        g_hook(code);
        return;
    }
    fflush(stdout);
    exit(code);
}
