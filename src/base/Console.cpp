// Console output: one formatted line goes to the debug form, the console's
// log file and, for the author's console, standard output; a failure line
// also to standard error. Calls are serialised because an HTTP worker may
// log while the main thread does.
#include "base/Console.h"
#include "base/Console_Notice.h"

#include "base/Base_State.h"
#include "host/os/HostOs.h"

#include <algorithm>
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

ConsoleState& State() { return Base_State.console; }

std::string FormatWhole(const char* format, va_list args) {
    va_list sizing;
    va_copy(sizing, args);
    const int n = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (n < 0) return {};
    std::string whole(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(whole.data(), whole.size(), format, args);
    whole.resize(static_cast<size_t>(n));
    return whole;
}

// Called with the lock held.
void WriteStderr(const std::string& line) {
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

// The line for standard error: the program's name, the subject, the text
// with CR LF and CR made LF and its trailing line ends dropped; empty for a
// text with nothing to say.
std::string FailureLine(const char* subject, const std::string& text) {
    std::string body;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            body += '\n';
        } else {
            body += text[i];
        }
    }
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
    if (body.empty()) return {};
    std::string line = State().program + ": ";
    if (subject != nullptr && *subject != '\0') line += std::string(subject) + ": ";
    return line + body + "\n";
}

// Not state: a console holds only its selector; the logs, hooks and
// failure lines it writes through are the record's (ConsoleState).
TConsole g_debugConsole(1);
TConsole g_outputConsole(0);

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

void Console_SetProgramName(const char* name) {
    std::lock_guard<std::mutex> guard(g_lock);
    State().program = name != nullptr && *name != '\0' ? name : "quillmere";
}

void Console_ResetFailures() {
    std::lock_guard<std::mutex> guard(g_lock);
    State().failuresShown.clear();
    State().failuresCut = false;
}

void TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::Failure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FailureV(nullptr, format, args);
    va_end(args);
}

void TConsole::FailureAbout(const char* subject, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FailureV(subject, format, args);
    va_end(args);
}

void Console_Notice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list forStderr;
    va_copy(forStderr, args);
    DebugConsole->OutputV(format, args);
    const std::string text = FormatWhole(format, forStderr);
    va_end(forStderr);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    // Unlike a failure it shows each time: it tells of an event, not a state.
    const std::string line = FailureLine(nullptr, text);
    if (!line.empty()) WriteStderr(line);
}

void TConsole::FailureV(const char* subject, const char* format, va_list args) {
    if (!format) return;
    va_list forStderr;
    va_copy(forStderr, args);
    OutputV(format, args);
    const std::string text = FormatWhole(format, forStderr);
    va_end(forStderr);

    std::lock_guard<std::mutex> guard(g_lock);
    // The author's lines are on standard output already; when that is the
    // same file as standard error (a terminal, one log) once is enough.
    ConsoleState& state = State();
    if (m_selector == 0 && !state.stdoutHook && HostOs_SameOpenFile(1, 2)) return;
    const std::string line = FailureLine(subject, text);
    if (line.empty() || std::find(state.failuresShown.begin(), state.failuresShown.end(), line) != state.failuresShown.end()) return;
    if (state.failuresShown.size() >= static_cast<size_t>(CONSOLE_FAILURE_LIMIT)) {
        if (!state.failuresCut) {
            state.failuresCut = true;
            WriteStderr(state.program + ": " + std::to_string(CONSOLE_FAILURE_LIMIT) +
                        " different failures shown; the rest are not (\"-debugoutput FILE\" keeps every line)\n");
        }
        return;
    }
    state.failuresShown.push_back(line);
    WriteStderr(line);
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
