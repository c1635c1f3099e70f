// The code-name to file-and-line table of the running game, and the lines
// that name a position of running bytecode with it.
#include "script/Code_ErrorPlace.h"

#include "base/Console.h"
#include "script/Script_State.h"
#include "script/VM.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "script/VM_Frames.h"

#include <cstring>
#include <string>
#include <unordered_map>

// The table behind Script_State.error.places.
class CodeErrorPlaces {
public:
    struct Place {
        std::string file;
        int32_t firstLine;
    };
    std::unordered_map<std::string, Place> byName;
};

namespace {

CodeErrorPlaces*& State() { return Script_State.error.places; }

constexpr int32_t kRuleLength = 92;
// A deep recursion lists its innermost and outermost callers, not all of
// them: 100,000 frames would make a report of megabytes.
constexpr int32_t kFramesFirst = 20;
constexpr int32_t kFramesLast = 5;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The author's file and line of a position in placed code: " in FILE:LINE";
// nothing for code the debug file does not place.
void ReportPlace(tagIConsole* console, const char* name, const VMLineEntry* entry, const char* source) {
    const char* file = nullptr;
    int32_t first = 0;
    if (!Code_ErrorPlace_Find(name, &file, &first)) return;
    const int32_t line = VM_LineNumber(entry, source);
    if (line >= 0) console->Output(" in %s:%d\n", file, first + line);
    else console->Output(" in %s (the code starts at line %d)\n", file, first);
}

// A context or frame made by hand (a tool's, a test's) may name no code.
const VMCodeInfo& InfoOf(const VMCodeInfo* info) {
    static const VMCodeInfo kNone = {};
    return info != nullptr ? *info : kNone;
}

void ReportFrame(tagIConsole* console, const VMFrame& frame) {
    const VMCodeInfo& info = InfoOf(frame.info);
    const VMLineEntry* entry = VM_LineTableFind(info.lineTable, frame.pc);
    const int32_t line = VM_LineNumber(entry, info.source);
    console->Output("called from - %s (line %d) - %s\n", OrEmpty(info.name), line, VM_SourceLine(entry, info.source).text);
    ReportPlace(console, info.name, entry, info.source);
}

}  // namespace

void Code_ErrorPlace_Set(const char* codeName, const char* file, int32_t firstLine) {
    if (codeName == nullptr || *codeName == 0 || file == nullptr || *file == 0) return;
    if (State() == nullptr) State() = new CodeErrorPlaces();
    State()->byName[codeName] = {file, firstLine};
}

bool Code_ErrorPlace_Find(const char* codeName, const char** file, int32_t* firstLine) {
    if (codeName == nullptr || State() == nullptr) return false;
    const auto it = State()->byName.find(codeName);
    if (it == State()->byName.end()) return false;
    if (file != nullptr) *file = it->second.file.c_str();
    if (firstLine != nullptr) *firstLine = it->second.firstLine;
    return true;
}

void Code_ErrorPlace_Clear() {
    delete State();
    State() = nullptr;
}

void Code_ErrorPlace_Rule(tagIConsole* console, char c) {
    char line[kRuleLength + 1];
    memset(line, c, kRuleLength);
    line[kRuleLength] = 0;
    console->Output("%s\n", line);
}

void Code_ErrorPlace_Position(tagIConsole* console, const VMContext* ctx) {
    const VMCodeInfo& info = InfoOf(ctx->info);
    const VMLineEntry* entry = VM_LineTableFind(info.lineTable, ctx->pc);
    const int32_t line = VM_LineNumber(entry, info.source);
    console->Output(" at %s (line %d) - %s\n", OrEmpty(info.name), line, VM_SourceLine(entry, info.source).text);
    ReportPlace(console, info.name, entry, info.source);
}

void Code_ErrorPlace_Calls(tagIConsole* console, const VMContext* ctx) {
    Code_ErrorPlace_Rule(console, '-');
    console->Output("stack frame is\n%s (line %d)\n", OrEmpty(InfoOf(ctx->info).name), ctx->spare);
    if (ctx->frames == nullptr) return;
    // The frames that hold a caller's code, innermost first.
    int32_t listed = 0;
    for (int32_t i = ctx->callDepth - 1; i >= 0 && InfoOf(ctx->frames[i].info).code != nullptr; --i) ++listed;
    for (int32_t k = 0; k < listed; ++k) {
        if (listed > kFramesFirst + kFramesLast && k == kFramesFirst) {
            console->Output("... %d more\n", listed - kFramesFirst - kFramesLast);
            k = listed - kFramesLast;
        }
        ReportFrame(console, ctx->frames[ctx->callDepth - 1 - k]);
    }
}

bool Code_ErrorPlace_DescribeRunning(tagIConsole* console, bool withCalls) {
    const VMContext* ctx = Script_State.vm.context;
    if (ctx == nullptr) return false;
    Code_ErrorPlace_Position(console, ctx);
    if (withCalls && ctx->callDepth > 0) Code_ErrorPlace_Calls(console, ctx);
    return true;
}
