// Object records, their instance lists and the object table.
#include "world/Object.h"

#include "base/MemoryManager.h"
#include "world/Instance.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

Hash<CGameObject>* g_table = nullptr;
int32_t g_count = 0;

void List_Empty(SLinkedList<CGameInstance>* list) {
    while (list->m_first) list->Remove(list->m_first->data);
}

// Parent chains are kept acyclic by the parent setter; the cap only keeps a
// damaged chain from hanging the walk.
template <typename F>
void ForEachInFamily(CGameObject* object, F&& f) {
    int32_t steps = 0;
    const int32_t limit = g_count + 1;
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
      parentObject(nullptr) {
    Reset();
}

CGameObject::~CGameObject() {
    // Instances outlive a deleted object: those still pointing at it (in its
    // lists or not, such as deactivated ones) forget it.
    if (Hash<CGameInstance>* table = Instance_Table()) {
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
        if (instance->registeredObject == this) continue;
        ForEachInFamily(parentObject, [instance](CGameObject* o) { o->familyInstances.Remove(instance); });
    }
    while (ownInstances.m_first) {
        CGameInstance* instance = ownInstances.m_first->data;
        RemoveInstance(instance);
        if (instance->object == this) instance->object = nullptr;
    }
    List_Empty(&familyInstances);
    // Children must not walk into the freed record.
    if (g_table) {
        for (HashIterator<CGameObject> it(g_table); !it.AtEnd(); it.Next()) {
            if (it.Current()->parentObject == this) it.Current()->parentObject = nullptr;
        }
    }
    MEM_FREE(name);
    MEM_FREE(points);
}

void CGameObject::Reset() {
    sprite = -1;
    parent = -1;
    mask = -1;
    flags = OBJECT_VISIBLE;
    depth = 0;
    MEM_FREE(name);
    name = nullptr;
    // While the parent link still leads to the lists they are in.
    while (ownInstances.m_first) RemoveInstance(ownInstances.m_first->data);
    List_Empty(&familyInstances);
    parentObject = nullptr;
}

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
    if (instance->registeredObject) instance->registeredObject->RemoveInstance(instance);
    ownInstances.Add(instance);
    ForEachInFamily(this, [instance](CGameObject* o) { o->familyInstances.Add(instance); });
    instance->registeredObject = this;
}

void CGameObject::RemoveInstance(CGameInstance* instance) {
    if (!instance) return;
    ownInstances.Remove(instance);
    ForEachInFamily(this, [instance](CGameObject* o) { o->familyInstances.Remove(instance); });
    if (instance->registeredObject == this) instance->registeredObject = nullptr;
}

bool CGameObject::HasAncestor(int32_t ancestor) const {
    int32_t steps = 0;
    for (int32_t p = parent; p >= 0 && steps <= g_count; ++steps) {
        if (p == ancestor) return true;
        const CGameObject* o = Object_Find(p);
        if (!o) return false;
        p = o->parent;
    }
    return false;
}

// ---- the table ----------------------------------------------------------------------

Hash<CGameObject>* Object_Table() { return g_table; }

void Object_Init() {
    Object_FreeAll();
    g_table = new (MEM_ALLOC(sizeof(Hash<CGameObject>), false)) Hash<CGameObject>(kObjectTableBuckets);
    g_count = 0;
}

CGameObject* Object_Find(int32_t index) { return g_table ? g_table->Find(index) : nullptr; }

bool Object_Exists(int32_t index) { return Object_Find(index) != nullptr; }

const char* Object_GetName(int32_t index) {
    const CGameObject* object = Object_Find(index);
    if (!object) return "<undefined>";
    return object->name ? object->name : "";
}

int32_t Object_Count() { return g_count; }

void Object_Insert(CGameObject* object) {
    if (!object || object->index < 0) return;
    if (!g_table) Object_Init();
    if (CGameObject* old = g_table->Find(object->index)) {
        g_table->Delete(object->index);
        delete old;
    }
    g_table->Insert(object->index, object);
    if (object->index >= g_count) g_count = object->index + 1;
}

int32_t Object_Add() {
    const int32_t index = g_count;
    auto* object = new CGameObject(index);
    char text[32];
    snprintf(text, sizeof text, "__newobject%d", index);
    object->SetName(text);
    Object_Insert(object);
    return index;
}

void Object_ResolveParents() {
    if (!g_table) return;
    for (HashIterator<CGameObject> it(g_table); !it.AtEnd(); it.Next()) {
        CGameObject* object = it.Current();
        if (object->parent < 0 || object->parent > 99999) continue;
        if (CGameObject* parent = Object_Find(object->parent)) object->parentObject = parent;
    }
}

void Object_RebuildFamilyLists() {
    if (!g_table) return;
    for (HashIterator<CGameObject> it(g_table); !it.AtEnd(); it.Next()) List_Empty(&it.Current()->familyInstances);
    for (HashIterator<CGameObject> it(g_table); !it.AtEnd(); it.Next()) {
        CGameObject* object = it.Current();
        for (auto* n = object->ownInstances.m_first; n; n = n->next) {
            CGameInstance* instance = n->data;
            ForEachInFamily(object, [instance](CGameObject* o) { o->familyInstances.Add(instance); });
        }
    }
}

void Object_FreeAll() {
    if (!g_table) {
        g_count = 0;
        return;
    }
    Hash<CGameObject>* table = g_table;
    // Each object is deleted after it left the table, so its destructor only
    // meets objects still alive.
    for (int32_t b = 0; b < table->BucketCount(); ++b) {
        while (table->m_buckets[b].head) {
            CGameObject* object = table->m_buckets[b].head->value;
            table->Delete(object->index);
            delete object;
        }
    }
    table->~Hash();
    MEM_FREE(table);
    g_table = nullptr;
    g_count = 0;
}
