// User variable names with a hash index, so resolving names while compiling
// stays linear in the number of names.
#include "script/Code_Variable.h"

#include "base/MemoryManager.h"
#include "script/Variable_Main.h"

#include <cstring>

namespace {

constexpr char kUnknown[] = "<unknown variable>";

char** g_names = nullptr;  // owned texts; null for an entry without a name
int32_t g_count = 0;
int32_t g_capacity = 0;

// Open addressing over entry numbers + 1 (0 is an empty slot); kept at most
// half full.
int32_t* g_index = nullptr;
uint32_t g_indexSize = 0;

uint32_t Name_Hash(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
    return h;
}

void Index_Put(int32_t entry) {
    const uint32_t mask = g_indexSize - 1;
    uint32_t slot = Name_Hash(g_names[entry]) & mask;
    while (g_index[slot] != 0) slot = (slot + 1) & mask;
    g_index[slot] = entry + 1;
}

void Index_Grow() {
    MEM_FREE(g_index);
    g_indexSize = g_indexSize ? g_indexSize * 2 : 256;
    g_index = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * g_indexSize, true));
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_names[i]) Index_Put(i);
    }
}

int32_t Index_Find(const char* name) {
    if (!g_index) return -1;
    const uint32_t mask = g_indexSize - 1;
    for (uint32_t slot = Name_Hash(name) & mask; g_index[slot] != 0; slot = (slot + 1) & mask) {
        const int32_t entry = g_index[slot] - 1;
        if (strcmp(g_names[entry], name) == 0) return entry;
    }
    return -1;
}

int32_t Names_Append(const char* name) {
    if (g_count == g_capacity) {
        g_capacity = g_capacity ? g_capacity * 2 : 64;
        g_names = static_cast<char**>(MEM_REALLOC(g_names, sizeof(char*) * static_cast<size_t>(g_capacity)));
    }
    char* copy = nullptr;
    if (name) {
        const size_t n = strlen(name) + 1;
        copy = static_cast<char*>(MEM_ALLOC(n, false));
        memcpy(copy, name, n);
    }
    const int32_t entry = g_count++;
    g_names[entry] = copy;
    if (copy) {
        if (uint32_t(g_count) * 2 > g_indexSize) Index_Grow();  // also puts the new entry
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

int32_t Code_Variable_Lookup(const char* name) {
    const int32_t builtin = name ? Variable_BuiltIn_Find(name) : -1;
    return builtin >= 0 ? builtin : Code_Variable_Add(name);
}

const char* Code_Variable_UserName(int32_t id) {
    const int64_t entry = int64_t{id} - kUserVariableIdBase;
    if (entry < 0 || entry >= g_count || !g_names[entry]) return kUnknown;
    return g_names[entry];
}

const char* Code_Variable_Name(int32_t id) {
    if (id < kUserVariableIdBase) return Variable_BuiltIn_Name(id);
    return Code_Variable_UserName(id);
}

int32_t Code_Variable_Count() { return g_count; }

void Code_Variable_Free() {
    for (int32_t i = 0; i < g_count; ++i) MEM_FREE(g_names[i]);
    MEM_FREE(g_names);
    MEM_FREE(g_index);
    g_names = nullptr;
    g_index = nullptr;
    g_count = g_capacity = 0;
    g_indexSize = 0;
}
