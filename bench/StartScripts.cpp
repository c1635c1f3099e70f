// Like the program, each benchmark runs scripts against the world: the
// script layer starts, before main, with the program's view of instances,
// objects and scripts and with error reports that have no window to leave,
// refresh or settle, and no debugger.
#include "app/App_WireParts.h"
#include "script/Code_Exit.h"

namespace {

const bool g_started = (Script_Start(
                            ScriptHooks{
                                .world = App_CodeWorld(),
                                .error =
                                    CodeErrorHooks{
                                        .leaveFullscreen = [] {},
                                        .refreshDebugForm = [] {},
                                        .settleWindow = [] {},
                                        .exitProgram = Code_ExitProcess,
                                    },
                                .debug = CodeDebugHooks{.stopInCode = [] {}},
                            },
                            ScriptSettings{}),
                        true);

}  // namespace
