// The "Resource.." built-in group: inspecting and changing the game's
// resources at run time.
#pragma once

#include "script/Code_Function.h"

// Registers the group in its fixed order (a built-in's id is its place).
void Function_Resource_Init();

// The handlers by family, by name: sprites and backgrounds; fonts and paths;
// scripts and time lines; objects and rooms; sounds and asset queries.
struct BuiltinTable {
    const BuiltinEntry* entries;
    int32_t count;
};
extern const BuiltinTable Function_Resource_SpriteTable;
extern const BuiltinTable Function_Resource_CaptureTable;
extern const BuiltinTable Function_Resource_FontPathTable;
extern const BuiltinTable Function_Resource_ScriptTable;
extern const BuiltinTable Function_Resource_ObjectRoomTable;
extern const BuiltinTable Function_Resource_SoundTable;
extern const BuiltinTable Function_Resource_AssetTable;
