// Instances: the record of one live copy of an object, the program-wide
// table that finds an instance by id, and the depth-ordered instance list of
// a room. A freed instance takes itself out of every list that names it (id
// table, room list, its object's lists, pending-change lists), so no list is
// ever left holding a freed record.
#pragma once

#include "base/Hash.h"
#include "script/Code_World.h"
#include "world/World_State.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CCode;
class CPhysicsObject;
class CVariableList;
struct CGameObject;
struct InstanceList;
template <typename T>
struct SLinkedListNode;

// The cache line the record starts on.
constexpr size_t kInstanceAlign = 64;

// The head (variables, i_marked) comes from the script engine, which reads
// it without knowing the rest of the record.
struct CGameInstance : CInstanceHead {
    // The record starts on a cache line (operator new). What the frame's
    // passes read of every instance (animation, motion, the event passes,
    // the depth walk of the drawing) lies in its first two lines, what they
    // rarely or never read after them: a pass over a room then fetches two
    // lines of each instance, not five or six.
    //
    // Line one: the head (variables, i_marked), the flags a pass tests, the
    // id a snapshot keeps, the list link and what the drawing reads first.
    bool bboxDirty = true;
    bool i_visible = false;
    bool i_deactivated = false;  // in the room's deactivated list
    bool i_timelinerunning = false;
    bool inIdTable = false;  // Instance_Add put it in the id table
    bool i_solid = false;
    bool i_persistent = false;
    int32_t i_id;
    int32_t i_spriteindex = -1;
    float i_imageindex = 0.0f;
    int32_t i_imageblend = 0xffffff;
    // Every event pass reads it of each instance.
    int64_t creationStamp = 0;
    CGameObject* object = nullptr;
    CGameInstance* next = nullptr;
    float i_x, i_y;
    // Line two: motion, the animation step and the plain draw's look.
    float i_hspeed = 0.0f, i_vspeed = 0.0f;
    float i_speed = 0.0f;
    float i_friction = 0.0f;
    float i_gravity = 0.0f;
    float i_imagespeed = 1.0f;
    float i_xprevious, i_yprevious;
    int32_t i_pathindex = -1;
    float i_pathposition = 0.0f;
    float i_pathpositionprevious = 0.0f;
    float i_depth = 0.0f;
    float i_imagescalex = 1.0f;
    float i_imagescaley = 1.0f;
    float i_imageangle = 0.0f;
    float i_imagealpha = 1.0f;
    // Line three onwards.
    int32_t i_objindex;
    CGameInstance* previous = nullptr;
    InstanceList* ownerList = nullptr;  // the InstanceList it is linked in
    float i_direction = 0.0f;
    float i_gravitydir = 270.0f;
    float i_xstart, i_ystart;
    int32_t i_maskindex = -1;
    int32_t i_bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom, inclusive
    int32_t i_timer[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool i_precise = false;
    bool destroyed = false;  // the Destroy event has run
    bool carried = false;    // put back as a persistent instance; Create skipped once
    bool created = false;    // Create event and creation code have run
    bool i_timelineloop = false;
    CPhysicsObject* physicsBody = nullptr;  // owned by the physics layer
    float i_pathspeed = 0.0f;
    float i_pathscale = 1.0f;
    float i_pathorientation = 0.0f;
    int32_t i_pathend = 0;
    float i_pathxstart = 0.0f, i_pathystart = 0.0f;
    int32_t i_timelineindex = -1;
    float i_timelineposition = 0.0f;
    float i_timelinespeed = 1.0f;
    CCode* creationCode = nullptr;          // not owned
    CGameObject* previousObject = nullptr;  // left by a pending change of object
    float sortDepth = 0.0f;  // depth under which it was last inserted into its list

    // Bookkeeping that lets a freed instance leave everything naming it.
    CGameObject* registeredObject = nullptr;  // the object whose instance lists hold it
    // Its nodes in registeredObject's own and family lists, so that leaving
    // them takes no search; null when not known (the lists are searched).
    SLinkedListNode<CGameInstance>* ownNode = nullptr;
    SLinkedListNode<CGameInstance>* familyNode = nullptr;

    // Creation defaults. An object index of -1 is stored as 0; the object
    // pointer is looked up, but nothing is taken from the object and the
    // instance joins no list. Sprite and mask -1, flags false, depth 0.
    CGameInstance(float x, float y, int32_t id, int32_t objectIndex);
    // A room's instance: takes sprite, mask, depth and flags from its object
    // (SetObject), joining the object's lists when registering.
    CGameInstance(float x, float y, int32_t id, int32_t objectIndex, bool registerWithObject);
    ~CGameInstance();
    CGameInstance(const CGameInstance&) = delete;
    CGameInstance& operator=(const CGameInstance&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Leaves the lists of the object it is registered with; stores the index
    // (-1 as 0); when the object exists joins its lists (when registering)
    // and takes mask, depth, solid, visible, persistent and sprite from it.
    void SetObject(int32_t objectIndex, bool registerWithObject);
    // A pending change: queued on the object-change and depth-change lists;
    // the lists are switched by ApplyObjectChange at the flush.
    void ChangeObject(int32_t objectIndex);
    void ApplyObjectChange();
    // Copies the source as a whole (not its stamp, physics body, previous
    // object, destroyed/created flags or list place).
    void Assign(const CGameInstance* source, bool registerWithObject);
    void SetId(int32_t id, bool rekey);

    // Setters that mark the box dirty; the box itself is computed by the
    // collision module.
    void SetSprite(int32_t sprite);
    void SetMask(int32_t sprite);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetImageAngle(float angle);
    void SetPosition(float x, float y);
    // Alarms 0..11; others read -1 and ignore writes.
    int32_t GetAlarm(int32_t n) const;
    void SetAlarm(int32_t n, int32_t value);
    // Frames of the sprite, 0 when it does not exist.
    int32_t GetImageNumber() const;
    // Clamped to 0..1.
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);

private:
    void TakeFromObject();
};

// Counts a box change in the families the registered object belongs to
// (the object's and its ancestors'), whose cached boxes then go stale.
void Object_FamilyBoxChanged(CGameObject* registered);

// Marks the box for recomputing. Every change of a field the box depends
// on comes through here: a family's cached boxes (see Object.h) stay good
// only while none of its instances' boxes went stale.
inline void Instance_MarkBoxDirty(CGameInstance* instance) {
    if (instance->bboxDirty) return;
    instance->bboxDirty = true;
    if (instance->registeredObject) Object_FamilyBoxChanged(instance->registeredObject);
}

// The script engine reaches the head through the record's own address.
static_assert(!std::is_polymorphic_v<CGameInstance>, "the instance head must sit at the record's address");

// A room's active or deactivated list, linked through the instances' own
// next and previous fields: an instance is in at most one list.
struct InstanceList {
    CGameInstance* first = nullptr;
    CGameInstance* last = nullptr;
    int32_t count = 0;
    // Every instance's sort depth is a number and none is greater than the
    // next one's: true for a list only InsertByDepth has filled, and again
    // once the list is empty. Lets InsertByDepth search from the end.
    bool sorted = true;

    // Before the first instance of greater sort depth (after every instance
    // of equal depth); the sort depth becomes the instance's depth. An
    // instance already in a list leaves it first.
    void InsertByDepth(CGameInstance* instance);
    void Append(CGameInstance* instance);
    // Unlinks an instance of this list; anything else is ignored.
    void Remove(CGameInstance* instance);
};

constexpr int32_t kInstanceTableBuckets = 512;

// The instances of the running room by id.
Hash<CGameInstance>* Instance_Table();
CGameInstance* Instance_Find(int32_t id);
// World_State.instance.tableChanges counts the changes that can make
// Instance_Find answer differently for an id it found before: an instance
// taken out of the table (every free does that), and one filed under an id
// another instance already had. World_State.instance.anyMarked: whether an
// instance may be marked for removal since the running room's last sweep:
// the sweep walks the room only then. Set by every marking and whenever a
// room becomes the running one.
inline void Instance_Mark(CGameInstance* instance) {
    instance->i_marked = true;
    World_State.instance.anyMarked = true;
    ++World_State.instance.listChanges;
}
void Instance_Add(CGameInstance* instance);
// Takes this instance (not merely one with its id) out of the table.
void Instance_Remove(CGameInstance* instance);
// Program end: deletes every instance of the table.
void Instance_FreeAll();
// Frees every filed instance and the table itself (the world's stop).
void Instance_FreeTable();
