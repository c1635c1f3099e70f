// Variable access by id: the built-in variable table (ids below 10000, read
// and written through getters and setters), user variables of instances, the
// global variables with their declared-global flags, and the reads and
// writes that address an instance designation (all, an object, an id).
#pragma once

#include "script/Code_Variable.h"
#include "script/Value.h"
#include "script/Script_State.h"

#include <cstdint>

class CVariableList;
class IBuffer;
struct CGameInstance;

// The built-in variable table (BuiltinVariable, script/Script_State.h) is
// Script_State.tables.builtIns, of kBuiltinVariableMax entries.

// Ids from here up are read and written in variable lists, not built-ins.
constexpr int32_t kFirstListVariableId = 10000;

// "INTERNAL ERROR: Adding too many variables" when the table is full.
void Variable_BuiltIn_Add(const char* name, VariableGetter getter, VariableSetter setter);
// Forgets the registrations (the name blocks stay for reuse).
void Variable_BuiltIn_Reset();
int32_t Variable_BuiltIn_Find(const char* name);
// "<unknown built-in variable>" outside 0 .. count - 1.
const char* Variable_BuiltIn_Name(int32_t index);

bool Variable_GetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* out);
bool Variable_SetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* value);

void Variable_Global_Init();
// The global variables are Script_State.tables.globals (null before
// Variable_Global_Init), with one declared-global flag per user variable id
// from kUserVariableIdBase; inline, as the VM asks on every read and write
// of a variable that names no instance.
inline bool Variable_Global_IsDeclared(int32_t id) {
    const int64_t n = int64_t{id} - kUserVariableIdBase;
    const ScriptTables& t = Script_State.tables;
    return n >= 0 && n < t.globalDeclaredCount && t.globalDeclared[n] != 0;
}
void Variable_Global_Declare(int32_t id);
bool Variable_Global_Get(int32_t id, int32_t arrayIndex, CValue* out);
bool Variable_Global_Set(int32_t id, int32_t arrayIndex, const CValue* value);
void Variable_Global_Save(IBuffer* buffer);
// All or nothing: on damaged data false, and the globals are as they were.
bool Variable_Global_Load(IBuffer* buffer);
// The same in two steps, for a saved game that is read whole before any of
// it is taken: the section read aside, then adopted (or discarded).
struct VariableGlobalStage {
    CVariableList* list = nullptr;
    uint8_t* flags = nullptr;
    int32_t flagCount = 0;
};
bool Variable_Global_LoadAside(IBuffer* buffer, VariableGlobalStage* stage);
void Variable_Global_Adopt(VariableGlobalStage* stage);
void Variable_Global_Discard(VariableGlobalStage* stage);

// Reads through an instance id; a missing or marked instance fails.
bool Variable_GetFromInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, CValue* out);
// Reads from the object's first eligible instance (not marked, not
// deactivated); none fails.
bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, CValue* out);
// all (-3), an object index or an instance id; anything else fails.
bool Variable_GetFromTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* out);
// Writes every eligible instance of the designation. The result is that of
// the last write; true when nothing was written (an id that names no
// instance, an object without instances). Other negative designations fail.
bool Variable_SetToTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* value);

// Program end: built-in names, globals, flags and the spare variable nodes.
void Variable_Free();
