// The two log consoles. DebugConsole takes diagnostic lines from every
// subsystem, OutputConsole the text meant for the game's author. Every line
// goes to the debug form while it exists and to the console's log file when
// the command line asked for one; only the author's lines go to standard
// output, so a terminal shows the game and its error reports, not the
// engine's diagnostics (those are for "-debugoutput FILE"). A line that
// reports something going wrong is written with Failure instead of Output:
// it goes wherever Output would send it, and also to standard error, since a
// failure hidden in a file nobody asked for is a failure nobody sees.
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
    // A line that reports something going wrong: written as Output writes
    // it, and once per distinct text in a run on standard error as
    // "PROGRAM: TEXT". FailureAbout puts the subject (the resource the line
    // is about, when its text does not name it) before the text there; the
    // console's own destinations get the text unchanged.
    void Failure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FailureAbout(const char* subject, const char* format, ...) __attribute__((format(printf, 3, 4)));
    unsigned char Selector() const { return m_selector; }

private:
    void FailureV(const char* subject, const char* format, va_list args);
    unsigned char m_selector;  // 1 DebugConsole, 0 OutputConsole
};

extern TConsole* const DebugConsole;   // a fixed handle every layer writes through; its state is Base_State.console
extern TConsole* const OutputConsole;  // the same for the author's lines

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

// The name failure lines start with on standard error ("quillmere" unless a
// program says otherwise, until the base stops). The text is copied.
void Console_SetProgramName(const char* name);
// A new run (the base's start and stop do it): failure lines already shown
// show again. At most
// CONSOLE_FAILURE_LIMIT distinct lines are shown in a run; one more line says
// that the rest are left out.
constexpr int CONSOLE_FAILURE_LIMIT = 200;
void Console_ResetFailures();
