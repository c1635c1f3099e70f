// The end signals' handlers: they count and, at the second request, arm the
// alarm that ends a program stuck where it cannot act on it.
#include "host/os/HostSignal.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

constexpr unsigned kStuckSeconds = 5;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics: safe in a handler, and a request counted by the main
// thread (the close button) cannot lose one a signal counts at that moment.
std::atomic<int32_t> g_requests{0};
std::atomic<bool> g_firstWaiting{false};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

bool g_installed = false;

void OnStuck(int) {
    static const char kText[] = "quillmere: the program did not stop when asked a second time; ended\n";
    const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(255);
}

void OnEndSignal(int) {
    int32_t before = g_requests.load();
    while (before < 2 && !g_requests.compare_exchange_weak(before, before + 1)) {
    }
    if (before == 0) g_firstWaiting.store(true);
    else if (before == 1) alarm(kStuckSeconds);
}

}  // namespace

void HostSignal_Install() {
    if (g_installed) return;
    g_installed = true;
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

int32_t HostSignal_Requests() { return g_requests.load(); }

void HostSignal_CountRequest() {
    int32_t none = 0;
    g_requests.compare_exchange_strong(none, 1);
}

bool HostSignal_TakeFirst() { return g_firstWaiting.exchange(false); }
