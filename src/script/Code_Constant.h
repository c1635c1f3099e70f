// Named constants: the built-in families registered at start-up, the
// extensions' and the game's own constants added at preparation, and the two
// lookups (compile-time name resolution, which tries resource names first,
// and the case-insensitive lookup of the key configuration reader).
// Entries are never removed before program end; a newer entry hides an
// older one of the same name.
#pragma once

#include "script/Value.h"

#include <cstdint>

// Resource tables whose names resolve to their index, in the order they are
// tried.
enum CodeResourceKind : int32_t {
    CODE_RESOURCE_OBJECT = 0,
    CODE_RESOURCE_SPRITE,
    CODE_RESOURCE_SOUND,
    CODE_RESOURCE_AUDIO,
    CODE_RESOURCE_BACKGROUND,
    CODE_RESOURCE_PATH,
    CODE_RESOURCE_FONT,
    CODE_RESOURCE_TIMELINE,
    CODE_RESOURCE_SCRIPT,
    CODE_RESOURCE_ROOM,
    CODE_RESOURCE_KIND_COUNT
};

// A resource table's name search: the index of the resource, or -1.
using CodeResourceFinder = int32_t (*)(const char* name);
// Installed by each resource table; null removes it. Objects and scripts
// are found through the world's searches (Script_State.hooks.world) unless another finder
// is installed.
// An out-of-range kind is ignored.
void Code_Constant_SetResourceFinder(CodeResourceKind kind, CodeResourceFinder finder);

// Appends an entry holding copies of name (null gives a nameless entry that
// no lookup finds) and value.
void Code_Constant_Add(const char* name, const CValue* value);
void Code_Constant_AddReal(const char* name, double value);
void Code_Constant_AddString(const char* name, const char* text);

// A letter or '_' followed by letters, digits and '_'.
bool Code_Constant_IsValidName(const char* text);

// A game or extension constant: the name is trimmed of blanks and control
// characters; an invalid name shows "Constant name <name>  is not valid." and
// gives false. The value text is read as a literal: a number (as QSL code
// reads it, with "$" for hexadecimal and an optional leading "-") or a text
// in double or single quotes; anything else, and no text, gives real 0.
bool Code_Constant_Define(const char* name, const char* valueText = nullptr);

// The game's constants, in list order; false at the first invalid name.
bool Code_Constant_Prepare(int32_t count, const char* const* names, const char* const* valueTexts);

// Compile-time resolution: resource names first (object, sprite, sound,
// audio, background, path, font, time line, script, room), giving the index
// as a real; then the constants, newest first, exact case. out must hold a
// valid value; it is released and left real when nothing is found.
bool Code_Constant_Find(const char* name, CValue* out);

// The newest constant whose name matches ignoring ASCII letter case; null
// when none. The value stays owned by the table.
const CValue* Code_Constant_Lookup(const char* name);

// Compiles text as an expression ("Constant.<n>", n counting calls from 0)
// and runs it on a temporary instance. False when it does not compile or the
// run fails (out then holds "ERROR").
bool Code_Constant_Evaluate(const char* text, CValue* out);

// Registers every built-in constant of the script engine; the platform
// families follow from the services (Nimb_Functions_InitConstants). restricted
// (the sandbox switch) leaves out the native-library calling conventions.
void Code_Constant_Init(bool restricted = false);
// Releases every entry.
void Code_Constant_Free();

// Number of entries registered so far.
int32_t Code_Constant_Count();
// Entry index in registration order: its name (null for a nameless one) and
// value, owned by the table; false outside 0 .. count - 1.
bool Code_Constant_GetInfo(int32_t index, const char** name, const CValue** value);
// Drops the entries added after the first count (a tool that compiled one
// game's code and must leave the table as it found it); the older entries
// they hid are found again.
void Code_Constant_Truncate(int32_t count);
