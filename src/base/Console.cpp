// Console output: one formatted line goes to the debug form, the console's
// log file and, for the author's console, standard output; a failure line
// also to standard error. Calls are serialised because an HTTP worker may
// log while the main thread does.
#include "base/Console.h"

#include "host/os/HostOs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr size_t kLineSize = 4096;

struct LogSetting {
    bool enabled = false;
    std::string path;
};

LogSetting g_logs[2];
ConsoleMessageSink g_sink = nullptr;
ConsoleStdoutHook g_stdoutHook = nullptr;
std::mutex g_lock;

// Failure lines: those shown on standard error in this run, and whether the
// limit has been reached (and said so).
struct FailureState {
    std::string program = "quillmere";
    std::set<std::string> shown;
    bool cut = false;
    ConsoleStderrHook hook = nullptr;
};
FailureState g_failures;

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
    if (g_failures.hook) {
        g_failures.hook(line.c_str());
        return;
    }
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
    std::string line = g_failures.program + ": ";
    if (subject != nullptr && *subject != '\0') line += std::string(subject) + ": ";
    return line + body + "\n";
}

TConsole g_debugConsole(1);
TConsole g_outputConsole(0);

}  // namespace

TConsole* DebugConsole = &g_debugConsole;
TConsole* OutputConsole = &g_outputConsole;

void Console_SetLogFile(int selector, const char* path) {
    std::lock_guard<std::mutex> guard(g_lock);
    LogSetting& log = g_logs[selector ? 1 : 0];
    log.enabled = path != nullptr && *path != '\0';
    log.path = log.enabled ? path : "";
}

void Console_SetMessageSink(ConsoleMessageSink sink) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_sink = sink;
}

void Console_SetStdoutHook(ConsoleStdoutHook hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_stdoutHook = hook;
}

ConsoleStdoutHook Console_StdoutHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_stdoutHook;
}

void Console_SetProgramName(const char* name) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failures.program = name != nullptr && *name != '\0' ? name : "quillmere";
}

void Console_ResetFailures() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failures.shown.clear();
    g_failures.cut = false;
}

void Console_SetStderrHook(ConsoleStderrHook hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failures.hook = hook;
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
    if (m_selector == 0 && !g_stdoutHook && !g_failures.hook && HostOs_SameOpenFile(1, 2)) return;
    const std::string line = FailureLine(subject, text);
    if (line.empty() || g_failures.shown.count(line) != 0) return;
    if (g_failures.shown.size() >= static_cast<size_t>(CONSOLE_FAILURE_LIMIT)) {
        if (!g_failures.cut) {
            g_failures.cut = true;
            WriteStderr(g_failures.program + ": " + std::to_string(CONSOLE_FAILURE_LIMIT) +
                        " different failures shown; the rest are not (\"-debugoutput FILE\" keeps every line)\n");
        }
        return;
    }
    g_failures.shown.insert(line);
    WriteStderr(line);
}

void TConsole::OutputV(const char* format, va_list args) {
    if (!format) return;
    std::lock_guard<std::mutex> guard(g_lock);

    va_list forStdout;
    va_copy(forStdout, args);
    if (g_stdoutHook) {
        // The hook sees the whole text, as standard output would.
        va_list sizing;
        va_copy(sizing, forStdout);
        int n = vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (n >= 0) {
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            vsnprintf(whole.data(), whole.size(), format, forStdout);
            g_stdoutHook(whole.c_str());
        }
    } else if (m_selector == 0) {
        vfprintf(stdout, format, forStdout);
    }
    va_end(forStdout);

    char line[kLineSize];
    vsnprintf(line, sizeof line, format, args);

    if (g_sink) g_sink(line);

    const LogSetting& log = g_logs[m_selector ? 1 : 0];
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
