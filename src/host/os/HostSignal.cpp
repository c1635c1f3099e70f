// The end signals' handlers: they count and, at the second request, arm the
// alarm that ends a program stuck where it cannot act on it.
#include "host/os/HostSignal.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

constexpr unsigned kStuckSeconds = 5;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The process's record, not an engine's: the handlers stay installed to the
// process's end and a request made while the engine stops must still end
// it, so no stop resets it. Constant-initialised with static storage, the
// handlers reach it before main and after every destructor. Lock-free
// atomics: safe in a handler, and a request counted by the main thread (the
// close button) cannot lose one a signal counts at that moment.
struct HostSignalRecord {
    std::atomic<int32_t> requests{0};
    std::atomic<bool> firstWaiting{false};
    bool installed = false;  // main thread only
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
constinit HostSignalRecord g_signals;

void OnStuck(int) {
    static const char kText[] = "quillmere: the program did not stop when asked a second time; ended\n";
    const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(255);
}

void OnEndSignal(int) {
    int32_t before = g_signals.requests.load();
    while (before < 2 && !g_signals.requests.compare_exchange_weak(before, before + 1)) {
    }
    if (before == 0) g_signals.firstWaiting.store(true);
    else if (before == 1) alarm(kStuckSeconds);
}

}  // namespace

void HostSignal_Install() {
    if (g_signals.installed) return;
    g_signals.installed = true;
    struct sigaction stuck {};
    stuck.sa_handler = OnStuck;
    sigemptyset(&stuck.sa_mask);
    sigaction(SIGALRM, &stuck, nullptr);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
}

int32_t HostSignal_Requests() { return g_signals.requests.load(); }

void HostSignal_CountRequest() {
    int32_t none = 0;
    g_signals.requests.compare_exchange_strong(none, 1);
}

bool HostSignal_TakeFirst() { return g_signals.firstWaiting.exchange(false); }
