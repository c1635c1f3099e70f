// The object and room rows of the "Resource.." group. Room rows change the
// room resource and its definition, which the next fresh start of the room
// reads; a running room is never touched.
#include "bindings/game/Function_Resource.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "game/Background.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "script/Code_Error.h"
#include "world/Event.h"
#include "world/Object.h"
#include "world/Room.h"

#include <cmath>

namespace {

using namespace ResourceArgs;
using BuiltinArgs::Trunc;

// ---- objects ---------------------------------------------------------------------

CGameObject* ObjectArg(const CValue* args, int32_t k = 0) { return Object_Find(Round(args, k)); }

QM_BUILTIN(F_ObjectExists) { Answer(result, Object_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_ObjectGetName) { AnswerText(result, Object_GetName(Round(args, 0))); }

// Shared by the getters: the lookup and the answer for a missing object live here, and the lambda
// sees only a valid object. The -1 for a missing object can equal a stored value, such as a depth
// of -1.
template <typename Get>
void ObjectQuery(CValue* result, const CValue* args, Get get) {
    const CGameObject* o = ObjectArg(args);
    Answer(result, o != nullptr ? get(o) : -1);
}
QM_BUILTIN(F_ObjectGetSprite) { ObjectQuery(result, args, [](const CGameObject* o) { return o->sprite; }); }
QM_BUILTIN(F_ObjectGetDepth) { ObjectQuery(result, args, [](const CGameObject* o) { return o->depth; }); }
QM_BUILTIN(F_ObjectGetMask) { ObjectQuery(result, args, [](const CGameObject* o) { return o->mask; }); }
QM_BUILTIN(F_ObjectGetParent) { ObjectQuery(result, args, [](const CGameObject* o) { return o->parent; }); }
// The flag getters have three answers: 1 for set, 0 for clear, and -1 when there is no such
// object.
QM_BUILTIN(F_ObjectGetSolid) {
    ObjectQuery(result, args, [](const CGameObject* o) { return (o->flags & OBJECT_SOLID) ? 1 : 0; });
}
QM_BUILTIN(F_ObjectGetVisible) {
    ObjectQuery(result, args, [](const CGameObject* o) { return (o->flags & OBJECT_VISIBLE) ? 1 : 0; });
}
QM_BUILTIN(F_ObjectGetPersistent) {
    ObjectQuery(result, args, [](const CGameObject* o) { return (o->flags & OBJECT_PERSISTENT) ? 1 : 0; });
}
QM_BUILTIN(F_ObjectIsAncestor) {
    const CGameObject* o = ObjectArg(args);
    // A missing object answers -1, which keeps it apart from 0, an existing object without that
    // ancestor.
    if (o == nullptr) {
        Answer(result, -1);
        return;
    }
    Answer(result, o->HasAncestor(Round(args, 1)) ? 1 : 0);
}

// Changes the one bit given and keeps the other flags. An index without an object is ignored
// silently, as in the sprite, mask and depth setters.
void SetFlag(const CValue* args, uint32_t bit) {
    if (CGameObject* o = ObjectArg(args)) o->flags = Flag(args, 1) ? (o->flags | bit) : (o->flags & ~bit);
}
QM_BUILTIN(F_ObjectSetSprite) {
    if (CGameObject* o = ObjectArg(args)) o->sprite = Round(args, 1);
}
QM_BUILTIN(F_ObjectSetSolid) { SetFlag(args, OBJECT_SOLID); }
QM_BUILTIN(F_ObjectSetVisible) { SetFlag(args, OBJECT_VISIBLE); }
QM_BUILTIN(F_ObjectSetPersistent) { SetFlag(args, OBJECT_PERSISTENT); }
// Both arguments go through Trunc here, while the sprite and mask setters use Round.
QM_BUILTIN(F_ObjectSetDepth) {
    if (CGameObject* o = Object_Find(Trunc(args, 0))) o->depth = Trunc(args, 1);
}
QM_BUILTIN(F_ObjectSetMask) {
    if (CGameObject* o = ObjectArg(args)) o->mask = Round(args, 1);
}
// All checks run before anything changes, so a refused call leaves the object and its lists as
// they were.
QM_BUILTIN(F_ObjectSetParent) {
    const int32_t index = Trunc(args, 0);
    const int32_t parent = Trunc(args, 1);
    CGameObject* o = Object_Find(index);
    if (o == nullptr) return;
    if (parent >= 0) {
        // The parent has to exist before HasAncestor can be asked of it; a negative index skips
        // this whole block.
        CGameObject* p = Object_Find(parent);
        if (p == nullptr) {
            Code_Error_Report("Setting a non-existing parent.", false);
            return;
        }
        // If 5 already descends from 3, making 5 the parent of 3 would close a loop, and a walk up
        // the parents would not end. The first test catches an object named as its own parent.
        if (parent == index || p->HasAncestor(index)) {
            Code_Error_Report("Creating a cycle in the parent relation.", false);
            return;
        }
    }
    // A negative parent clears the parent, pointer and all.
    Object_SetParent(index, parent < 0 ? -1 : parent);
    // The lists are rebuilt after a change of parent, a deletion or a cleared event, so any new
    // row that alters these relations needs the same call.
    Object_Lists_Build();
}
QM_BUILTIN(F_ObjectAdd) { Answer(result, Object_Add()); }
QM_BUILTIN(F_ObjectDelete) {
    const int32_t index = Round(args, 0);
    // A missing object is reported and the result stays as it was passed in; 1 is answered only
    // after a deletion.
    if (!Object_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing object.", false);
        return;
    }
    Object_Delete(index);
    // Children lost their parent and the deleted object its events.
    Object_RebuildFamilyLists();
    // Comes after the family lists, so that it works from the relations left by the deletion.
    Object_Lists_Build();
    Answer(result, 1);
}
QM_BUILTIN(F_ObjectEventClear) {
    const CGameObject* o = ObjectArg(args);
    if (o == nullptr) return;
    // Only an event the object itself holds is cleared. Without one nothing changes, and the
    // rebuild is skipped.
    if (CEvent* e = o->GetOwnEvent(Round(args, 1), Round(args, 2))) {
        e->Clear();
        Object_Lists_Build();
    }
}
// Kept as a row so that the name still resolves; a call only prints to the console and changes no
// object.
QM_BUILTIN(F_ObjectEventAdd) { DebugConsole->Failure("object_event_add :: deprecated function\n"); }

// ---- rooms -----------------------------------------------------------------------

CGameRoom* RoomArg(const CValue* args, int32_t k = 0) { return Room_Get(Round(args, k)); }

// The room keeps its own copy of the text. What the field held is passed to MEM_FREE, so only text
// from the same allocator may be stored in such a field.
void ReplaceText(char** field, const CValue* value) {
    MEM_FREE(*field);
    *field = nullptr;
    // The field was set to null just before, so a real or a string without text clears it instead
    // of leaving a pointer to freed memory.
    if (value->Kind() == VALUE_STRING && value->text != nullptr) *field = String_Duplicate(value->text);
}

QM_BUILTIN(F_RoomExists) { Answer(result, Room_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_RoomGetName) { AnswerText(result, Room_GetName(Round(args, 0))); }
QM_BUILTIN(F_RoomSetWidth) {
    if (CGameRoom* r = RoomArg(args)) r->width = Round(args, 1);
}
QM_BUILTIN(F_RoomSetHeight) {
    if (CGameRoom* r = RoomArg(args)) r->height = Round(args, 1);
}
QM_BUILTIN(F_RoomSetCaption) {
    if (CGameRoom* r = RoomArg(args)) ReplaceText(&r->caption, &args[1]);
}
QM_BUILTIN(F_RoomSetPersistent) {
    if (CGameRoom* r = RoomArg(args)) r->persistent = Flag(args, 1);
}
QM_BUILTIN(F_RoomSetCode) {
    if (CGameRoom* r = RoomArg(args)) ReplaceText(&r->creationCodeText, &args[1]);
}
QM_BUILTIN(F_RoomSetBackgroundColor) {
    // The colour and the switch that shows it are stored together; a false third argument still
    // records the colour.
    if (CGameRoom* r = RoomArg(args)) {
        r->colour = Round(args, 1);
        r->showColour = Flag(args, 2);
    }
}
QM_BUILTIN(F_RoomSetBackground) {
    CGameRoom* r = RoomArg(args);
    const int32_t layer = Round(args, 1);
    // The range test has to come before the array access, and the slot itself can still be null.
    // In any of these cases the call changes nothing.
    if (r == nullptr || layer < 0 || layer >= kRoomLayers || r->backgrounds[layer] == nullptr) return;
    SRoomBackground& b = *r->backgrounds[layer];
    b.visible = Flag(args, 2);
    b.foreground = Flag(args, 3);
    b.index = Round(args, 4);
    b.x = BuiltinArgs::F32(args, 5);
    b.y = BuiltinArgs::F32(args, 6);
    b.htiled = Flag(args, 7);
    b.vtiled = Flag(args, 8);
    b.hspeed = BuiltinArgs::F32(args, 9);
    b.vspeed = BuiltinArgs::F32(args, 10);
    b.alpha = BuiltinArgs::F32(args, 11);
    // The row has no scale arguments, so a scale set earlier for this layer goes back to 1 with
    // each successful call.
    b.xscale = 1;
    b.yscale = 1;
}
QM_BUILTIN(F_RoomSetView) {
    CGameRoom* r = RoomArg(args);
    const int32_t index = Round(args, 1);
    // Same guard as for the background layers: range first, then the slot, then the fields.
    if (r == nullptr || index < 0 || index >= kRoomViews || r->views[index] == nullptr) return;
    SRoomView& v = *r->views[index];
    v.visible = Flag(args, 2);
    // Arguments 3 to 6 give the view rectangle, 7 to 10 the port, 11 and 12 the borders, 13 and 14
    // the speeds, and 15 the object to follow.
    v.viewX = Round(args, 3);
    v.viewY = Round(args, 4);
    v.viewW = Round(args, 5);
    v.viewH = Round(args, 6);
    v.portX = Round(args, 7);
    v.portY = Round(args, 8);
    v.portW = Round(args, 9);
    v.portH = Round(args, 10);
    v.hborder = Round(args, 11);
    v.vborder = Round(args, 12);
    v.hspeed = Round(args, 13);
    v.vspeed = Round(args, 14);
    v.objectFollow = Round(args, 15);
}
QM_BUILTIN(F_RoomSetViewEnabled) {
    if (CGameRoom* r = RoomArg(args)) r->viewsEnabled = Flag(args, 1);
}
QM_BUILTIN(F_RoomAdd) { Answer(result, Room_Add()); }
QM_BUILTIN(F_RoomDuplicate) {
    const int32_t index = Round(args, 0);
    // A missing room is reported without touching the result; otherwise the answer is whatever
    // Room_Duplicate returns.
    if (!Room_Exists(index)) {
        Code_Error_Report("Trying to duplicate non-existing room.", false);
        return;
    }
    Answer(result, Room_Duplicate(index));
}
QM_BUILTIN(F_RoomAssign) {
    // Validity of the two indices is left to Room_Assign; only its failure is reported, and no
    // result is written either way.
    if (!Room_Assign(Round(args, 0), Round(args, 1))) Code_Error_Report("Error assigning a room.", false);
}
QM_BUILTIN(F_RoomInstanceAdd) {
    CGameRoom* r = Room_Get(Trunc(args, 0));
    // The answer is what AddInstanceDef returns for the new entry, or -1 without a room. The room
    // and the last argument go through Trunc, the coordinates stay floats.
    Answer(result, r != nullptr ? r->AddInstanceDef(BuiltinArgs::F32(args, 1), BuiltinArgs::F32(args, 2), Trunc(args, 3)) : -1);
}
QM_BUILTIN(F_RoomInstanceClear) {
    if (CGameRoom* r = RoomArg(args)) r->ClearInstanceDefs();
}
QM_BUILTIN(F_RoomTileAdd) {
    // Written first because both early returns below rely on it.
    Answer(result, -1);
    // The background is checked before the room, so a bad background is reported even when the
    // room is missing too; a missing room alone gives a silent -1.
    if (!Background_Exists(Round(args, 1))) {
        Code_Error_Report("Background does not exist.", false);
        return;
    }
    CGameRoom* r = RoomArg(args);
    if (r == nullptr) return;
    // Scale 1 both ways, and -1 is 0xFFFFFFFF as a colour: full alpha over white, the same value
    // room_tile_add_ext builds for an alpha of 1.
    Answer(result, r->AddTileDef(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                                 Round(args, 6), Round(args, 7), Round(args, 8), 1.0f, 1.0f, -1));
}
// The tile goes into the definition the room's next start reads, as
// room_tile_add's does: scale and alpha with it, the alpha as its byte.
QM_BUILTIN(F_RoomTileAddExt) {
    if (!Background_Exists(Round(args, 1))) {
        Code_Error_Report("Background does not exist.", false);
        return;
    }
    CGameRoom* r = RoomArg(args);
    if (r == nullptr) return;
    double alpha = args[11].real;
    // NaN becomes 0 and the rest is held to 0..1, so the rounding below has a defined result that
    // fits one byte.
    alpha = std::isnan(alpha) ? 0 : alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    // The alpha byte sits above 24 white bits: 0.5 * 255 is 127.5, rounds to 128, and gives
    // 0x80FFFFFF.
    const uint32_t colour = (static_cast<uint32_t>(std::lround(alpha * 255)) << 24) | 0xFFFFFFu;
    Answer(result, r->AddTileDef(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                                 Round(args, 6), Round(args, 7), Round(args, 8), BuiltinArgs::F32(args, 9),
                                 BuiltinArgs::F32(args, 10), static_cast<int32_t>(colour)));
}
QM_BUILTIN(F_RoomTileClear) {
    if (CGameRoom* r = RoomArg(args)) {
        // Two lists are emptied: the definitions that the tile rows add to, and the tiles the room
        // resource holds.
        r->ClearTileDefs();
        r->ClearTiles();
    }
}

// Name, function and argument count. The functions index args without looking at argc, so the
// count has to cover the highest index read: room_set_view reads up to args[15] and is listed with
// 16. The short names object_name and room_name share the functions of the longer ones.
const BuiltinEntry kEntries[] = {
    {"object_name", F_ObjectGetName, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_depth", F_ObjectGetDepth, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_depth", F_ObjectSetDepth, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
    {"room_name", F_RoomGetName, 1},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_code", F_RoomSetCode, 2},
    {"room_set_background_color", F_RoomSetBackgroundColor, 3},
    {"room_set_background", F_RoomSetBackground, 12},
    {"room_set_view", F_RoomSetView, 16},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_tile_add", F_RoomTileAdd, 9},
    {"room_tile_add_ext", F_RoomTileAddExt, 12},
    {"room_tile_clear", F_RoomTileClear, 1},
};

}  // namespace

// The row count is computed from the array, so adding a row above needs no second edit.
const BuiltinTable Function_Resource_ObjectRoomTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
