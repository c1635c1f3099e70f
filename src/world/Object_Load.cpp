// The "OBJT" chunk: object entries with their physics block and event lists,
// read through the bounds-checked game-file view; and the preparation that
// compiles every object's events.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "game/Header.h"
#include "world/Event.h"
#include "world/Object.h"

namespace {

// Reads the object list chunk into the object table and later compiles the events of the objects
// in it. Object_Load makes one CGameObject per nonzero list entry, and CGameObject::Load fills it
// in file order: the fixed fields, the physics block from version 6 on, then the event lists. Each
// part checks its own range before reading, and a failure travels up as false with the reason in
// *why until Chunk_Fail prints it. Parents are stored as indices and become pointers once the
// whole list is in. Object_Prepare needs a loaded table and stops at the first event that does not
// compile.
constexpr uint32_t kFixedBytes = 32;
constexpr uint32_t kPhysicsBytes = 36;    // version 6 to 8: up to the point count
constexpr uint32_t kPhysicsBytes9 = 48;   // version 9 on: friction, awake, kinematic too
constexpr uint32_t kEventEntryBytes = 12; // sub-event, then the event record

// Bits 28 to 30 clear: bit 31 is no part of the index.
int32_t SpriteFromWord(uint32_t word) {
    // Bit 31 is dropped only when bits 28 to 30 are clear: 0x80000005 becomes 5, while 0xFFFFFFFF
    // is left whole and comes out as -1, the value for no sprite.
    if ((word & 0x70000000u) == 0) word &= 0x7FFFFFFFu;
    return static_cast<int32_t>(word);
}

// Any nonzero word counts as true. The result of the read is ignored here and in the two readers
// below, so callers check the range with Contains first.
bool Flag(const GameFile& file, uint32_t at) {
    int32_t v = 0;
    file.I32(at, &v);
    return v != 0;
}

int32_t Int(const GameFile& file, uint32_t at) {
    int32_t v = 0;
    file.I32(at, &v);
    return v;
}

float Real(const GameFile& file, uint32_t at) {
    float v = 0;
    file.F32(at, &v);
    return v;
}

// Physics fields and points; *next is where the event part starts.
bool LoadPhysics(CGameObject* o, const GameFile& file, uint32_t entry, int32_t version, uint32_t* next,
                 const char** why) {
    // The size of the block decides where the points start: entry + 32 + 36 = entry + 68 for
    // versions 6 to 8, entry + 80 from version 9. With three points of 8 bytes, a version 8 entry
    // has its event part at entry + 92.
    const uint32_t fixed = version >= 9 ? kPhysicsBytes9 : kPhysicsBytes;
    const uint32_t at = entry + kFixedBytes;
    if (!file.Contains(at, fixed)) {
        *why = "the physics block runs past the end of the file";
        return false;
    }
    o->usesPhysics = Flag(file, at);
    o->sensor = Flag(file, at + 4);
    o->shape = Int(file, at + 8);
    o->density = Real(file, at + 12);
    o->restitution = Real(file, at + 16);
    o->group = Int(file, at + 20);
    o->linearDamping = Real(file, at + 24);
    o->angularDamping = Real(file, at + 28);
    const int32_t points = Int(file, at + 32);
    if (version >= 9) {
        o->friction = Real(file, at + 36);
        o->awake = Flag(file, at + 40);
        o->kinematic = Flag(file, at + 44);
    } else {
        // Blocks before version 9 end at the point count, so these three fields get fixed values
        // instead of being read from what are already point bytes.
        o->friction = 0.2f;
        o->awake = true;
        o->kinematic = false;
    }
    const uint32_t pointsAt = at + fixed;
    // The count is checked against the bytes left before it is multiplied.
    if (points < 0 || !file.Contains(pointsAt, 0) ||
        static_cast<uint32_t>(points) > (file.Size() - pointsAt) / 8u) {
        *why = "the shape points run past the end of the file";
        return false;
    }
    MEM_FREE(o->points);
    o->points = nullptr;
    o->pointCount = points;
    if (points > 0) {
        o->points = static_cast<CGameObjectPoint*>(MEM_ALLOC(sizeof(CGameObjectPoint) * size_t(points), false));
        for (int32_t i = 0; i < points; ++i) {
            o->points[i].x = Real(file, pointsAt + uint32_t(i) * 8);
            o->points[i].y = Real(file, pointsAt + uint32_t(i) * 8 + 4);
        }
    }
    *next = pointsAt + static_cast<uint32_t>(points) * 8u;
    return true;
}

bool LoadEventList(CGameObject* o, const GameFile& file, int32_t kind, uint32_t listOffset, const char** why) {
    uint32_t count = 0;
    if (!file.List(listOffset, &count)) {
        *why = "an event list runs past the end of the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(listOffset, i);
        // A zero offset marks an empty slot, not an error.
        if (entry == 0) continue;
        if (!file.Contains(entry, kEventEntryBytes)) {
            *why = "an event entry lies outside the file";
            return false;
        }
        const int32_t sub = Int(file, entry);
        // This check must come before SetEvent, which deletes an event whose sub-event is out of
        // range; the pointer used for loading below would then be dangling.
        if (sub < 0 || sub > kObjectMaxSubEvent) {
            *why = "a sub-event number lies outside 0..65535";
            return false;
        }
        // A sub-event listed twice in one kind loads into the event already there when that one
        // has its text; otherwise SetEvent replaces and deletes it.
        CEvent* event = o->GetOwnEvent(kind, sub);
        if (event == nullptr) {
            event = new CEvent();
            // The object owns the event before its text is read, so when the load below fails,
            // deleting the object frees the event too.
            o->SetEvent(kind, sub, event);
        }
        if (!event->Load(file, entry + 4, why)) return false;
    }
    return true;
}

bool LoadEvents(CGameObject* o, const GameFile& file, uint32_t at, const char** why) {
    uint32_t kinds = 0;
    if (!file.List(at, &kinds)) {
        *why = "the event part runs past the end of the file";
        return false;
    }
    // A reader takes at most the twelve kinds it knows.
    if (kinds > uint32_t(kObjectEventKinds)) kinds = kObjectEventKinds;
    for (uint32_t kind = 0; kind < kinds; ++kind) {
        // The position in the outer list is the event kind, so a kind without events still takes a
        // slot, holding zero.
        const uint32_t list = file.ListEntry(at, kind);
        if (list != 0 && !LoadEventList(o, file, int32_t(kind), list, why)) return false;
    }
    return true;
}

bool Chunk_Fail(const char* why, uint32_t index) {
    DebugConsole->Failure("OBJT chunk: %s (object %u)\n", why, index);
    return false;
}

}  // namespace

bool CGameObject::Load(const GameFile& file, uint32_t entry, int32_t version, const char** why) {
    Reset();
    const char* text = nullptr;
    if (!file.Contains(entry, kFixedBytes) || !file.StringAt(entry, &text)) {
        *why = "the entry or its name lies outside the file";
        return false;
    }
    SetName(text);
    uint32_t word = 0;
    file.U32(entry + 4, &word);
    sprite = SpriteFromWord(word);
    // The file keeps each flag in a word of its own, with depth at offset 16 between solid and
    // persistent; here they are folded into one bit set.
    flags = (Flag(file, entry + 8) ? OBJECT_VISIBLE : 0u) | (Flag(file, entry + 12) ? OBJECT_SOLID : 0u) |
            (Flag(file, entry + 20) ? OBJECT_PERSISTENT : 0u);
    depth = Int(file, entry + 16);
    parent = Int(file, entry + 24);
    mask = Int(file, entry + 28);
    // Before version 6 there is no physics block and the events follow the 32 fixed bytes
    // directly; otherwise LoadPhysics moves this past the points.
    uint32_t next = entry + kFixedBytes;
    if (version >= 6) {
        if (!LoadPhysics(this, file, entry, version, &next, why)) return false;
    } else {
        usesPhysics = false;
        MEM_FREE(points);
        points = nullptr;
        pointCount = 0;
    }
    return LoadEvents(this, file, next, why);
}

bool Object_Load(const GameFile& file, const GameChunk& chunk) {
    if (!GameData_CheckList(file, chunk)) return Chunk_Fail("the list runs past the chunk", 0);
    uint32_t count = 0;
    file.List(chunk.bodyOffset, &count);
    if (Object_Table() == nullptr) Object_Init();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted object keeps its number
        auto* object = new CGameObject(static_cast<int32_t>(i));
        // Stands as the reason if a nested load fails without giving one.
        const char* why = "malformed entry";
        if (!object->Load(file, entry, Header.version, &why)) {
            // The table does not have this object yet, so it is deleted here. Objects inserted in
            // earlier rounds stay in the table.
            delete object;
            return Chunk_Fail(why, i);
        }
        Object_Insert(object);
    }
    // Keeps empty slots at the end counted: with five entries of which the last is zero, the
    // highest index in use is 3 but the count is still 5.
    Object_SetCount(static_cast<int32_t>(count));
    // Has to wait until every object is inserted, since an object may name a parent that comes
    // later in the list.
    Object_ResolveParents();
    return true;
}

bool Object_Prepare() {
    DebugConsole->Output("Preparing %d objects:\n", Object_Count());
    Hash<CGameObject>* table = Object_Table();
    if (table != nullptr) {
        for (HashIterator<CGameObject> it(table); !it.AtEnd(); it.Next()) {
            CGameObject* object = it.Current();
            DebugConsole->Output("\tObjects %d: %s\n", object->index, Object_GetName(object->index));
            // CompileEvents takes the names of the compiled events from the current event, so the
            // object has to be set before the call.
            Script_State.event.object = object->index;
            if (!object->CompileEvents()) return false;
        }
    }
    Object_ResolveParents();
    return true;
}

void Object_Register() {
    GameData_RegisterReader(GameData_Tag("OBJT"), Object_Load);
    GameData_RegisterInit(Object_Init);
}
