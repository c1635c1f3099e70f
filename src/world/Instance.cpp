// Instance records, the id table and the room's depth-ordered lists.
#include "world/Instance.h"

#include "base/MemoryManager.h"
#include "script/Variable_Class.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <new>

namespace {

// This module's part of the world's record.
InstanceState& State() { return World_State.instance; }

}  // namespace

// ---- the record --------------------------------------------------------------------

// The tracked heap's blocks start 16 bytes into a line at best: the record
// is placed on the next line boundary of a block a line longer, with the
// block's address in the word before it.
void* CGameInstance::operator new(size_t size) {
    auto* block = static_cast<char*>(MEM_ALLOC(size + kInstanceAlign, true));
    const auto at = (reinterpret_cast<uintptr_t>(block) + kInstanceAlign) & ~uintptr_t(kInstanceAlign - 1);
    char* record = block + (at - reinterpret_cast<uintptr_t>(block));
    reinterpret_cast<void**>(record)[-1] = block;
    return record;
}
void CGameInstance::operator delete(void* p) {
    if (p) MEM_FREE(reinterpret_cast<void**>(p)[-1]);
}

// The passes' fields sit in the record's first two lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CGameInstance, i_y) + sizeof(float) <= kInstanceAlign);
static_assert(offsetof(CGameInstance, next) < kInstanceAlign);
static_assert(offsetof(CGameInstance, creationStamp) < kInstanceAlign);
static_assert(offsetof(CGameInstance, i_imageblend) < kInstanceAlign);
static_assert(offsetof(CGameInstance, i_imagealpha) + sizeof(float) <= 2 * kInstanceAlign);
#pragma GCC diagnostic pop

CGameInstance::CGameInstance(float x, float y, int32_t id, int32_t objectIndex)
    : i_id(id),
      i_x(x),
      i_y(y),
      i_xprevious(x),
      i_yprevious(y),
      i_objindex(objectIndex == -1 ? 0 : objectIndex),
      i_xstart(x),
      i_ystart(y) {
    variables = new CVariableList();
    object = Object_Find(i_objindex);
}

CGameInstance::CGameInstance(float x, float y, int32_t id, int32_t objectIndex, bool registerWithObject)
    : CGameInstance(x, y, id, objectIndex) {
    SetObject(objectIndex, registerWithObject);
}

CGameInstance::~CGameInstance() {
    if (physicsBody) World_State.hooks.physics.removeBody(this);
    if (registeredObject) registeredObject->RemoveInstance(this);
    if (ownerList) ownerList->Remove(this);
    Instance_Remove(this);
    Run_Pending_Forget(this);
    delete variables;
}

namespace {

int32_t SpriteFrames(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s ? s->FrameCount() : 0;
}

// The frame index survives a sprite change only while it names a frame.
void KeepImageIndex(CGameInstance* instance) {
    const int32_t frames = SpriteFrames(instance->i_spriteindex);
    if (!(std::trunc(instance->i_imageindex) < static_cast<float>(frames))) instance->i_imageindex = 0.0f;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void CGameInstance::TakeFromObject() {
    i_maskindex = object->mask;
    i_depth = static_cast<float>(object->depth);
    i_solid = (object->flags & OBJECT_SOLID) != 0;
    i_visible = (object->flags & OBJECT_VISIBLE) != 0;
    i_persistent = (object->flags & OBJECT_PERSISTENT) != 0;
    i_spriteindex = object->sprite;
    KeepImageIndex(this);
    Instance_MarkBoxDirty(this);
}

void CGameInstance::SetObject(int32_t objectIndex, bool registerWithObject) {
    if (registeredObject) registeredObject->RemoveInstance(this);
    i_objindex = objectIndex == -1 ? 0 : objectIndex;
    object = Object_Find(i_objindex);
    if (!object) return;
    if (registerWithObject) object->AddInstance(this);
    TakeFromObject();
}

void CGameInstance::ChangeObject(int32_t objectIndex) {
    World_State.pending.objectChange.Add(this);
    if (!previousObject) previousObject = object;
    i_objindex = objectIndex;
    object = Object_Find(objectIndex);
    if (!object) return;
    TakeFromObject();
    World_State.pending.depthChange.Add(this);
}

void CGameInstance::ApplyObjectChange() {
    // The lists it is registered with are the ones to leave: the remembered
    // previous object is only a marker and may be gone by now.
    if (registeredObject) registeredObject->RemoveInstance(this);
    previousObject = nullptr;
    // The object may have gone since the change was queued: look it up again.
    object = Object_Find(i_objindex);
    if (object) object->AddInstance(this);
    if (!i_deactivated && ownerList) ownerList->InsertByDepth(this);
}

void CGameInstance::Assign(const CGameInstance* source, bool registerWithObject) {
    if (!source || source == this) return;
    if (registeredObject) registeredObject->RemoveInstance(this);
    carried = false;
    // The id table files an instance under its id: keep it filed right.
    const bool filed = inIdTable;
    if (filed) Instance_Remove(this);
    i_id = source->i_id;
    ++World_State.instance.listChanges;
    if (filed) Instance_Add(this);
    i_spriteindex = source->i_spriteindex;
    i_imageindex = source->i_imageindex;
    i_imagespeed = source->i_imagespeed;
    i_imagescalex = source->i_imagescalex;
    i_imagescaley = source->i_imagescaley;
    i_imageangle = source->i_imageangle;
    i_imagealpha = source->i_imagealpha;
    i_imageblend = source->i_imageblend;
    i_maskindex = source->i_maskindex;
    i_depth = source->i_depth;
    i_precise = source->i_precise;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravitydir = source->i_gravitydir;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;
    bboxDirty = source->bboxDirty;
    for (int32_t k = 0; k < 4; ++k) i_bbox[k] = source->i_bbox[k];
    i_visible = source->i_visible;
    i_solid = source->i_solid;
    i_persistent = source->i_persistent;
    i_objindex = source->i_objindex;
    object = source->object;
    if (registerWithObject && object) object->AddInstance(this);
    for (int32_t k = 0; k < 12; ++k) i_timer[k] = source->i_timer[k];
    variables->Assign(source->variables);
    i_marked = source->i_marked;
    if (i_marked) State().anyMarked = true;
    i_deactivated = source->i_deactivated;
    i_pathindex = source->i_pathindex;
    i_pathposition = source->i_pathposition;
    i_pathpositionprevious = source->i_pathpositionprevious;
    i_pathspeed = source->i_pathspeed;
    i_pathscale = source->i_pathscale;
    i_pathorientation = source->i_pathorientation;
    i_pathend = source->i_pathend;
    i_pathxstart = source->i_pathxstart;
    i_pathystart = source->i_pathystart;
    i_timelineindex = source->i_timelineindex;
    i_timelineposition = source->i_timelineposition;
    i_timelinespeed = source->i_timelinespeed;
    i_timelinerunning = source->i_timelinerunning;
    i_timelineloop = source->i_timelineloop;
    creationCode = source->creationCode;
}

void CGameInstance::SetId(int32_t id, bool rekey) {
    const bool filed = rekey && inIdTable;
    if (filed) Instance_Remove(this);
    i_id = id;
    ++World_State.instance.listChanges;
    if (filed) Instance_Add(this);
}

void CGameInstance::SetSprite(int32_t sprite) {
    i_spriteindex = sprite;
    Instance_MarkBoxDirty(this);
    KeepImageIndex(this);
}

void CGameInstance::SetMask(int32_t sprite) {
    if (i_maskindex == sprite) return;
    i_maskindex = sprite;
    Instance_MarkBoxDirty(this);
}

void CGameInstance::SetImageXScale(float scale) {
    if (i_imagescalex == scale) return;
    i_imagescalex = scale;
    Instance_MarkBoxDirty(this);
}

void CGameInstance::SetImageYScale(float scale) {
    if (i_imagescaley == scale) return;
    i_imagescaley = scale;
    Instance_MarkBoxDirty(this);
}

void CGameInstance::SetImageAngle(float angle) {
    if (i_imageangle == angle) return;
    i_imageangle = angle;
    Instance_MarkBoxDirty(this);
}

void CGameInstance::SetPosition(float x, float y) {
    if (i_x == x && i_y == y) return;
    i_x = x;
    i_y = y;
    Instance_MarkBoxDirty(this);
}

int32_t CGameInstance::GetAlarm(int32_t n) const { return n >= 0 && n < 12 ? i_timer[n] : -1; }

void CGameInstance::SetAlarm(int32_t n, int32_t value) {
    if (n >= 0 && n < 12) i_timer[n] = value;
}

int32_t CGameInstance::GetImageNumber() const { return SpriteFrames(i_spriteindex); }

void CGameInstance::SetPathPosition(float position) { i_pathposition = Clamp01(position); }

void CGameInstance::SetPathPositionPrevious(float position) { i_pathpositionprevious = Clamp01(position); }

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
    ++World_State.instance.listChanges;
}

}  // namespace

void InstanceList::InsertByDepth(CGameInstance* instance) {
    if (instance->ownerList) instance->ownerList->Remove(instance);
    const float depth = instance->i_depth;
    instance->sortDepth = depth;
    if (std::isnan(depth)) sorted = false;
    CGameInstance* at = nullptr;
    if (sorted) {
        // In a sorted list the first instance of greater depth follows the
        // last one that is not greater; new instances mostly go at or near
        // the end (the deepest instances are few), so walk from there.
        CGameInstance* before = last;
        while (before && before->sortDepth > depth) before = before->previous;
        at = before ? before->next : first;
    } else {
        at = first;
        while (at && !(at->sortDepth > depth)) at = at->next;
    }
    List_LinkBefore(this, instance, at);
}

void InstanceList::Append(CGameInstance* instance) {
    if (instance->ownerList) instance->ownerList->Remove(instance);
    if (std::isnan(instance->sortDepth) || (last && last->sortDepth > instance->sortDepth)) sorted = false;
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
    ++World_State.instance.listChanges;
    if (--count == 0) sorted = true;
}

// ---- the id table ------------------------------------------------------------------

Hash<CGameInstance>* Instance_Table() {
    if (!State().table) State().table = new (MEM_ALLOC(sizeof(Hash<CGameInstance>), false)) Hash<CGameInstance>(kInstanceTableBuckets);
    return State().table;
}

CGameInstance* Instance_Find(int32_t id) { return State().table ? State().table->Find(id) : nullptr; }

void Instance_Add(CGameInstance* instance) {
    if (!instance) return;
    if (instance->inIdTable) Instance_Remove(instance);  // never filed twice
    Hash<CGameInstance>* table = Instance_Table();
    if (table->Find(instance->i_id)) ++State().tableChanges;
    table->Insert(instance->i_id, instance);
    instance->inIdTable = true;
    // Ids are handed out in sequence, so a table with about as many buckets
    // as instances keeps every lookup to one or two nodes.
    if (table->Count() > 2 * table->BucketCount()) table->Grow(table->BucketCount() * 4);
}

namespace {

bool Bucket_Drop(HashBucket<CGameInstance>& bucket, CGameInstance* instance) {
    bool dropped = false;
    HashNode<CGameInstance>* n = bucket.head;
    while (n) {
        HashNode<CGameInstance>* following = n->next;
        if (n->value == instance) {
            if (n->prev) n->prev->next = n->next;
            else bucket.head = n->next;
            if (n->next) n->next->prev = n->prev;
            else bucket.tail = n->prev;
            MEM_FREE(n);
            --State().table->m_count;
            dropped = true;
        }
        n = following;
    }
    return dropped;
}

}  // namespace

void Instance_Remove(CGameInstance* instance) {
    ++State().tableChanges;
    if (!State().table || !instance || !instance->inIdTable) return;
    instance->inIdTable = false;
    // Two instances may share an id for a moment (a copy before it takes its
    // own), so the node that holds this instance is the one to go. An id
    // written behind the table's back files it elsewhere: look everywhere
    // rather than leave the table naming a freed record.
    if (Bucket_Drop(State().table->BucketOf(instance->i_id), instance)) return;
    for (int32_t b = 0; b < State().table->BucketCount(); ++b) Bucket_Drop(State().table->m_buckets[b], instance);
}

void Instance_FreeAll() {
    if (!State().table) return;
    for (int32_t b = 0; b < State().table->BucketCount(); ++b) {
        // Each instance takes itself out of the table as it goes.
        while (CGameInstance* instance = State().table->m_buckets[b].head ? State().table->m_buckets[b].head->value : nullptr) {
            Instance_Remove(instance);
            delete instance;
        }
    }
}

void Instance_FreeTable() {
    Instance_FreeAll();
    if (Hash<CGameInstance>* table = State().table) {
        table->~Hash();
        MEM_FREE(table);
        State().table = nullptr;
    }
}
