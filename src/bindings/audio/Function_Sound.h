// The "Sound.." group of built-ins: the legacy sound_ functions, the cd_
// functions with MCI_command, and the audio_ functions, registered in that
// fixed order (a built-in's id is its place in the function table).
#pragma once

#include "script/Code_Function.h"

#include <cstdint>

extern const BuiltinEntry Function_Sound_LegacyEntries[];
extern const int32_t Function_Sound_LegacyEntryCount;
extern const BuiltinEntry Function_Sound_CDEntries[];
extern const int32_t Function_Sound_CDEntryCount;
extern const BuiltinEntry Function_Sound_AudioEntries[];
extern const int32_t Function_Sound_AudioEntryCount;

void Function_Sound_Init();
