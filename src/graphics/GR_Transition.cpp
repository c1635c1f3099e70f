// The user transition table: two parallel arrays indexed by kind that grow
// in steps of 1000 past the kind defined, and the step count the world's
// built-in variable reads and sets.
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Function.h"

#include <cstring>

namespace {

// Keeps the functions and names bound to transition kinds in Graphics_State.transitions.
// GR_Transition_Define resolves the name first, so an unknown name leaves the table untouched, and
// GR_Transition_Store then grows the arrays if needed and saves the id with its own copy of the
// name. GR_Transition_Exists does not consult the table.
GRTransitionTable& State() { return Graphics_State.transitions; }

void Grow(int32_t kind) {
    const int32_t length = kind + 1000;
    MEM_SETLENGTH(&State().functions, sizeof(int32_t) * size_t(length));
    MEM_SETLENGTH(&State().names, sizeof(char*) * size_t(length));  // new entries zeroed
    // Starts at the old length, so kinds stored earlier keep their ids.
    for (int32_t k = State().length; k < length; k++) State().functions[k] = -1;
    State().length = length;
}

void StoreName(int32_t kind, const char* name) {
    char*& entry = State().names[kind];
    if (!name) {
        MEM_FREE(entry);
        entry = nullptr;
        return;
    }
    const size_t size = std::strlen(name) + 1;
    // A block already big enough is reused, so a shorter name costs no allocation. The size
    // includes the terminating zero.
    if (MemoryManager::GetSize(entry) < size) {
        MEM_FREE(entry);
        entry = static_cast<char*>(MEM_ALLOC(size, false));
    }
    std::memcpy(entry, name, size);
}

}  // namespace

bool GR_Transition_Define(int32_t kind, const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) return false;
    GR_Transition_Store(kind, name, id);
    return true;
}

void GR_Transition_Store(int32_t kind, const char* name, int32_t id) {
    if (kind < 1 || kind > GR_TRANSITION_KIND_LIMIT) return;
    // Kind 1500 on an empty table gives a length of 2500, enough for the next 999 kinds.
    if (kind >= State().length) Grow(kind);
    State().functions[kind] = id;
    StoreName(kind, name);
}

bool GR_Transition_Exists(int32_t kind) {
    if (kind >= 1 && kind <= GR_TRANSITION_BUILT_IN) return true;
    DebugConsole->Output("TransFunctionExists()\n");
    return false;
}

void GR_Transition_SetSteps(int32_t steps) { State().steps = steps > 0 ? steps : 1; }

int32_t GR_Transition_GetSteps() { return State().steps; }

void GR_Transition_Free() {
    // The names go first, while the array that holds them still exists.
    for (int32_t k = 0; k < State().length; k++) MEM_FREE(State().names[k]);
    MEM_FREE(State().names);
    MEM_FREE(State().functions);
    State().names = nullptr;
    State().functions = nullptr;
    State().length = 0;
}
