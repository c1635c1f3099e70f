// The "DS.." built-in group's registrar and ds_set_precision. The handlers
// of each container kind are in Function_DS<Kind>.cpp.
#include "bindings/data/Function_DS.h"

#include "script/Code_Function.h"

void Function_Data_Structures_Init() {
#define QM_DS_REGISTER(name, handler, argCount) Code_Function_Add(name, handler, argCount);
    QM_DS_BUILTINS(QM_DS_REGISTER)
#undef QM_DS_REGISTER
}

QM_DS_HANDLER(F_DsSetPrecision) { DS_SetPrecision(args[0].real); }
