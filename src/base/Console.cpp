// Console output: one formatted line goes to the debug form, the console's
// log file and, for the author's console, standard output. Calls are serialised because an HTTP worker may
// log while the main thread does.
#include "base/Console.h"

#include "base/Base_State.h"
#include "host/os/HostOs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr size_t kLineSize = 4096;

// Process-wide, beside the record: an HTTP worker may hold it while the
// main thread resets the record (Console_Lock).
std::mutex g_lock;

TConsole g_debugConsole(1);
TConsole g_outputConsole(0);

ConsoleState& State() { return Base_State.console; }

}  // namespace

TConsole* const DebugConsole = &g_debugConsole;
TConsole* const OutputConsole = &g_outputConsole;

std::mutex& Console_Lock() { return g_lock; }

void Console_SetLogFile(int selector, const char* path) {
    std::lock_guard<std::mutex> guard(g_lock);
    ConsoleLog& log = State().logs[selector ? 1 : 0];
    log.enabled = path != nullptr && *path != '\0';
    log.path = log.enabled ? path : "";
}

void Console_SetMessageSink(ConsoleMessageSink sink) {
    std::lock_guard<std::mutex> guard(g_lock);
    State().sink = sink;
}

void Console_SetStdoutHook(ConsoleStdoutHook hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    State().stdoutHook = hook;
}

ConsoleStdoutHook Console_StdoutHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    return State().stdoutHook;
}

void TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
    if (!format) return;
    std::lock_guard<std::mutex> guard(g_lock);

    const ConsoleState& state = State();
    va_list forStdout;
    va_copy(forStdout, args);
    if (state.stdoutHook) {
        // The hook sees the whole text, as standard output would.
        va_list sizing;
        va_copy(sizing, forStdout);
        int n = vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (n >= 0) {
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            vsnprintf(whole.data(), whole.size(), format, forStdout);
            state.stdoutHook(whole.c_str());
        }
    } else if (m_selector == 0) {
        vfprintf(stdout, format, forStdout);
    }
    va_end(forStdout);

    char line[kLineSize];
    vsnprintf(line, sizeof line, format, args);

    if (state.sink) state.sink(line);

    const ConsoleLog& log = state.logs[m_selector ? 1 : 0];
    if (log.enabled) {
        // Opened for each line, so the file holds every line even if the
        // process dies, and may be moved or read between lines.
        const int fd = HostOs_OpenForAppend(log.path.c_str());
        if (fd >= 0) {
            HostOs_WriteAll(fd, line, strlen(line));
            HostOs_Close(fd);
        }
    }
    if (m_selector == 0) fflush(stdout);
}
