// Built-in variables whose getter returns a float field of the instance
// record as it is: the VM reads such a variable of the running instance
// there without calling the getter.
#pragma once

#include "script/Script_State.h"

#include <cstdint>

// As Variable_BuiltIn_Add, for a variable whose getter returns the float at
// floatField bytes into the instance record and does nothing else.
void Variable_BuiltIn_AddFloatField(const char* name, VariableGetter getter, VariableSetter setter, int32_t floatField);

// The offset for a built-in id in 0 .. kBuiltinVariableMax - 1, or -1.
inline int32_t Variable_BuiltIn_FloatField(int32_t id) {
    return Script_State.tables.builtIns[static_cast<size_t>(id)].floatField;
}
