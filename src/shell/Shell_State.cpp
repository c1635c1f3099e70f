// The shell layer's record and its start and stop.
#include "shell/Shell_State.h"

#include "base/MemoryManager.h"
#include "base/Record.h"
#include "host/dialog/HostDebugView.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ShellState Shell_State;

void Shell_Start(const ShellHooks& hooks) { Shell_State.hooks = hooks; }

void Shell_Stop() {
    ProfilerTrace_Close();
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
