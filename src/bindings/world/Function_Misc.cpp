// The "Misc.." built-in group: its registrar, and the handlers that perform
// events by number, call native libraries, read and write variables by name,
// write to the output console and reach the window services. The date_
// handlers are in Function_Date.cpp.

#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "extensions/DLL.h"
#include "host/os/HostOs.h"
#include "host/window/HostWindow.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "world/Event.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "bindings/world/Function_Date.h"
#include "bindings/world/Function_Game.h"
#include "world/Instance.h"
#include "world/Object.h"

#include <cmath>
#include <cstdint>
#include <cstring>



int32_t Misc_PriorityNice(int32_t level) {
    switch (level) {
        case -3: return 19;
        case -2: return 10;
        case -1: return 5;
        case 1: return -5;
        case 2:
        case 3: return -10;  // a time-critical game must not starve the desktop
        default: return 0;
    }
}

namespace {

double Real(const CValue& v) { return v.Kind() == VALUE_REAL ? v.real : 0.0; }
int32_t Rounded(const CValue& v) { return Convert_RealToInt32(std::nearbyint(Real(v))); }
// A string argument's text; null for anything else.
const char* Text(const CValue& v) { return v.Kind() == VALUE_STRING ? v.text : nullptr; }

// ---- events ------------------------------------------------------------------------

QM_BUILTIN(F_EventInherited) {
    const CGameObject* object = Object_Find(Script_State.event.object);
    if (!self || !object || !Object_Exists(object->parent)) return;
    PerformEvent(self, other, object->parent, Script_State.event.type, Script_State.event.number);
}

QM_BUILTIN(F_EventPerform) { PerformEventInstance(self, other, Rounded(args[0]), Rounded(args[1])); }

QM_BUILTIN(F_EventUser) {
    const int64_t number = int64_t{Rounded(args[0])} + 10;
    if (number <= INT32_MAX) PerformEventInstance(self, other, EVENT_OTHER, static_cast<int32_t>(number));
}

QM_BUILTIN(F_EventPerformObject) {
    if (self) PerformEvent(self, other, Rounded(args[0]), Rounded(args[1]), Rounded(args[2]));
}

// ---- external calls ----------------------------------------------------------------

constexpr int32_t kMaxNativeArguments = 16;

int32_t NativeDefine(const char* library, const char* name, int32_t convention, int32_t count,
                     const bool* stringArguments, bool stringResult) {
    return DLL_Define(library, name, convention, count, stringArguments, stringResult);
}
void NativeCall(int32_t index, int32_t count, const CValue* arguments, CValue* result) {
    DLL_Call(index, count, arguments, result);
}
void NativeFree(const char* library) { DLL_Free(library); }

void Define(CValue* result, const CValue* args, int32_t convention, int32_t count, const bool* stringArguments,
            bool stringResult) {
    const int32_t index = NativeDefine(Text(args[0]), Text(args[1]), convention, count, stringArguments, stringResult);
    if (index == -1) Code_Error_Report("Error defining an external function.", false);
    else CValue::SetReal(result, index);
}

QM_BUILTIN(F_ExternalDefine) {
    if (argc < 5 || argc != int64_t{Rounded(args[4])} + 5) {
        Code_Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    const int32_t count = argc - 5;
    if (count > kMaxNativeArguments) {
        Code_Error_Report("DLL functions can have at most 16 arguments", false);
        return;
    }
    bool stringArguments[kMaxNativeArguments] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = Rounded(args[5 + i]);
        if (count > 4 && kind != 0) {
            Code_Error_Report("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        stringArguments[i] = kind == 1;
    }
    Define(result, args, Rounded(args[2]), count, stringArguments, Rounded(args[3]) == 1);
}

QM_BUILTIN(F_ExternalCall) {
    if (argc < 1 || argc - 1 > kMaxNativeArguments) return;
    NativeCall(Rounded(args[0]), argc - 1, args + 1, result);
}

QM_BUILTIN(F_ExternalFree) { NativeFree(Text(args[0])); }

// external_defineN: dll, name, then (for N up to 4) one kind per argument,
// then the result kind.
template <int32_t N>
void DefineFixed(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    bool stringArguments[kMaxNativeArguments] = {};
    const int32_t kinds = N <= 4 ? N : 0;
    for (int32_t i = 0; i < kinds; ++i) stringArguments[i] = Rounded(args[2 + i]) == 1;
    Define(result, args, 0, N, stringArguments, Rounded(args[2 + kinds]) == 1);
}

template <int32_t N>
void CallFixed(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    NativeCall(Rounded(args[0]), N, args + 1, result);
}

// ---- console and window ------------------------------------------------------------

QM_BUILTIN(F_WindowHandle) {
    // No native handle of this platform means anything to a script; the
    // result stays 0.
}

QM_BUILTIN(F_ShowDebugMessage) {
    char* text = nullptr;
    char* end = nullptr;
    int32_t capacity = 0;
    CValue::ToText(&end, &text, &capacity, &args[0]);
    // The text is data, never a format.
    OutputConsole->Output("%s\n", text ? text : "");
    MEM_FREE(text);
}

QM_BUILTIN(F_SetProgramPriority) {
    // Failures (a raise without the privilege) leave the priority as it was.
    HostOs_SetProcessNice(Misc_PriorityNice(Rounded(args[0])));
}

QM_BUILTIN(F_SetApplicationTitle) {
    if (const char* title = Text(args[0])) HostWindow_SetTitle(title);
}

// Failures of clipboard calls are not reported: an unreadable clipboard
// reads as an empty one.
QM_BUILTIN(F_ClipboardHasText) { CValue::SetReal(result, HostWindow_ClipboardHasText() ? 1 : 0); }
QM_BUILTIN(F_ClipboardSetText) {
    HostWindow_SetClipboardText(args[0].Kind() == VALUE_STRING ? args[0].text : "");
}
QM_BUILTIN(F_ClipboardGetText) {
    // The text can change between the two calls: ask until it fits.
    int32_t room = 256;
    for (;;) {
        char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(room), false));
        const int32_t length = HostWindow_GetClipboardText(text, room);
        if (length < room) {
            CValue::TakeText(result, text);
            return;
        }
        MEM_FREE(text);
        room = length + 1;
    }
}

// ---- variables by name -------------------------------------------------------------

constexpr int32_t kArrayIndexLimit = 32000;

// The variable id of a name argument; false for an argument without text.
bool NameId(const CValue& name, int32_t* id) {
    const char* text = Text(name);
    if (!text || !*text) return false;
    *id = Code_Variable_Lookup(text);
    return true;
}

bool IndexAllowed(int32_t index) {
    if (index < kArrayIndexLimit) return true;
    Code_Error_Report("Array index >= 32000", false);
    return false;
}

// The element index of (ind1, ind2); false, after the report, when either
// is 32000 or more. Indices whose packed form leaves the 32-bit range give
// one that no array holds.
bool Index2(const CValue& first, const CValue& second, int32_t* index) {
    const int32_t row = Rounded(first);
    const int32_t column = Rounded(second);
    if (!IndexAllowed(row) || !IndexAllowed(column)) return false;
    const int64_t packed = int64_t{row} * kArrayRowStride + column;
    *index = packed >= INT32_MIN && packed <= INT32_MAX ? static_cast<int32_t>(packed) : INT32_MIN;
    return true;
}

// Reads and writes go to the globals or to self's variables.
struct Scope {
    bool (*get)(CGameInstance* self, int32_t id, int32_t index, CValue* out);
    bool (*set)(CGameInstance* self, int32_t id, int32_t index, CValue* value);
};

constexpr Scope kGlobal = {
    [](CGameInstance*, int32_t id, int32_t index, CValue* out) { return Variable_Global_Get(id, index, out); },
    [](CGameInstance*, int32_t id, int32_t index, CValue* value) { return Variable_Global_Set(id, index, value); },
};
constexpr Scope kLocal = {
    [](CGameInstance* self, int32_t id, int32_t index, CValue* out) {
        return self && Variable_GetValue(self, id, index, out);
    },
    [](CGameInstance* self, int32_t id, int32_t index, CValue* value) {
        return self && Variable_SetValue(self, id, index, value);
    },
};

// Plain names read element 0: a plain value reads as itself, an array gives
// its first element.
template <const Scope& S>
void GetPlain(CValue* result, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    if (NameId(args[0], &id)) S.get(self, id, 0, result);
}
template <const Scope& S>
void GetElement1(CValue* result, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    const int32_t index = Rounded(args[1]);
    if (IndexAllowed(index) && NameId(args[0], &id)) S.get(self, id, index, result);
}
template <const Scope& S>
void GetElement2(CValue* result, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    int32_t index = 0;
    if (Index2(args[1], args[2], &index) && NameId(args[0], &id)) S.get(self, id, index, result);
}
// A plain write replaces a plain (or missing) value whole, as an assignment
// does: writing element 0 would turn it into a one-element array that plain
// reads in compiled code then refuse. An array gets its element 0 written
// and keeps the others.
template <const Scope& S>
void SetPlain(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    if (!NameId(args[0], &id)) return;
    CValue current = {};
    S.get(self, id, -1, &current);
    const bool holdsArray = current.Kind() == VALUE_ARRAY;
    CValue::Free(&current);
    S.set(self, id, holdsArray ? 0 : -1, &args[1]);
}
template <const Scope& S>
void SetElement1(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    const int32_t index = Rounded(args[1]);
    if (IndexAllowed(index) && NameId(args[0], &id)) S.set(self, id, index, &args[2]);
}
template <const Scope& S>
void SetElement2(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    int32_t id = 0;
    int32_t index = 0;
    if (Index2(args[1], args[2], &index) && NameId(args[0], &id)) S.set(self, id, index, &args[3]);
}

// Reading a missing variable succeeds with 0 unless the game asks otherwise,
// so existence is asked of the variable list itself.
QM_BUILTIN(F_VariableGlobalExists) {
    int32_t id = 0;
    const bool exists = NameId(args[0], &id) && Script_State.tables.globals && Script_State.tables.globals->Exists(id);
    CValue::SetReal(result, exists ? 1.0 : 0.0);
}

QM_BUILTIN(F_VariableLocalExists) {
    int32_t id = 0;
    bool exists = false;
    if (self && NameId(args[0], &id)) {
        if (id >= kFirstListVariableId) exists = self->variables && self->variables->Exists(id);
        else exists = id >= 0 && id < Script_State.tables.builtInCount && Script_State.tables.builtIns[id].getter;
    }
    CValue::SetReal(result, exists ? 1.0 : 0.0);
}

// ---- the registration order ----------------------------------------------------------

constexpr BuiltinEntry kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};

// Left out under the sandbox setting, which lowers every later id.
constexpr BuiltinEntry kExternals[] = {
    {"external_define", F_ExternalDefine, BUILTIN_ANY_COUNT},
    {"external_call", F_ExternalCall, BUILTIN_ANY_COUNT},
    {"external_free", F_ExternalFree, 1},
    {"external_define0", DefineFixed<0>, 3},
    {"external_call0", CallFixed<0>, 1},
    {"external_define1", DefineFixed<1>, 4},
    {"external_call1", CallFixed<1>, 2},
    {"external_define2", DefineFixed<2>, 5},
    {"external_call2", CallFixed<2>, 3},
    {"external_define3", DefineFixed<3>, 6},
    {"external_call3", CallFixed<3>, 4},
    {"external_define4", DefineFixed<4>, 7},
    {"external_call4", CallFixed<4>, 5},
    {"external_define5", DefineFixed<5>, 3},
    {"external_call5", CallFixed<5>, 6},
    {"external_define6", DefineFixed<6>, 3},
    {"external_call6", CallFixed<6>, 7},
    {"external_define7", DefineFixed<7>, 3},
    {"external_call7", CallFixed<7>, 8},
    {"external_define8", DefineFixed<8>, 3},
    {"external_call8", CallFixed<8>, 9},
};

constexpr BuiltinEntry kConsoleAndVariables[] = {
    {"window_handle", F_WindowHandle, 0},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"set_program_priority", F_SetProgramPriority, 1},
    {"set_application_title", F_SetApplicationTitle, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", GetPlain<kGlobal>, 1},
    {"variable_global_array_get", GetElement1<kGlobal>, 2},
    {"variable_global_array2_get", GetElement2<kGlobal>, 3},
    {"variable_global_set", SetPlain<kGlobal>, 2},
    {"variable_global_array_set", SetElement1<kGlobal>, 3},
    {"variable_global_array2_set", SetElement2<kGlobal>, 4},
    {"variable_local_exists", F_VariableLocalExists, 1},
    {"variable_local_get", GetPlain<kLocal>, 1},
    {"variable_local_array_get", GetElement1<kLocal>, 2},
    {"variable_local_array2_get", GetElement2<kLocal>, 3},
    {"variable_local_set", SetPlain<kLocal>, 2},
    {"variable_local_array_set", SetElement1<kLocal>, 3},
    {"variable_local_array2_set", SetElement2<kLocal>, 4},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
};

void AddAll(const BuiltinEntry* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i) Code_Function_Add(entries[i].name, entries[i].handler, entries[i].argCount);
}

template <size_t N>
void AddAll(const BuiltinEntry (&entries)[N]) {
    AddAll(entries, static_cast<int32_t>(N));
}

}  // namespace

void Function_Misc_Init(bool sandbox) {
    AddAll(kEvents);
    if (!sandbox) AddAll(kExternals);
    AddAll(kConsoleAndVariables);
    AddAll(Function_Misc_DateEntries, Function_Misc_DateEntryCount);
}
