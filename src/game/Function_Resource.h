// The "Resource.." built-in group: inspecting and changing the game's
// resources at run time.
#pragma once

#include "script/Code_Function.h"

// Registers the group in its fixed order (a built-in's id is its place).
void Function_Resource_Init();

// The handlers built so far, by name (the sprite and background rows).
extern const BuiltinEntry Function_Resource_SpriteEntries[];
extern const int32_t Function_Resource_SpriteEntryCount;
