// The script table: a growable array of script records, indexed by script
// number. The game-file loader fills it; tests add scripts directly.
#include "game/Script.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code.h"

#include <cstring>

namespace {
CScript** g_scripts = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
}  // namespace

CScript* Script_Get(int32_t index) {
    if (index < 0 || index >= g_count) return nullptr;
    return g_scripts[index];
}

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        const CScript* s = g_scripts[i];
        if (s != nullptr && s->name != nullptr && strcmp(s->name, name) == 0) return i;
    }
    return -1;
}

int32_t Script_Count() { return g_count; }

int32_t Script_Add(const char* name, CCode* code) {
    if (g_count == g_capacity) {
        const int32_t capacity = g_capacity + 64;
        MemoryManager::SetLength(&g_scripts, sizeof(CScript*) * static_cast<size_t>(capacity), __FILE__,
                                 __LINE__);
        g_capacity = capacity;
    }
    CScript* script = new CScript;
    script->name = String_Duplicate(name != nullptr ? name : "");
    script->code = code;
    g_scripts[g_count] = script;
    return g_count++;
}

void Script_Free() {
    for (int32_t i = 0; i < g_count; ++i) {
        CScript* s = g_scripts[i];
        if (s == nullptr) continue;
        delete s->code;
        MEM_FREE(s->name);
        delete s;
    }
    MEM_FREE(g_scripts);
    g_scripts = nullptr;
    g_count = 0;
    g_capacity = 0;
}
