// Error reporting: compile errors recorded as one text, full run-time reports
// naming the event (or time line, or shader), the code position and the call
// stack, the error dialog, and the state behind error_last / error_occurred.
// Fatal reports end the game through the run loop (pending room -400).
#pragma once

#include "base/Console.h"
#include "script/Script_State.h"

#include <cstdint>

class CCode;

// The error state (the recorded text, the dialog switch, error_occurred and
// error_last) is Script_State.error.

// What a script run leaves behind when it raised an error.
struct CodePendingError {
    bool set;
    const char* text;  // never null
};
CodePendingError Code_PendingError();
// Replaces the recorded text with a copy (rewording it, e.g. "In script ...").
void Code_SetErrorText(const char* text);

// Names room or instance creation code in the header of the reports of the
// errors it raises itself; an event it makes happen still reports as that
// event. The published event is left alone (event_type reads it). The room's
// name is not owned and must outlive the scope.
struct CodeErrorMaking {};  // the making of an instance, no code of its own
class CodeErrorCreationScope {
public:
    // Room creation code without an instance (instanceId -1).
    CodeErrorCreationScope(const CCode* code, const char* roomName, int32_t instanceId = -1,
                           int32_t objectIndex = -1);
    // An instance the room makes as it starts, outside any event (its body,
    // say): reports raised while it is made name that making.
    CodeErrorCreationScope(CodeErrorMaking, const char* roomName, int32_t instanceId, int32_t objectIndex);
    ~CodeErrorCreationScope();
    CodeErrorCreationScope(const CodeErrorCreationScope&) = delete;
    CodeErrorCreationScope& operator=(const CodeErrorCreationScope&) = delete;

    // The scope whose code raised the error being reported, or null.
    static const CodeErrorCreationScope* Reporting();

    const char* roomName;
    int32_t instanceId;
    int32_t objectIndex;
    bool making = false;  // no code: the instance being made

private:
    const CodeErrorCreationScope* m_outer;
    const void* m_bytecode;  // the code's bytecode, as the VM runs it
    int32_t m_type, m_number, m_object;  // the event published at the start
};

// The services of the window and the debug form the report uses are the
// record's, Script_State.hooks.error (CodeErrorHooks), plugged when the
// layer starts.

// Where the last recorded compile error lies in its code: line and column
// (the "position" of the text) from 1, and the message alone. Line 0 before
// any was recorded.
struct CodeCompilePlace {
    int32_t line;
    int32_t column;
    const char* message;  // never null; valid until the next compile error
    const char* hint;     // a plain hint for the author ("" for none); as long
};
CodeCompilePlace Code_CompileErrorPlace();

// Records the first error of a compile: the line and column of the position
// (clamped to the source) and the message, worded for a program or an
// expression.
void Code_Error_Compile(const CCode* code, int32_t position, const char* message);
// Builds the full report for the current event and running code, shows it,
// then prints the variable lists on the output console.
void Code_Error_Report(const char* message, bool fatal);
// Shows a finished report: dialog, console line, error_last, and for a fatal
// report (or an Abort) the end of the game.
void Code_Error_Show(const char* text, bool fatal);
// Lays the text out and shows the dialog; true when Abort was chosen.
bool Code_Error_Dialog(const char* text, bool allowIgnore);
// The dialog's text: a rule line, CR LF line ends (two line-end characters in
// a row end one line), tabs as 7 blanks. A tracked block the caller frees.
char* Code_Error_Layout(const char* text);
// Program end.
void Code_Error_Free();

// The error dialog as one report shows it.
struct ErrorForm {
    const char* text = nullptr;  // owned by the caller
    bool allowIgnore = false;
    // Lets the window settle, then shows the dialog; 1 for Abort, 0 for Ignore.
    int32_t ShowModal();
};

// A console that collects every line into one growing text.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    bool Noop(int, int) override { return true; }
    // Each line is cut at 16383 characters.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    const char* Text() const { return m_text; }
    int32_t Capacity() const { return m_capacity; }

private:
    char* m_text;
    int32_t m_length;
    int32_t m_capacity;
};
