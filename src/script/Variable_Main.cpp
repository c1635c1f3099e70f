// The built-in variable table, variable access by id, the globals, and
// access through instance designations.
#include "script/Variable_Main.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "script/Code_Arguments.h"
#include "script/IBuffer.h"
#include "script/Code_Variable.h"
#include "script/Variable_Class.h"
#include "script/Variable_Fields.h"
#include "script/Code_World.h"

#include <cstring>

namespace {

// The value's range alone tells what a designation names: -3 is all, 0 to 99999 an object index,
// 100000 and up an instance id. The last two constants must stay adjacent, or some values would
// fall between the kinds.
constexpr int32_t kDesignationAll = -3;
constexpr int32_t kLastObjectIndex = 99999;
constexpr int32_t kFirstInstanceId = 100000;

// Both count flag bytes, one per user variable id: the size of a fresh block and the step by which
// Variable_Global_Declare enlarges it.
constexpr int32_t kGlobalFlagsAtStart = 10000;
constexpr int32_t kGlobalFlagsStep = 1000;

// Makes the list on first use, so the accessors below work before Variable_Global_Init and after
// Variable_Free, when the pointer is null.
CVariableList* Globals() {
    if (!Script_State.tables.globals) Script_State.tables.globals = new CVariableList();
    return Script_State.tables.globals;
}

}  // namespace

// ---- the built-in table ----------------------------------------------------------

void Variable_BuiltIn_Add(const char* name, VariableGetter getter, VariableSetter setter) {
    // A full table is left as it was, count included; Variable_BuiltIn_AddFloatField tells a
    // refused registration by that.
    if (Script_State.tables.builtInCount >= kBuiltinVariableMax) {
        MessageBox_Show("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (!name) name = "";
    BuiltinVariable& entry = Script_State.tables.builtIns[Script_State.tables.builtInCount];
    const size_t n = strlen(name) + 1;
    // The slot can still own a name block from before a reset. It is kept when it holds the name
    // and its terminator (a name of 6 characters needs 7 bytes) and replaced otherwise.
    if (MemoryManager::GetSize(entry.name) < n) {
        MEM_FREE(entry.name);
        entry.name = static_cast<char*>(MEM_ALLOC(n, false));
    }
    memcpy(entry.name, name, n);
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // A reused slot may carry the offset of an earlier registration. Left in place, it would make
    // the VM read that field instead of calling the new getter.
    entry.floatField = -1;
    ++Script_State.tables.builtInCount;
}

void Variable_BuiltIn_AddFloatField(const char* name, VariableGetter getter, VariableSetter setter, int32_t floatField) {
    // The slot the new entry will take, noted before the add. If the count has not moved past it,
    // the table was full and this index lies outside the array, so nothing may be written there.
    const int32_t at = Script_State.tables.builtInCount;
    Variable_BuiltIn_Add(name, getter, setter);
    if (Script_State.tables.builtInCount > at && getter && floatField >= 0)
        Script_State.tables.builtIns[static_cast<size_t>(at)].floatField = floatField;
}

// Only the count goes back to zero. Slots beyond it keep their old contents, which is why lookups
// are bounded by the count and not by the table's size.
void Variable_BuiltIn_Reset() {
    Script_State.tables.builtInCount = 0;
    Code_Arguments_Unregister();
}

// The index returned is the variable's id. The match is exact and case-sensitive, and of two
// entries with the same name the one registered first is found.
int32_t Variable_BuiltIn_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < Script_State.tables.builtInCount; ++i) {
        if (strcmp(Script_State.tables.builtIns[i].name, name) == 0) return i;
    }
    return -1;
}

const char* Variable_BuiltIn_Name(int32_t index) {
    if (index < 0 || index >= Script_State.tables.builtInCount) return "<unknown built-in variable>";
    return Script_State.tables.builtIns[index].name;
}

// ---- access on one instance -------------------------------------------------------

bool Variable_GetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* out) {
    // Ids from 10000 up live in the instance's own list, so an instance is required. Built-in ids
    // pass self on unchecked, even when null, and leave it to the getter.
    if (id >= kFirstListVariableId) {
        if (!self || !Instance_Head(self)->variables) return false;
        return Instance_Head(self)->variables->GetVar(id, arrayIndex, out);
    }
    if (id < 0 || id >= Script_State.tables.builtInCount || !Script_State.tables.builtIns[id].getter) return false;
    return Script_State.tables.builtIns[id].getter(self, arrayIndex, out);
}

// For a list variable the result is true even if there is no instance or list to write to; false
// can come only from a built-in id that is out of range, has no setter or whose setter fails.
bool Variable_SetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* value) {
    if (id >= kFirstListVariableId) {
        if (self && Instance_Head(self)->variables) Instance_Head(self)->variables->SetVar(id, arrayIndex, value);
        return true;
    }
    if (id < 0 || id >= Script_State.tables.builtInCount) return false;
    const BuiltinVariable& entry = Script_State.tables.builtIns[id];
    if (!entry.canSet || !entry.setter) return false;
    return entry.setter(self, arrayIndex, value);
}

// ---- globals ----------------------------------------------------------------------

void Variable_Global_Init() {
    // The values and the declared flags are replaced together, so no flag outlives the list it was
    // set for.
    delete Script_State.tables.globals;
    Script_State.tables.globals = new CVariableList();
    MEM_FREE(Script_State.tables.globalDeclared);
    Script_State.tables.globalDeclared = static_cast<uint8_t*>(MEM_ALLOC(kGlobalFlagsAtStart, true));
    Script_State.tables.globalDeclaredCount = kGlobalFlagsAtStart;
}

void Variable_Global_Declare(int32_t id) {
    if (id < kUserVariableIdBase) return;
    // The flags are indexed from the first user variable id, so that id has flag 0.
    const int32_t n = id - kUserVariableIdBase;
    if (n >= Script_State.tables.globalDeclaredCount) {
        // Grows in whole steps until n is a valid index: with 10000 flags, n = 10000 gives 11000
        // and n = 12500 gives 13000. The sum is kept in 64 bits so that the loop cannot overflow
        // near the top of the id range.
        int64_t count = Script_State.tables.globalDeclaredCount;
        while (count <= n) count += kGlobalFlagsStep;
        Script_State.tables.globalDeclared = static_cast<uint8_t*>(MEM_REALLOC(Script_State.tables.globalDeclared, static_cast<size_t>(count)));
        Script_State.tables.globalDeclaredCount = static_cast<int32_t>(count);
    }
    Script_State.tables.globalDeclared[n] = 1;
    Globals()->FindOrAdd(id);
}


// Neither this nor Variable_Global_Set looks at the declared flag; a caller to whom it matters
// asks Variable_Global_IsDeclared first.
bool Variable_Global_Get(int32_t id, int32_t arrayIndex, CValue* out) {
    return Globals()->GetVar(id, arrayIndex, out);
}

bool Variable_Global_Set(int32_t id, int32_t arrayIndex, const CValue* value) {
    return Globals()->SetVar(id, arrayIndex, value);
}

// Writes the list, then the number of flags, then each flag as a 32-bit 0 or 1, so 10000 flags
// take 40000 bytes. Variable_Global_LoadAside reads in this order, and the two must change
// together.
void Variable_Global_Save(IBuffer* buffer) {
    Globals()->Save(buffer);
    CValue v = {};
    v.real = Script_State.tables.globalDeclaredCount;
    buffer->Write(BUFFER_S32, &v);
    for (int32_t i = 0; i < Script_State.tables.globalDeclaredCount; ++i) {
        v.real = Script_State.tables.globalDeclared[i] ? 1 : 0;
        buffer->Write(BUFFER_S32, &v);
    }
}

namespace {

// The buffer's Read reports success as 0. The output is assigned even when the read fails, so the
// result must be checked before the number is used.
bool Read_S32(IBuffer* buffer, int32_t* out) {
    CValue v = {};
    const bool ok = buffer->Read(BUFFER_S32, &v) == 0;
    *out = Convert_RealToInt32(v.real);
    CValue::Free(&v);
    return ok;
}

// The flags of a saved game; null with count 0 for none.
bool Read_Flags(IBuffer* buffer, uint8_t** flags, int32_t* count) {
    *flags = nullptr;
    *count = 0;
    int32_t n;
    if (!Read_S32(buffer, &n)) return false;
    // Each flag takes 4 bytes, so a count the remaining data cannot hold is refused before any
    // memory is allocated for it: with 403 bytes left, at most 100 flags are accepted.
    const int64_t left = int64_t{buffer->GetSize()} - buffer->GetPosition();
    if (n < 0 || n > left / 4) return false;
    uint8_t* block = n > 0 ? static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(n), true)) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        int32_t flag;
        // The outputs are still null and 0 here, so after a failure the caller has no flags to
        // free.
        if (!Read_S32(buffer, &flag)) {
            MEM_FREE(block);
            return false;
        }
        block[i] = flag != 0;
    }
    *flags = block;
    *count = n;
    return true;
}

}  // namespace

// On success the stage owns the list and the flags until it is adopted or discarded. It is
// overwritten at the start without being freed, so it must not still hold an earlier load.
bool Variable_Global_LoadAside(IBuffer* buffer, VariableGlobalStage* stage) {
    *stage = {};
    auto* list = new CVariableList();
    uint8_t* flags = nullptr;
    int32_t count = 0;
    // The list comes first, as saved. If either part fails only the list needs deleting, as
    // Read_Flags hands out a block only when it succeeds.
    if (!list->Load(buffer) || !Read_Flags(buffer, &flags, &count)) {
        delete list;
        return false;
    }
    *stage = VariableGlobalStage{list, flags, count};
    return true;
}

// Moves ownership from the stage to the globals and then empties it, so a second adopt finds no
// list and does nothing. A stage left by a failed load is empty too and leaves the globals alone.
void Variable_Global_Adopt(VariableGlobalStage* stage) {
    if (!stage->list) return;
    delete Script_State.tables.globals;
    Script_State.tables.globals = stage->list;
    MEM_FREE(Script_State.tables.globalDeclared);
    Script_State.tables.globalDeclared = stage->flags;
    Script_State.tables.globalDeclaredCount = stage->flagCount;
    *stage = {};
}

// The other way to end a stage: what was read is freed and the current globals stay.
void Variable_Global_Discard(VariableGlobalStage* stage) {
    delete stage->list;
    MEM_FREE(stage->flags);
    *stage = {};
}

bool Variable_Global_Load(IBuffer* buffer) {
    // Built aside and swapped in whole, so damaged data changes nothing.
    VariableGlobalStage stage;
    if (!Variable_Global_LoadAside(buffer, &stage)) return false;
    Variable_Global_Adopt(&stage);
    return true;
}

// ---- designations -------------------------------------------------------------------

bool Variable_GetFromInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, CValue* out) {
    CGameInstance* instance = Script_State.hooks.world.instanceFind(instanceId);
    if (!instance || Instance_Head(instance)->i_marked) return false;
    return Variable_GetValue(instance, id, arrayIndex, out);
}

// The index may also be -3, passed on by Variable_GetFromTarget; the read then uses the first
// instance the world hook gives for all.
bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, CValue* out) {
    CGameInstance* instance = Script_State.hooks.world.instanceFirst(objectIndex);
    return instance && Variable_GetValue(instance, id, arrayIndex, out);
}

bool Variable_GetFromTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* out) {
    // Ids are split off first: 100000 is looked up as an instance, 99999 as an object, and -1 or
    // -4 reaches the final false.
    if (designation >= kFirstInstanceId) return Variable_GetFromInstanceId(designation, id, arrayIndex, out);
    if (designation == kDesignationAll || (designation >= 0 && designation <= kLastObjectIndex))
        return Variable_GetFromObject(designation, id, arrayIndex, out);
    return false;
}

bool Variable_SetToTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* value) {
    if (designation >= kFirstInstanceId) {
        CGameInstance* instance = Script_State.hooks.world.instanceFind(designation);
        if (!instance || Instance_Head(instance)->i_marked) return true;
        return Variable_SetValue(instance, id, arrayIndex, value);
    }
    // Ids have returned above, so what passes here is -3 or an object index from 0 to 99999.
    if (designation != kDesignationAll && designation < 0) return false;
    // Gathered first: a setter may queue changes to the lists being walked.
    InstanceTargets targets;
    Script_State.hooks.world.instanceCollect(designation, &targets);
    bool result = true;
    // Each write replaces the result of the one before, so failures followed by a success still
    // give true.
    for (int32_t i = 0; i < targets.count; ++i) result = Variable_SetValue(targets.items[i], id, arrayIndex, value);
    return result;
}

// ---- program end ----------------------------------------------------------------------

void Variable_Free() {
    // Walks the whole table and not just the counted entries, because a reset leaves name blocks
    // in slots beyond the count. Clearing each entry also drops the pointer to the freed name.
    for (BuiltinVariable& entry : Script_State.tables.builtIns) {
        MEM_FREE(entry.name);
        entry = {};
    }
    Script_State.tables.builtInCount = 0;
    Code_Arguments_Unregister();
    delete Script_State.tables.globals;
    // Null again, so that a later access makes a new list through Globals() and does not touch the
    // deleted one.
    Script_State.tables.globals = nullptr;
    MEM_FREE(Script_State.tables.globalDeclared);
    Script_State.tables.globalDeclared = nullptr;
    Script_State.tables.globalDeclaredCount = 0;
    CVariableList::FreePool();
}
