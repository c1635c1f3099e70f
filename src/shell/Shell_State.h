// The shell's state: one record, Shell_State, holding every module's
// mutable state (the window, the view ports, both sides of the input, the
// virtual keys, the record file, the gamepads, the dialog queue, the
// profiler's marks and frame trace, the debug form) and the hooks the app
// hands the layer when it starts.
// Shell_Stop frees what the record owns and assigns a fresh record, so a
// stopped engine leaves nothing of the shell behind.
//
// Constant-initialised: code that runs before the first start finds what a
// program starts with (keys mapped to themselves, no window, the arrow).
// Input polling and the profiler's marks read these fields every frame and
// every draw call: a field of the record costs what a global did.
#pragma once

#include "base/Hook.h"
#include "shell/DebugForm.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_Main.h"
#include "shell/IO_Record.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/InputQuery.h"
#include "shell/Profiler.h"
#include "shell/ProfilerTrace.h"

// The calls the shell makes up into the layers above, plugged by the app:
// one table per module that calls up.
struct ShellHooks {
    IOHooks input;
    InputQueryHooks dialogs;
    GRWindowHooks window;
    ProfilerHooks profiler;
    DebugFormHooks debugForm;
    bool operator==(const ShellHooks&) const = default;
};

// A shell that has not started: every hook unplugged.
constexpr ShellHooks Shell_UnpluggedHooks() {
    return ShellHooks{
        .input = Hooks_Unplugged<IOHooks>(),
        .dialogs = Hooks_Unplugged<InputQueryHooks>(),
        .window = Hooks_Unplugged<GRWindowHooks>(),
        .profiler = Hooks_Unplugged<ProfilerHooks>(),
        .debugForm = Hooks_Unplugged<DebugFormHooks>(),
    };
}

struct ShellState {
    ShellHooks hooks = Shell_UnpluggedHooks();
    GRWindowState window;
    GRViewPortTable viewPorts;
    IOState input;
    VirtualKeysState virtualKeys;
    IORecordState record;
    GamepadState pads;
    InputQueryState dialogs;
    ProfilerState profiler;
    ProfilerTraceState trace;
    CDebugForm* debugForm = nullptr;  // "-debug"'s form, owned; null when there is none
    HostDebugView* debugView = nullptr;  // the form's view without a display, owned; null for its maker's
    bool operator==(const ShellState&) const = default;
};

extern ShellState Shell_State;  // the layer's one mutable record: its start, stop and reset own it

// What the program's settings decide for the shell.
struct ShellSettings {
    int32_t overlayFlags = 0;           // "-overlay"
    const char* traceFile = nullptr;    // "-profile": the frame trace's file; null or empty: none
};

// Plugs the hooks, sets the overlay and begins the frame trace; the record
// must be fresh (stopped). A trace that cannot be begun says so on standard
// error; the game runs all the same.
void Shell_Start(const ShellHooks& hooks, const ShellSettings& settings);
// Ends the frame trace (a trace that could not be written says so on
// standard error), closes the record file, frees the caption, the gamepads,
// the form, the virtual keys and their texture name, and leaves the record
// fresh.
void Shell_Stop();
