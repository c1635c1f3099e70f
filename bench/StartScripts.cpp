// Like the program, each benchmark runs scripts against the world: the
// script layer starts, before main, with the program's view of instances,
// objects and scripts and with error reports that have no window to leave,
// refresh or settle; "-oldexec" runs syntax trees.
#include "app/App_WireParts.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"

namespace {

const bool g_started = (Code_SetTreeRunner(Code_Exec_Run),
                        Script_Start(
                            ScriptHooks{
                                .world = App_CodeWorld(),
                                .error =
                                    CodeErrorHooks{
                                        .leaveFullscreen = [] {},
                                        .refreshDebugForm = [] {},
                                        .settleWindow = [] {},
                                    },
                            },
                            ScriptSettings{}),
                        true);

}  // namespace
