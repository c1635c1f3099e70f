// User variable names with a hash index, so resolving names while compiling
// stays linear in the number of names.
#include "script/Code_Variable.h"
#include "script/Script_State.h"

#include "base/MemoryManager.h"
#include "script/Variable_Main.h"

#include <cstring>

namespace {

// Names sit in an array that only grows, and a name's place there plus kUserVariableIdBase is its
// id. A separate open-addressed table of slots leads from a text to its place; both live in
// Script_State. Adding searches first and appends only on a miss, which copies the text and
// indexes it. Entries keep their place until Code_Variable_Free, so ids stay valid until then.
ScriptVariableNames& State() { return Script_State.tables.variableNames; }

constexpr char kUnknown[] = "<unknown variable>";


uint32_t Name_Hash(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
    return h;
}

// The index size is a power of two, so the mask wraps the slot number. Entries are stored plus one
// because 0 marks an empty slot: entry 0 is held as 1. The probe ends only at an empty slot, so
// the table must never be full.
void Index_Put(int32_t entry) {
    const uint32_t mask = State().indexSize - 1;
    uint32_t slot = Name_Hash(State().names[entry]) & mask;
    while (State().index[slot] != 0) slot = (slot + 1) & mask;
    State().index[slot] = entry + 1;
}

void Index_Grow() {
    MEM_FREE(State().index);
    State().indexSize = State().indexSize ? State().indexSize * 2 : 256;
    // The slots must start at zero, or the rebuild below would take leftover bytes for occupied
    // slots.
    State().index = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * State().indexSize, true));
    for (int32_t i = 0; i < State().count; ++i) {
        if (State().names[i]) Index_Put(i);
    }
}

// Names are never removed singly, so the first empty slot proves the name absent.
int32_t Index_Find(const char* name) {
    if (!State().index) return -1;
    const uint32_t mask = State().indexSize - 1;
    for (uint32_t slot = Name_Hash(name) & mask; State().index[slot] != 0; slot = (slot + 1) & mask) {
        const int32_t entry = State().index[slot] - 1;
        if (strcmp(State().names[entry], name) == 0) return entry;
    }
    return -1;
}

int32_t Names_Append(const char* name) {
    if (State().count == State().capacity) {
        State().capacity = State().capacity ? State().capacity * 2 : 64;
        State().names = static_cast<char**>(MEM_REALLOC(State().names, sizeof(char*) * static_cast<size_t>(State().capacity)));
    }
    char* copy = nullptr;
    if (name) {
        const size_t n = strlen(name) + 1;
        copy = static_cast<char*>(MEM_ALLOC(n, false));
        memcpy(copy, name, n);
    }
    const int32_t entry = State().count++;
    State().names[entry] = copy;
    if (copy) {
        // The count already includes the new entry: with 256 slots the 129th gives 258 > 256, and
        // the rebuild at 512 puts it too. Putting it again would take a second slot.
        if (uint32_t(State().count) * 2 > State().indexSize) Index_Grow();  // also puts the new entry
        else Index_Put(entry);
    }
    return entry;
}

}  // namespace

int32_t Code_Variable_Find(const char* name) {
    if (!name) return -1;
    const int32_t entry = Index_Find(name);
    return entry < 0 ? -1 : kUserVariableIdBase + entry;
}

int32_t Code_Variable_Add(const char* name) {
    const int32_t id = Code_Variable_Find(name);
    if (id >= 0) return id;
    return kUserVariableIdBase + Names_Append(name);
}

// A built-in name wins and adds nothing to the table.
int32_t Code_Variable_Lookup(const char* name) {
    const int32_t builtin = name ? Variable_BuiltIn_Find(name) : -1;
    return builtin >= 0 ? builtin : Code_Variable_Add(name);
}

const char* Code_Variable_UserName(int32_t id) {
    // 64 bits keep the subtraction from overflowing for very negative ids; 100002 gives entry 2.
    const int64_t entry = int64_t{id} - kUserVariableIdBase;
    if (entry < 0 || entry >= State().count || !State().names[entry]) return kUnknown;
    return State().names[entry];
}

const char* Code_Variable_Name(int32_t id) {
    if (id < kUserVariableIdBase) return Variable_BuiltIn_Name(id);
    return Code_Variable_UserName(id);
}

int32_t Code_Variable_Count() { return State().count; }

void Code_Variable_Free() {
    for (int32_t i = 0; i < State().count; ++i) MEM_FREE(State().names[i]);
    MEM_FREE(State().names);
    MEM_FREE(State().index);
    State().names = nullptr;
    State().index = nullptr;
    State().count = State().capacity = 0;
    State().indexSize = 0;
}
