// Built-in variables whose getter returns a float field of the instance
// record as it is: the field's byte offset by variable id, -1 for none. The
// VM reads such a variable of the running instance there without calling
// the getter; the table is the built-in table's companion (Variable_Main),
// refilled and reset with it.
#pragma once

#include "script/Script_State.h"

#include <array>
#include <cstdint>

// As Variable_BuiltIn_Add, for a variable whose getter returns the float at
// floatField bytes into the instance record and does nothing else.
void Variable_BuiltIn_AddFloatField(const char* name, VariableGetter getter, VariableSetter setter, int32_t floatField);

extern std::array<int32_t, kBuiltinVariableMax> g_builtInFloatFields;

// The offset for a built-in id in 0 .. kBuiltinVariableMax - 1, or -1.
inline int32_t Variable_BuiltIn_FloatField(int32_t id) { return g_builtInFloatFields[static_cast<size_t>(id)]; }
