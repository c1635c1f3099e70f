// The built-in function table: every subsystem registers its QSL functions at
// start-up; a function's id is its position. Name resolution also covers
// scripts (id 100000 + n) and extension functions (id 500000 + n).
#pragma once

#include "script/Value.h"
#include "script/Script_State.h"

#include <cstdint>

struct CGameInstance;

// The handler writes its result (set to real 0 by the caller) and reports its
// own errors.
using BuiltinHandler = void (*)(CValue* result, CGameInstance* self, CGameInstance* other, int32_t argc,
                                CValue* args);

// Defines a handler with the table's signature; a handler uses what it needs.
#define QM_BUILTIN(name)                                                                          \
    void name([[maybe_unused]] CValue* result, [[maybe_unused]] CGameInstance* self,              \
              [[maybe_unused]] CGameInstance* other, [[maybe_unused]] int32_t argc,               \
              [[maybe_unused]] CValue* args)

constexpr int32_t BUILTIN_NAME_SIZE = 64;  // 63 characters and the terminator
constexpr int32_t BUILTIN_ANY_COUNT = -1;
constexpr int32_t BUILTIN_UNKNOWN_COUNT = -100;

// Marks of a built-in in the table. BUILTIN_WAITS: it may wait for the
// player, a dialog, another program or the clock; a debugger's evaluation,
// served while the game stands still, refuses it rather than freeze there.
constexpr uint32_t BUILTIN_WAITS = 1u;
// BUILTIN_LEAF: it runs no code of the game, reports no error and changes
// nothing of the running code's state (context, locals, the debugger's
// wishes, the trace): the VM's call of it looks at none of that again.
constexpr uint32_t BUILTIN_LEAF = 2u;

struct BuiltinFunction {
    char name[BUILTIN_NAME_SIZE];
    BuiltinHandler handler;
    int32_t argCount;   // exact count, or -1 for any number
    int32_t callCount;  // -1 at registration; the tree interpreter counts calls
    uint32_t flags;     // BUILTIN_ marks
};

// The table (Script_State.tables.functions), for the VM's calls by id.

inline BuiltinFunction* Code_Function_Get(int32_t id) {
    const ScriptTables& t = Script_State.tables;
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(t.functionCount) ? &t.functions[id] : nullptr;
}
inline int32_t Code_Function_Count() { return Script_State.tables.functionCount; }

// One row of a module's table of built-ins; registrars add rows in order.
struct BuiltinEntry {
    const char* name;
    BuiltinHandler handler;
    int32_t argCount;  // exact count, or BUILTIN_ANY_COUNT
    uint32_t flags = 0;
};

// Appends an entry; a name longer than 63 characters is cut.
void Code_Function_Add(const char* name, BuiltinHandler handler, int32_t argCount, uint32_t flags = 0);
inline void Code_Function_Add(const BuiltinEntry& e) { Code_Function_Add(e.name, e.handler, e.argCount, e.flags); }
// True when the call may not run now: a built-in that waits, called while
// the debugger evaluates. The refusal is then the recorded error (its text
// names the built-in); the caller ends the run as for any error.
bool Code_Function_Refused(const BuiltinFunction* function);
// Script, then extension function, then the first built-in of that exact
// name. *id is -1 and the answer false for an unknown, null or empty name.
bool Code_Function_Find(const char* name, int32_t* id);
// Extension ids: the extension's count (-100 unknown); script ids: -1;
// built-ins: the entry's count; anything else -100.
int32_t Code_Function_ArgCount(int32_t id);
// Fills the outputs (each may be null) for an index in the table and answers
// true; leaves them alone otherwise.
bool Code_Function_GetInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argCount);
void Code_Function_Free();
