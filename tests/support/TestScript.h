// The script layer as tests find it. Every test program above the base runs
// each test on a fresh script record (support/ScriptReset.cpp): before the
// test the layer starts with the program's default settings, after it the
// record is reset, so an error a test raised, the switches it set and the
// event it published are gone for the next one without being undone by
// hand. The tables a suite registered (built-in functions and variables)
// stay, as they do between rooms.
#pragma once

#include "script/Script_State.h"

// Resets the record and starts the layer with these settings, for a test
// that runs code without the error dialog, on the tree interpreter or with
// the trace on.
void Test_RestartScript(const ScriptSettings& settings);

// Forgets an error a test raised on purpose (error_occurred and an abort
// under way), so that the test's next run goes ahead.
void Test_ClearScriptError();
