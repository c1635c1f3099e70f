// The argument windows and the argument0 .. argument15 built-in variables.
// The first windows are static, so the slots exist before any run; deeper
// recursion moves them all to a tracked block that doubles as it fills.
#include "script/Code_Arguments.h"

#include "base/MemoryManager.h"
#include "script/Variable_Main.h"
#include "script/Script_State.h"
#include "script/VM_Frames.h"

#include <iterator>
#include <utility>

CValue Code_ArgumentsStatic[kArgumentWindow * kArgumentStaticWindows] = {};
const CValue Code_ArgumentsZero = {};

namespace {

constexpr CValue* kStaticEnd = Code_ArgumentsStatic + kArgumentWindow * kArgumentStaticWindows;

template <int K>
bool GetArgumentK(CGameInstance*, int32_t index, CValue* r) {
    // An element outside the array reads real 0, never an error.
    CValue::GetElement(r, Code_Arguments_Read(K), index);
    Script_State.run.arrayError.failed = false;
    return true;
}
template <int K>
bool SetArgumentK(CGameInstance*, int32_t index, CValue* v) {
    return CValue::SetElement(Code_Arguments_Write(K), v, index);
}

template <int... K>
void AddArguments(std::integer_sequence<int, K...>) {
    static const char* const names[] = {"argument0",  "argument1",  "argument2",  "argument3",
                                        "argument4",  "argument5",  "argument6",  "argument7",
                                        "argument8",  "argument9",  "argument10", "argument11",
                                        "argument12", "argument13", "argument14", "argument15"};
    static_assert(sizeof...(K) == std::size(names));
    (Variable_BuiltIn_Add(names[K], GetArgumentK<K>, SetArgumentK<K>), ...);
}

}  // namespace

void Code_Arguments_Register() {
    const int32_t first = Script_State.tables.builtInCount;
    AddArguments(std::make_integer_sequence<int, kArgumentWindow>{});
    // A full table takes none or only some: then the getters serve them all.
    Script_State.vm.args.firstId = Script_State.tables.builtInCount == first + kArgumentWindow ? first : kArgumentsUnregistered;
    VM_ResolvedRechoose();
}

void Code_Arguments_Unregister() {
    Script_State.vm.args.firstId = kArgumentsUnregistered;
    VM_ResolvedRechoose();
}

CValue* Code_Arguments_Grow() {
    ScriptArguments& a = Script_State.vm.args;
    // Values hold no pointers to themselves: the windows in use move as bytes.
    const int64_t used = a.top + kArgumentWindow - a.area;
    const int64_t slots = (a.end - a.area) * 2;
    auto* area = static_cast<CValue*>(MEM_ALLOC(sizeof(CValue) * static_cast<size_t>(slots), true));
    memcpy(static_cast<void*>(area), a.area, sizeof(CValue) * static_cast<size_t>(used));
    if (a.area == Code_ArgumentsStatic) memset(static_cast<void*>(Code_ArgumentsStatic), 0, sizeof Code_ArgumentsStatic);
    else MEM_FREE(a.area);
    if (!(a.held & kArgumentsOnStack)) a.window = area + (a.window - a.area);
    a.top = area + (a.top - a.area);
    a.area = area;
    a.end = area + slots;
    return a.top + kArgumentWindow;
}

CValue* Code_Arguments_Spill() {
    ScriptArguments& a = Script_State.vm.args;
    CValue* entries = a.window;
    const int32_t count = a.slots;
    CValue* next = a.top + kArgumentWindow;
    if (next == a.end) next = Code_Arguments_Grow();
    // The entries' values move; the entries are left real 0, so the call's
    // return releases nothing twice.
    memcpy(static_cast<void*>(next), entries, sizeof(CValue) * static_cast<size_t>(count));
    memset(static_cast<void*>(entries), 0, sizeof(CValue) * static_cast<size_t>(count));
    a.top = a.window = next;
    a.held = (1u << count) - 1;
    a.slots = kArgumentWindow;
    return next;
}

uint32_t Code_Arguments_Used(const CValue* window) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < kArgumentWindow; ++i) {
        uint64_t bits;
        memcpy(&bits, &window[i].real, sizeof bits);
        const bool zero = (window[i].kind | bits | reinterpret_cast<uintptr_t>(window[i].pointer)) == 0;
        mask |= uint32_t{!zero} << i;
    }
    return mask;
}

int32_t Code_Arguments_Level() {
    return static_cast<int32_t>((Script_State.vm.args.top - Script_State.vm.args.area) / kArgumentWindow);
}

namespace {

// A grown area given back: the first window moves to the static one.
void BackToStatic() {
    ScriptArguments& a = Script_State.vm.args;
    if (a.area == Code_ArgumentsStatic) return;
    memcpy(static_cast<void*>(Code_ArgumentsStatic), a.area, sizeof(CValue) * kArgumentWindow);
    MEM_FREE(a.area);
    if (!(a.held & kArgumentsOnStack)) a.window = Code_ArgumentsStatic;
    a.area = a.top = Code_ArgumentsStatic;
    a.end = kStaticEnd;
}

}  // namespace

void Code_Arguments_CloseTo(int32_t level) {
    ScriptArguments& a = Script_State.vm.args;
    while (Code_Arguments_Level() > level && a.top > a.area) {
        a.held = Code_Arguments_Used(a.top);
        Code_Arguments_Release();
    }
    a.window = a.top;
    a.held = Code_Arguments_Used(a.top);
    a.slots = kArgumentWindow;
    // Back at the first window after deep recursion: the grown area goes,
    // as a grown value stack does, rather than stay held for good.
    if (a.top == a.area) BackToStatic();
}

void Code_FreeArguments() {
    ScriptArguments& a = Script_State.vm.args;
    for (CValue* slot = a.area; slot < a.top + kArgumentWindow; ++slot) {
        CValue::Free(slot);
        memset(static_cast<void*>(slot), 0, sizeof(CValue));
    }
    a.held = 0;
    a.window = a.top = a.area;
    a.slots = kArgumentWindow;
    BackToStatic();
}
