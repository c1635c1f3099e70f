// The fake world's answers to the script engine, read through the one world
// plugged at a time.
#include "FakeWorld.h"

#include "script/Code.h"
#include "script/VM.h"
#include "support/TestScript.h"
#include "script/VM_Format.h"
#include "script/Variable_Class.h"

namespace {

// Answers the script engine's questions about instances, objects and scripts from plain vectors,
// and counts its requests to clear input or stop the game. The callbacks capture nothing and reach
// their data through s_current, so a FakeWorld must exist while they can be called. Marked or
// deactivated instances stay in the vectors until the world dies; Collect and First pass over
// them, whereas Find still returns them by id.
bool Eligible(const CGameInstance* instance) { return !instance->i_marked && !instance->i_deactivated; }

}  // namespace

CGameInstance::CGameInstance(float x, float, int32_t id, int32_t object) : i_x(x), i_id(id), i_objindex(object) {
    variables = new CVariableList();
}

CGameInstance::~CGameInstance() { delete variables; }

FakeWorld* FakeWorld::s_current = nullptr;

FakeWorld::FakeWorld() {
    EXPECT_EQ(s_current, nullptr) << "one fake world at a time";
    // Set before the layer starts, because the callbacks dereference s_current without a null
    // check.
    s_current = this;
    const CodeWorldOps empty = Code_World_Empty();
    Test_StartScriptWorld(CodeWorldOps{
        .instanceFind = [](int32_t id) { return s_current->Find(id); },
        .instanceEligible = [](const CGameInstance* instance) { return Eligible(instance); },
        .instanceCollect = Collect,
        .instanceFirst = First,
        // Outside any room: in no table and no list.
        .instanceScratch = [] { return new CGameInstance(0, 0, -1, -1); },
        .instanceScratchFree = [](CGameInstance* instance) { delete instance; },
        .objectName = ObjectName,
        .objectFind = ObjectFind,
        .timeLineName = empty.timeLineName,
        .fileString = empty.fileString,
        .scriptCode = ScriptCode,
        .scriptCount = ScriptCount,
        .scriptFind = ScriptFind,
        .extensionFind = empty.extensionFind,
        .extensionArgCount = empty.extensionArgCount,
        .extensionCall = empty.extensionCall,
        .clearInput = [] { ++s_current->clearInputCalls; },
        .stopGame = [] { ++s_current->stopGameCalls; },
    });
}

FakeWorld::~FakeWorld() {
    // Scripts go first, while this world is still plugged in; s_current is cleared last, so a
    // callback made during the switch still finds a world.
    ClearScripts();
    Test_StartScriptWorld(Test_ScriptHooks().world);
    s_current = nullptr;
}

int32_t FakeWorld::AddObject(const char* name) {
    m_objects.push_back(std::make_unique<Object>());
    m_objects.back()->name = name;
    return static_cast<int32_t>(m_objects.size()) - 1;
}

CGameInstance* FakeWorld::Spawn(int32_t object) {
    m_instances.push_back(std::make_unique<CGameInstance>(0, 0, m_nextId++, object));
    CGameInstance* instance = m_instances.back().get();
    // An object index outside the table, such as -1, still yields an instance, but one that only
    // its id or a search of all instances can reach.
    if (object >= 0 && object < static_cast<int32_t>(m_objects.size())) m_objects[object]->instances.push_back(instance);
    return instance;
}

CGameInstance* FakeWorld::Find(int32_t id) const {
    for (const auto& instance : m_instances) {
        if (instance->i_id == id) return instance.get();
    }
    return nullptr;
}

int32_t FakeWorld::AddScript(const char* name, CCode* code) {
    // The VM keeps resolved scripts until the table says it changed.
    VM_ScriptTableChanged();
    // Each Script has its own allocation, so name pointers given out by ScriptCode survive growth
    // of the vector. A null name becomes empty, as std::string cannot be built from null.
    m_scripts.push_back(std::make_unique<Script>(Script{name != nullptr ? name : "", code}));
    return static_cast<int32_t>(m_scripts.size()) - 1;
}

void FakeWorld::ClearScripts() {
    VM_ScriptTableChanged();
    // Script holds its code as a raw pointer, so clearing the vector alone would leak it; deleting
    // a null code does nothing.
    for (const auto& script : m_scripts) delete script->code;
    m_scripts.clear();
}

// With two objects, 0 and 1 give their lists, while -1 and 2 give null. An object without
// instances gives an empty list, not null.
const std::vector<CGameInstance*>* FakeWorld::Targets(int32_t designation) const {
    if (designation < 0 || designation >= static_cast<int32_t>(m_objects.size())) return nullptr;
    return &m_objects[designation]->instances;
}

// False means the designation names nothing; true with nothing added means that no instance was
// eligible.
bool FakeWorld::Collect(int32_t designation, InstanceTargets* out) {
    if (designation == INST_ALL) {
        for (const auto& instance : s_current->m_instances) {
            if (Eligible(instance.get())) out->Add(instance.get());
        }
        return true;
    }
    const std::vector<CGameInstance*>* targets = s_current->Targets(designation);
    if (targets == nullptr) return false;
    for (CGameInstance* instance : *targets) {
        if (Eligible(instance)) out->Add(instance);
    }
    return true;
}

CGameInstance* FakeWorld::First(int32_t designation) {
    InstanceTargets targets;
    // The result can be ignored: on failure nothing is added, so the count check below returns
    // null.
    Collect(designation, &targets);
    return targets.count > 0 ? targets.items[0] : nullptr;
}

const char* FakeWorld::ObjectName(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(s_current->m_objects.size())) return "<undefined>";
    return s_current->m_objects[index]->name.c_str();
}

// Duplicate names resolve to the lowest index.
int32_t FakeWorld::ObjectFind(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < s_current->m_objects.size(); ++i) {
        if (s_current->m_objects[i]->name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// On false, both outputs are left untouched; on true, the code may still be null.
bool FakeWorld::ScriptCode(int32_t index, const CCode** code, const char** name) {
    if (index < 0 || index >= ScriptCount()) return false;
    *code = s_current->m_scripts[index]->code;
    *name = s_current->m_scripts[index]->name.c_str();
    return true;
}

int32_t FakeWorld::ScriptCount() { return static_cast<int32_t>(s_current->m_scripts.size()); }

// Gives the table index; VMFixture adds VM_SCRIPT_ID_BASE to such an index to form a function id.
int32_t FakeWorld::ScriptFind(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < ScriptCount(); ++i) {
        if (s_current->m_scripts[i]->name == name) return i;
    }
    return -1;
}

CGameInstance* Instance_Find(int32_t id) { return Script_State.hooks.world.instanceFind(id); }
