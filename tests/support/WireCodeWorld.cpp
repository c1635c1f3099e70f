// Test programs that link the whole engine run scripts against the world as
// the program does: the script layer starts with the program's view of
// instances, objects and scripts before every test.
#include "app/App_WireParts.h"
#include "support/TestScript.h"

ScriptHooks Test_ScriptHooks() {
    return ScriptHooks{.world = App_CodeWorld(), .error = Test_QuietErrorHooks(), .debug = Test_NoDebugger()};
}
