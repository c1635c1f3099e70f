// Error reports and the error dialog. A report is collected line by line in a
// TErrStreamConsole, shown (dialog unless switched off, console line always),
// and a fatal one sets the pending room to -400 and asks the main loop to end.
#include "script/Code_Error.h"

#include <algorithm>

#include "base/MemoryManager.h"
#include "base/String.h"
#include "host/dialog/Dialog.h"
#include "script/Code.h"
#include "script/Code_ErrorHint.h"
#include "script/Code_ErrorPlace.h"
#include "script/Event_Names.h"
#include "script/VM.h"
#include "script/VM_Disasm.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "script/Code_World.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace {



constexpr int32_t kHeaderSize = 32768;       // 32767 characters and the terminator
constexpr int32_t kScratchSize = 16384;      // one collected line
constexpr int32_t kInitialCapacity = 102400;
constexpr int32_t kDialogRuleLength = 43;
// Code_Error_Layout uses this both to size its buffer and to write a tab. A value below 2 would
// make the buffer too small for text full of line ends, since a single line end can grow to CR LF.
constexpr int32_t kTabBlanks = 7;
constexpr const char* kDialogCaption = "Code Error...";

void LeaveFullscreen() { Script_State.hooks.error.leaveFullscreen(); }

// Passing a null pointer to a "%s" conversion is undefined, so names and messages that may be null
// go through here before they are formatted.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A tracked, formatted copy.
char* FormatTracked(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, the second writes into a block of exactly that
// size. A va_list can be walked once, hence the copy for the measuring pass. Gives null when the
// format fails; otherwise the caller releases the block with MEM_FREE.
char* FormatTracked(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int n = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    char* text = nullptr;
    if (n >= 0) {
        text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1, false));
        vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    }
    va_end(args);
    return text;
}

// Picks the wording by what is running. A creation scope that claims the error wins over the
// published event, because the event fields still describe whatever was published around the
// creation. Then come shaders, time lines and, for the rest, an object's event. Text beyond the
// buffer is cut.
void FormatHeader(char* header, const char* message, bool fatal) {
    const char* prefix = fatal ? "FATAL " : "";
    const CodeErrorCreationScope* creation = CodeErrorCreationScope::Reporting();
    if (creation != nullptr && creation->instanceId < 0) {
        snprintf(header, kHeaderSize, "%sERROR in\nroom creation code\nof room %s:\n\n\n%s", prefix,
                 OrEmpty(creation->roomName), message);
    } else if (creation != nullptr) {
        snprintf(header, kHeaderSize, "%sERROR in\ncreation%s of instance %d\nfor object %s in room %s:\n\n\n%s",
                 prefix, creation->making ? "" : " code", creation->instanceId,
                 Script_State.hooks.world.objectName(creation->objectIndex), OrEmpty(creation->roomName), message);
    } else if (Script_State.event.type == EVENT_SHADER) {
        // These titles already carry the word FATAL, so the prefix is left out of this branch.
        const char* title = Script_State.error.shaderFragment
                                ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header, kHeaderSize, "%s%s\n\n\n%s\n", title, OrEmpty(Script_State.error.shaderName), message);
    } else if (Script_State.event.type == EVENT_TIMELINE) {
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                 prefix, Script_State.event.action + 1, Script_State.event.number, Event_TimeLineName(Script_State.event.object),
                 message);
    } else {
        // The action index counts from 0 and is shown from 1: action 0 reads "action number 1".
        snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                 Script_State.event.action + 1, Event_Describe(Script_State.event.type, Script_State.event.number).text,
                 Script_State.hooks.world.objectName(Script_State.event.object), message);
    }
}

// The report quotes the recorded compile error: its hint goes with it.
bool QuotesCompileError(const char* text) {
    // The recorded text must be non-empty before the search, because strstr finds an empty string
    // in any text and the hint would then be attached to unrelated reports.
    return Script_State.error.text != nullptr && *Script_State.error.text != 0 && *Code_ErrorHint_Compile() != 0 &&
           strstr(OrEmpty(text), Script_State.error.text) != nullptr;
}

// Declared ahead for Code_Error_Report and Code_Error_Show; the body is in the second unnamed
// namespace below, which is the same namespace within one source file.
void Show(const char* text, bool fatal);

// Writes to the output console and not into the collected report, so the variables appear neither
// in the dialog nor in error_last. A null or empty list prints nothing, not even its title.
void DumpList(const CVariableList* list, const char* title) {
    if (list == nullptr || list->Count() == 0) return;
    Code_ErrorPlace_Rule(OutputConsole, '-');
    OutputConsole->Output("%s", title);
    list->Dump(OutputConsole);
}

}  // namespace

CodeCompilePlace Code_CompileErrorPlace() {
    return {Script_State.error.compileLine, Script_State.error.compileColumn, OrEmpty(Script_State.error.compileMessage), Code_ErrorHint_Compile()};
}

CodePendingError Code_PendingError() { return {Script_State.error.recorded, OrEmpty(Script_State.error.text)}; }

// The copy is made before the old text is freed, so text may point at or into the recorded text
// itself.
void Code_SetErrorText(const char* text) {
    char* copy = String_Duplicate(text);
    MEM_FREE(Script_State.error.text);
    Script_State.error.text = copy;
}

void Code_Error_Compile(const CCode* code, int32_t position, const char* message) {
    LeaveFullscreen();
    // Must run before the flag is set below: the argument tells the hint module whether this error
    // is the one being recorded or a later one that is dropped.
    Code_ErrorHint_CompileRecorded(!Script_State.error.recorded);
    if (Script_State.error.recorded) return;
    Script_State.error.recorded = true;
    MEM_FREE(Script_State.error.text);
    Script_State.error.text = nullptr;

    const char* source = code != nullptr ? OrEmpty(code->source) : "";
    const size_t length = strlen(source);
    // A negative position counts as the start and one past the end as the end, so the scan below
    // stays inside the source.
    const size_t end = position < 0 ? 0 : std::min(static_cast<size_t>(position), length);

    int32_t line = 1;
    int32_t column = 0;
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 0;
            lineStart = i + 1;
        } else if (source[i] != '\r') {
            ++column;
        }
    }
    const char* lineEnd = strchr(source + lineStart, '\n');
    const size_t lineLength = lineEnd != nullptr ? static_cast<size_t>(lineEnd - (source + lineStart))
                                                 : length - lineStart;

    MEM_FREE(Script_State.error.compileMessage);
    Script_State.error.compileMessage = String_Duplicate(OrEmpty(message));
    Script_State.error.compileLine = line;
    Script_State.error.compileColumn = column + 1;
    // A program quotes just the line holding the error, here "b=;" in the example above, while any
    // other kind quotes its whole source. Null code also takes the second wording, with an empty
    // source.
    if (code != nullptr && code->kind == CODE_KIND_PROGRAM) {
        Script_State.error.text = FormatTracked("Error in code at line %d:\n   %.*s\n\nat position %d: %s", line,
                                       static_cast<int>(lineLength), source + lineStart, column + 1,
                                       OrEmpty(message));
    } else {
        Script_State.error.text = FormatTracked("Error in expression: %s\n position %d: %s", source, column + 1,
                                       OrEmpty(message));
    }
}

// Assembles the report in order: framed header, code position, hint, closing rule, then the call
// stack if scripts are nested. The text is complete before Show runs, since Show may put up the
// dialog and end the game.
void Code_Error_Report(const char* message, bool fatal) {
    // Taken first, so that a hint never outlives its error.
    const char* runHint = Code_ErrorHint_TakeRun();
    // After an abort the game is ending: nothing more is reported.
    if (Script_State.error.aborting) return;
    char* header = static_cast<char*>(MEM_ALLOC(kHeaderSize, false));
    FormatHeader(header, OrEmpty(message), fatal);

    TErrStreamConsole collected;
    Code_ErrorPlace_Rule(&collected, '#');
    collected.Output("%s\n", header);
    MEM_FREE(header);
    const VMContext* ctx = Script_State.vm.context;
    if (ctx != nullptr) Code_ErrorPlace_Position(&collected, ctx);
    // A hint left by the failing run takes precedence; the compile hint is used only when the
    // message quotes the recorded compile error.
    if (runHint != nullptr) collected.Output(" hint: %s\n", runHint);
    else if (QuotesCompileError(message)) collected.Output(" hint: %s\n", Code_ErrorHint_Compile());
    Code_ErrorPlace_Rule(&collected, '#');
    if (ctx != nullptr && ctx->callDepth > 0) Code_ErrorPlace_Calls(&collected, ctx);

    // Calls Show directly because the hint is already inside the report; Code_Error_Show could
    // append it a second time.
    Show(collected.Text(), fatal);

    // A fatal report still gets its dumps: the aborting flag was tested at the top, before Show
    // had a chance to set it. Without a running context even the globals are left out.
    if (ctx != nullptr) {
        DumpList(ctx->locals, "Local Variables : \n");
        if (ctx->self != nullptr) DumpList(Instance_Head(ctx->self)->variables, "Self Variables : \n");
        DumpList(Script_State.tables.globals, "Global Variables : \n");
    }
}

// For texts finished elsewhere, which lack the hint line that Code_Error_Report adds. A null text
// never reaches the formatting, as it cannot quote a non-empty error.
void Code_Error_Show(const char* text, bool fatal) {
    if (Script_State.error.aborting || !QuotesCompileError(text)) {
        Show(text, fatal);
        return;
    }
    char* hinted = FormatTracked("%s\n hint: %s", text, Code_ErrorHint_Compile());
    Show(hinted, fatal);
    MEM_FREE(hinted);
}

namespace {

// Common end of both report paths. A report becomes fatal through the caller, the allFatal switch
// or an Abort in the dialog; with the dialog switched off, a non-fatal one stays non-fatal.
void Show(const char* text, bool fatal) {
    if (Script_State.error.aborting) return;
    if (Script_State.error.allFatal) fatal = true;
    LeaveFullscreen();
    Script_State.hooks.error.refreshDebugForm();

    if (Script_State.error.show) {
        if (fatal) {
            Code_Error_Dialog(text, false);
        } else if (Code_Error_Dialog(text, true)) {
            fatal = true;
        }
    }
    Script_State.hooks.world.clearInput();

    MEM_FREE(Script_State.error.last);
    Script_State.error.last = String_Duplicate(text);
    // Evaluation silences just this console line; error_last and error_occurred are still set.
    if (!Script_State.vm.evaluating) OutputConsole->Output("ERROR!!! :: %s\n", OrEmpty(text));
    Script_State.error.occurred = true;

    if (fatal) {
        // Set before the game is told to stop, so an error raised during that call is dropped
        // instead of opening another dialog.
        Script_State.error.aborting = true;
        Script_State.hooks.world.stopGame();
    }
}

}  // namespace

// Sizes the block for the worst case and fills it in one pass. For "a", tab, "b" it reserves 47 +
// 3 * 7 + 1 = 69 bytes and uses 47 + 9 + 1 = 57.
char* Code_Error_Layout(const char* text) {
    text = OrEmpty(text);
    // Worst case: every character a tab.
    const size_t size = 2 + kDialogRuleLength + 2 + strlen(text) * kTabBlanks + 1;
    char* out = static_cast<char*>(MEM_ALLOC(size, false));
    char* w = out;
    *w++ = '\r';
    *w++ = '\n';
    memset(w, '_', kDialogRuleLength);
    w += kDialogRuleLength;
    *w++ = '\r';
    *w++ = '\n';
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\r' || *p == '\n') {
            // Two adjacent line-end characters in any combination are consumed together, so "\n\n"
            // gives one line end and the "\n\n\n" of a report header gives two. Reading p[1] is
            // within bounds, as it is at worst the terminator.
            if (p[1] == '\r' || p[1] == '\n') ++p;
            *w++ = '\r';
            *w++ = '\n';
        } else if (*p == '\t') {
            memset(w, ' ', kTabBlanks);
            w += kTabBlanks;
        } else {
            *w++ = *p;
        }
    }
    *w = 0;
    return out;
}

// The form only borrows the layout, which therefore has to live until ShowModal returns.
bool Code_Error_Dialog(const char* text, bool allowIgnore) {
    LeaveFullscreen();
    char* layout = Code_Error_Layout(text);
    ErrorForm form{.text = layout, .allowIgnore = allowIgnore};
    const int32_t result = form.ShowModal();
    MEM_FREE(layout);
    return result == DIALOG_ERROR_ABORT;
}

void Code_Error_Free() {
    Code_ErrorHint_Clear();
    Code_ErrorPlace_Clear();
    MEM_FREE(Script_State.error.text);
    Script_State.error.text = nullptr;
    MEM_FREE(Script_State.error.compileMessage);
    Script_State.error.compileMessage = nullptr;
    Script_State.error.compileLine = Script_State.error.compileColumn = 0;
    MEM_FREE(Script_State.error.last);
    Script_State.error.last = nullptr;
    // No error is pending once its text is gone, and no shader is compiling.
    Script_State.error.recorded = false;
    Script_State.error.shaderName = nullptr;
    Script_State.error.shaderFragment = false;
}

int32_t ErrorForm::ShowModal() {
    Script_State.hooks.error.settleWindow();
    return Dialog_ShowCodeError(kDialogCaption, text, allowIgnore);
}

TErrStreamConsole::TErrStreamConsole()
    : m_text(static_cast<char*>(MEM_ALLOC(kInitialCapacity, true))), m_length(0), m_capacity(kInitialCapacity) {}

TErrStreamConsole::~TErrStreamConsole() { MEM_FREE(m_text); }

void TErrStreamConsole::Output(const char* format, ...) {
    if (format == nullptr) return;
    char scratch[kScratchSize];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the full length the text would have had, so it is limited to what actually
    // fits in scratch.
    const int32_t added = std::min(n, kScratchSize - 1);
    // The margin of 2 keeps room for the terminator. With 102000 characters held and 500 added,
    // 102502 reaches the capacity of 102400 and the block grows to 204800. Growing may move it, so
    // a pointer from Text() is good only until the next Output.
    if (m_length + added + 2 >= m_capacity) {
        // Doubling keeps a report of a very deep call stack linear to build.
        const int32_t capacity = std::max(m_capacity * 2, m_length + added + 1024);
        m_text = static_cast<char*>(MEM_REALLOC(m_text, static_cast<size_t>(capacity)));
        m_capacity = capacity;
    }
    memcpy(m_text + m_length, scratch, static_cast<size_t>(added));
    m_length += added;
    m_text[m_length] = 0;
}

// Remembers the enclosing scope and the event published at this moment, then becomes the current
// scope. The event is what Reporting compares against when no bytecode is running.
CodeErrorCreationScope::CodeErrorCreationScope(const CCode* code, const char* room, int32_t instance, int32_t object)
    : roomName(room),
      instanceId(instance),
      objectIndex(object),
      m_outer(Script_State.error.creation),
      m_bytecode(code != nullptr ? code->bytecode : nullptr),
      m_type(Script_State.event.type),
      m_number(Script_State.event.number),
      m_object(Script_State.event.object) {
    Script_State.error.creation = this;
}

// Has no bytecode, so Reporting can match this scope only while no VM context is active and the
// published event is unchanged.
CodeErrorCreationScope::CodeErrorCreationScope(CodeErrorMaking, const char* room, int32_t instance, int32_t object)
    : CodeErrorCreationScope(nullptr, room, instance, object) {
    making = true;
}

// Scopes form a stack through m_outer, so they must end in the reverse order of their creation.
CodeErrorCreationScope::~CodeErrorCreationScope() { Script_State.error.creation = m_outer; }

// Only the innermost scope is considered; if it does not match, the report falls back to the
// published event and outer scopes are not tried.
const CodeErrorCreationScope* CodeErrorCreationScope::Reporting() {
    const CodeErrorCreationScope* scope = Script_State.error.creation;
    if (scope == nullptr) return nullptr;
    // The run of the creation code itself is the innermost one, its code at
    // the bottom of the script calls; an event the code made happen runs
    // nested, or (without bytecode) published itself.
    if (const VMContext* ctx = Script_State.vm.context) {
        // Inside script calls, ctx->info belongs to the called script, so the bottom frame is used
        // to find the code that started the run. Creation code therefore still claims an error
        // raised in a script it called.
        const VMCodeInfo* info = ctx->callDepth > 0 && ctx->frames != nullptr ? ctx->frames[0].info : ctx->info;
        const VMBuffer* outermost = info != nullptr ? info->code : nullptr;
        return scope->m_bytecode != nullptr && outermost == scope->m_bytecode ? scope : nullptr;
    }
    const bool sameEvent =
        Script_State.event.type == scope->m_type && Script_State.event.number == scope->m_number && Script_State.event.object == scope->m_object;
    return sameEvent ? scope : nullptr;
}
