// The script table alone as the script engine's world: enough for tools that
// compile and run scripts with no game around them, without linking the
// rest of the engine.
#include "app/App_Wire.h"

#include "game/Script.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "script/Code_World.h"

void App_WireScriptTable() {
    Code_World.scriptCode = Script_CodeOf;
    Code_World.scriptCount = Script_Number;
    Code_World.scriptFind = Script_FindByName;
    // "-oldexec" runs syntax trees.
    Code_SetTreeRunner(Code_Exec_Run);
}
