// Test programs that do not link the world run scripts in the world that
// has nothing in it (a fixture may start the layer with a world of its own).
#include "support/TestScript.h"

#include "script/Code_World.h"

ScriptHooks Test_ScriptHooks() {
    return ScriptHooks{.world = Code_World_Empty(), .error = Test_QuietErrorHooks(), .debug = Test_NoDebugger()};
}
