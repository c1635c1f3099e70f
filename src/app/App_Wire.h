// The one place where the engine is put together: every seam through which
// a lower layer calls up is plugged here, and nowhere else. The seams are
// listed, with their owners and pluggers, in the wiring test's list
// (tests/app/Wiring_Seams.cpp).
#pragma once

#include "app/Engine.h"

// The hook tables of the layers that call up, as the program plugs them;
// Engine_Start hands each layer its own.
EngineHooks App_EngineHooks();

// Only the script table: the world of tools that run scripts with no game,
// such as the benchmark runner, quiet error reports (no window) and no
// debugger.
ScriptHooks App_ScriptTableHooks();

// The frame's service stage: network polling, then the Steam callbacks.
void App_ServiceStage();

