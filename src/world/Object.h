// Objects: the definitions instances are made from, as far as the script
// engine reads them (identity, defaults, parent, physics settings) with the
// non-owning lists of their instances, and the object table by index.
#pragma once

#include "base/Hash.h"
#include "base/SLinkedList.h"

#include <cstddef>
#include <cstdint>

struct CGameInstance;

enum : uint32_t {
    OBJECT_SOLID = 1u << 0,
    OBJECT_VISIBLE = 1u << 1,
    OBJECT_PERSISTENT = 1u << 2,
};

struct CGameObjectPoint {
    float x, y;
};

struct CGameObject {
    uint32_t flags;
    int32_t sprite;
    int32_t depth;
    int32_t parent;
    int32_t mask;
    char* name;  // owned; null when the game gave no name
    int32_t index;
    bool usesPhysics;
    bool sensor;
    int32_t shape;
    int32_t group;
    float density;
    float restitution;
    float linearDamping;
    float angularDamping;
    float friction;
    bool awake;
    bool kinematic;
    int32_t pointCount;
    CGameObjectPoint* points;  // owned
    CGameObject* parentObject;
    // Instances whose object is exactly this one.
    SLinkedList<CGameInstance> ownInstances;
    // Instances of this object and of every object descending from it.
    SLinkedList<CGameInstance> familyInstances;

    explicit CGameObject(int32_t index);
    // Its instances keep their object index but lose every pointer to it.
    ~CGameObject();
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Sprite, parent and mask -1, visible only, depth 0, no name, empty
    // instance lists (the instances themselves untouched).
    void Reset();
    // Copies the text; an empty or null text leaves no name.
    void SetName(const char* text);
    // Joins the own list, then the family lists of this object and of every
    // ancestor. An instance registered with another object leaves it first.
    void AddInstance(CGameInstance* instance);
    // Leaves the lists AddInstance put it in; absent is not an error.
    void RemoveInstance(CGameInstance* instance);
    // Whether index is the parent, grandparent and so on (never itself).
    bool HasAncestor(int32_t index) const;
};

constexpr int32_t kObjectTableBuckets = 512;

void Object_Init();
CGameObject* Object_Find(int32_t index);
bool Object_Exists(int32_t index);
// "<undefined>" when the object does not exist.
const char* Object_GetName(int32_t index);
// One more than the highest index ever used.
int32_t Object_Count();
// A new object at index = count, named "__newobject" and the index.
int32_t Object_Add();
// Inserts an object built elsewhere (the game-file loader) under its index.
void Object_Insert(CGameObject* object);
// Parent pointers from parent indices that name existing objects.
void Object_ResolveParents();
// Rebuilds every family list from the own lists and the current parents;
// run after a parent changes.
void Object_RebuildFamilyLists();
// Deletes every object; count 0.
void Object_FreeAll();
Hash<CGameObject>* Object_Table();
