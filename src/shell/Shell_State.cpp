// The shell layer's record and its start and stop.
#include "shell/Shell_State.h"

#include "base/MemoryManager.h"
#include "base/Record.h"
#include "shell/Profiler.h"
#include "shell/ProfilerTrace.h"
#include "host/dialog/HostDebugView.h"

#include <cstdio>

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ShellState Shell_State;

void Shell_Start(const ShellHooks& hooks, const ShellSettings& settings) {
    Shell_State.hooks = hooks;
    Profiler_SetOverlayFlags(settings.overlayFlags);
    const char* path = settings.traceFile;
    if (path == nullptr || *path == 0 || ProfilerTrace_Open(path)) return;
    std::fprintf(stderr, "quillmere: cannot write the -profile file %s (a folder, or its folder takes no new file); "
                         "no frame trace is written\n", path);
}

void Shell_Stop() {
    if (!ProfilerTrace_Close()) std::fputs("quillmere: the -profile frame trace could not be written\n", stderr);
    IO_CloseRecordFile();
    IO_FreeGamepads();
    // The form's view is its maker's, unless the shell made one for want of
    // a display.
    delete Shell_State.debugForm;
    delete Shell_State.debugView;
    MEM_FREE(Shell_State.window.caption);
    MEM_FREE(Shell_State.virtualKeys.texture);
    Shell_State = ShellState{};
}
