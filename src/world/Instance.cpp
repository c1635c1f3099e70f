// Instance records, the id table and the room's depth-ordered lists.
#include "world/Instance.h"

#include "base/MemoryManager.h"
#include "script/Variable_Class.h"
#include "world/Object.h"
#include "world/Run_Pending.h"

#include <new>

// ---- the record --------------------------------------------------------------------

void* CGameInstance::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CGameInstance::operator delete(void* p) { MEM_FREE(p); }

CGameInstance::CGameInstance(float x, float y, int32_t id, int32_t objectIndex)
    : variables(new CVariableList()),
      bboxDirty(true),
      i_visible(false),
      i_solid(false),
      i_persistent(false),
      i_marked(false),
      i_deactivated(false),
      destroyed(false),
      carried(false),
      created(false),
      creationStamp(0),
      i_id(id),
      i_objindex(objectIndex == -1 ? 0 : objectIndex),
      object(nullptr),
      physicsBody(nullptr),
      i_spriteindex(-1),
      i_imageindex(0.0f),
      i_imagespeed(1.0f),
      i_imagescalex(1.0f),
      i_imagescaley(1.0f),
      i_imageangle(0.0f),
      i_imagealpha(1.0f),
      i_imageblend(0xffffff),
      i_maskindex(-1),
      i_precise(false),
      i_x(x),
      i_y(y),
      i_xstart(x),
      i_ystart(y),
      i_xprevious(x),
      i_yprevious(y),
      i_direction(0.0f),
      i_speed(0.0f),
      i_friction(0.0f),
      i_gravitydir(270.0f),
      i_gravity(0.0f),
      i_hspeed(0.0f),
      i_vspeed(0.0f),
      i_bbox{0, 0, 0, 0},
      i_timer{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      i_pathindex(-1),
      i_pathposition(0.0f),
      i_pathpositionprevious(0.0f),
      i_pathspeed(0.0f),
      i_pathscale(1.0f),
      i_pathorientation(0.0f),
      i_pathend(0),
      i_pathxstart(0.0f),
      i_pathystart(0.0f),
      i_timelineindex(-1),
      i_timelineposition(0.0f),
      i_timelinespeed(1.0f),
      i_timelinerunning(false),
      i_timelineloop(false),
      creationCode(nullptr),
      previousObject(nullptr),
      next(nullptr),
      previous(nullptr),
      i_depth(0.0f),
      sortDepth(0.0f),
      ownerList(nullptr),
      registeredObject(nullptr) {
    object = Object_Find(i_objindex);
}

CGameInstance::~CGameInstance() {
    if (registeredObject) registeredObject->RemoveInstance(this);
    if (ownerList) ownerList->Remove(this);
    Instance_Remove(this);
    Run_Pending_Forget(this);
    delete variables;
}

// ---- depth-ordered lists ---------------------------------------------------------

namespace {

void List_LinkBefore(InstanceList* list, CGameInstance* instance, CGameInstance* at) {
    instance->next = at;
    instance->previous = at ? at->previous : list->last;
    if (instance->previous) instance->previous->next = instance;
    else list->first = instance;
    if (at) at->previous = instance;
    else list->last = instance;
    instance->ownerList = list;
    ++list->count;
}

}  // namespace

void InstanceList::InsertByDepth(CGameInstance* instance) {
    if (instance->ownerList) instance->ownerList->Remove(instance);
    const float depth = instance->i_depth;
    instance->sortDepth = depth;
    // Most insertions land at the end (equal or growing depths): one test.
    CGameInstance* at = nullptr;
    if (last && last->sortDepth > depth) {
        at = first;
        while (at && !(at->sortDepth > depth)) at = at->next;
    }
    List_LinkBefore(this, instance, at);
}

void InstanceList::Append(CGameInstance* instance) {
    if (instance->ownerList) instance->ownerList->Remove(instance);
    List_LinkBefore(this, instance, nullptr);
}

void InstanceList::Remove(CGameInstance* instance) {
    if (!instance || instance->ownerList != this) return;
    if (instance->previous) instance->previous->next = instance->next;
    else first = instance->next;
    if (instance->next) instance->next->previous = instance->previous;
    else last = instance->previous;
    instance->next = nullptr;
    instance->previous = nullptr;
    instance->ownerList = nullptr;
    --count;
}

// ---- the id table ------------------------------------------------------------------

namespace {

Hash<CGameInstance>* g_table = nullptr;

}  // namespace

Hash<CGameInstance>* Instance_Table() {
    if (!g_table) g_table = new (MEM_ALLOC(sizeof(Hash<CGameInstance>), false)) Hash<CGameInstance>(kInstanceTableBuckets);
    return g_table;
}

CGameInstance* Instance_Find(int32_t id) { return g_table ? g_table->Find(id) : nullptr; }

void Instance_Add(CGameInstance* instance) {
    if (instance) Instance_Table()->Insert(instance->i_id, instance);
}

void Instance_Remove(CGameInstance* instance) {
    if (!g_table || !instance) return;
    // Two instances may share an id for a moment (a copy before it takes its
    // own), so the node that holds this instance is the one to go.
    HashBucket<CGameInstance>& bucket = g_table->BucketOf(instance->i_id);
    HashNode<CGameInstance>* n = bucket.head;
    while (n) {
        HashNode<CGameInstance>* following = n->next;
        if (n->value == instance) {
            if (n->prev) n->prev->next = n->next;
            else bucket.head = n->next;
            if (n->next) n->next->prev = n->prev;
            else bucket.tail = n->prev;
            MEM_FREE(n);
            --g_table->m_count;
        }
        n = following;
    }
}

void Instance_FreeAll() {
    if (!g_table) return;
    for (int32_t b = 0; b < g_table->BucketCount(); ++b) {
        // Each instance takes itself out of the table as it goes.
        while (CGameInstance* instance = g_table->m_buckets[b].head ? g_table->m_buckets[b].head->value : nullptr) {
            Instance_Remove(instance);
            delete instance;
        }
    }
}
