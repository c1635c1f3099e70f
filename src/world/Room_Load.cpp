// The room list: the "ROOM" chunk reader (every reference and count checked
// against the file), the definitions it owns, the room order, the id
// counters, the compilation of creation codes and the room_add /
// room_duplicate / room_assign operations on the list.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "game/Header.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "world/Room.h"


#include <cstdio>
#include <cstring>

namespace {

// This module's part of the world's record.
RoomTableState& State() { return World_State.rooms; }

// Each size covers the last field read from its entry: a definition ends with the float at offset
// 84, so 84 + 4 = 88; a background is ten 4-byte values, a view fourteen, an instance ends at 32 +
// 4 and a tile at 44 + 4. A field read further on needs its size raised, since the bounds check is
// made with these numbers.
constexpr uint32_t kDefSize = 88;
constexpr uint32_t kBackgroundSize = 40;
constexpr uint32_t kViewSize = 56;
constexpr uint32_t kInstanceSize = 36;
constexpr uint32_t kTileSize = 48;

// Also takes a half-filled definition from a failed Def_Read, which relies on the block having
// started zeroed. The instances only borrow their code objects; the pool owns and deletes them,
// while the room's own code is held in d->code and stays out of the pool.
void Def_Free(SRoomDef* d) {
    MEM_FREE(d->name);
    MEM_FREE(d->caption);
    MEM_FREE(d->codeText);
    delete d->code;
    MEM_FREE(d->instances);
    MEM_FREE(d->tiles);
    for (int32_t i = 0; i < d->codePoolCount; ++i) delete d->codePool[i];
    MEM_FREE(d->codePool);
    MEM_FREE(d);
}

// The definition owns the code from here on, and Def_Free deletes it. Adopting the same code twice
// would delete it twice.
void Def_AdoptCode(SRoomDef* d, CCode* code) {
    MEM_SETLENGTH(&d->codePool, sizeof(CCode*) * size_t(d->codePoolCount + 1));
    d->codePool[d->codePoolCount++] = code;
}

// Grows both arrays together to exactly the wanted size and never shrinks them. Going from
// capacity 3 to 4 touches only slot 3. New slots must be null because a null room is how a missing
// room is recognised.
void Table_Reserve(int32_t wanted) {
    if (wanted <= State().capacity) return;
    MEM_SETLENGTH(&State().rooms, sizeof(CGameRoom*) * size_t(wanted));
    MEM_SETLENGTH(&State().names, sizeof(char*) * size_t(wanted));
    for (int32_t i = State().capacity; i < wanted; ++i) {
        State().rooms[i] = nullptr;
        State().names[i] = nullptr;
    }
    State().capacity = wanted;
}

// The new index is the old count, so existing rooms keep their numbers. The table holds its own
// copy of the name, apart from the one in the room.
int32_t Table_Append(CGameRoom* room, const char* name) {
    Table_Reserve(State().count + 1);
    const int32_t index = State().count++;
    State().rooms[index] = room;
    State().names[index] = String_Duplicate(name);
    return index;
}

// The current room pointer is dropped first when it points into the table, as the room behind it
// is about to be deleted.
void Table_Clear() {
    if (World_State.room.current) {
        for (int32_t i = 0; i < State().count; ++i)
            if (State().rooms[i] == World_State.room.current) World_State.room.current = nullptr;
    }
    for (int32_t i = 0; i < State().count; ++i) {
        delete State().rooms[i];
        MEM_FREE(State().names[i]);
    }
    MEM_FREE(State().rooms);
    MEM_FREE(State().names);
    MEM_FREE(State().order);
    // Definitions go last: rooms point at them.
    for (int32_t i = 0; i < State().defCount; ++i) Def_Free(State().defs[i]);
    MEM_FREE(State().defs);
    // The id counters outlive the reset, so ids given out later go on from the old ones unless
    // Room_Load takes new counters from the header.
    const int32_t lastInstance = State().lastInstanceId, lastTile = State().lastTileId;
    State() = RoomTableState{};
    State().lastInstanceId = lastInstance;
    State().lastTileId = lastTile;
}

// The result is always false, so a bool function can return the call directly; Def_Read uses the
// comma operator to print the line and return null.
bool Fail(const char* why, uint32_t room) {
    DebugConsole->Failure("ROOM chunk: %s (room %u)\n", why, room);
    return false;
}

// A list of fixed-size entries: count and offsets, each entry inside the
// file. A 0 reference is an empty list; a 0 entry is skipped by the reader.
bool CheckList(const GameFile& file, uint32_t ref, uint32_t entrySize, uint32_t* count) {
    *count = 0;
    if (ref == 0) return true;
    // The list itself is checked before its entries are looked up. One entry outside the file
    // rejects the whole list, which lets the reader take fields from the entries without testing
    // each read.
    if (!file.List(ref, count)) return false;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint32_t e = file.ListEntry(ref, i);
        if (e != 0 && !file.Contains(e, entrySize)) return false;
    }
    return true;
}

// A creation code field: in games with compiled code an index into the code
// table (negative: none), otherwise a string reference (0 or -1: none).
bool ReadCode(const GameFile& file, uint32_t field, const char** text, CCode** code) {
    *text = nullptr;
    *code = nullptr;
    int32_t value = 0;
    if (!file.I32(field, &value)) return false;
    if (Game_State.data.compiledCode) {
        if (value < 0) return true;
        // Valid indices run from 0 to the table count less one: with 10 codes, 9 is accepted and
        // 10 makes the load fail.
        if (value >= Code_TableCount()) return false;
        *code = Code_FromGameCode(value, false);
        return true;
    }
    if (value == 0 || value == -1) return true;
    if (!file.String(static_cast<uint32_t>(value), text)) return false;
    // The object holds source text here; Room_Prepare compiles it once loading is done.
    if (*text) *code = new CCode(*text, false);
    return true;
}

// Reads and checks the definition at entry; null after a console line.
SRoomDef* Def_Read(const GameFile& file, uint32_t entry, uint32_t index) {
    if (!file.Contains(entry, kDefSize)) return Fail("the definition runs past the file", index), nullptr;
    const char* name = nullptr;
    const char* caption = nullptr;
    if (!file.StringAt(entry, &name) || !file.StringAt(entry + 4, &caption))
        return Fail("bad name or caption reference", index), nullptr;
    // Eight values from offsets 8 to 36. w[6] lies at 8 + 6 * 4 = 32, the creation code field,
    // which ReadCode reads again below.
    int32_t w[8];
    for (int32_t k = 0; k < 8; ++k) file.I32(entry + 8 + uint32_t(k) * 4, &w[k]);  // inside: checked above
    uint32_t listRef[4];
    for (int32_t k = 0; k < 4; ++k) file.U32(entry + 40 + uint32_t(k) * 4, &listRef[k]);
    // Same order as the references at offsets 40, 44, 48 and 52: backgrounds, views, instances,
    // tiles. The counts below follow it too.
    const uint32_t sizes[4] = {kBackgroundSize, kViewSize, kInstanceSize, kTileSize};
    uint32_t counts[4];
    // The lists are checked before anything is allocated, so a failure up to here has nothing to
    // free. After the allocation each failing path must call Def_Free.
    for (int32_t k = 0; k < 4; ++k) {
        if (!CheckList(file, listRef[k], sizes[k], &counts[k])) return Fail("bad layer, view, instance or tile list", index), nullptr;
    }

    // The block must start zeroed: instanceCount, tileCount and codePoolCount are counted up
    // without being set first, and Def_Free looks at pointers that may not be filled yet.
    auto* d = static_cast<SRoomDef*>(MEM_ALLOC(sizeof(SRoomDef), true));
    d->name = String_Duplicate(name ? name : "");
    d->caption = String_Duplicate(caption ? caption : "");
    d->width = w[0];
    d->height = w[1];
    d->speed = w[2];
    d->persistent = w[3] != 0;
    d->colour = w[4];
    d->showColour = w[5] != 0;
    d->viewsEnabled = w[7] != 0;
    const char* codeText = nullptr;
    if (!ReadCode(file, entry + 32, &codeText, &d->code)) {
        Def_Free(d);
        return Fail("bad creation code reference", index), nullptr;
    }
    d->codeText = codeText ? String_Duplicate(codeText) : nullptr;
    int32_t physics = 0;
    file.I32(entry + 56, &physics);
    // Files with a header version below 6 get physics off, whatever the field holds.
    d->physics = Game_State.header.version >= 6 && physics != 0;
    file.F32(entry + 76, &d->gravityX);
    file.F32(entry + 80, &d->gravityY);
    file.F32(entry + 84, &d->pixelsToMetres);

    // Layers beyond kRoomLayers are left unread. The count includes empty slots, so a layer keeps
    // the position it has in the file.
    for (uint32_t i = 0; i < counts[0] && i < uint32_t(kRoomLayers); ++i) {
        const uint32_t e = file.ListEntry(listRef[0], i);
        if (e != 0)
            for (uint32_t k = 0; k < 10; ++k) file.I32(e + k * 4, &d->backgrounds[i][k]);
        d->backgroundCount = int32_t(i) + 1;
    }
    // The count is tested before the entry is looked up, so slots past the end of the list, or of
    // a missing list, are filled without reading the file.
    for (int32_t i = 0; i < kRoomLayers; ++i) {
        // An empty slot reads as a hidden, tiled layer without an image.
        if (i >= d->backgroundCount || file.ListEntry(listRef[0], uint32_t(i)) == 0) {
            const int32_t hidden[10] = {0, 0, -1, 0, 0, 1, 1, 0, 0, 0};
            memcpy(d->backgrounds[i], hidden, sizeof(hidden));
        }
    }
    for (uint32_t i = 0; i < counts[1] && i < uint32_t(kRoomViews); ++i) {
        const uint32_t e = file.ListEntry(listRef[1], i);
        // The defaults go in first and a real entry then overwrites all fourteen values; a 0 entry
        // keeps the defaults. Slots past the end of the list stay zeroed.
        const int32_t hidden[14] = {0, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1};
        memcpy(d->views[i], hidden, sizeof(hidden));
        if (e != 0)
            for (uint32_t k = 0; k < 14; ++k) file.I32(e + k * 4, &d->views[i][k]);
        d->viewCount = int32_t(i) + 1;
    }
    if (counts[2] > 0)
        d->instances = static_cast<SRoomInstanceDef*>(MEM_ALLOC(sizeof(SRoomInstanceDef) * counts[2], true));
    // Skipped entries leave no gap: five entries of which two are 0 give instances 0 to 2 and an
    // instanceCount of 3. The array is sized for the full list, so it cannot overflow.
    for (uint32_t i = 0; i < counts[2]; ++i) {
        const uint32_t e = file.ListEntry(listRef[2], i);
        if (e == 0) continue;
        SRoomInstanceDef& in = d->instances[d->instanceCount];
        file.I32(e, &in.x);
        file.I32(e + 4, &in.y);
        file.I32(e + 8, &in.objectIndex);
        file.I32(e + 12, &in.id);
        const char* text = nullptr;
        if (!ReadCode(file, e + 16, &text, &in.code)) {
            Def_Free(d);
            return Fail("bad instance creation code reference", index), nullptr;
        }
        // Handed over at once, so that a failure in a later instance frees this code along with
        // the definition.
        if (in.code) Def_AdoptCode(d, in.code);
        file.F32(e + 20, &in.xscale);
        file.F32(e + 24, &in.yscale);
        file.U32(e + 28, &in.colour);
        file.F32(e + 32, &in.rotation);
        ++d->instanceCount;
    }
    if (counts[3] > 0) d->tiles = static_cast<SRoomTileDef*>(MEM_ALLOC(sizeof(SRoomTileDef) * counts[3], true));
    for (uint32_t i = 0; i < counts[3]; ++i) {
        const uint32_t e = file.ListEntry(listRef[3], i);
        if (e == 0) continue;
        SRoomTileDef& t = d->tiles[d->tileCount++];
        // Destinations in file order, for offsets 0 to 32; the order of this array is the file
        // layout and must not be changed by itself.
        int32_t* ints[9] = {&t.x, &t.y, &t.background, &t.left, &t.top, &t.width, &t.height, &t.depth, &t.id};
        for (uint32_t k = 0; k < 9; ++k) file.I32(e + k * 4, ints[k]);
        file.F32(e + 36, &t.xscale);
        file.F32(e + 40, &t.yscale);
        file.U32(e + 44, &t.colour);
    }
    return d;
}

// The list owns the definition until Table_Clear, even when the room using it is deleted or
// replaced earlier.
void Defs_Adopt(SRoomDef* d) {
    MEM_SETLENGTH(&State().defs, sizeof(SRoomDef*) * size_t(State().defCount + 1));
    State().defs[State().defCount++] = d;
}

// The text for a console line: "COMPILATION ERROR in room script" and why.
void ShowCompileError() {
    const char* pending = Code_PendingError().text;
    // The fixed text takes 33 characters and the terminator one more, so 40 extra bytes are enough
    // for the whole message.
    const size_t size = strlen(pending) + 40;
    char* message = static_cast<char*>(MEM_ALLOC(size, false));
    snprintf(message, size, "COMPILATION ERROR in room script\n%s", pending);
    Code_Error_Show(message, false);
    MEM_FREE(message);
}

}  // namespace

// ---- loading -----------------------------------------------------------------------

void Room_Init() { Table_Clear(); }

void Room_Free() {
    // Cleared outright, since Table_Clear resets the pointer only for a room it finds in the
    // table.
    World_State.room.current = nullptr;
    Table_Clear();
}

bool Room_Load(const GameFile& file, const GameChunk& chunk) {
    Table_Clear();
    uint32_t count = 0;
    // The body is a 4-byte count followed by 4-byte offsets, so a body of 20 bytes holds at most
    // (20 - 4) / 4 = 4 rooms. The length test comes first to keep the subtraction from going below
    // zero.
    if (chunk.bodyLength < 4 || !file.List(chunk.bodyOffset, &count) || count > (chunk.bodyLength - 4) / 4)
        return Fail("the list runs past the chunk", 0);
    Table_Reserve(int32_t(count));
    // Set before the rooms are read, so that Table_Clear also deletes those already made when a
    // later one fails.
    State().count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted room keeps its number
        SRoomDef* d = Def_Read(file, entry, i);
        if (!d) {
            Table_Clear();
            return false;
        }
        // Adopted before the room is built, so Table_Clear frees it from now on and this function
        // must not.
        Defs_Adopt(d);
        auto* room = new CGameRoom();
        room->LoadFromDef(d);
        State().rooms[i] = room;
        State().names[i] = String_Duplicate(d->name);
    }
    // The header precedes the resource chunks: its counters give new ids.
    if (Game_State.header.bodyOffset != 0) {
        Room_SetLastInstanceID(Game_State.header.lastInstanceId);
        Room_SetLastTileID(Game_State.header.lastTileId);
    }
    Room_LoadOrder();
    // An order naming a room that does not exist would send the game start
    // or room_goto_next into nothing.
    for (int32_t i = 0; i < State().orderCount; ++i) {
        if (!Room_Exists(State().order[i])) {
            DebugConsole->Failure("ROOM chunk: the room order names room %d, which does not exist\n", State().order[i]);
            Table_Clear();
            return false;
        }
    }
    return true;
}

void Room_LoadOrder() {
    MEM_FREE(State().order);
    // Reset before the early return below, which would otherwise leave a freed pointer and an old
    // count behind.
    State().order = nullptr;
    State().orderCount = 0;
    if (Game_State.header.roomOrderCount <= 0 || !Game_State.header.roomOrder) return;
    State().order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(Game_State.header.roomOrderCount), false));
    memcpy(State().order, Game_State.header.roomOrder, sizeof(int32_t) * size_t(Game_State.header.roomOrderCount));
    State().orderCount = Game_State.header.roomOrderCount;
}

int32_t Room_OrderCount() { return State().orderCount; }

// Compiles source text, so games with compiled code skip it. A room code that fails ends the pass
// with false; a failing instance code is shown, the rest of that room's instances are passed over,
// and the result can still be true.
bool Room_Prepare() {
    if (Game_State.data.compiledCode) return true;
    char codeName[320];
    for (int32_t r = 0; r < State().count; ++r) {
        CGameRoom* room = State().rooms[r];
        if (!room) continue;
        const char* roomName = State().names[r] ? State().names[r] : "";
        if (room->creationCodeText && room->creationCodeText[0] != '\0' && room->creationCode &&
            !room->creationCode->compiled) {
            snprintf(codeName, sizeof(codeName), "Room.%s", roomName);
            if (!room->creationCode->Compile(codeName)) {
                ShowCompileError();
                return false;
            }
        }
        SRoomDef* d = room->definition;
        if (!d) continue;
        for (int32_t i = 0; i < d->instanceCount; ++i) {
            CCode* code = d->instances[i].code;
            if (!code || code->compiled) continue;
            // The number is the position among the instances kept by the reader, not the instance
            // id. snprintf cuts names that do not fit the buffer.
            snprintf(codeName, sizeof(codeName), "Instance.%s.%d", roomName, i);
            if (!code->Compile(codeName)) {
                ShowCompileError();
                break;  // the next room follows
            }
        }
    }
    return true;
}

void Room_Register() {
    GameData_RegisterReader(GameData_Tag("ROOM"), Room_Load);
    GameData_RegisterInit(Room_Init);
    // Room names resolve in code like every other resource's, last in order.
    Code_Constant_SetResourceFinder(CODE_RESOURCE_ROOM, Room_FindByName);
}

void Room_SetLastInstanceID(int32_t id) { State().lastInstanceId = id; }
void Room_SetLastTileID(int32_t id) { State().lastTileId = id; }
int32_t Room_LastInstanceID() { return State().lastInstanceId; }
int32_t Room_LastTileID() { return State().lastTileId; }
// The counters hold the last id used, so the step comes before the return: after a last id of
// 100000 the next is 100001.
int32_t Room_NextInstanceID() { return ++State().lastInstanceId; }
int32_t Room_NextTileID() { return ++State().lastTileId; }

// The caller fills in the definition but must not free it, as the list already owns it.
SRoomDef* Room_NewDef() {
    auto* d = static_cast<SRoomDef*>(MEM_ALLOC(sizeof(SRoomDef), true));
    Defs_Adopt(d);
    return d;
}

// ---- the list ----------------------------------------------------------------------

int32_t Room_Number() { return State().count; }

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

// Null stands both for an index out of range and for a deleted room inside it, so callers looping
// up to Room_Number must expect gaps.
CGameRoom* Room_Get(int32_t index) {
    if (index < 0 || index >= State().count) return nullptr;
    return State().rooms[index];
}

const char* Room_GetName(int32_t index) {
    if (!Room_Exists(index)) return "<undefined>";
    return State().names[index] ? State().names[index] : "";
}

// Exact, case-sensitive match. If two rooms share a name, the lower index wins.
int32_t Room_FindByName(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < State().count; ++i) {
        if (State().rooms[i] && State().names[i] && strcmp(State().names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Room_First() { return State().orderCount > 0 ? State().order[0] : -1; }
int32_t Room_Last() { return State().orderCount > 0 ? State().order[State().orderCount - 1] : -1; }

namespace {
// The first place counts if a room is listed twice. Rooms made by Room_Add or Room_Duplicate are
// not entered in the order, so they give -1 here.
int32_t OrderPlace(int32_t index) {
    for (int32_t i = 0; i < State().orderCount; ++i)
        if (State().order[i] == index) return i;
    return -1;
}
}  // namespace

// In the order 4, 2, 7 the room before 2 is 4. The first room and a room outside the order both
// give -1, through the same test on the place.
int32_t Room_Previous(int32_t index) {
    const int32_t at = OrderPlace(index);
    if (State().orderCount < 2 || at <= 0) return -1;
    return State().order[at - 1];
}

// In the order 4, 2, 7 the room after 2 is 7, and 7 has none. A place of -1 must be refused
// explicitly, or at + 1 would give the first room.
int32_t Room_Next(int32_t index) {
    const int32_t at = OrderPlace(index);
    if (State().orderCount < 2 || at < 0 || at + 1 >= State().orderCount) return -1;
    return State().order[at + 1];
}

int32_t Room_Add() {
    char name[32];
    // The count before the append is also the index the room will get: with five slots the name is
    // __newroom5 and the index 5.
    snprintf(name, sizeof(name), "__newroom%d", State().count);
    SRoomDef* d = Room_NewDef();
    d->name = String_Duplicate("NewRoom");
    d->caption = String_Duplicate("");
    d->speed = 30;
    auto* room = new CGameRoom();
    room->definition = d;
    room->name = String_Duplicate(name);
    return Table_Append(room, name);
}

int32_t Room_Duplicate(int32_t index) {
    const CGameRoom* source = Room_Get(index);
    if (!source) return -1;
    char name[32];
    snprintf(name, sizeof(name), "__newroom%d", State().count);
    // Built completely before it is appended, so the source is read while the table is still
    // unchanged.
    auto* room = new CGameRoom();
    room->Assign(source, false);
    room->name = String_Duplicate(name);
    return Table_Append(room, name);
}

bool Room_Assign(int32_t index, int32_t source) {
    const CGameRoom* from = Room_Get(source);
    if (!Room_Exists(index) || !from) return false;
    // The copy is finished before the old room is deleted, which keeps assigning a room to itself
    // working. The slot keeps its index and name; only the content comes from the source.
    auto* room = new CGameRoom();
    room->Assign(from, false);
    room->name = String_Duplicate(Room_GetName(index));
    CGameRoom* old = State().rooms[index];
    State().rooms[index] = room;
    delete old;
    return true;
}
