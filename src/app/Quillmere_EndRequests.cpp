// The end requests between the signals' handlers and the message pump: the
// first one held until the main loop runs, the script that keeps it waiting
// named, and the second one ending the game at once.
#include "app/Quillmere_EndRequests.h"

#include "app/Quillmere.h"
#include "base/Console.h"
#include "data/File_Slots.h"
#include "host/os/HostOs.h"
#include "host/os/HostSignal.h"
#include "host/window/HostWindow.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorPlace.h"
#include "script/Script_State.h"
#include "script/VM.h"

#include <cstdint>

namespace {

// Long enough that a frame's ordinary work never looks stuck.
constexpr int64_t kStuckMicros = 1000000;

// The process's, as the handlers are: the program runs one game, and no
// engine starts again after its stop to find them set.
bool g_open = false;           // the main loop runs: first requests are taken
// The run a waiting request met at a pump, by its context and outermost
// code (a context may be reused by the next run at its depth), and since when.
const VMContext* g_run = nullptr;
const VMBuffer* g_runCode = nullptr;
int64_t g_runSince = 0;
bool g_named = false;          // a script was named on standard error

}  // namespace

void Quillmere_ListenForEndRequests() { HostSignal_Install(); }

void Quillmere_OpenEndRequests() { g_open = true; }

void Quillmere_DeliverEndRequest() {
    if (!g_open || !HostSignal_TakeFirst()) return;
    HostEvent close;
    close.kind = HOST_EVENT_CLOSE;
    HostWindow_PushEvent(close);
}

void Quillmere_NoteCloseRequest() { HostSignal_CountRequest(); }

void Quillmere_WatchEndRequest() {
    if (HostSignal_Requests() == 0 || g_named) return;
    // A script is measured from the first pump inside it after the
    // request: between frames and in the frame's wait none runs, and the
    // next script starts afresh.
    const VMContext* ctx = Script_State.vm.context;
    if (ctx == nullptr) {
        g_run = nullptr;
        return;
    }
    const int64_t now = HostOs_MonotonicMicros();
    if (ctx != g_run || ctx->entry.code != g_runCode) {
        g_run = ctx;
        g_runCode = ctx->entry.code;
        g_runSince = now;
        return;
    }
    if (now - g_runSince <= kStuckMicros) return;
    g_named = true;
    TErrStreamConsole text;
    text.Output("the game was asked to end, but a script has kept it running for more than a second:\n");
    Code_ErrorPlace_DescribeRunning(&text, true);
    text.Output("Asking again (Ctrl+C, SIGTERM or SIGHUP) ends the game at once.\n");
    DebugConsole->Failure("%s", text.Text());
}

void Quillmere_EndIfAskedAgain() {
    if (HostSignal_Requests() < 2) return;
    TErrStreamConsole text;
    if (Script_State.vm.context != nullptr) {
        text.Output("asked a second time to end, the game was ended at once while running:\n");
        Code_ErrorPlace_DescribeRunning(&text, false);
    } else {
        text.Output("asked a second time to end, the game was ended at once\n");
    }
    DebugConsole->Failure("%s", text.Text());
    // What the scripts were writing is cut wherever they stood.
    File_AbandonWriting();
    Quillmere_Fatal();
}
