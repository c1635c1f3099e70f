// The "Action.." registrar: every action in its fixed order with its
// argument count; the handlers come from the family tables.
#include "bindings/world/Function_Action.h"

#include <cstring>
#include <initializer_list>

namespace {

// Registers the action group by walking one ordered list of names and argument counts and looking
// each name up in five family tables for its handler and flags. The list alone decides the place a
// function takes, so the family tables may keep their entries in whatever order suits them. The
// name is the only link between the two sides. A name found in no table is still registered, with
// a null handler and no flags, so the rows after it keep their places.
struct Row {
    const char* name;
    int32_t argCount;
};

// A row inserted, removed or moved shifts the place of every row behind it. Both spellings of a
// colour action have rows of their own: action_fill_color is at index 4 and action_fill_colour at
// 5, and each needs its own table entry to get a handler.
constexpr Row kActionOrder[] = {
    {"action_path_old", 3}, {"action_set_sprite", 2}, {"action_draw_font", 1}, {"action_draw_font_old", 6},
    {"action_fill_color", 1}, {"action_fill_colour", 1}, {"action_line_color", 1}, {"action_line_colour", 1},
    {"action_highscore", 0}, {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2},
    {"action_set_hspeed", 1}, {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1},
    {"action_move_point", 3}, {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2},
    {"action_snap", 2}, {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_reverse_ydir", 0},
    {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path", 4}, {"action_path_end", 0},
    {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4}, {"action_potential_step", 4},
    {"action_kill_object", 0}, {"action_create_object", 3}, {"action_create_object_motion", 5},
    {"action_create_object_random", 6}, {"action_change_object", 2}, {"action_kill_position", 2},
    {"action_sprite_set", 3}, {"action_sprite_transform", 4}, {"action_sprite_color", 2},
    {"action_sprite_colour", 2}, {"action_sound", 2}, {"action_end_sound", 1}, {"action_if_sound", 1},
    {"action_another_room", 2}, {"action_current_room", 1}, {"action_previous_room", 1}, {"action_next_room", 1},
    {"action_if_previous_room", 0}, {"action_if_next_room", 0}, {"action_set_alarm", 2}, {"action_sleep", 2},
    {"action_set_timeline", 2}, {"action_set_timeline_position", 1}, {"action_set_timeline_speed", 1},
    {"action_timeline_set", 4}, {"action_timeline_start", 0}, {"action_timeline_pause", 0},
    {"action_timeline_stop", 0}, {"action_message", 1}, {"action_show_info", 0}, {"action_show_video", 3},
    {"action_end_game", 0}, {"action_restart_game", 0}, {"action_save_game", 1}, {"action_load_game", 1},
    {"action_replace_sprite", 3}, {"action_replace_sound", 2}, {"action_replace_background", 2},
    {"action_if_empty", 3}, {"action_if_collision", 3}, {"action_if", 1}, {"action_if_number", 3},
    {"action_if_object", 3}, {"action_if_question", 1}, {"action_if_dice", 1}, {"action_if_mouse", 1},
    {"action_if_aligned", 2}, {"action_execute_script", 6}, {"action_inherited", 0}, {"action_if_variable", 3},
    {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2}, {"action_draw_score", 3},
    {"action_highscore_show", 11}, {"action_highscore_clear", 0}, {"action_set_life", 1}, {"action_if_life", 2},
    {"action_draw_life", 3}, {"action_draw_life_images", 3}, {"action_set_health", 1}, {"action_if_health", 2},
    {"action_draw_health", 6}, {"action_set_caption", 6}, {"action_partsyst_create", 1},
    {"action_partsyst_destroy", 0}, {"action_partsyst_clear", 0}, {"action_parttype_create_old", 6},
    {"action_parttype_create", 6}, {"action_parttype_color", 6}, {"action_parttype_colour", 6},
    {"action_parttype_life", 3}, {"action_parttype_speed", 6}, {"action_parttype_gravity", 3},
    {"action_parttype_secondary", 5}, {"action_partemit_create", 6}, {"action_partemit_destroy", 1},
    {"action_partemit_burst", 3}, {"action_partemit_stream", 3}, {"action_cd_play", 2}, {"action_cd_stop", 0},
    {"action_cd_pause", 0}, {"action_cd_resume", 0}, {"action_cd_present", 0}, {"action_cd_playing", 0},
    {"action_set_cursor", 2}, {"action_webpage", 1}, {"action_draw_sprite", 4}, {"action_draw_background", 4},
    {"action_draw_text", 3}, {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5},
    {"action_draw_gradient_hor", 6}, {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6}, {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1},
    {"action_colour", 1}, {"action_font", 2}, {"action_fullscreen", 1}, {"action_snapshot", 1},
    {"action_effect", 6},
};
// Stops the build when a row is dropped or added, but two swapped rows or a misspelt name still
// pass.
static_assert(sizeof(kActionOrder) / sizeof(kActionOrder[0]) == 136, "the group has 136 functions");

// Compares names exactly, case included, and returns the first match in the order the tables are
// listed, so a repeat of the name further on is never reached. The pointer leads into the table
// itself; nothing is copied.
const BuiltinEntry* Find(const char* name) {
    // Only the tables named here are searched; the names of a further family stay without handlers
    // until its table joins this list.
    for (const BuiltinTable* table : {&Function_Action_MotionTable, &Function_Action_ControlTable,
                                      &Function_Action_DrawTable, &Function_Action_SoundTable,
                                      &Function_Action_ParticleTable})
        for (int32_t k = 0; k < table->count; ++k)
            if (strcmp(table->entries[k].name, name) == 0) return &table->entries[k];
    return nullptr;
}

}  // namespace

// The particle state is emptied before the first action is registered.
void Function_Action_Init() {
    Function_Action_ResetParticles();
    for (const Row& row : kActionOrder) {
        const BuiltinEntry* e = Find(row.name);
        // The count comes from the row, not from the table entry. For action_sleep the row gives
        // 2, while the control table supplies F_ActionSleep and BUILTIN_WAITS.
        Code_Function_Add(row.name, e != nullptr ? e->handler : nullptr, row.argCount, e != nullptr ? e->flags : 0);
    }
}
