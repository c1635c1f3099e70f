// Test programs that link the whole engine run scripts against the world as
// the program does: the script layer starts with the program's view of
// instances, objects and scripts before every test, and "-oldexec" runs
// syntax trees.
#include "app/App_WireParts.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "support/TestScript.h"

ScriptHooks Test_ScriptHooks() { return ScriptHooks{.world = App_CodeWorld(), .error = Test_QuietErrorHooks()}; }

namespace {

const bool g_wired = (Code_SetTreeRunner(Code_Exec_Run), true);

}  // namespace
