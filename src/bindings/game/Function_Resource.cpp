// The "Resource.." registrar: every name of the group in its fixed order,
// each with its argument count; the handlers come from the family tables.
#include "bindings/game/Function_Resource.h"


#include <cstring>
#include <initializer_list>

namespace {

// Registers the resource built-ins with the script engine in one fixed order. The order list
// supplies each name, its place and its argument count, while the handlers come from seven family
// tables defined elsewhere. Function_Resource_Init walks the list, looks each name up in those
// tables and hands name, handler and count to Code_Function_Add. Because a built-in's id is its
// place, this list decides the ids, and the order of rows inside a family table has no effect on
// them.
struct Row {
    // Compared with the family tables by strcmp, so spelling and case must match exactly for the
    // handler to be found.
    const char* name;
    // This is the count that gets registered. The family tables carry a count as well, but the
    // registration does not read it, so a change in a function's arguments has to be made here
    // too.
    int32_t argCount;
};

// Inserting, removing or moving a row shifts the place, and so the id, of the rows after it.
// script_execute is the one row with -1 in place of a count; rows with 0, such as path_add, take
// no arguments.
constexpr Row kResourceOrder[] = {
    {"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1},
    {"sprite_get_width", 1}, {"sprite_get_height", 1}, {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1},
    {"sprite_get_preload", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1}, {"sprite_collision_mask", 9},
    {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2},
    {"sprite_get_tpe", 2}, {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5},
    {"sprite_set_precise", 2}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
    {"sprite_create_from_screen", 8}, {"sprite_add_from_screen", 7}, {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8}, {"sprite_replace", 7}, {"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2},
    {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2},
    {"sprite_merge", 2}, {"sprite_save", 3}, {"background_name", 1}, {"background_exists", 1},
    {"background_get_name", 1}, {"background_get_width", 1}, {"background_get_height", 1},
    {"background_get_transparent", 1}, {"background_get_smooth", 1}, {"background_get_preload", 1},
    {"background_set_alpha_from_background", 2}, {"background_create_color", 3}, {"background_replace", 4},
    {"background_create_from_screen", 6}, {"background_create_from_surface", 7},
    {"background_create_gradient", 5}, {"background_add", 3}, {"background_add_background", 1},
    {"background_replace_background", 2}, {"background_delete", 1}, {"background_duplicate", 1},
    {"background_assign", 2}, {"background_save", 2}, {"sound_name", 1}, {"sound_exists", 1},
    {"sound_get_name", 1}, {"sound_get_kind", 1}, {"sound_get_preload", 1}, {"sound_discard", 1},
    {"sound_restore", 1}, {"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1}, {"font_name", 1},
    {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
    {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1}, {"font_add", 6},
    {"font_replace", 7}, {"font_add_sprite", 4}, {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5},
    {"font_replace_sprite_ext", 5}, {"font_delete", 1}, {"script_name", 1}, {"script_exists", 1},
    {"script_get_name", 1}, {"script_get_text", 1}, {"script_execute", -1}, {"path_name", 1},
    {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
    {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
    {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2},
    {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2}, {"path_delete", 1},
    {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5}, {"path_delete_point", 2},
    {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1}, {"path_rotate", 2},
    {"path_rescale", 3}, {"path_shift", 3}, {"timeline_name", 1}, {"timeline_exists", 1},
    {"timeline_get_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2},
    {"timeline_moment_add", 3}, {"object_name", 1}, {"object_exists", 1}, {"object_get_name", 1},
    {"object_get_sprite", 1}, {"object_get_solid", 1}, {"object_get_visible", 1}, {"object_get_depth", 1},
    {"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1}, {"object_is_ancestor", 2},
    {"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2}, {"object_set_depth", 2},
    {"object_set_persistent", 2}, {"object_set_mask", 2}, {"object_set_parent", 2}, {"object_add", 0},
    {"object_delete", 1}, {"object_event_clear", 3}, {"object_event_add", 4}, {"room_name", 1},
    {"room_exists", 1}, {"room_get_name", 1}, {"room_set_width", 2}, {"room_set_height", 2},
    {"room_set_caption", 2}, {"room_set_persistent", 2}, {"room_set_code", 2},
    {"room_set_background_color", 3}, {"room_set_background", 12}, {"room_set_view", 16},
    {"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1}, {"room_assign", 2},
    {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_tile_add", 9}, {"room_tile_add_ext", 12},
    {"room_tile_clear", 1}, {"asset_get_index", 1}, {"asset_get_type", 1},
};
// Stops the build when a row is lost or added by accident. It checks only the number of rows, so
// two swapped rows or a misspelt name still compile.
static_assert(sizeof(kResourceOrder) / sizeof(kResourceOrder[0]) == 177, "the group has 177 functions");

// Searches the family tables one after another and returns the first row whose name matches. The
// result points into the table itself, so nothing is copied and the caller has nothing to free. If
// two tables held the same name, the one listed earlier would win.
const BuiltinEntry* Find(const char* name) {
    for (const BuiltinTable* table : {&Function_Resource_SpriteTable, &Function_Resource_CaptureTable,
                                      &Function_Resource_FontPathTable,
                                      &Function_Resource_ScriptTable, &Function_Resource_ObjectRoomTable,
                                      &Function_Resource_SoundTable,
                                      &Function_Resource_AssetTable})
        for (int32_t k = 0; k < table->count; ++k)
            if (strcmp(table->entries[k].name, name) == 0) return &table->entries[k];
    // Null means that no family table has the name; the caller still registers the row.
    return nullptr;
}

}  // namespace

void Function_Resource_Init() {
    for (const Row& row : kResourceOrder) {
        const BuiltinEntry* e = Find(row.name);
        // A name without a handler is registered with a null one instead of being skipped, since a
        // gap would move each later function to a lower id.
        Code_Function_Add(row.name, e != nullptr ? e->handler : nullptr, row.argCount);
    }
}
