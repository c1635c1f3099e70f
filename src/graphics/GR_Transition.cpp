// The user transition table: two parallel arrays indexed by kind that grow
// in steps of 1000 past the kind defined. The step count is shared with the
// game globals (the app hands in World_State.room.transitionSteps) so the world's
// built-in variable and this module read one value.
#include "graphics/GR_Transition.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Function.h"

#include <cstring>

namespace {

int32_t* s_functions = nullptr;  // -1 = none
char** s_names = nullptr;        // owned; null = none
int32_t s_length = 0;
int32_t s_ownSteps = 1;  // until the app shares the game's value
int32_t* s_steps = &s_ownSteps;

void Grow(int32_t kind) {
    const int32_t length = kind + 1000;
    MEM_SETLENGTH(&s_functions, sizeof(int32_t) * size_t(length));
    MEM_SETLENGTH(&s_names, sizeof(char*) * size_t(length));  // new entries zeroed
    for (int32_t k = s_length; k < length; k++) s_functions[k] = -1;
    s_length = length;
}

void StoreName(int32_t kind, const char* name) {
    char*& entry = s_names[kind];
    if (!name) {
        MEM_FREE(entry);
        entry = nullptr;
        return;
    }
    const size_t size = std::strlen(name) + 1;
    if (MemoryManager::GetSize(entry) < size) {
        MEM_FREE(entry);
        entry = static_cast<char*>(MEM_ALLOC(size, false));
    }
    std::memcpy(entry, name, size);
}

bool InTable(int32_t kind) { return kind >= 1 && kind < s_length; }

}  // namespace

bool GR_Transition_Define(int32_t kind, const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) return false;
    GR_Transition_Store(kind, name, id);
    return true;
}

void GR_Transition_Store(int32_t kind, const char* name, int32_t id) {
    if (kind < 1 || kind > GR_TRANSITION_KIND_LIMIT) return;
    if (kind >= s_length) Grow(kind);
    s_functions[kind] = id;
    StoreName(kind, name);
}

bool GR_Transition_Exists(int32_t kind) {
    if (kind >= 1 && kind <= GR_TRANSITION_BUILT_IN) return true;
    DebugConsole->Output("TransFunctionExists()\n");
    return false;
}

int32_t GR_Transition_GetFunction(int32_t kind) { return InTable(kind) ? s_functions[kind] : -1; }

const char* GR_Transition_GetName(int32_t kind) { return InTable(kind) ? s_names[kind] : nullptr; }

void GR_Transition_ShareSteps(int32_t* steps) { s_steps = steps ? steps : &s_ownSteps; }
int32_t* GR_Transition_SharedSteps() { return s_steps == &s_ownSteps ? nullptr : s_steps; }

void GR_Transition_SetSteps(int32_t steps) { *s_steps = steps > 0 ? steps : 1; }

int32_t GR_Transition_GetSteps() { return *s_steps; }

void GR_Transition_Free() {
    for (int32_t k = 0; k < s_length; k++) MEM_FREE(s_names[k]);
    MEM_FREE(s_names);
    MEM_FREE(s_functions);
    s_names = nullptr;
    s_functions = nullptr;
    s_length = 0;
}
