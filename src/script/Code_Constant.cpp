// The named-constant table and its lookups. Entries sit in two parallel
// arrays in registration order; an open-addressing index maps each exact name
// to its newest entry, so compile-time resolution costs one probe sequence
// instead of a walk over several hundred names.
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/VM.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/String.h"
#include "script/Code_World.h"

#include <cstring>

namespace {

ScriptConstants& State() { return Script_State.tables.constants; }

// 32-bit FNV-1a over the bytes up to the terminator, with overflow wrapping modulo 2^32. Bytes are
// read as unsigned, so a name with bytes above 127 hashes the same whether or not plain char is
// signed.
uint32_t NameHash(const char* name) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h ^ *p) * 16777619u;
    }
    return h;
}

// Points the slot of entry's name at entry (a newer entry replaces an older).
void Index_Put(int32_t entry) {
    const char* name = State().names[entry];
    // The size starts at 1024 and only doubles, so size - 1 is a bit mask: with 1024 slots, 1023
    // keeps the low ten bits, and a probe leaving slot 1023 continues at slot 0.
    const uint32_t mask = State().indexSize - 1;
    for (uint32_t i = NameHash(name) & mask;; i = (i + 1) & mask) {
        const int32_t slot = State().index[i];
        // Slots store the entry number plus one, so zeroed memory means empty and entry 0 is
        // stored as 1.
        if (slot == 0 || strcmp(State().names[slot - 1], name) == 0) {
            State().index[i] = entry + 1;
            return;
        }
    }
}

// Slot positions depend on the size, so nothing of the old index is carried over. Entries go back
// in ascending order, which lets the newest of several equal names take the slot last.
void Index_Grow() {
    const uint32_t size = State().indexSize == 0 ? 1024u : State().indexSize * 2;
    MEM_FREE(State().index);
    State().index = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size, true));
    State().indexSize = size;
    for (int32_t e = 0; e < State().count; ++e) {
        if (State().names[e] != nullptr) Index_Put(e);
    }
}

// Returns the newest entry with exactly this name, or -1. The search ends at the first empty slot,
// so the index must never be completely full.
int32_t Index_Find(const char* name) {
    if (State().indexSize == 0) return -1;
    const uint32_t mask = State().indexSize - 1;
    for (uint32_t i = NameHash(name) & mask;; i = (i + 1) & mask) {
        const int32_t slot = State().index[i];
        if (slot == 0) return -1;
        if (strcmp(State().names[slot - 1], name) == 0) return slot - 1;
    }
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
    while (*a && AsciiLower(*a) == AsciiLower(*b)) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a; the strings match only if both
    // are at their terminator. "Ab" against "aBc" stops at the terminator and 'c', so it is false.
    return *a == *b;
}

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number literal, read digit by digit as compiled code reads it, so a game
// constant holds the same value as the same text written in code.
bool ReadNumber(const char* text, double* out) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    double v = 0.0;
    if (*text == '$') {
        ++text;
        // A '$' needs at least one digit after it. "$1F" gives 1 * 16 + 15 = 31, and "-$1F" gives
        // -31.
        if (*text == '\0') return false;
        for (; *text; ++text) {
            const int d = HexDigit(*text);
            if (d < 0) return false;
            v = v * 16.0 + d;
        }
    } else {
        // "2.75" builds 2, then adds 7 * 0.1 and 5 * 0.01. The steps round in this order, so
        // another way of summing could differ in the last bits.
        double scale = 1.0;
        bool fraction = false;
        bool digits = false;
        for (; *text; ++text) {
            if (*text == '.') {
                if (fraction) return false;
                fraction = true;
            } else if (IsDigit(*text)) {
                digits = true;
                if (fraction) {
                    scale /= 10.0;
                    v += (*text - '0') * scale;
                } else {
                    v = v * 10.0 + (*text - '0');
                }
            } else {
                return false;
            }
        }
        // Digits on one side of the point are enough: "5." and ".5" are read, while ".", "-" and
        // the empty text are refused.
        if (!digits) return false;
    }
    *out = negative ? -v : v;
    return true;
}

// The value a game constant's text stands for; false when it is none of the
// forms read here.
bool ReadValueText(const char* text, CValue* out) {
    double number;
    if (ReadNumber(text, &number)) {
        CValue::SetReal(out, number);
        return true;
    }
    const size_t n = strlen(text);
    // The length test keeps a single quote character from serving as both opening and closing
    // quote. Two quotes alone give an empty string.
    if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]) {
        CValue::TakeText(out, String_DuplicateN(text + 1, static_cast<uint32_t>(n - 2)));
        return true;
    }
    // Another constant or a resource, as code naming it would see it.
    return Code_Constant_IsValidName(text) && Code_Constant_Find(text, out);
}

// Any other text is an expression of QSL, run once as the game is prepared;
// one that fails to compile or run leaves the constant 0 without stopping
// the game.
bool EvaluateQuietly(const char* text, CValue* out) {
    // Both flags are saved and put back, so an evaluation started inside other work leaves that
    // work's error state as it was. The recorded flag is cleared in between so that the test below
    // sees only this expression's errors.
    const bool evaluating = Script_State.vm.evaluating, recorded = Script_State.error.recorded;
    Script_State.vm.evaluating = true;
    Script_State.error.recorded = false;
    CValue result{};
    const bool ok = Code_Constant_Evaluate(text, &result) && !Script_State.error.recorded;
    Script_State.error.recorded = recorded;
    Script_State.vm.evaluating = evaluating;
    // The output is written only on success; the temporary result is released either way.
    if (ok) CValue::Copy(out, &result);
    CValue::Free(&result);
    return ok;
}

// Objects and scripts answer through the world's own searches unless a
// finder is installed for them.
int32_t ObjectFind(const char* name) { return Script_State.hooks.world.objectFind(name); }
int32_t ScriptFind(const char* name) { return Script_State.hooks.world.scriptFind(name); }

// An installed finder takes precedence. Null means the kind has no search, and Code_Constant_Find
// skips it. The kind must be in range, as it is not checked here.
CodeResourceFinder FinderFor(int32_t kind) {
    if (State().finders[kind] != nullptr) return State().finders[kind];
    if (kind == CODE_RESOURCE_OBJECT) return ObjectFind;
    if (kind == CODE_RESOURCE_SCRIPT) return ScriptFind;
    return nullptr;
}

}  // namespace

// Passing null removes a finder: objects and scripts then return to the world's searches, other
// kinds are no longer searched. A kind out of range is ignored.
void Code_Constant_SetResourceFinder(CodeResourceKind kind, CodeResourceFinder finder) {
    if (kind < 0 || kind >= CODE_RESOURCE_KIND_COUNT) return;
    State().finders[kind] = finder;
}

// Appends even when the name exists already; the older entry keeps its number and is only hidden
// from the index.
void Code_Constant_Add(const char* name, const CValue* value) {
    if (State().count == State().capacity) {
        const int32_t capacity = State().capacity == 0 ? 512 : State().capacity * 2;
        MEM_SETLENGTH(&State().names, sizeof(char*) * static_cast<size_t>(capacity));
        MEM_SETLENGTH(&State().values, sizeof(CValue) * static_cast<size_t>(capacity));
        State().capacity = capacity;
    }
    const int32_t entry = State().count;
    State().names[entry] = String_Duplicate(name);
    CValue* slot = &State().values[entry];
    *slot = CValue{};
    CValue::Copy(slot, value);
    // The count must include the new entry before the index grows, since Index_Grow walks the
    // entries below it.
    State().count = entry + 1;
    if (State().names[entry] == nullptr) return;
    // Keeps the index at most half full, so probes stay short and meet an empty slot. The first
    // entry creates 1024 slots; the 513th gives 1026 > 1024 and doubles them to 2048.
    if (static_cast<uint32_t>(State().count) * 2 > State().indexSize) {
        Index_Grow();  // indexes the new entry too
    } else {
        Index_Put(entry);
    }
}

void Code_Constant_AddReal(const char* name, double value) {
    CValue v{};
    v.kind = VALUE_REAL;
    v.real = value;
    Code_Constant_Add(name, &v);
}

// The local value borrows the caller's text, so it must not be freed here.
void Code_Constant_AddString(const char* name, const char* text) {
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = const_cast<char*>(text);
    Code_Constant_Add(name, &v);
}

bool Code_Constant_IsValidName(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    if (!IsLetter(*text) && *text != '_') return false;
    for (const char* p = text + 1; *p; ++p) {
        if (!IsLetter(*p) && !IsDigit(*p) && *p != '_') return false;
    }
    return true;
}

// Only an invalid name gives false. A missing or blank value text defines the constant as real 0,
// and so does one that cannot be evaluated, after a console message.
bool Code_Constant_Define(const char* name, const char* valueText) {
    char* trimmed = nullptr;
    String_Trim(&trimmed, name != nullptr ? name : "");
    if (!Code_Constant_IsValidName(trimmed)) {
        char* message = String_Join(nullptr, "Constant name ", trimmed, "  is not valid.");
        MessageBox_Show(message);
        MEM_FREE(message);
        MEM_FREE(trimmed);
        return false;
    }
    CValue value{};
    char* text = nullptr;
    String_Trim(&text, valueText);
    // The direct forms are tried before evaluation: "10" is read as a number, while "10+5" stops
    // at the '+', is no name either, and is evaluated.
    if (text != nullptr && *text != '\0' && !ReadValueText(text, &value) && !EvaluateQuietly(text, &value)) {
        DebugConsole->Failure("Constant %s: value \"%s\" cannot be evaluated, using 0\n", trimmed, text);
        CValue::SetReal(&value, 0.0);
    }
    Code_Constant_Add(trimmed, &value);
    CValue::Free(&value);
    MEM_FREE(text);
    MEM_FREE(trimmed);
    return true;
}

// Constants are added in order, so a value text can name an earlier one. An invalid name stops the
// run, and those already defined stay.
bool Code_Constant_Prepare(int32_t count, const char* const* names, const char* const* valueTexts) {
    for (int32_t i = 0; i < count; ++i) {
        if (!Code_Constant_Define(names[i], valueTexts != nullptr ? valueTexts[i] : nullptr)) return false;
    }
    return true;
}

bool Code_Constant_Find(const char* name, CValue* out) {
    // The output's old content is released first, so it must hold a valid value on entry. On
    // failure it is left as real 0.
    CValue::Free(out);
    out->kind = VALUE_REAL;
    out->pointer = nullptr;
    out->real = 0.0;
    if (name == nullptr) return false;
    // Resources are asked before the table, so a resource hides a constant of the same name. Index
    // 0 is a valid find; only negative results mean none.
    for (int32_t k = 0; k < CODE_RESOURCE_KIND_COUNT; ++k) {
        const CodeResourceFinder finder = FinderFor(k);
        if (finder == nullptr) continue;
        const int32_t index = finder(name);
        if (index >= 0) {
            out->real = index;
            return true;
        }
    }
    const int32_t entry = Index_Find(name);
    if (entry < 0) return false;
    CValue::Copy(out, &State().values[entry]);
    return true;
}

// Walks from the newest entry down, because the index knows exact spellings only. The pointer
// leads into the values array, so it should not be kept across an addition, which may move the
// array.
const CValue* Code_Constant_Lookup(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t e = State().count - 1; e >= 0; --e) {
        if (State().names[e] != nullptr && EqualIgnoringCase(State().names[e], name)) return &State().values[e];
    }
    return nullptr;
}

// Installed resource finders stay; the zeroed sizes let the next addition start afresh.
void Code_Constant_Free() {
    for (int32_t e = 0; e < State().count; ++e) {
        MEM_FREE(State().names[e]);
        CValue::Free(&State().values[e]);
    }
    MEM_FREE(State().names);
    MEM_FREE(State().values);
    MEM_FREE(State().index);
    State().names = nullptr;
    State().values = nullptr;
    State().index = nullptr;
    State().count = 0;
    State().capacity = 0;
    State().indexSize = 0;
}

int32_t Code_Constant_Count() { return State().count; }

// Both results point at the table's own data and are not the caller's to free.
bool Code_Constant_GetInfo(int32_t index, const char** name, const CValue** value) {
    if (index < 0 || index >= State().count) return false;
    *name = State().names[index];
    *value = &State().values[index];
    return true;
}

void Code_Constant_Truncate(int32_t count) {
    if (count < 0 || count >= State().count) return;
    for (int32_t e = count; e < State().count; ++e) {
        MEM_FREE(State().names[e]);
        State().names[e] = nullptr;
        CValue::Free(&State().values[e]);
    }
    State().count = count;
    // The dropped entries may have hidden older ones of the same name.
    if (State().indexSize != 0) {
        // The whole index is cleared before refilling, as emptying single slots would cut probe
        // sequences running through them. If a name has entries 3 and 9, truncating to 5 makes its
        // slot lead to entry 3 again.
        memset(State().index, 0, sizeof(int32_t) * State().indexSize);
        for (int32_t e = 0; e < State().count; ++e)
            if (State().names[e] != nullptr) Index_Put(e);
    }
}
