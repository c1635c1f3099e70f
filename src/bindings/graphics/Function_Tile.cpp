// The tile_ built-ins: tiles of the running room by id, and whole layers
// (every tile of one depth). The room's tile operations do the work; without
// a running room no tile exists, so lookups fail as for an unknown id.
#include "bindings/graphics/Function_Graphics.h"

#include "base/Convert.h"
#include "game/Background.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "world/Room.h"

#include <cmath>

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Round;
using BuiltinArgs::Flag;

// The index of the tile whose id is args[0]; -1 (without a report) when
// there is none.
int32_t FindIndex(const CValue* args) {
    CGameRoom* room = World_State.room.current;
    return room ? room->FindTile(Round(args, 0)) : -1;
}

// The index of the tile whose id is args[0]; -1 after the report when there
// is none.
int32_t TileIndex(const CValue* args) {
    const int32_t index = FindIndex(args);
    if (index < 0) Code_Error_Report("Tile does not exist.", false);
    return index;
}

// The tile whose id is args[0]; null after the report when there is none.
SRoomTile* TileArg(const CValue* args) {
    const int32_t index = TileIndex(args);
    return index >= 0 ? &World_State.room.current->tiles[index] : nullptr;
}

// The tile whose id is args[0], about to be changed; null after the report
// when there is none. Layout: its area or depth changes.
SRoomTile* TileToChange(const CValue* args, bool layout) {
    const int32_t index = TileIndex(args);
    if (index < 0) return nullptr;
    World_State.room.current->TilesWillChange(layout);
    return &World_State.room.current->tiles[index];
}

void AnswerId(CValue* result, int32_t index) {
    CValue::SetReal(result, index >= 0 ? World_State.room.current->tiles[index].id : -1);
}

// ---- adding, finding and deleting -------------------------------------------------

QM_BUILTIN(F_TileAdd) {
    CValue::SetReal(result, -1);
    CGameRoom* room = World_State.room.current;
    if (!room) return;
    const int32_t background = Round(args, 0);
    if (!Background_Exists(background)) {
        Code_Error_Report("Background does not exist.", false);
        return;
    }
    SRoomTile tile = {};
    tile.background = background;
    tile.left = Round(args, 1);
    tile.top = Round(args, 2);
    tile.width = Round(args, 3);
    tile.height = Round(args, 4);
    tile.x = F32(args, 5);
    tile.y = F32(args, 6);
    tile.depth = F32(args, 7);
    tile.xscale = tile.yscale = 1.0f;
    tile.blend = 0xFFFFFF;
    tile.alpha = 1.0f;
    tile.visible = true;
    const int32_t index = room->AddTile(tile);
    CValue::SetReal(result, room->tiles[index].id);
}

QM_BUILTIN(F_TileDelete) {
    const int32_t index = TileIndex(args);
    if (index >= 0) World_State.room.current->DeleteTile(index);
}

QM_BUILTIN(F_TileExists) { CValue::SetReal(result, FindIndex(args) >= 0 ? 1.0 : 0.0); }

QM_BUILTIN(F_TileDeleteAt) {
    if (CGameRoom* room = World_State.room.current) room->DeleteTilesAt(Round(args, 0), Round(args, 1), Flag(args, 2));
}

QM_BUILTIN(F_TileFind) {
    CGameRoom* room = World_State.room.current;
    AnswerId(result, room ? room->FindTileAt(Round(args, 0), Round(args, 1), Flag(args, 2)) : -1);
}

// ---- layers -----------------------------------------------------------------------

QM_BUILTIN(F_TileLayerHide) {
    if (CGameRoom* room = World_State.room.current) room->HideTileLayer(F32(args, 0));
}

QM_BUILTIN(F_TileLayerShow) {
    if (CGameRoom* room = World_State.room.current) room->ShowTileLayer(F32(args, 0));
}

QM_BUILTIN(F_TileLayerDelete) {
    if (CGameRoom* room = World_State.room.current) room->DeleteTileLayer(F32(args, 0));
}

QM_BUILTIN(F_TileLayerShift) {
    if (CGameRoom* room = World_State.room.current) room->ShiftTileLayer(F32(args, 0), F32(args, 1), F32(args, 2));
}

QM_BUILTIN(F_TileLayerDeleteAt) {
    if (CGameRoom* room = World_State.room.current) room->DeleteTileInLayerAt(F32(args, 0), F32(args, 1), F32(args, 2));
}

QM_BUILTIN(F_TileLayerFind) {
    CGameRoom* room = World_State.room.current;
    AnswerId(result, room ? room->FindTileInLayerAt(F32(args, 0), F32(args, 1), F32(args, 2)) : -1);
}

QM_BUILTIN(F_TileLayerDepth) {
    if (CGameRoom* room = World_State.room.current) room->SetTileLayerDepth(F32(args, 0), F32(args, 1));
}

// ---- fields -----------------------------------------------------------------------

// A getter of one field; 0 after the report for an unknown id.
template <typename Field>
void GetField(CValue* result, const CValue* args, Field field) {
    if (const SRoomTile* t = TileArg(args)) CValue::SetReal(result, field(*t));
}

QM_BUILTIN(F_TileGetX) { GetField(result, args, [](const SRoomTile& t) { return double(t.x); }); }
QM_BUILTIN(F_TileGetY) { GetField(result, args, [](const SRoomTile& t) { return double(t.y); }); }
QM_BUILTIN(F_TileGetLeft) { GetField(result, args, [](const SRoomTile& t) { return double(t.left); }); }
QM_BUILTIN(F_TileGetTop) { GetField(result, args, [](const SRoomTile& t) { return double(t.top); }); }
QM_BUILTIN(F_TileGetWidth) { GetField(result, args, [](const SRoomTile& t) { return double(t.width); }); }
QM_BUILTIN(F_TileGetHeight) { GetField(result, args, [](const SRoomTile& t) { return double(t.height); }); }
QM_BUILTIN(F_TileGetDepth) { GetField(result, args, [](const SRoomTile& t) { return double(t.depth); }); }
QM_BUILTIN(F_TileGetVisible) { GetField(result, args, [](const SRoomTile& t) { return t.visible ? 1.0 : 0.0; }); }
QM_BUILTIN(F_TileGetXscale) { GetField(result, args, [](const SRoomTile& t) { return double(t.xscale); }); }
QM_BUILTIN(F_TileGetYscale) { GetField(result, args, [](const SRoomTile& t) { return double(t.yscale); }); }
QM_BUILTIN(F_TileGetBlend) { GetField(result, args, [](const SRoomTile& t) { return double(t.blend); }); }
QM_BUILTIN(F_TileGetAlpha) { GetField(result, args, [](const SRoomTile& t) { return double(t.alpha); }); }
QM_BUILTIN(F_TileGetBackground) { GetField(result, args, [](const SRoomTile& t) { return double(t.background); }); }

QM_BUILTIN(F_TileSetPosition) {
    if (SRoomTile* t = TileToChange(args, true)) {
        t->x = F32(args, 1);
        t->y = F32(args, 2);
    }
}

QM_BUILTIN(F_TileSetVisible) {
    if (SRoomTile* t = TileToChange(args, false)) t->visible = Flag(args, 1);
}

// Kept even when no such background exists: drawing skips it.
QM_BUILTIN(F_TileSetBackground) {
    if (SRoomTile* t = TileArg(args)) t->background = Round(args, 1);
}

QM_BUILTIN(F_TileSetRegion) {
    if (SRoomTile* t = TileToChange(args, true)) {
        t->left = Round(args, 1);
        t->top = Round(args, 2);
        t->width = Round(args, 3);
        t->height = Round(args, 4);
    }
}

// The room drawing sorts the tiles by depth before it next draws.
QM_BUILTIN(F_TileSetDepth) {
    if (SRoomTile* t = TileToChange(args, true)) t->depth = F32(args, 1);
}

QM_BUILTIN(F_TileSetScale) {
    if (SRoomTile* t = TileToChange(args, true)) {
        t->xscale = F32(args, 1);
        t->yscale = F32(args, 2);
    }
}

QM_BUILTIN(F_TileSetBlend) {
    if (SRoomTile* t = TileArg(args)) t->blend = Round(args, 1);
}

QM_BUILTIN(F_TileSetAlpha) {
    if (SRoomTile* t = TileArg(args)) t->alpha = F32(args, 1);
}

}  // namespace

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry Function_Graphics_TileEntries[] = {
    {"tile_add", F_TileAdd, 8},
    {"tile_delete", F_TileDelete, 1},
    {"tile_exists", F_TileExists, 1},
    {"tile_delete_at", F_TileDeleteAt, 3},
    {"tile_find", F_TileFind, 3},
    {"tile_layer_hide", F_TileLayerHide, 1},
    {"tile_layer_show", F_TileLayerShow, 1},
    {"tile_layer_delete", F_TileLayerDelete, 1},
    {"tile_layer_shift", F_TileLayerShift, 3},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
    {"tile_layer_find", F_TileLayerFind, 3},
    {"tile_layer_depth", F_TileLayerDepth, 2},
    {"tile_get_x", F_TileGetX, 1},
    {"tile_get_y", F_TileGetY, 1},
    {"tile_get_left", F_TileGetLeft, 1},
    {"tile_get_top", F_TileGetTop, 1},
    {"tile_get_width", F_TileGetWidth, 1},
    {"tile_get_height", F_TileGetHeight, 1},
    {"tile_get_depth", F_TileGetDepth, 1},
    {"tile_get_visible", F_TileGetVisible, 1},
    {"tile_get_xscale", F_TileGetXscale, 1},
    {"tile_get_yscale", F_TileGetYscale, 1},
    {"tile_get_blend", F_TileGetBlend, 1},
    {"tile_get_alpha", F_TileGetAlpha, 1},
    {"tile_get_background", F_TileGetBackground, 1},
    {"tile_set_position", F_TileSetPosition, 3},
    {"tile_set_visible", F_TileSetVisible, 2},
    {"tile_set_background", F_TileSetBackground, 2},
    {"tile_set_region", F_TileSetRegion, 5},
    {"tile_set_depth", F_TileSetDepth, 2},
    {"tile_set_scale", F_TileSetScale, 3},
    {"tile_set_blend", F_TileSetBlend, 2},
    {"tile_set_alpha", F_TileSetAlpha, 2},
};
const int32_t Function_Graphics_TileEntryCount =
    static_cast<int32_t>(sizeof(Function_Graphics_TileEntries) / sizeof(Function_Graphics_TileEntries[0]));
