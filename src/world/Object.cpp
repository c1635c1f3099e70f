// Object records, their instance lists and the object table.
#include "world/Object.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Run_Snapshot.h"
#include "world/World_State.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// This module's part of the world's record.
ObjectTableState& State() { return World_State.objects; }

// Family lists change only through these three, which keep each
// instance's own family node and the change count right.
void Family_Add(CGameObject* object, CGameInstance* instance) {
    // An instance is in the family lists of its own object and of its ancestors, but familyNode
    // remembers just the node in its own object's list.
    SLinkedListNode<CGameInstance>* node = object->familyInstances.Add(instance);
    if (instance->registeredObject == object) instance->familyNode = node;
    ++object->familyChanges;
    ++World_State.instance.listChanges;
}

void Family_Remove(CGameObject* object, CGameInstance* instance) {
    // The remembered node allows direct removal from the own object's list; ancestors' lists have
    // to be searched for the instance. The pointer is cleared because its node no longer exists.
    if (instance->registeredObject == object && instance->familyNode) {
        object->familyInstances.RemoveNode(instance->familyNode);
        instance->familyNode = nullptr;
    } else {
        object->familyInstances.Remove(instance);
    }
    ++object->familyChanges;
    ++World_State.instance.listChanges;
}

void Family_Empty(CGameObject* object) {
    SLinkedList<CGameInstance>& list = object->familyInstances;
    while (list.m_first) {
        CGameInstance* instance = list.m_first->data;
        // Compared by node, not by object: an instance of a descendant keeps its familyNode, which
        // belongs to another list. This must happen before the node is removed.
        if (instance->familyNode == list.m_first) instance->familyNode = nullptr;
        list.RemoveNode(list.m_first);
    }
    ++object->familyChanges;
}

// Parent chains are kept acyclic by the loader and the parent setter; the cap
// only keeps a damaged chain from hanging a walk.
template <typename F>
void ForEachInFamily(CGameObject* object, F&& f) {
    // The callback runs before the parent link is read, so it must neither free the object nor
    // change that link.
    int32_t steps = 0;
    const int32_t limit = State().count + 1;
    for (CGameObject* o = object; o && steps <= limit; o = o->parentObject, ++steps) f(o);
}

}  // namespace

// ---- the record --------------------------------------------------------------------

void* CGameObject::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CGameObject::operator delete(void* p) { MEM_FREE(p); }

CGameObject::CGameObject(int32_t objectIndex)
    : flags(0),
      sprite(-1),
      depth(0),
      parent(-1),
      mask(-1),
      name(nullptr),
      index(objectIndex),
      usesPhysics(false),
      sensor(false),
      shape(0),
      group(0),
      density(0.0f),
      restitution(0.0f),
      linearDamping(0.0f),
      angularDamping(0.0f),
      friction(0.0f),
      awake(false),
      kinematic(false),
      pointCount(0),
      points(nullptr),
      parentObject(nullptr),
      events{} {
    // Reset frees the name and events, so both must already be null or zero here. It also replaces
    // the initial flags with OBJECT_VISIBLE.
    Reset();
}

// The owner takes the object out of the table before deleting it. The teardown then runs from
// instances, through the ancestors' lists, to the children, because the parent links are needed
// until the lists are in order.
CGameObject::~CGameObject() {
    // Instances outlive a deleted object: those still pointing at it (in its
    // lists or not, such as deactivated ones) forget it. A world already
    // stopped has no table, and none is made for this.
    if (Hash<CGameInstance>* table = World_State.instance.table) {
        for (HashIterator<CGameInstance> it(table); !it.AtEnd(); it.Next()) {
            CGameInstance* instance = it.Current();
            if (instance->object == this) instance->object = nullptr;
            if (instance->previousObject == this) instance->previousObject = nullptr;
        }
    }
    // The chain from descendants to the ancestors runs through this record:
    // their instances leave the ancestors' family lists with it.
    for (auto* n = familyInstances.m_first; n; n = n->next) {
        CGameInstance* instance = n->data;
        // Instances registered here are left for the RemoveInstance loop below, which takes them
        // out of the ancestors' lists as well. The walk starts at parentObject, so the list being
        // iterated does not change.
        if (instance->registeredObject == this) continue;
        ForEachInFamily(parentObject, [instance](CGameObject* o) { Family_Remove(o, instance); });
    }
    while (ownInstances.m_first) {
        CGameInstance* instance = ownInstances.m_first->data;
        RemoveInstance(instance);
        // RemoveInstance ends the registration but not this pointer. The table walk above cannot
        // reach an instance that is not in the table.
        if (instance->object == this) instance->object = nullptr;
    }
    Family_Empty(this);
    // Children must not walk into the freed record.
    if (State().table) {
        for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next()) {
            CGameObject* child = it.Current();
            // Both tests are needed: a child may name this index without its pointer having been
            // resolved yet.
            if (child->parentObject == this || child->parent == index) {
                child->parentObject = nullptr;
                child->parent = -1;
            }
        }
    }
    MEM_FREE(name);
    MEM_FREE(points);
    MEM_FREE(boxCache.boxes);
    MEM_FREE(boxCache.instances);
    MEM_FREE(boxCache.cellStart);
    MEM_FREE(boxCache.cellItems);
    MEM_FREE(boxCache.wide);
    ownKept.Free();
    MEM_FREE(targetsKept.items);
    FreeEvents();
}

// Restores the basic fields and empties the events and lists. The index, the physics values and
// the points stay as they are.
void CGameObject::Reset() {
    sprite = -1;
    parent = -1;
    mask = -1;
    flags = OBJECT_VISIBLE;
    depth = 0;
    MEM_FREE(name);
    name = nullptr;
    FreeEvents();
    // While the parent link still leads to the lists they are in.
    while (ownInstances.m_first) RemoveInstance(ownInstances.m_first->data);
    // After the own instances have left, what remains are instances of descendants.
    Family_Empty(this);
    parentObject = nullptr;
}

// Stores a private copy. The old name is freed before the text is read, so the text must not point
// into it. Null and empty text both store null, which Object_GetName reports as an empty string
// for an existing object.
void CGameObject::SetName(const char* text) {
    MEM_FREE(name);
    name = nullptr;
    if (!text || !*text) return;
    const size_t n = strlen(text) + 1;
    name = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(name, text, n);
}

void CGameObject::AddInstance(CGameInstance* instance) {
    if (!instance) return;
    // Leaving the previous object first keeps an instance under one object at a time; adding it
    // again to the same object gives no duplicate.
    if (instance->registeredObject) instance->registeredObject->RemoveInstance(instance);
    // Set before the family walk, since Family_Add stores familyNode just for the registered
    // object.
    instance->registeredObject = this;
    instance->ownNode = ownInstances.Add(instance);
    ++World_State.instance.listChanges;
    ForEachInFamily(this, [instance](CGameObject* o) { Family_Add(o, instance); });
}

// With A the parent of B and B the parent of C, an instance of C leaves C's lists through its
// nodes, and then the family lists of B and A by search. If it is registered elsewhere, its own
// links stay untouched.
void CGameObject::RemoveInstance(CGameInstance* instance) {
    if (!instance) return;
    const bool registered = instance->registeredObject == this;
    if (registered && instance->ownNode) ownInstances.RemoveNode(instance->ownNode);
    else ownInstances.Remove(instance);
    ++World_State.instance.listChanges;
    ForEachInFamily(this, [instance](CGameObject* o) { Family_Remove(o, instance); });
    // These links are cleared last because Family_Remove still needs them to find the node in the
    // own object's list.
    if (registered) {
        instance->registeredObject = nullptr;
        instance->ownNode = nullptr;
        instance->familyNode = nullptr;
    }
}

void CGameObject::FreeEvents() {
    for (CObjectEventTable& table : events) {
        for (int32_t i = 0; i < table.count; ++i) delete table.items[i];
        MEM_FREE(table.items);
        // Emptying the record makes a second call harmless, as when an object is reset and later
        // destroyed.
        table = CObjectEventTable{0, nullptr};
    }
}

// Takes ownership of the event in either case: one that is refused is deleted here, so the caller
// must not use it after a false.
bool CGameObject::SetEvent(int32_t kind, int32_t sub, CEvent* event) {
    if (kind < 0 || kind >= kObjectEventKinds || sub < 0 || sub > kObjectMaxSubEvent) {
        delete event;
        return false;
    }
    CObjectEventTable& table = events[kind];
    if (sub >= table.count) {
        MEM_SETLENGTH(&table.items, sizeof(CEvent*) * static_cast<size_t>(sub + 1));
        // The lookups test for null, so the gap must be filled. Going from 3 slots to sub-event 7
        // clears slots 3 to 7 and makes the count 8.
        for (int32_t i = table.count; i <= sub; ++i) table.items[i] = nullptr;
        table.count = sub + 1;
    }
    // Storing the event already in the slot must not delete it.
    if (table.items[sub] != event) delete table.items[sub];
    table.items[sub] = event;
    return true;
}

void CGameObject::DeleteEvent(int32_t kind, int32_t sub) {
    if (kind < 0 || kind >= kObjectEventKinds || sub < 0 || sub >= events[kind].count) return;
    delete events[kind].items[sub];
    // The slot stays and the table does not shrink, so the other sub-events keep their positions.
    events[kind].items[sub] = nullptr;
}

CEvent* CGameObject::GetOwnEvent(int32_t kind, int32_t sub) const {
    if (kind < 0 || kind >= kObjectEventKinds || sub < 0 || sub >= events[kind].count) return nullptr;
    CEvent* event = events[kind].items[sub];
    // An event without text counts as absent, so the chain search goes on to the parent instead of
    // stopping at an empty override.
    return event != nullptr && event->HasText() ? event : nullptr;
}

namespace {

// The nearest object in the parent chain wins, the starting one included. The holder is written
// only on success, so a caller must not read it after null.
CEvent* FindInChain(CGameObject* object, int32_t kind, int32_t sub, CGameObject** holder) {
    CEvent* found = nullptr;
    int32_t steps = 0;
    for (CGameObject* o = object; o != nullptr && steps <= State().count; o = o->parentObject, ++steps) {
        if ((found = o->GetOwnEvent(kind, sub)) != nullptr) {
            if (holder != nullptr) *holder = o;
            return found;
        }
    }
    return nullptr;
}

}  // namespace

bool Object_AnyOwnsEvent(int32_t kind, int32_t sub) {
    // No parent chain is followed: an inherited event is owned by another object, which this loop
    // visits itself.
    for (int32_t i = 0; i < State().count; ++i) {
        const CGameObject* o = Object_Find(i);
        if (o != nullptr && o->GetOwnEvent(kind, sub) != nullptr) return true;
    }
    return false;
}

CEvent* CGameObject::FindEvent(int32_t kind, int32_t sub, CGameObject** holder) {
    // The exact partner is looked for through the whole chain first. If 5 meets 9 and the parent
    // of 9 is 4, an event against 9 inherited by 5 comes before an event against 4 that 5 owns
    // itself.
    if (CEvent* event = FindInChain(this, kind, sub, holder)) return event;
    if (kind != EVENT_COLLISION) return nullptr;
    const CGameObject* other = Object_Find(sub);
    if (other == nullptr) return nullptr;
    // A collision written for an ancestor of the other object fires against
    // its descendants; the nearest ancestor wins.
    int32_t steps = 0;
    for (const CGameObject* a = other->parentObject; a != nullptr && steps <= State().count; a = a->parentObject, ++steps) {
        if (CEvent* event = FindInChain(this, kind, a->index, holder)) return event;
    }
    return nullptr;
}

// Looks for this exact sub-event. A collision that FindEvent would match through the other
// object's ancestors is not reported here.
bool CGameObject::HasEvent(int32_t kind, int32_t sub) { return FindInChain(this, kind, sub, nullptr) != nullptr; }

bool CGameObject::CompileEvents() {
    for (int32_t kind = 0; kind < kObjectEventKinds; ++kind) {
        for (int32_t sub = 0; sub < events[kind].count; ++sub) {
            CEvent* event = events[kind].items[sub];
            if (event == nullptr) continue;
            // The script state names the event about to be compiled, so it must be set before
            // Compile. It is not put back afterwards, and the first failure ends the whole run.
            Script_State.event.type = kind;
            Script_State.event.number = sub;
            if (!event->Compile()) return false;
        }
    }
    return true;
}

// Follows the stored indices rather than the pointers, so it also works before the parents are
// resolved. The object itself does not count as its own ancestor.
bool CGameObject::HasAncestor(int32_t ancestor) const {
    int32_t steps = 0;
    for (int32_t p = parent; p >= 0 && steps <= State().count; ++steps) {
        // Compared before the lookup, so a parent index that names no object can still match.
        if (p == ancestor) return true;
        const CGameObject* o = Object_Find(p);
        if (!o) return false;
        p = o->parent;
    }
    return false;
}

void Object_FamilyBoxChanged(CGameObject* registered) {
    // No list changes here; the counts alone tell users of the family that something about its
    // boxes is different.
    ForEachInFamily(registered, [](CGameObject* o) { ++o->familyChanges; });
}

bool Object_InFamily(const CGameObject* registered, const CGameObject* object) {
    // Unlike HasAncestor, this follows the pointers and counts the object as part of its own
    // family. A null start gives false.
    int32_t steps = 0;
    for (const CGameObject* o = registered; o && steps <= State().count; o = o->parentObject, ++steps) {
        if (o == object) return true;
    }
    return false;
}

// ---- the table ----------------------------------------------------------------------

Hash<CGameObject>* Object_Table() { return State().table; }

void Object_Init() {
    Object_FreeAll();
    // The table is built in memory from MEM_ALLOC, which is why Object_FreeAll calls its
    // destructor by hand and then MEM_FREE.
    State().table = new (MEM_ALLOC(sizeof(Hash<CGameObject>), false)) Hash<CGameObject>(kObjectTableBuckets);
    State().count = 0;
}

CGameObject* Object_Find(int32_t index) { return State().table ? State().table->Find(index) : nullptr; }

bool Object_Exists(int32_t index) { return Object_Find(index) != nullptr; }

// The text belongs to the object and is valid until its name is changed or the object is reset or
// deleted.
const char* Object_GetName(int32_t index) {
    const CGameObject* object = Object_Find(index);
    if (!object) return "<undefined>";
    return object->name ? object->name : "";
}

// An upper bound for indices, not the number of live objects: deleting an object leaves a hole, so
// loops up to it must handle null.
int32_t Object_Count() { return State().count; }

bool Object_AnyMarked() {
    for (int32_t i = 0; i < State().count; ++i)
        if (const CGameObject* o = Object_Find(i); o && (o->flags & OBJECT_MARKED)) return true;
    return false;
}

void Object_SetCount(int32_t count) {
    int32_t highest = -1;
    if (State().table) {
        for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next())
            if (it.Current()->index > highest) highest = it.Current()->index;
    }
    // The count may not fall below the highest index plus one, or loops over it would miss
    // objects. With 7 the highest index, a request for 5 gives 8, while 20 stays 20.
    State().count = count > highest ? count : highest + 1;
}

// The table takes over the object. With a null object or a negative index nothing happens, and
// ownership stays with the caller.
void Object_Insert(CGameObject* object) {
    if (!object || object->index < 0) return;
    if (!State().table) Object_Init();
    if (CGameObject* old = State().table->Find(object->index)) {
        // The old object leaves the table before it is deleted; its destructor then clears the
        // parent of children that named this index.
        State().table->Delete(object->index);
        delete old;
    }
    State().table->Insert(object->index, object);
    if (object->index >= State().count) State().count = object->index + 1;
}

int32_t Object_Add() {
    // New objects go after the highest index, so the number of a deleted object is not handed out
    // again here. With a count of 7 the result is object 7, named __newobject7.
    const int32_t index = State().count;
    auto* object = new CGameObject(index);
    char text[32];
    snprintf(text, sizeof text, "__newobject%d", index);
    object->SetName(text);
    Object_Insert(object);
    return index;
}

namespace {

// Whether following parent pointers from start comes back to it.
bool ClosesCycle(const CGameObject* start) {
    // An object that merely leads into a cycle is not on it. With 3 pointing to 1, and 1 and 2
    // pointing to each other, the walk from 3 does not return to 3 and ends by the step cap.
    int32_t steps = 0;
    for (const CGameObject* o = start->parentObject; o != nullptr && steps <= State().count; o = o->parentObject, ++steps) {
        if (o == start) return true;
    }
    return false;
}

}  // namespace

void Object_ResolveParents() {
    if (!State().table) return;
    for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next()) {
        CGameObject* object = it.Current();
        // All links are made anew from the stored indices. An index that is out of range or names
        // no object leaves the pointer null but is itself kept.
        object->parentObject = nullptr;
        if (object->parent < 0 || object->parent > 99999) continue;
        object->parentObject = Object_Find(object->parent);
    }
    // Each cycle is cut at the first of its objects in index order, so the
    // result does not depend on the table's bucket order.
    for (int32_t i = 0; i < State().count; ++i) {
        CGameObject* object = Object_Find(i);
        if (object == nullptr || object->parentObject == nullptr || !ClosesCycle(object)) continue;
        DebugConsole->Failure("Object %d (%s): parent %d makes a cycle; the object has no parent\n", i,
                              Object_GetName(i), object->parent);
        // Cutting one link is enough. If 2 and 5 are each other's parent, 2 loses its parent, and
        // 5 then keeps 2 because its chain now ends.
        object->parent = -1;
        object->parentObject = nullptr;
    }
}

ObjectParentResult Object_SetParent(int32_t index, int32_t parent) {
    CGameObject* object = Object_Find(index);
    if (object == nullptr) return ObjectParentResult::NoObject;
    CGameObject* parentObject = parent >= 0 ? Object_Find(parent) : nullptr;
    // Checked before anything is stored, so a refusal changes nothing. If 4 is a child of 2,
    // making 4 the parent of 2 is refused.
    if (parentObject != nullptr && (parent == index || parentObject->HasAncestor(index)))
        return ObjectParentResult::Cycle;
    // The index is stored even when no object has it; the pointer is null then.
    object->parent = parent;
    object->parentObject = parentObject;
    ++World_State.event.tableChanges;
    // Instances of the object and its descendants belong to other ancestors now, so all family
    // lists are filled afresh.
    Object_RebuildFamilyLists();
    return ObjectParentResult::Ok;
}

int32_t Object_FindByName(const char* text) {
    if (!State().table || text == nullptr) return -1;
    // Follows the table's bucket order, so among equal names the result need not be the lowest
    // index. An empty text matches an unnamed object.
    for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next()) {
        const CGameObject* object = it.Current();
        if (strcmp(object->name != nullptr ? object->name : "", text) == 0) return object->index;
    }
    return -1;
}

bool Object_Delete(int32_t index) {
    CGameObject* object = Object_Find(index);
    // A missing object counts as success, since the result is the same.
    if (object == nullptr) return true;
    ++World_State.event.tableChanges;
    State().table->Delete(index);
    delete object;
    return true;
}

void Object_RebuildFamilyLists() {
    if (!State().table) return;
    // Emptying needs a pass of its own: adding an object's instances also fills its ancestors'
    // lists, and a single pass could empty those again later. The own lists are the source and
    // stay unchanged.
    for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next()) Family_Empty(it.Current());
    for (HashIterator<CGameObject> it(State().table); !it.AtEnd(); it.Next()) {
        CGameObject* object = it.Current();
        for (auto* n = object->ownInstances.m_first; n; n = n->next) {
            CGameInstance* instance = n->data;
            ForEachInFamily(object, [instance](CGameObject* o) { Family_Add(o, instance); });
        }
    }
}

void Object_FreeAll() {
    ++World_State.event.tableChanges;
    if (!State().table) {
        State().count = 0;
        return;
    }
    Hash<CGameObject>* table = State().table;
    // Each object is deleted after it left the table, so its destructor only
    // meets objects still alive.
    for (int32_t b = 0; b < table->BucketCount(); ++b) {
        // Deleting removes the bucket's head, so the loop takes the new head each time instead of
        // following a node that is gone.
        while (table->m_buckets[b].head) {
            CGameObject* object = table->m_buckets[b].head->value;
            table->Delete(object->index);
            delete object;
        }
    }
    table->~Hash();
    MEM_FREE(table);
    State().table = nullptr;
    State().count = 0;
}

// ---- per-event object lists -----------------------------------------------------------

namespace {

const ObjectIndexList kNoObjects = {0, 0, nullptr};

template <typename T>
void Grow(T** items, int32_t* capacity, int32_t count) {
    // Makes room for one more item, with capacities of 8, 16, 32 and so on. Call it before writing
    // at position count.
    if (count < *capacity) return;
    *capacity = *capacity < 8 ? 8 : *capacity * 2;
    MEM_SETLENGTH(items, sizeof(T) * static_cast<size_t>(*capacity));
}

void List_Append(ObjectIndexList* list, int32_t index) {
    Grow(&list->items, &list->capacity, list->count);
    list->items[list->count++] = index;
}

// Sub-events 0..last inclusive.
void BuildKind(int32_t kind, int32_t last) {
    for (int32_t sub = 0; sub <= last && sub < kObjectListSubEvents; ++sub) {
        ObjectIndexList* list = &State().eventLists[kind][sub];
        // The memory is kept for the rebuild; only the count starts again.
        list->count = 0;
        for (int32_t i = 0; i < State().count; ++i) {
            CGameObject* object = Object_Find(i);
            // FindEvent includes inherited events, so a child is listed for what its parents
            // define. The indices come out in ascending order.
            if (object != nullptr && object->FindEvent(kind, sub) != nullptr) List_Append(list, i);
        }
    }
}

// Tests each object against each index, so an event on either side is enough for a pair. An object
// that collides with its own kind gives the pair (i, i).
void BuildPairs() {
    State().pairs.count = 0;
    for (int32_t i = 0; i < State().count; ++i) {
        CGameObject* object = Object_Find(i);
        if (object == nullptr) continue;
        for (int32_t j = 0; j < State().count; ++j) {
            if (object->FindEvent(EVENT_COLLISION, j) == nullptr) continue;
            // The pair is already there when the lower object, seen earlier,
            // has its own event against this one.
            if (j < i) {
                CGameObject* earlier = Object_Find(j);
                // If 3 and 7 both have an event against the other, (3, 7) was stored at i = 3 and
                // is skipped at i = 7. If just 7 has one, it is stored at i = 7, again with the
                // lower index first.
                if (earlier != nullptr && earlier->FindEvent(EVENT_COLLISION, i) != nullptr) continue;
            }
            Grow(&State().pairs.items, &State().pairs.capacity, State().pairs.count);
            State().pairs.items[State().pairs.count++] = ObjectPair{j < i ? j : i, j < i ? i : j};
        }
    }
}

}  // namespace

const ObjectIndexList& Object_EventList(int32_t kind, int32_t sub) {
    // An out-of-range request gets a shared empty list, so the caller can loop over the result
    // without a check.
    if (kind < 0 || kind >= kObjectEventKinds || sub < 0 || sub >= kObjectListSubEvents) return kNoObjects;
    return State().eventLists[kind][sub];
}

const ObjectPairList& Object_CollisionPairs() { return State().pairs; }

// The lists are a snapshot: after objects, their events or their parents change, they stay as they
// were until this runs again.
void Object_Lists_Build() {
    ++World_State.event.tableChanges;
    for (int32_t kind : {EVENT_CREATE, EVENT_DESTROY, EVENT_DRAW}) BuildKind(kind, 0);
    BuildKind(EVENT_ALARM, 12);
    BuildKind(EVENT_STEP, 16);
    BuildKind(EVENT_MOUSE, 128);
    BuildKind(EVENT_OTHER, 128);
    for (int32_t kind : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE}) BuildKind(kind, 255);
    // Collisions are kept as pairs instead, so their per-event lists stay empty.
    for (ObjectIndexList& list : State().eventLists[EVENT_COLLISION]) list.count = 0;
    BuildPairs();
}

void Object_Lists_Free() {
    for (auto& kind : State().eventLists) {
        for (ObjectIndexList& list : kind) {
            MEM_FREE(list.items);
            // The capacity must return to zero with the pointer, or Grow would take the freed
            // memory for room still available at the next build.
            list = ObjectIndexList{0, 0, nullptr};
        }
    }
    MEM_FREE(State().pairs.items);
    State().pairs = ObjectPairList{0, 0, nullptr};
}

int32_t Object_FindFirstByName(const char* name) {
    if (name == nullptr) return -1;
    const int32_t count = Object_Count();
    // Goes by index, so the lowest one wins among equal names, unlike Object_FindByName. Unnamed
    // objects are skipped, even for an empty text.
    for (int32_t i = 0; i < count; ++i) {
        const CGameObject* object = Object_Find(i);
        if (object != nullptr && object->name != nullptr && strcmp(object->name, name) == 0) return i;
    }
    return -1;
}
