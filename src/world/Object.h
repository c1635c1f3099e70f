// Objects: the definitions instances are made from (identity, defaults,
// parent, physics settings, the event tables), the non-owning lists of their
// instances, the object table by index, the per-event object lists the frame
// dispatchers walk, and the "OBJT" chunk reader.
#pragma once

#include "base/Hash.h"
#include "base/SLinkedList.h"
#include "world/World_State.h"

#include <cstddef>
#include <cstdint>

class CEvent;
class GameFile;
struct CGameInstance;
struct GameChunk;

// Sub-event numbers a table may hold (a collision's is an object index).
constexpr int32_t kObjectMaxSubEvent = 65535;

// One kind's events, indexed by sub-event; a null entry means none.
struct CObjectEventTable {
    int32_t count;
    CEvent** items;  // owned, and each event owned
};

enum : uint32_t {
    OBJECT_SOLID = 1u << 0,
    OBJECT_VISIBLE = 1u << 1,
    OBJECT_PERSISTENT = 1u << 2,
    // Set by nothing the game file or the built-ins can reach; the overlay's
    // panel shows a mark when an object carries it.
    OBJECT_MARKED = 1u << 31,
};

struct CGameObjectPoint {
    float x, y;
};

// The boxes of an object's family list as compact arrays in list order, for
// the collision questions that try one instance against the family. Built
// when asked and good while the object's familyChanges count stays the one
// it was built under: no instance joined or left the list and no member's
// box went stale since.
struct ObjectBoxCache {
    int32_t count = 0;
    int32_t capacity = 0;
    uint32_t changes = 0;
    bool valid = false;
    // Per member, in four arrays of capacity entries: left, top, right + 1
    // and bottom + 1, as the box test compares them. Past count, up to the
    // next multiple of 8, entries that meet no box.
    float* boxes = nullptr;
    CGameInstance** instances = nullptr;
    // A grid over the members' boxes (built for larger families): cell c
    // lists, in ascending order, the members whose box reaches into it,
    // cellItems[cellStart[c] .. cellStart[c + 1] - 1]. Members spanning many
    // cells are listed in wide instead.
    int32_t gridW = 0, gridH = 0;
    float gridX = 0, gridY = 0, gridScale = 0;  // cell = floor((x - gridX) * gridScale)
    int32_t* cellStart = nullptr;
    int32_t* cellItems = nullptr;
    int32_t* wide = nullptr;
    int32_t wideCount = 0;
};

// The eligible instances of an object's family list as a collection of its
// targets last found them (Instance_CollectTargets), good while
// World_State.instance.listChanges stands at `changes` (tracked heap).
struct ObjectKeptTargets {
    CGameInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint64_t changes = ~uint64_t{0};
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
    CObjectEventTable events[kObjectEventKinds];
    // Instances whose object is exactly this one.
    SLinkedList<CGameInstance> ownInstances;
    // The last snapshot of ownInstances (Run_Snapshot.h): while the lists
    // stand, a pass copies it instead of walking the list's nodes and
    // reading every instance's id.
    Run_Snapshot ownKept;
    // Instances of this object and of every object descending from it.
    SLinkedList<CGameInstance> familyInstances;
    ObjectKeptTargets targetsKept;
    // Counts changes of the family list and of its members' boxes.
    uint32_t familyChanges = 0;
    ObjectBoxCache boxCache;

    explicit CGameObject(int32_t index);
    // Its instances keep their object index but lose every pointer to it.
    ~CGameObject();
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Sprite, parent and mask -1, visible only, depth 0, no name, no events,
    // empty instance lists (the instances themselves untouched).
    void Reset();
    // Reset, then the entry at entryOffset as a game file of the given header
    // version writes it. False with the reason in *why when anything it
    // names lies outside the file or a sub-event lies outside 0..65535.
    bool Load(const GameFile& file, uint32_t entryOffset, int32_t version, const char** why);
    // Takes ownership; replaces (and deletes) an event already there. False
    // (the event deleted) for a kind or sub-event out of range.
    bool SetEvent(int32_t kind, int32_t sub, CEvent* event);
    // Deletes the event at (kind, sub); absent is not an error.
    void DeleteEvent(int32_t kind, int32_t sub);
    // The object's own event at (kind, sub) when it exists (has its text).
    CEvent* GetOwnEvent(int32_t kind, int32_t sub) const;
    // The event to run for (kind, sub): up the parent chain, then for a
    // collision with each ancestor of the other object. *holder (may be null)
    // is the object whose table holds it.
    CEvent* FindEvent(int32_t kind, int32_t sub, CGameObject** holder = nullptr);
    // The object or an ancestor has the event (no collision rule).
    bool HasEvent(int32_t kind, int32_t sub);
    // Compiles every event in kind, then sub-event order with the current
    // event set for its name; false at the first failure.
    bool CompileEvents();
    // Copies the text; an empty or null text leaves no name.
    void SetName(const char* text);
    // Joins the own list, then the family lists of this object and of every
    // ancestor. An instance registered with another object leaves it first.
    void AddInstance(CGameInstance* instance);
    // Leaves the lists AddInstance put it in; absent is not an error.
    void RemoveInstance(CGameInstance* instance);
    // Whether index is the parent, grandparent and so on (never itself).
    bool HasAncestor(int32_t index) const;

private:
    void FreeEvents();
};

constexpr int32_t kObjectTableBuckets = 512;

void Object_Init();
CGameObject* Object_Find(int32_t index);
bool Object_Exists(int32_t index);
// "<undefined>" when the object does not exist.
const char* Object_GetName(int32_t index);
// One more than the highest index ever used.
int32_t Object_Count();
// Whether any object carries OBJECT_MARKED in its flags.
bool Object_AnyMarked();
// The lowest index of an object with that name, or -1: what code naming
// the object resolves to.
int32_t Object_FindFirstByName(const char* name);
// Whether any object has this event of its own (none does: no instance can
// have it, inherited or not).
bool Object_AnyOwnsEvent(int32_t kind, int32_t sub);
// The chunk reader's count (empty slots included); never below the highest
// index in use + 1.
void Object_SetCount(int32_t count);
// A new object at index = count, named "__newobject" and the index.
int32_t Object_Add();
// Inserts an object built elsewhere (the game-file loader) under its index.
void Object_Insert(CGameObject* object);
// The first object in table order named exactly so; -1 when none.
int32_t Object_FindByName(const char* name);
// Removes and deletes the object; its instances keep the index but treat the
// object as absent. The count is unchanged. Always true.
bool Object_Delete(int32_t index);
// Parent pointers from parent indices: an index naming no object leaves no
// parent. A chain that returns to an object is cut there (with a console
// line), so every walk ends.
void Object_ResolveParents();
enum class ObjectParentResult { Ok, NoObject, Cycle };
// Sets the parent (-1 for none) and rebuilds the family lists; refuses a
// parent that would close a cycle. The object lists are the caller's.
ObjectParentResult Object_SetParent(int32_t index, int32_t parent);
// Rebuilds every family list from the own lists and the current parents;
// run after a parent changes.
void Object_RebuildFamilyLists();
// Whether an instance registered with `registered` is in object's family
// list: object is registered itself or one of its ancestors (walk bounded).
bool Object_InFamily(const CGameObject* registered, const CGameObject* object);
// Deletes every object; count 0.
void Object_FreeAll();
inline void Object_Free() { Object_FreeAll(); }
Hash<CGameObject>* Object_Table();

// ---- per-event object lists -------------------------------------------------------

// The lists (ObjectIndexList, ObjectPairList) are the world record's.
// The objects that perform (kind, sub); an empty list outside the range.
const ObjectIndexList& Object_EventList(int32_t kind, int32_t sub);
// Unique pairs of objects with a collision event between them.
const ObjectPairList& Object_CollisionPairs();
// Rebuilds every event list and the pairs (game start, and after parents or
// events change).
void Object_Lists_Build();
void Object_Lists_Free();

// ---- the game file ------------------------------------------------------------------

// The "OBJT" chunk reader; false, with a console line, when malformed.
bool Object_Load(const GameFile& file, const GameChunk& chunk);
// Compiles every object's events; false at the first failure.
bool Object_Prepare();
// Registers the chunk reader, the table reset and the event operations.
void Object_Register();
