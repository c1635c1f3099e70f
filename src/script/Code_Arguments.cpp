// The argument windows and the argument0 .. argument15 built-in variables.
// The first windows are static, so the slots exist before any run; deeper
// recursion moves them all to a tracked block that doubles as it fills.
#include "script/Code_Arguments.h"

#include "base/MemoryManager.h"
#include "script/Variable_Main.h"
#include "script/Script_State.h"

#include <iterator>
#include <utility>

namespace {

constexpr int32_t kStaticWindows = 64;
CValue g_static[kArgumentWindow * kStaticWindows] = {};
CValue* g_area = g_static;

template <int K>
bool GetArgumentK(CGameInstance*, int32_t index, CValue* r) {
    // An element outside the array reads real 0, never an error.
    CValue::GetElement(r, &Code_Arguments[K], index);
    Script_State.run.arrayError.failed = false;
    return true;
}
template <int K>
bool SetArgumentK(CGameInstance*, int32_t index, CValue* v) {
    Code_Arguments_Touch(K);
    return CValue::SetElement(&Code_Arguments[K], v, index);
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

CValue* Code_Arguments = g_static;
CValue* Code_ArgumentsEnd = g_static + kArgumentWindow * kStaticWindows;
int32_t Code_ArgumentCount = 0;
uint32_t Code_ArgumentsHeld = 0;
int32_t Code_ArgumentFirstId = kArgumentsUnregistered;

void Code_Arguments_Register() {
    const int32_t first = Script_State.tables.builtInCount;
    AddArguments(std::make_integer_sequence<int, kArgumentWindow>{});
    // A full table takes none or only some: then the getters serve them all.
    Code_ArgumentFirstId = Script_State.tables.builtInCount == first + kArgumentWindow ? first : kArgumentsUnregistered;
}

CValue* Code_Arguments_Grow() {
    // Values hold no pointers to themselves: the windows in use move as bytes.
    const int64_t used = Code_Arguments + kArgumentWindow - g_area;
    const int64_t slots = (Code_ArgumentsEnd - g_area) * 2;
    auto* area = static_cast<CValue*>(MEM_ALLOC(sizeof(CValue) * static_cast<size_t>(slots), true));
    memcpy(static_cast<void*>(area), g_area, sizeof(CValue) * static_cast<size_t>(used));
    if (g_area == g_static) memset(static_cast<void*>(g_static), 0, sizeof g_static);
    else MEM_FREE(g_area);
    Code_Arguments = area + (Code_Arguments - g_area);
    g_area = area;
    Code_ArgumentsEnd = area + slots;
    return Code_Arguments + kArgumentWindow;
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

int32_t Code_Arguments_Level() { return static_cast<int32_t>((Code_Arguments - g_area) / kArgumentWindow); }

void Code_Arguments_CloseTo(int32_t level) {
    while (Code_Arguments_Level() > level && Code_Arguments > g_area) {
        Code_ArgumentsHeld = Code_Arguments_Used(Code_Arguments);
        Code_Arguments_Close(Code_Arguments_Used(Code_Arguments - kArgumentWindow));
    }
    // Back at the first window after deep recursion: the grown area goes,
    // as a grown value stack does, rather than stay held for good.
    if (Code_Arguments == g_area && g_area != g_static) {
        memcpy(static_cast<void*>(g_static), g_area, sizeof(CValue) * kArgumentWindow);
        MEM_FREE(g_area);
        g_area = Code_Arguments = g_static;
        Code_ArgumentsEnd = g_static + kArgumentWindow * kStaticWindows;
    }
}

void Code_FreeArguments() {
    for (CValue* slot = g_area; slot < Code_Arguments + kArgumentWindow; ++slot) {
        CValue::Free(slot);
        memset(static_cast<void*>(slot), 0, sizeof(CValue));
    }
    Code_ArgumentsHeld = 0;
    if (g_area != g_static && Code_Arguments == g_area) {
        MEM_FREE(g_area);
        g_area = Code_Arguments = g_static;
        Code_ArgumentsEnd = g_static + kArgumentWindow * kStaticWindows;
    }
}
