// The script table alone as the script engine's world: enough for tools that
// compile and run scripts with no game around them, without linking the
// rest of the engine.
#include "app/App_Wire.h"

#include "game/Script.h"
#include "script/Code_Exit.h"
#include "script/Code_World.h"

// Builds script hooks whose world knows scripts and nothing else. The three script entries go to
// the game's script table, and the others are copied from Code_World_Empty, so looking up an
// instance, object or extension gets the empty world's answer. Empty lambdas stand where there is
// no window or debug form to act on, which keeps those pointers non-null, while exitProgram goes
// to Code_ExitProcess. Members are named one by one, so one added to CodeWorldOps needs its own
// line here.
ScriptHooks App_ScriptTableHooks() {
    const CodeWorldOps empty = Code_World_Empty();
    return ScriptHooks{
        .world =
            CodeWorldOps{
                .instanceFind = empty.instanceFind,
                .instanceEligible = empty.instanceEligible,
                .instanceCollect = empty.instanceCollect,
                .instanceFirst = empty.instanceFirst,
                .instanceScratch = empty.instanceScratch,
                .instanceScratchFree = empty.instanceScratchFree,
                .objectName = empty.objectName,
                .objectFind = empty.objectFind,
                .timeLineName = empty.timeLineName,
                .fileString = empty.fileString,
                .scriptCode = Script_CodeOf,
                .scriptCount = Script_Number,
                .scriptFind = Script_FindByName,
                .extensionFind = empty.extensionFind,
                .extensionArgCount = empty.extensionArgCount,
                .extensionCall = empty.extensionCall,
                .clearInput = empty.clearInput,
                .stopGame = empty.stopGame,
            },
        .error =
            CodeErrorHooks{
                .leaveFullscreen = [] {},
                .refreshDebugForm = [] {},
                .settleWindow = [] {},
                .exitProgram = Code_ExitProcess,
            },
        .debug = CodeDebugHooks{.stopInCode = [] {}},
    };
}
