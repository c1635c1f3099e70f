// Built-in function table: registration, name resolution and argument counts.
// Lookups by name happen only at compile and load time, so a scan suffices.
#include "script/Code_Function.h"

#include "base/MemoryManager.h"
#include "script/Code_Error.h"
#include "script/Code_World.h"
#include "script/VM_Format.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int32_t kGrowth = 500;
ScriptTables& State() { return Script_State.tables; }
}  // namespace

void Code_Function_Add(const char* name, BuiltinHandler handler, int32_t argCount, uint32_t flags) {
    ScriptTables& t = State();
    // Capacity goes 0, 500, 1000, so the 501st entry grows the table. Growth may move the array,
    // so an entry pointer taken earlier must not be kept across a registration.
    if (t.functionCount == t.functionCapacity) {
        const int32_t capacity = t.functionCapacity + kGrowth;
        MemoryManager::SetLength(&t.functions, sizeof(BuiltinFunction) * static_cast<size_t>(capacity), __FILE__,
                                 __LINE__);
        t.functionCapacity = capacity;
    }
    BuiltinFunction& entry = t.functions[t.functionCount++];
    // strncpy writes no terminator when it cuts a name; the zeroed last byte supplies it. A null
    // name stays empty, which Code_Function_Find refuses to look up.
    memset(entry.name, 0, sizeof entry.name);
    if (name != nullptr) strncpy(entry.name, name, sizeof entry.name - 1);
    entry.handler = handler;
    entry.argCount = argCount;
    entry.callCount = -1;
    entry.flags = flags;
}

bool Code_Function_Refused(const BuiltinFunction* function) {
    if (!(function->flags & BUILTIN_WAITS) || !Script_State.vm.evaluating) return false;
    // The fixed wording takes 86 characters, so a 63-character name and the terminator need 150 of
    // these 160 bytes.
    char text[BUILTIN_NAME_SIZE + 96];
    snprintf(text, sizeof text, "%s() would wait (for input, a dialog, a program or time) and is refused in an evaluation",
             function->name);
    Code_SetErrorText(text);
    Script_State.error.recorded = true;
    return true;
}

bool Code_Function_Find(const char* name, int32_t* id) {
    *id = -1;
    if (name == nullptr || *name == 0) return false;
    // A script hides an extension function or built-in of the same name. Script 3 becomes id
    // 100003.
    const int32_t script = Script_State.hooks.world.scriptFind(name);
    if (script >= 0) {
        *id = VM_SCRIPT_ID_BASE + script;
        return true;
    }
    const int32_t extension = Script_State.hooks.world.extensionFind(name);
    if (extension >= 0) {
        *id = VM_EXTENSION_ID_BASE + extension;
        return true;
    }
    for (int32_t i = 0; i < State().functionCount; ++i) {
        // Of two built-ins with one name, the later is reachable only by id.
        if (strcmp(State().functions[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

int32_t Code_Function_ArgCount(int32_t id) {
    // The higher base must be tested first: 500002 also passes the script test below.
    if (id >= VM_EXTENSION_ID_BASE) return Script_State.hooks.world.extensionArgCount(id - VM_EXTENSION_ID_BASE);
    if (id >= VM_SCRIPT_ID_BASE) return BUILTIN_ANY_COUNT;
    // The -1 of a failed lookup lands here and gets null, since the getter compares ids as
    // unsigned.
    const BuiltinFunction* entry = Code_Function_Get(id);
    return entry != nullptr ? entry->argCount : BUILTIN_UNKNOWN_COUNT;
}

bool Code_Function_GetInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argCount) {
    const BuiltinFunction* entry = Code_Function_Get(index);
    if (entry == nullptr) return false;
    // The name points into the table itself, so it lasts only until the table grows or is freed.
    if (name != nullptr) *name = entry->name;
    if (handler != nullptr) *handler = entry->handler;
    if (argCount != nullptr) *argCount = entry->argCount;
    return true;
}

void Code_Function_Free() {
    MEM_FREE(State().functions);
    // With the counts at zero too, every id is rejected and registration can start again from id
    // 0.
    State().functions = nullptr;
    State().functionCount = 0;
    State().functionCapacity = 0;
}
