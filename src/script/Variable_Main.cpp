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
#include "script/Code_World.h"

#include <cstring>

BuiltinVariable Variable_BuiltIns[kBuiltinVariableMax] = {};
int32_t Variable_BuiltInCount = 0;
CVariableList* Variable_GlobalList = nullptr;

uint8_t* Variable_GlobalDeclared = nullptr;
int32_t Variable_GlobalDeclaredCount = 0;

namespace {

constexpr int32_t kDesignationAll = -3;
constexpr int32_t kLastObjectIndex = 99999;
constexpr int32_t kFirstInstanceId = 100000;

constexpr int32_t kGlobalFlagsAtStart = 10000;
constexpr int32_t kGlobalFlagsStep = 1000;

CVariableList* Globals() {
    if (!Variable_GlobalList) Variable_GlobalList = new CVariableList();
    return Variable_GlobalList;
}

}  // namespace

// ---- the built-in table ----------------------------------------------------------

void Variable_BuiltIn_Add(const char* name, VariableGetter getter, VariableSetter setter) {
    if (Variable_BuiltInCount >= kBuiltinVariableMax) {
        MessageBox_Show("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (!name) name = "";
    BuiltinVariable& entry = Variable_BuiltIns[Variable_BuiltInCount];
    const size_t n = strlen(name) + 1;
    if (MemoryManager::GetSize(entry.name) < n) {
        MEM_FREE(entry.name);
        entry.name = static_cast<char*>(MEM_ALLOC(n, false));
    }
    memcpy(entry.name, name, n);
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    ++Variable_BuiltInCount;
}

void Variable_BuiltIn_Reset() {
    Variable_BuiltInCount = 0;
    Code_Arguments_Unregister();
}

int32_t Variable_BuiltIn_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i) {
        if (strcmp(Variable_BuiltIns[i].name, name) == 0) return i;
    }
    return -1;
}

const char* Variable_BuiltIn_Name(int32_t index) {
    if (index < 0 || index >= Variable_BuiltInCount) return "<unknown built-in variable>";
    return Variable_BuiltIns[index].name;
}

// ---- access on one instance -------------------------------------------------------

bool Variable_GetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* out) {
    if (id >= kFirstListVariableId) {
        if (!self || !Instance_Head(self)->variables) return false;
        return Instance_Head(self)->variables->GetVar(id, arrayIndex, out);
    }
    if (id < 0 || id >= Variable_BuiltInCount || !Variable_BuiltIns[id].getter) return false;
    return Variable_BuiltIns[id].getter(self, arrayIndex, out);
}

bool Variable_SetValue(CGameInstance* self, int32_t id, int32_t arrayIndex, CValue* value) {
    if (id >= kFirstListVariableId) {
        if (self && Instance_Head(self)->variables) Instance_Head(self)->variables->SetVar(id, arrayIndex, value);
        return true;
    }
    if (id < 0 || id >= Variable_BuiltInCount) return false;
    const BuiltinVariable& entry = Variable_BuiltIns[id];
    if (!entry.canSet || !entry.setter) return false;
    return entry.setter(self, arrayIndex, value);
}

// ---- globals ----------------------------------------------------------------------

void Variable_Global_Init() {
    delete Variable_GlobalList;
    Variable_GlobalList = new CVariableList();
    MEM_FREE(Variable_GlobalDeclared);
    Variable_GlobalDeclared = static_cast<uint8_t*>(MEM_ALLOC(kGlobalFlagsAtStart, true));
    Variable_GlobalDeclaredCount = kGlobalFlagsAtStart;
}

void Variable_Global_Declare(int32_t id) {
    if (id < kUserVariableIdBase) return;
    const int32_t n = id - kUserVariableIdBase;
    if (n >= Variable_GlobalDeclaredCount) {
        int64_t count = Variable_GlobalDeclaredCount;
        while (count <= n) count += kGlobalFlagsStep;
        Variable_GlobalDeclared = static_cast<uint8_t*>(MEM_REALLOC(Variable_GlobalDeclared, static_cast<size_t>(count)));
        Variable_GlobalDeclaredCount = static_cast<int32_t>(count);
    }
    Variable_GlobalDeclared[n] = 1;
    Globals()->FindOrAdd(id);
}

int32_t Variable_Global_FlagCount() { return Variable_GlobalDeclaredCount; }

bool Variable_Global_Get(int32_t id, int32_t arrayIndex, CValue* out) {
    return Globals()->GetVar(id, arrayIndex, out);
}

bool Variable_Global_Set(int32_t id, int32_t arrayIndex, const CValue* value) {
    return Globals()->SetVar(id, arrayIndex, value);
}

void Variable_Global_Save(IBuffer* buffer) {
    Globals()->Save(buffer);
    CValue v = {};
    v.real = Variable_GlobalDeclaredCount;
    buffer->Write(BUFFER_S32, &v);
    for (int32_t i = 0; i < Variable_GlobalDeclaredCount; ++i) {
        v.real = Variable_GlobalDeclared[i] ? 1 : 0;
        buffer->Write(BUFFER_S32, &v);
    }
}

namespace {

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
    const int64_t left = int64_t{buffer->GetSize()} - buffer->GetPosition();
    if (n < 0 || n > left / 4) return false;
    uint8_t* block = n > 0 ? static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(n), true)) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        int32_t flag;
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

bool Variable_Global_LoadAside(IBuffer* buffer, VariableGlobalStage* stage) {
    *stage = {};
    auto* list = new CVariableList();
    uint8_t* flags = nullptr;
    int32_t count = 0;
    if (!list->Load(buffer) || !Read_Flags(buffer, &flags, &count)) {
        delete list;
        return false;
    }
    *stage = VariableGlobalStage{list, flags, count};
    return true;
}

void Variable_Global_Adopt(VariableGlobalStage* stage) {
    if (!stage->list) return;
    delete Variable_GlobalList;
    Variable_GlobalList = stage->list;
    MEM_FREE(Variable_GlobalDeclared);
    Variable_GlobalDeclared = stage->flags;
    Variable_GlobalDeclaredCount = stage->flagCount;
    *stage = {};
}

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
    CGameInstance* instance = Code_World.instanceFind(instanceId);
    if (!instance || Instance_Head(instance)->i_marked) return false;
    return Variable_GetValue(instance, id, arrayIndex, out);
}

bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, CValue* out) {
    CGameInstance* instance = Code_World.instanceFirst(objectIndex);
    return instance && Variable_GetValue(instance, id, arrayIndex, out);
}

bool Variable_GetFromTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* out) {
    if (designation >= kFirstInstanceId) return Variable_GetFromInstanceId(designation, id, arrayIndex, out);
    if (designation == kDesignationAll || (designation >= 0 && designation <= kLastObjectIndex)) {
        CGameInstance* instance = Code_World.instanceFirst(designation);
        return instance && Variable_GetValue(instance, id, arrayIndex, out);
    }
    return false;
}

bool Variable_SetToTarget(int32_t designation, int32_t id, int32_t arrayIndex, CValue* value) {
    if (designation >= kFirstInstanceId) {
        CGameInstance* instance = Code_World.instanceFind(designation);
        if (!instance || Instance_Head(instance)->i_marked) return true;
        return Variable_SetValue(instance, id, arrayIndex, value);
    }
    if (designation != kDesignationAll && designation < 0) return false;
    // Gathered first: a setter may queue changes to the lists being walked.
    InstanceTargets targets;
    Code_World.instanceCollect(designation, &targets);
    bool result = true;
    for (int32_t i = 0; i < targets.count; ++i) result = Variable_SetValue(targets.items[i], id, arrayIndex, value);
    return result;
}

// ---- program end ----------------------------------------------------------------------

void Variable_Free() {
    for (BuiltinVariable& entry : Variable_BuiltIns) {
        MEM_FREE(entry.name);
        entry = {};
    }
    Variable_BuiltInCount = 0;
    Code_Arguments_Unregister();
    delete Variable_GlobalList;
    Variable_GlobalList = nullptr;
    MEM_FREE(Variable_GlobalDeclared);
    Variable_GlobalDeclared = nullptr;
    Variable_GlobalDeclaredCount = 0;
    CVariableList::FreePool();
}
