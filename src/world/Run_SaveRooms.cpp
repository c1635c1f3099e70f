// Room states in saved games: the section's header, room records, tile
// records and instance records, field by field. Reading never trusts a
// count beyond the bytes left, and builds everything aside.
#include "world/Run_SaveRooms.h"

#include "base/MemoryManager.h"
#include "script/Code_Error.h"
#include "script/Variable_Class.h"
#include "world/Collision.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"

#include <algorithm>

namespace {

// Smallest records at alignment 1: counts are weighed against these.
constexpr int32_t kMinSlotBytes = 4;
// A tile record counts as 14 values of four bytes, flag included: 56 bytes. A field added to
// Tile_Write and Tile_Read has to be counted here too.
constexpr int32_t kMinTileBytes = 14 * 4;
// 62 values of four bytes make 248, so with 1000 bytes left no count above 4 can be right.
constexpr int32_t kMinInstanceBytes = 62 * 4;
// In order: two empty texts at one byte each, six values from width to showColour, eight
// backgrounds of 13 values, the viewsEnabled flag, eight views of 16 values, and the counts of
// tiles, active and deactivated instances. That is 2 + 24 + 416 + 4 + 512 + 12 = 970 bytes.
constexpr int32_t kMinRoomBytes = 2 + 6 * 4 + 8 * 13 * 4 + 4 + 8 * 16 * 4 + 3 * 4;
// Room slots follow the room list, which stays far below this.
constexpr int32_t kMaxSlots = 1 << 20;
constexpr int32_t kNoLimit = 0x7FFFFFFF;

// ---- writing ----------------------------------------------------------------------------

void Background_Write(SaveWriter& out, const SRoomBackground& b) {
    // Background_Read takes these 13 values back in the same order. The records carry no field
    // tags, so a change of order or number must be made in both, and a new number in kMinRoomBytes
    // as well.
    out.Bool(b.visible);
    out.Bool(b.foreground);
    out.S32(b.index);
    out.F32(b.x);
    out.F32(b.y);
    out.Bool(b.htiled);
    out.Bool(b.vtiled);
    out.F32(b.hspeed);
    out.F32(b.vspeed);
    out.F32(b.xscale);
    out.F32(b.yscale);
    out.S32(b.blend);
    out.F32(b.alpha);
}

void View_Write(SaveWriter& out, const SRoomView& v) {
    out.Bool(v.visible);
    for (int32_t f : {v.viewX, v.viewY, v.viewW, v.viewH, v.portX, v.portY, v.portW, v.portH}) out.S32(f);
    out.F32(v.angle);
    for (int32_t f : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.objectFollow, v.surface}) out.S32(f);
}

void Tile_Write(SaveWriter& out, const SRoomTile& t) {
    out.F32(t.x);
    out.F32(t.y);
    for (int32_t f : {t.background, t.left, t.top, t.width, t.height}) out.S32(f);
    out.F32(t.depth);
    out.S32(t.id);
    out.F32(t.xscale);
    out.F32(t.yscale);
    out.S32(t.blend);
    out.F32(t.alpha);
    out.Bool(t.visible);
}

// The bounding box is refreshed first because Instance_Read marks the loaded box as up to date. A
// stale box written here would be taken as current after loading.
void Instance_Write(SaveWriter& out, CGameInstance* i) {
    Instance_RefreshBoundingBox(i);
    out.S32(i->i_id);
    out.Bool(i->i_deactivated);
    out.S32(i->i_objindex);
    out.S32(i->i_spriteindex);
    for (float f : {i->i_imageindex, i->i_imagespeed, i->i_imagescalex, i->i_imagescaley, i->i_imageangle,
                    i->i_imagealpha})
        out.F32(f);
    out.U32(static_cast<uint32_t>(i->i_imageblend));
    out.S32(i->i_maskindex);
    out.F32(i->i_depth);
    out.Bool(i->i_precise);
    for (float f : {i->i_x, i->i_y, i->i_xstart, i->i_ystart, i->i_xprevious, i->i_yprevious, i->i_direction,
                    i->i_speed, i->i_friction, i->i_gravitydir, i->i_gravity, i->i_hspeed, i->i_vspeed})
        out.F32(f);
    for (int32_t side : {BBOX_LEFT, BBOX_RIGHT, BBOX_TOP, BBOX_BOTTOM}) out.S32(i->i_bbox[side]);
    out.Bool(i->i_visible);
    out.Bool(i->i_solid);
    out.Bool(i->i_persistent);
    for (int32_t t : i->i_timer) out.S32(t);
    out.Bool(i->i_marked);
    out.S32(i->i_pathindex);
    for (float f : {i->i_pathposition, i->i_pathpositionprevious, i->i_pathspeed, i->i_pathscale,
                    i->i_pathorientation})
        out.F32(f);
    out.S32(i->i_pathend);
    out.F32(i->i_pathxstart);
    out.F32(i->i_pathystart);
    out.S32(i->i_timelineindex);
    out.F32(i->i_timelineposition);
    out.F32(i->i_timelinespeed);
    out.Bool(i->i_timelinerunning);
    out.Bool(i->i_timelineloop);
    // The variables come last and go straight to the buffer; Instance_Read loads them from the
    // same place.
    i->variables->Save(out.Buffer());
}

void Room_Write(SaveWriter& out, CGameRoom* room) {
    // The record is still written: the report ends the game.
    if (room->physicsEnabled) Code_Error_Report("ERROR: game_save unavailable for rooms using physics", true);
    out.Text(room->caption);
    out.S32(room->width);
    out.S32(room->height);
    out.S32(room->speed);
    out.Bool(room->persistent);
    out.U32(static_cast<uint32_t>(room->colour));
    out.Bool(room->showColour);
    out.Text(room->creationCodeText);
    for (const SRoomBackground* b : room->backgrounds) Background_Write(out, *b);
    out.Bool(room->viewsEnabled);
    for (const SRoomView* v : room->views) View_Write(out, *v);
    out.S32(room->tileCount);
    for (int32_t t = 0; t < room->tileCount; ++t) Tile_Write(out, room->tiles[t]);
    // The count must match the nodes the loop walks, or the reader loses its place in everything
    // that follows.
    out.S32(room->activeList.count);
    for (CGameInstance* i = room->activeList.first; i; i = i->next) Instance_Write(out, i);
    out.S32(room->deactivatedList.count);
    for (CGameInstance* i = room->deactivatedList.first; i; i = i->next) Instance_Write(out, i);
}

// ---- reading ----------------------------------------------------------------------------

void Background_Read(SaveReader& in, SRoomBackground* b) {
    b->visible = in.Bool();
    b->foreground = in.Bool();
    b->index = in.S32();
    b->x = in.F32();
    b->y = in.F32();
    b->htiled = in.Bool();
    b->vtiled = in.Bool();
    b->hspeed = in.F32();
    b->vspeed = in.F32();
    b->xscale = in.F32();
    b->yscale = in.F32();
    b->blend = in.S32();
    b->alpha = in.F32();
}

void View_Read(SaveReader& in, SRoomView* v) {
    v->visible = in.Bool();
    for (int32_t* f : {&v->viewX, &v->viewY, &v->viewW, &v->viewH, &v->portX, &v->portY, &v->portW, &v->portH})
        *f = in.S32();
    v->angle = in.F32();
    for (int32_t* f : {&v->hborder, &v->vborder, &v->hspeed, &v->vspeed, &v->objectFollow, &v->surface})
        *f = in.S32();
}

// Appended the way a running room adds a tile, then given back its id; the
// caller puts the tile-id counter back afterwards.
void Tile_Read(SaveReader& in, CGameRoom* room) {
    SRoomTile t = {};
    t.x = in.F32();
    t.y = in.F32();
    for (int32_t* f : {&t.background, &t.left, &t.top, &t.width, &t.height}) *f = in.S32();
    t.depth = in.F32();
    t.id = in.S32();
    t.xscale = in.F32();
    t.yscale = in.F32();
    t.blend = in.S32();
    t.alpha = in.F32();
    t.visible = in.Bool();
    if (!in.Ok()) return;
    // AddTile stamps a fresh id on the stored copy and advances the global counter, so the saved
    // id is put back by index afterwards.
    const int32_t index = room->AddTile(t);
    room->tiles[index].id = t.id;
}

// A new instance that belongs to no list, object list or id table yet; null
// when the record is damaged.
CGameInstance* Instance_Read(SaveReader& in) {
    // These three values are read before anything is allocated: the constructor needs the id and
    // the object index, and a failure here has nothing to free.
    const int32_t id = in.S32();
    const bool deactivated = in.Bool();
    const int32_t objectIndex = in.S32();
    if (!in.Ok()) return nullptr;
    auto* i = new CGameInstance(0.0f, 0.0f, id, objectIndex);
    i->i_deactivated = deactivated;
    i->i_spriteindex = in.S32();
    for (float* f : {&i->i_imageindex, &i->i_imagespeed, &i->i_imagescalex, &i->i_imagescaley, &i->i_imageangle,
                     &i->i_imagealpha})
        *f = in.F32();
    i->i_imageblend = static_cast<int32_t>(in.U32());
    i->i_maskindex = in.S32();
    i->i_depth = in.F32();
    i->i_precise = in.Bool();
    for (float* f : {&i->i_x, &i->i_y, &i->i_xstart, &i->i_ystart, &i->i_xprevious, &i->i_yprevious,
                     &i->i_direction, &i->i_speed, &i->i_friction, &i->i_gravitydir, &i->i_gravity, &i->i_hspeed,
                     &i->i_vspeed})
        *f = in.F32();
    for (int32_t side : {BBOX_LEFT, BBOX_RIGHT, BBOX_TOP, BBOX_BOTTOM}) i->i_bbox[side] = in.S32();
    i->i_visible = in.Bool();
    i->i_solid = in.Bool();
    i->i_persistent = in.Bool();
    for (int32_t& t : i->i_timer) t = in.S32();
    i->i_marked = in.Bool();
    if (i->i_marked) World_State.instance.anyMarked = true;
    i->i_pathindex = in.S32();
    for (float* f : {&i->i_pathposition, &i->i_pathpositionprevious, &i->i_pathspeed, &i->i_pathscale,
                     &i->i_pathorientation})
        *f = in.F32();
    i->i_pathend = in.S32();
    i->i_pathxstart = in.F32();
    i->i_pathystart = in.F32();
    i->i_timelineindex = in.S32();
    i->i_timelineposition = in.F32();
    i->i_timelinespeed = in.F32();
    i->i_timelinerunning = in.Bool();
    i->i_timelineloop = in.Bool();
    // Load works on the buffer itself, so the reader has to be told of its failure; Instances_Read
    // and Room_Read then see it through Ok(). The instance is in no list yet and must be deleted
    // here.
    if (!in.Ok() || !i->variables->Load(in.Buffer())) {
        in.Fail();
        delete i;
        return nullptr;
    }
    // The box was brought up to date when saved and every field it depends
    // on is back; its Create event ran in the game that was saved.
    i->bboxDirty = false;
    i->created = true;
    return i;
}

// Active instances are inserted by depth; deactivated ones are appended and keep the order in
// which they were written. On failure those already read stay in the list, and Room_Read deletes
// them with the room.
bool Instances_Read(SaveReader& in, InstanceList* list, bool byDepth) {
    const int32_t count = in.Count(kMinInstanceBytes, kNoLimit);
    for (int32_t n = 0; n < count && in.Ok(); ++n) {
        CGameInstance* i = Instance_Read(in);
        if (!i) break;
        if (byDepth) list->InsertByDepth(i);
        else list->Append(i);
    }
    return in.Ok();
}

// Null when damaged; the tile-id counter is left advanced (the caller puts
// it back).
CGameRoom* Room_Read(SaveReader& in) {
    auto* room = new CGameRoom();
    room->caption = in.Text();
    room->width = in.S32();
    room->height = in.S32();
    room->speed = in.S32();
    room->persistent = in.Bool();
    room->colour = static_cast<int32_t>(in.U32());
    room->showColour = in.Bool();
    room->creationCodeText = in.Text();
    for (SRoomBackground* b : room->backgrounds) Background_Read(in, b);
    room->viewsEnabled = in.Bool();
    for (SRoomView* v : room->views) View_Read(in, v);
    const int32_t tiles = in.Count(kMinTileBytes, kNoLimit);
    if (tiles > 0) {
        // Reserving for the whole count spares AppendTile its growth, which for 300 tiles would go
        // through 10, 20, 40, 80, 160 and 320. The count has been weighed against the bytes left,
        // so a damaged one cannot ask for more than the section could hold.
        MEM_SETLENGTH(&room->tiles, sizeof(SRoomTile) * size_t(tiles));
        room->tileCapacity = tiles;
    }
    for (int32_t t = 0; t < tiles && in.Ok(); ++t) Tile_Read(in, room);
    if (in.Ok() && Instances_Read(in, &room->activeList, true) && Instances_Read(in, &room->deactivatedList, false))
        return room;
    in.Fail();
    delete room;  // its instances were never filed anywhere
    return nullptr;
}

// Appends at the running position in count, so several lists can be gathered in turn. The caller
// must have sized ids for all of them.
void Ids_Collect(const InstanceList& list, int32_t* ids, int32_t* count) {
    for (const CGameInstance* i = list.first; i; i = i->next) ids[(*count)++] = i->i_id;
}

// The instances that join the id table (the running room's active ones and
// every deactivated one) must each have an id of their own.
bool Ids_Unique(const SaveRoomsStage& stage, int32_t currentIndex) {
    int64_t total = stage.rooms[currentIndex]->activeList.count;
    for (int32_t s = 0; s < stage.slotCount; ++s)
        if (stage.rooms[s]) total += stage.rooms[s]->deactivatedList.count;
    if (total < 2) return true;
    auto* ids = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(total), false));
    int32_t n = 0;
    Ids_Collect(stage.rooms[currentIndex]->activeList, ids, &n);
    // This takes in the running room's own deactivated list too. Active lists of other rooms are
    // left out, since their instances stay out of the id table for now.
    for (int32_t s = 0; s < stage.slotCount; ++s)
        if (stage.rooms[s]) Ids_Collect(stage.rooms[s]->deactivatedList, ids, &n);
    std::sort(ids, ids + n);
    // Sorting puts equal ids side by side: 7, 3, 7 becomes 3, 7, 7, and adjacent_find stops at the
    // first 7 instead of the end.
    const bool unique = std::adjacent_find(ids, ids + n) == ids + n;
    MEM_FREE(ids);
    return unique;
}

// On false the stage may be partly built, and SaveRooms_Read discards it. True promises a room at
// currentIndex and no clash among the ids to be filed, which SaveRooms_Adopt relies on.
bool Stage_Read(SaveReader& in, int32_t currentIndex, SaveRoomsStage* stage) {
    stage->slotCount = in.Count(kMinSlotBytes, kMaxSlots);
    stage->lastInstanceId = in.S32();
    stage->lastTileId = in.S32();
    if (!in.Ok()) return false;
    // The entries have to start null: absent slots are skipped below, and after a failure
    // SaveRooms_Discard looks at all of them.
    if (stage->slotCount > 0)
        stage->rooms = static_cast<CGameRoom**>(MEM_ALLOC(sizeof(CGameRoom*) * size_t(stage->slotCount), true));
    for (int32_t s = 0; s < stage->slotCount && in.Ok(); ++s) {
        const bool present = in.Bool();
        if (!in.Ok() || !present) continue;
        const int64_t left = int64_t{in.Buffer()->GetSize()} - in.Buffer()->GetPosition();
        // With fewer than 970 bytes left the room cannot be complete, so it is refused before
        // Room_Read allocates anything.
        if (left < kMinRoomBytes) {
            in.Fail();
            break;
        }
        stage->rooms[s] = Room_Read(in);
    }
    if (!in.Ok()) return false;
    // A game always runs in a room: the saved one must be there.
    if (currentIndex < 0 || currentIndex >= stage->slotCount || !stage->rooms[currentIndex]) return false;
    return Ids_Unique(*stage, currentIndex);
}

}  // namespace

// Each slot gets a flag, and a record only when it holds a room, so the order of the flags gives
// the slot numbers. Stage_Read expects the three header values in this order.
void SaveRooms_Write(SaveWriter& out) {
    out.S32(World_State.room.states.Count());
    out.S32(Room_LastInstanceID());
    out.S32(Room_LastTileID());
    for (int32_t s = 0; s < World_State.room.states.Count(); ++s) {
        CGameRoom* room = World_State.room.states[s];
        out.Bool(room != nullptr);
        if (room) Room_Write(out, room);
    }
}

bool SaveRooms_Read(SaveReader& in, int32_t currentIndex, SaveRoomsStage* stage) {
    *stage = {};
    // Each tile read advances the global tile counter through AddTile. The old value returns on
    // success too, because the game keeps its old rooms until SaveRooms_Adopt sets the saved
    // counter.
    const int32_t tileCounter = Room_LastTileID();
    const bool ok = Stage_Read(in, currentIndex, stage);
    Room_SetLastTileID(tileCounter);
    if (ok) return true;
    // A bad currentIndex or a repeated id turns up in bytes that read well, so the reader has to
    // be told here.
    in.Fail();
    SaveRooms_Discard(stage);
    return false;
}

void SaveRooms_Discard(SaveRoomsStage* stage) {
    for (int32_t s = 0; s < stage->slotCount; ++s) {
        // rooms can still be null with slotCount already set, when the header broke off after the
        // count.
        if (stage->rooms && stage->rooms[s]) delete stage->rooms[s];
    }
    MEM_FREE(stage->rooms);
    *stage = {};
}

// Needs a stage that SaveRooms_Read accepted with the same currentIndex, as nothing here is
// checked or undone. The old rooms go before the new instances are filed, because the same ids can
// occur in both games.
void SaveRooms_Adopt(SaveRoomsStage* stage, int32_t currentIndex) {
    CGameRoom* old = World_State.room.current;
    // The running room's instances leave the id table and their objects as
    // they are deleted; kept rooms go whole.
    if (old) old->DeleteInstances();
    // The running room may or may not be in a slot. The flag tells whether the loop has deleted it
    // already, so that it is deleted exactly once.
    bool slotted = false;
    for (int32_t s = 0; s < World_State.room.states.Count(); ++s) {
        CGameRoom* state = World_State.room.states[s];
        World_State.room.states[s] = nullptr;
        if (state == old) slotted = true;
        delete state;
    }
    if (old && !slotted) delete old;
    World_State.room.current = nullptr;
    Room_SetLastInstanceID(stage->lastInstanceId);
    Room_SetLastTileID(stage->lastTileId);
    World_State.room.states.SetLength(0);
    World_State.room.states.SetLength(stage->slotCount);
    for (int32_t s = 0; s < stage->slotCount; ++s) {
        CGameRoom* room = stage->rooms[s];
        World_State.room.states[s] = room;
        if (!room) continue;
        // A kept room holds its deactivated instances in the id table.
        for (CGameInstance* i = room->deactivatedList.first; i; i = i->next) Instance_Add(i);
    }
    CGameRoom* current = stage->rooms[currentIndex];
    // Frees the array only: the rooms now belong to World_State.room.states, and current was taken
    // out beforehand.
    MEM_FREE(stage->rooms);
    *stage = {};
    Run_SetCurrentRoom(current);
    Run_FitScreen(current);
    // The running room's active instances join their objects and the table;
    // a kept room's join them when it is entered.
    for (CGameInstance* i = current->activeList.first; i; i = i->next) {
        // A deactivated instance, or one without an object, joins no object's list but still
        // enters the id table.
        if (i->object && !i->i_deactivated) i->object->AddInstance(i);
        Instance_Add(i);
    }
}
