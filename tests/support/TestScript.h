// The script layer as tests find it. Every test program above the base runs
// each test on a fresh script record (support/ScriptReset.cpp): before the
// test the layer starts with the program's default settings and the test
// program's hooks, after it the record is reset, so an error a test raised,
// the switches it set and the event it published are gone for the next one
// without being undone by hand. The tables a suite registered (built-in
// functions and variables) stay, as they do between rooms; the resources'
// name finders a test registered go.
#pragma once

#include "script/Script_State.h"

// The hooks every test starts the layer with: the world of the program
// (the game's in programs that link the whole engine, the empty world in the
// others; support/WireCodeWorld.cpp, support/ScriptEmptyWorld.cpp) and error
// reports with no window to leave, refresh or settle.
ScriptHooks Test_ScriptHooks();
CodeErrorHooks Test_QuietErrorHooks();
// No debugger attached: a breakpoint or a step does not stop.
CodeDebugHooks Test_NoDebugger();

// Resets the record and starts the layer with these settings, for a test
// that runs code without the error dialog, on the tree interpreter or with
// the trace on.
void Test_RestartScript(const ScriptSettings& settings);

// Starts the layer again with these hooks, keeping its settings.
void Test_StartScriptHooks(const ScriptHooks& hooks);

// Starts the layer again with this world in place of the one it has,
// keeping its error hooks and settings (a fixture's fake world).
void Test_StartScriptWorld(const CodeWorldOps& world);

// Starts the layer again with this way out of a fatal error in place of
// the one it has (which ends the test program), keeping its other hooks
// and settings: a test that raises fatal errors on purpose counts them.
void Test_StartScriptExit(void (*exitProgram)(int code));

// Forgets an error a test raised on purpose (error_occurred and an abort
// under way), so that the test's next run goes ahead.
void Test_ClearScriptError();
