// Pending-change lists and the instances a designation names.
#include "world/Run_Pending.h"

#include "base/MemoryManager.h"
#include "world/Object.h"
#include "world/Room.h"

#include <cstring>
#include <initializer_list>

namespace {

// This module's part of the world's record.
PendingState& State() { return World_State.pending; }

}  // namespace

namespace {

void List_Forget(RecordList<CGameInstance>* list, const CGameInstance* instance) {
    int32_t kept = 0;
    for (int32_t i = 0; i < list->m_count; ++i) {
        if (list->m_items[i] != instance) list->m_items[kept++] = list->m_items[i];
    }
    list->m_count = kept;
}

constexpr int32_t kDesignationAll = -3;
constexpr int32_t kLastObjectIndex = 99999;

bool InList(const RecordList<CGameInstance>& list, const CGameInstance* instance) {
    for (int32_t i = 0; i < list.m_count; ++i) {
        if (list.m_items[i] == instance) return true;
    }
    return false;
}

// Visits the eligible instances of a designation in order; f returns false
// to stop. Instances from the pending lists that the family list already gave
// are not visited twice.
template <typename F>
bool ForEachTarget(int32_t designation, F&& f) {
    if (designation == kDesignationAll) {
        if (!World_State.room.current) return true;
        for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next) {
            if (Instance_IsEligible(i) && !f(i)) break;
        }
        return true;
    }
    if (designation < 0 || designation > kLastObjectIndex) return false;
    CGameObject* object = Object_Find(designation);
    if (!object) return false;
    for (auto* n = object->familyInstances.m_first; n; n = n->next) {
        if (Instance_IsEligible(n->data) && !f(n->data)) return true;
    }
    for (const RecordList<CGameInstance>* list : {&State().objectChange, &State().activation}) {
        for (int32_t k = 0; k < list->m_count; ++k) {
            CGameInstance* i = list->m_items[k];
            if (i->i_objindex != designation || !Instance_IsEligible(i)) continue;
            if (Object_InFamily(i->registeredObject, object)) continue;  // the family list gave it
            if (list == &State().activation && InList(State().objectChange, i)) continue;
            if (!f(i)) return true;
        }
    }
    return true;
}

// With nothing pending, an object's targets are its family list's eligible
// instances: copied from those kept since the last collection while no
// list or eligibility has changed, instead of walking the list again.
bool CollectKept(CGameObject* object, InstanceTargets* out) {
    ObjectKeptTargets& kept = object->targetsKept;
    if (kept.changes != World_State.instance.listChanges) {
        kept.count = 0;
        for (auto* n = object->familyInstances.m_first; n; n = n->next) {
            if (!Instance_IsEligible(n->data)) continue;
            if (kept.count == kept.capacity) {
                kept.capacity = kept.capacity ? kept.capacity * 2 : 32;
                kept.items = static_cast<CGameInstance**>(
                    MEM_REALLOC(kept.items, sizeof(CGameInstance*) * static_cast<size_t>(kept.capacity)));
            }
            kept.items[kept.count++] = n->data;
        }
        kept.changes = World_State.instance.listChanges;
    }
    while (out->capacity - out->count < kept.count) out->Grow();
    if (kept.count > 0)
        memcpy(out->items + out->count, kept.items, sizeof(CGameInstance*) * static_cast<size_t>(kept.count));
    out->count += kept.count;
    return true;
}

}  // namespace

void Run_Pending_Forget(CGameInstance* instance) {
    if (State().objectChange.m_count) List_Forget(&State().objectChange, instance);
    if (State().depthChange.m_count) List_Forget(&State().depthChange, instance);
    if (State().activation.m_count) List_Forget(&State().activation, instance);
}

bool Instance_CollectTargets(int32_t designation, InstanceTargets* out) {
    if (designation >= 0 && designation <= kLastObjectIndex && State().objectChange.m_count == 0 &&
        State().activation.m_count == 0) {
        CGameObject* object = Object_Find(designation);
        return object && CollectKept(object, out);
    }
    return ForEachTarget(designation, [out](CGameInstance* i) {
        out->Add(i);
        return true;
    });
}

CGameInstance* Instance_FirstTarget(int32_t designation) {
    CGameInstance* found = nullptr;
    ForEachTarget(designation, [&found](CGameInstance* i) {
        found = i;
        return false;
    });
    return found;
}
