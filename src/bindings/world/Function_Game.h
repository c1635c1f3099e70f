// The "Game.." group of built-ins (motion, placement, planning, collision
// queries, instances, activation, rooms and game state) and the "Misc.."
// group (events, external calls, variables by name, dates,
// show_debug_message). A built-in's id is its place in the function table,
// so each registrar adds its functions in one fixed order; the handlers are
// kept in tables by name and the registrar looks each name of its order up.
#pragma once

#include "script/Code_Function.h"

#include <cstdint>

// Registers the 83 functions of the "Game.." group in their fixed order.
void Function_Game_Init();
// Registers the "Misc.." group in its fixed order; in the sandbox ("-steam"
// or a restricted game) without the external_ functions.
void Function_Misc_Init(bool sandbox = false);
// The scheduling niceness set_program_priority asks for at a level; no level
// asks for more than "high": real-time scheduling is never requested.
int32_t Misc_PriorityNice(int32_t level);

// Handler tables: motion, placement, paths, planning and collision queries;
// instances, activation, rooms and game state.
extern const BuiltinEntry Function_Game_MotionEntries[];
extern const int32_t Function_Game_MotionEntryCount;
extern const BuiltinEntry Function_Game_InstanceEntries[];
extern const int32_t Function_Game_InstanceEntryCount;

// The entry of that name in either table, or null.
const BuiltinEntry* Function_Game_FindEntry(const char* name);
