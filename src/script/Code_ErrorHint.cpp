// Hints for the common errors, worded for the game's author. Each is built
// where the error is raised, when what it needs (the variable, the array's
// size, the operands' types, the call) is still at hand.
#include "script/Code_ErrorHint.h"

#include "script/Code.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Code_World.h"
#include "script/VM.h"
#include "script/VM_Format.h"
#include "script/Value.h"
#include "script/Variable_Main.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kHintSize = kErrorHintSize;
// The most names one suggestion offers; passed as max to Code_ErrorHint_NearestNames.
constexpr int32_t kNearest = 3;
constexpr int32_t kFirstInstanceId = 100000;  // below: an object's index

// The notes share this state. A run-time note has one slot, so a later one overwrites it, and
// Code_ErrorHint_TakeRun empties it. A compile note waits in pendingCompile until
// Code_ErrorHint_CompileRecorded moves it to compile or drops it.
ScriptErrorHints& State() { return Script_State.hints; }

void NoteRun(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NoteRun(const char* format, ...) {
    // A watch the debugger evaluates reports nothing, so it notes nothing.
    if (Script_State.vm.evaluating) return;
    // The context, pc and call depth stamp the note, and Code_ErrorHint_TakeRun hands it out only
    // while they still match. Without a running context the stamp is null, 0 and 0.
    const VMContext* ctx = Script_State.vm.context;
    State().run.set = true;
    State().run.ctx = ctx;
    State().run.pc = ctx != nullptr ? ctx->pc : 0;
    State().run.depth = ctx != nullptr ? ctx->callDepth : 0;
    va_list args;
    va_start(args, format);
    vsnprintf(State().run.text.data(), State().run.text.size(), format, args);
    va_end(args);
}

void NoteCompile(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes to pendingCompile, not to compile: whether this error becomes the recorded one is not
// known yet, and an earlier error's hint must not be lost to it.
void NoteCompile(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(State().pendingCompile.data(), State().pendingCompile.size(), format, args);
    va_end(args);
}

// Edits (insert, delete, change, swap two neighbours) from a to b, case
// ignored; more than limit counts as limit + 1.
int32_t Distance(const char* a, const char* b, int32_t limit) {
    const int32_t n = static_cast<int32_t>(strlen(a)), m = static_cast<int32_t>(strlen(b));
    // The lengths' difference is the least number of edits possible, so names too far apart in
    // length skip the table.
    if (std::abs(n - m) > limit) return limit + 1;
    // Three rows of the edit table are enough: before is row i - 2, which only the swap needs,
    // previous is row i - 1 and current is row i.
    std::vector<int32_t> before(static_cast<size_t>(m) + 1), previous(static_cast<size_t>(m) + 1),
        current(static_cast<size_t>(m) + 1);
    // Row 0: reaching the first j letters of b from an empty text takes j inserts.
    for (int32_t j = 0; j <= m; ++j) previous[static_cast<size_t>(j)] = j;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (int32_t i = 1; i <= n; ++i) {
        current[0] = i;
        int32_t best = current[0];
        for (int32_t j = 1; j <= m; ++j) {
            const size_t J = static_cast<size_t>(j);
            const int32_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // The cheapest of deleting a's letter, inserting b's letter, and changing one into the
            // other, which is free when they match.
            int32_t d = std::min({previous[J] + 1, current[J - 1] + 1, previous[J - 1] + change});
            // Two neighbours exchanged cost one edit on top of the table two rows and two columns
            // back: "hpseed" is 1 from "hspeed", where two changes would make it 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d = std::min(d, before[J - 2] + 1);
            current[J] = d;
            best = std::min(best, d);
        }
        // Once a whole row is over the limit, no later row can come back under it. A swap reaches
        // past this row, but the row before it then held at least limit, and the swap adds one.
        if (best > limit) return limit + 1;
        // Rotates the rows: before takes row i - 1, previous takes row i, and current gets the
        // oldest row, which the next pass overwrites.
        before.swap(previous);
        previous.swap(current);
    }
    // The last finished row is in previous after the rotation; for an empty a it is still row 0,
    // which gives m.
    return previous[static_cast<size_t>(m)];
}

// How far a name may be from the one meant: short names have fewer letters
// to get wrong.
int32_t Tolerance(const char* name) {
    const size_t n = strlen(name);
    // "hp" allows 1 edit, "speed" 2 and "image_index" 3.
    return n <= 3 ? 1 : n <= 7 ? 2 : 3;
}

// Gathers the built-in functions and then the game's scripts, since a call may name either. The
// vector holds borrowed pointers, so use it at once and do not keep it.
std::vector<const char*> FunctionNames() {
    std::vector<const char*> names;
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const char* name = nullptr;
        if (Code_Function_GetInfo(i, &name, nullptr, nullptr) && name != nullptr) names.push_back(name);
    }
    const int32_t scripts = Script_State.hooks.world.scriptCount();
    for (int32_t i = 0; i < scripts; ++i) {
        const CCode* code = nullptr;
        const char* name = nullptr;
        if (Script_State.hooks.world.scriptCode(i, &code, &name) && name != nullptr) names.push_back(name);
    }
    return names;
}

std::vector<const char*> VariableNames() {
    std::vector<const char*> names;
    for (int32_t i = 0; i < Script_State.tables.builtInCount; ++i) names.push_back(Variable_BuiltIn_Name(i));
    const int32_t users = Code_Variable_Count();
    for (int32_t i = 0; i < users; ++i) {
        const char* name = Code_Variable_UserName(kUserVariableIdBase + i);
        // Unnamed entries and names that begin with '<' are left out, so they are not suggested.
        if (name != nullptr && *name != 0 && *name != '<') names.push_back(name);
    }
    return names;
}

// " (did you mean a?)" / " (did you mean a, b or c?)", or "".
std::string DidYouMean(const char* name, const std::vector<const char*>& names) {
    char nearest[256];
    if (!Code_ErrorHint_NearestNames(name, names.data(), static_cast<int32_t>(names.size()), kNearest, nearest,
                                     sizeof nearest))
        return "";
    std::string list = nearest;
    const size_t last = list.rfind(", ");
    if (last != std::string::npos) list.replace(last, 2, " or ");
    // Starts with its own separator, so that callers can append the result directly to a sentence,
    // with nothing added when no name is near.
    return "; did you mean " + list + "?";
}

// How the code names the variable it read; an object only when the code
// names it.
std::string Designated(int32_t instance, const char* name, bool instanceWritten) {
    // Self, locals and instance ids fall to the default case and give the plain name; an object's
    // index gives "object.name" only when the code wrote the object itself.
    switch (instance) {
        case INST_GLOBAL: return std::string("global.") + name;
        case INST_OTHER: return std::string("other.") + name;
        default:
            if (instanceWritten && instance >= 0 && instance < kFirstInstanceId)
                return std::string(Script_State.hooks.world.objectName(instance)) + "." + name;
            return name;
    }
}

void NoteArrayRead(const std::string& name) {
    // The record tells how far the failed read got, and the cases go in that order: no array, no
    // such row, an empty row, then a column past the end. Each later message relies on the counts
    // the earlier cases have ruled out.
    const CodeArrayErrorRecord& e = Script_State.run.arrayError;
    const char* n = name.c_str();
    if (e.rowCount <= 0) {
        NoteRun("%s holds no array, so it has no element [%d, %d] to read", n, e.row, e.column);
    } else if (e.rowLength < 0) {
        // With 3 rows and row 3 asked for: "has 3 rows (0 to 2): row 3 does not exist".
        NoteRun("%s has %d row%s (0 to %d): row %d does not exist", n, e.rowCount, e.rowCount == 1 ? "" : "s",
                e.rowCount - 1, e.row);
    } else if (e.rowLength == 0) {
        // An empty row has no valid range to print: "indices 0 to -1" would mean nothing.
        NoteRun("row %d of %s holds no values, so index %d is past its end", e.row, n, e.column);
    } else if (e.row == 0 && e.rowCount == 1) {
        // An array with just row 0 is described by one index, as a one-dimensional array: index 5
        // of 5 values reports "indices 0 to 4".
        NoteRun("index %d is past the end of %s, which holds %d value%s (indices 0 to %d)", e.column, n, e.rowLength,
                e.rowLength == 1 ? "" : "s", e.rowLength - 1);
    } else {
        NoteRun("%s[%d, %d] is past the end of row %d, which holds %d value%s (indices 0 to %d)", n, e.row, e.column,
                e.row, e.rowLength, e.rowLength == 1 ? "" : "s", e.rowLength - 1);
    }
}

bool IsNumberType(uint8_t t) {
    // Any other stack type counts as no number, and Code_ErrorHint_NoteOperands then gives no
    // hint.
    return t == VMT_DOUBLE || t == VMT_FLOAT || t == VMT_INT || t == VMT_LONG || t == VMT_BOOL;
}

// The operation an error's text names ("DoAdd :: ..."), as the code writes it.
const char* OperatorOf(const char* message) {
    static const struct {
        const char* prefix;
        const char* op;
    } kOps[] = {{"DoAdd", "+"}, {"DoSub", "-"}, {"DoMul", "*"},  {"DoDiv", "/"},  {"DoRem", "div"}, {"DoMod", "mod"},
                {"DoAnd", "&"}, {"DoOr", "|"},  {"DoXor", "^"},  {"DoShl", "<<"}, {"DoShr", ">>"}};
    // No prefix in the table begins another, so the order of the entries does not matter. A null
    // or unlisted message gives null.
    for (const auto& k : kOps)
        if (message != nullptr && strncmp(message, k.prefix, strlen(k.prefix)) == 0) return k.op;
    return nullptr;
}

}  // namespace

void Code_ErrorHint_NoteVariableRead(int32_t instance, int32_t id, int32_t index, bool instanceWritten) {
    (void)index;
    const std::string name = Designated(instance, Code_Variable_Name(id), instanceWritten);
    // Tested first: a failed array access has its own record, and the checks below would describe
    // it as a missing instance or an unset variable. Each case returns, so one note is made per
    // read.
    if (Script_State.run.arrayError.failed) {
        NoteArrayRead(name);
        return;
    }
    if (instance >= 0 && instance < kFirstInstanceId && Script_State.hooks.world.instanceFirst(instance) == nullptr) {
        // Naming the object here would mislead: a misspelt name that reads 0 would be reported as
        // the object with index 0, which the author never wrote.
        if (!instanceWritten) {
            NoteRun("%s is read from instance %d, a number the code worked out, and no instance answers to it (a "
                    "name that is no object, such as a misspelt one, is a variable and reads 0)",
                    Code_Variable_Name(id), instance);
            return;
        }
        NoteRun("there is no instance of %s to read %s from", Script_State.hooks.world.objectName(instance), Code_Variable_Name(id));
        return;
    }
    if (instance >= kFirstInstanceId && Script_State.hooks.world.instanceFind(instance) == nullptr) {
        NoteRun("instance %d does not exist (it was destroyed, or never made), so %s cannot be read from it", instance,
                Code_Variable_Name(id));
        return;
    }
    // A built-in variable always has a value; only the author's can be unset.
    if (id < kUserVariableIdBase) return;
    std::vector<const char*> names = VariableNames();
    const char* own = Code_Variable_Name(id);
    names.erase(std::remove_if(names.begin(), names.end(), [own](const char* n) { return strcmp(n, own) == 0; }),
                names.end());
    // Designated gives a local no prefix, so the hint says here that it is one.
    const char* where = instance == INST_LOCAL ? " (a var of this code)" : "";
    NoteRun("%s%s is read before anything was assigned to it%s", name.c_str(), where,
            DidYouMean(own, names).c_str());
}

void Code_ErrorHint_NoteOperands(uint8_t leftType, uint8_t rightType, const char* message) {
    const char* op = OperatorOf(message);
    if (op == nullptr) return;
    const bool leftText = leftType == VMT_STRING, rightText = rightType == VMT_STRING;
    // Two strings or two non-strings are not the mix this hint explains.
    if (leftText == rightText) return;
    if (!IsNumberType(leftText ? rightType : leftType)) return;
    const char* sides = leftText ? "the left side is a string, the right side a number"
                                 : "the left side is a number, the right side a string";
    // Only + works on strings as well as numbers, so either side could be the one to convert; for
    // the other operators only real(s) helps.
    if (strcmp(op, "+") == 0) {
        NoteRun("+ cannot add a string and a number (%s): string(x) turns a number into a string, real(s) a string "
                "into a number",
                sides);
    } else {
        NoteRun("%s cannot take a string (%s): real(s) turns a string into a number", op, sides);
    }
}

void Code_ErrorHint_NoteArgumentCount(int32_t function, int32_t given, int32_t expected) {
    const char* name = nullptr;
    // Ids are ranges in rising order: built-ins, scripts from VM_SCRIPT_ID_BASE, extensions from
    // VM_EXTENSION_ID_BASE. The highest base must be tested first, or an extension would be looked
    // up as a script.
    if (function >= VM_EXTENSION_ID_BASE) {
        name = "this extension function";
    } else if (function >= VM_SCRIPT_ID_BASE) {
        const CCode* code = nullptr;
        if (!Script_State.hooks.world.scriptCode(function - VM_SCRIPT_ID_BASE, &code, &name)) name = nullptr;
    } else {
        Code_Function_GetInfo(function, &name, nullptr, nullptr);
    }
    if (name == nullptr) name = "the function";
    // A function that takes any number of arguments can still be given more than a call can carry,
    // so the limit is named instead of a count.
    if (expected < 0) {
        NoteCompile("%s is given %d arguments; a call takes at most %d", name, given, VM_MAX_ARGUMENTS);
    } else {
        NoteCompile("%s takes %d argument%s; this call gives %d", name, expected, expected == 1 ? "" : "s", given);
    }
}

void Code_ErrorHint_NoteUnknownFunction(const char* name) {
    if (name == nullptr) return;
    const std::string near = DidYouMean(name, FunctionNames());
    if (near.empty()) {
        NoteCompile("no built-in function or script of the game is called %s", name);
    } else {
        NoteCompile("no built-in function or script of the game is called %s%s", name, near.c_str());
    }
}

void Code_ErrorHint_NoteUnclosed(const char* opener, const char* closer) {
    NoteCompile("this %s is never closed: the code ends before its %s", opener, closer);
}

void Code_ErrorHint_NoteRunawayString(char quote, bool toEnd) {
    if (toEnd) {
        NoteCompile("this string is never closed: it runs to the end of the code (its closing %c is missing)", quote);
    } else {
        NoteCompile("this string is not closed on its line: it runs on past the line break to the next %c, so what "
                    "follows is read wrongly (is its closing %c missing?)",
                    quote, quote);
    }
}

void Code_ErrorHint_NoteDeclaredValue(const char* keyword, const char* name, const char* assignment) {
    // For "var", "b" and "b = 0" the advice reads "write var b; b = 0;".
    NoteCompile("%s declares a name without giving it a value: write %s %s; %s;", keyword, keyword, name, assignment);
}

const char* Code_ErrorHint_TakeRun() {
    if (!State().run.set) return nullptr;
    // Forgotten before the stamp is compared, so a note left by another instruction is dropped
    // rather than kept for a later report.
    State().run.set = false;
    const VMContext* ctx = Script_State.vm.context;
    // The depth tells apart calls of a recursive script that stand at the same pc. With no context
    // on either side there is no position to compare, and the note is accepted.
    const bool same = State().run.ctx == ctx && (ctx == nullptr || (State().run.pc == ctx->pc && State().run.depth == ctx->callDepth));
    if (!same) return nullptr;
    // The caller gets a separate copy, so a new note does not change the text it is printing; the
    // next hint taken replaces it.
    State().taken = State().run.text;
    return State().taken.data();
}

void Code_ErrorHint_CompileRecorded(bool recorded) {
    // Copied even when empty, so that an error without a hint does not show the previous error's.
    if (recorded) State().compile = State().pendingCompile;
    // Emptied in both cases, or the next compile error could take this hint as its own.
    State().pendingCompile[0] = 0;
}

const char* Code_ErrorHint_Compile() { return State().compile.data(); }

void Code_ErrorHint_Clear() {
    State().run.set = false;
    State().pendingCompile[0] = 0;
    State().compile[0] = 0;
}

bool Code_ErrorHint_NearestNames(const char* name, const char* const* names, int32_t count, int32_t max, char* out,
                                 int32_t size) {
    // Emptied before the other checks, so that out is a valid empty text on each false return,
    // provided size is positive.
    if (size > 0) out[0] = 0;
    if (name == nullptr || *name == 0 || size <= 0) return false;
    const int32_t limit = Tolerance(name);
    struct Near {
        int32_t distance;
        const char* name;
    };
    std::vector<Near> found;
    for (int32_t i = 0; i < count; ++i) {
        // The very same spelling is no suggestion. One that differs only in case stays: its
        // distance is 0, so it comes first.
        if (names[i] == nullptr || strcmp(names[i], name) == 0) continue;
        const int32_t d = Distance(name, names[i], limit);
        if (d <= limit) found.push_back({d, names[i]});
    }
    // Ties are ordered by spelling, which keeps the result independent of the input order and puts
    // equal names side by side, as std::unique needs.
    std::sort(found.begin(), found.end(), [](const Near& a, const Near& b) {
        return a.distance != b.distance ? a.distance < b.distance : strcmp(a.name, b.name) < 0;
    });
    // The same name met twice (a script and a variable table) counts once.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Near& a, const Near& b) { return strcmp(a.name, b.name) == 0; }),
                found.end());
    std::string list;
    // Counted after the duplicates are gone, so a repeated name does not use up one of the max
    // places.
    for (int32_t i = 0; i < static_cast<int32_t>(found.size()) && i < max; ++i) {
        if (i > 0) list += ", ";
        list += found[static_cast<size_t>(i)].name;
    }
    snprintf(out, static_cast<size_t>(size), "%s", list.c_str());
    return !list.empty();
}
