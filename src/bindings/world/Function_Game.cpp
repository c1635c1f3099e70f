// The "Game.." registrar: a built-in's id is its place in the function
// table, so the group is registered in this fixed order. The handlers come
// from the motion and instance tables by name.
#include "bindings/world/Function_Game.h"

#include "base/Console.h"

#include <cstring>

namespace {

// Inserting, removing or moving a name shifts the id of the functions after it. Each name must
// match an entry of the motion or instance table exactly.
constexpr const char* kGameOrder[] = {
    "move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap",
    "move_towards_point", "move_contact", "move_contact_solid", "move_contact_all", "move_outside_solid",
    "move_outside_all", "move_bounce", "move_bounce_solid", "move_bounce_all", "move_wrap", "motion_set",
    "motion_add", "distance_to_point", "distance_to_object", "path_start", "path_end", "mp_linear_step",
    "mp_linear_path", "mp_linear_step_object", "mp_linear_path_object", "mp_potential_settings",
    "mp_potential_step", "mp_potential_path", "mp_potential_step_object", "mp_potential_path_object",
    "mp_grid_create", "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell", "mp_grid_clear_rectangle",
    "mp_grid_add_cell", "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw",
    "collision_point", "collision_rectangle", "collision_circle", "collision_ellipse", "collision_line",
    "instance_find", "instance_exists", "instance_number", "instance_position", "instance_nearest",
    "instance_furthest", "instance_place", "instance_create", "instance_copy", "instance_change",
    "instance_destroy", "instance_sprite", "position_empty", "position_meeting", "position_destroy",
    "position_change", "instance_deactivate_all", "instance_deactivate_object", "instance_deactivate_region",
    "instance_activate_all", "instance_activate_object", "instance_activate_region", "room_goto",
    "room_goto_previous", "room_goto_next", "room_previous", "room_next", "room_restart", "game_end",
    "game_restart", "game_load", "game_save", "game_save_buffer", "game_load_buffer", "transition_define",
    "transition_exists", "sleep",
};
// Catches a name added or lost by accident at build time; two names swapped would still pass.
static_assert(sizeof(kGameOrder) / sizeof(kGameOrder[0]) == 83, "the group has 83 functions");

// Keeps the ids of the functions after a missing one where they belong.
void F_GameMissing(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

// Compares case-sensitively and answers the first match. The pointer refers into the table itself,
// so nothing has to be released.
const BuiltinEntry* FindIn(const BuiltinEntry* table, int32_t count, const char* name) {
    for (int32_t k = 0; k < count; ++k)
        if (strcmp(table[k].name, name) == 0) return &table[k];
    return nullptr;
}

}  // namespace

// The motion table is searched first, so it would win if both tables held the same name.
const BuiltinEntry* Function_Game_FindEntry(const char* name) {
    if (!name) return nullptr;
    if (const BuiltinEntry* e = FindIn(Function_Game_MotionEntries, Function_Game_MotionEntryCount, name)) return e;
    return FindIn(Function_Game_InstanceEntries, Function_Game_InstanceEntryCount, name);
}

void Function_Game_Init() {
    // Every pass adds exactly one function, found or not, which is what keeps place and id in
    // step.
    for (const char* name : kGameOrder) {
        const BuiltinEntry* e = Function_Game_FindEntry(name);
        if (e) {
            // The entry's flags travel along with the handler; this is how the BUILTIN_WAITS mark
            // of sleep reaches the function table.
            Code_Function_Add(name, e->handler, e->argCount, e->flags);
            continue;
        }
        DebugConsole->Failure("Function_Game_Init: no handler for %s\n", name);
        // Registered for any number of arguments, so a call still reaches the empty handler, which
        // leaves the result as it was.
        Code_Function_Add(name, F_GameMissing, BUILTIN_ANY_COUNT);
    }
}
