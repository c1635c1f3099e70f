// The base layer as tests find it. Every test program runs each test on a
// freshly started base (support/BaseReset.cpp): before the test the base
// starts with the hooks below, after it the base stops, so whatever a test
// set in the base (a stdout hook, a save folder, a clock, a seed) is gone
// for the next one without being undone by hand. A test that starts the
// engine starts the base again with the program's hooks.
#pragma once

#include "base/Base_State.h"

#include <string>

// Hooks that do nothing: no window to pump or to leave full screen, no
// texture table (-1).
BaseHooks Test_BaseHooks();

// Stops the base and starts it with these hooks and settings, for a test of
// the base (or of a layer that has no engine) that watches a hook.
void Test_RestartBase(const BaseHooks& hooks, const BaseSettings& settings = {});

// Stops the base and starts it with the test's hooks and these folders as the
// game folder and the save area ("" leaves the program's own rule), as the
// engine's start hands them.
void Test_RestartBaseIn(const std::string& gameDirectory, const std::string& saveDirectory);
