// The two log consoles. DebugConsole takes diagnostic lines from every
// subsystem, OutputConsole the text meant for the game's author. Every line
// goes to the debug form while it exists and to the console's log file when
// the command line asked for one; only the author's lines go to standard
// output, so a terminal shows the game and its error reports, not the
// engine's diagnostics (those are for "-debugoutput FILE").
#pragma once

#include <cstdarg>
#include <mutex>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Noop(int a, int b) = 0;
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole : public tagIConsole {
public:
    explicit TConsole(unsigned char selector) : m_selector(selector) {}
    bool Noop(int, int) override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);
    unsigned char Selector() const { return m_selector; }

private:
    unsigned char m_selector;  // 1 DebugConsole, 0 OutputConsole
};

extern TConsole* const DebugConsole;
extern TConsole* const OutputConsole;

// Log-file settings, from the start-up settings when the base starts (a
// stop closes them). selector 1 is the debug log ("-debugoutput"), 0 the
// output log ("-output").
void Console_SetLogFile(int selector, const char* path);

// The debug form's message sink; null while the form does not exist.
using ConsoleMessageSink = void (*)(const char* line);
void Console_SetMessageSink(ConsoleMessageSink sink);

// Tests capture every line of both consoles through this hook (in place of
// standard output); null restores the real stream.
using ConsoleStdoutHook = void (*)(const char* text);
void Console_SetStdoutHook(ConsoleStdoutHook hook);
// The hook in place (null: standard output), for whoever borrows the console
// for a while and hands it back.
ConsoleStdoutHook Console_StdoutHook();

// The lock every console call takes; the base's stop holds it while it
// resets the record, which a worker thread's line may be reading.
std::mutex& Console_Lock();
