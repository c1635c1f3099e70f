// The program's one way out. A run that ended, a game that never started
// and every fatal path (a script error, a built-in's fatal error or Abort,
// running out of memory, a second request to end, a fatal error on another
// thread) stop the engine in the same order, so that nothing a subsystem
// owns is left for the static destructors, which would call into subsystems
// already gone; then the process ends with the status that names the
// outcome.
#include "app/Quillmere.h"

#include "app/Quillmere_EndRequests.h"
#include "host/window/HostWindow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <unistd.h>

namespace {

// A stop that hangs (a thread that cannot be joined, a device that does not
// answer) must not keep a failed game's process alive.
constexpr int kStopLimitSeconds = 20;

// The process's, not an engine's, so in no layer's record: once the stop
// begins the process ends, and no engine starts again to find them set.
std::thread::id g_mainThread;
std::atomic<bool> g_stopping{false};
// The status another thread asked the main thread to end with; -1: none.
std::atomic<int> g_requested{-1};

void StartWatchdog(int status) {
    try {
        std::thread([status] {
            std::this_thread::sleep_for(std::chrono::seconds(kStopLimitSeconds));
            std::fputs("quillmere: the engine did not stop in time; ended\n", stderr);
            std::fflush(stderr);
            _exit(status);
        }).detach();
    } catch (...) {
        // Without a watchdog the stop still runs; it only has no time limit.
    }
}

}  // namespace

void Quillmere_MarkMainThread() { g_mainThread = std::this_thread::get_id(); }

int Quillmere_Finish(int status) {
    // The stop runs once: what is stopped stays stopped.
    if (g_stopping.exchange(true)) return status;
    Quillmere_StopDevices();
    HostWindow_PostQuit();
    Quillmere_FreeSystems();
    Quillmere_ResetSettings();
    return status;
}

void Quillmere_Exit(int status) {
    if (std::this_thread::get_id() != g_mainThread) {
        // The engine belongs to the main thread: it stops it where it next
        // pumps messages. This thread waits there to be ended with it.
        int none = -1;
        g_requested.compare_exchange_strong(none, status);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // A fatal error inside the stop, or after it (a static destructor).
    if (g_stopping.load()) {
        std::fflush(nullptr);
        _exit(status);
    }
    StartWatchdog(status);
    Quillmere_Finish(status);
    std::fflush(nullptr);
    std::exit(status);
}

void Quillmere_Fatal() { Quillmere_Exit(QUILLMERE_EXIT_FATAL); }

void Quillmere_ExitOnTerminate() {
    std::set_terminate([] {
        std::fputs("quillmere: an unexpected error ended the game\n", stderr);
        Quillmere_Fatal();
    });
}

void Quillmere_ExitIfAsked() {
    // The stop may pump too; it is already the way out.
    if (std::this_thread::get_id() != g_mainThread || g_stopping.load()) return;
    const int requested = g_requested.load();
    if (requested >= 0) Quillmere_Exit(requested);
    Quillmere_EndIfAskedAgain();
}
