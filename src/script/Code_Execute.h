// The one way to run a code object for a self and an other instance: its
// bytecode on the VM (the default), or its syntax tree on the tree
// interpreter when the engine was started with "-oldexec". Two wrappers fix
// what a failure means for their callers.
#pragma once

#include "script/Value.h"
#include "script/Script_State.h"

class CCode;
struct CGameInstance;

// Runs code into result. A constant code object copies its value; code
// without bytecode leaves the result alone and succeeds in VM mode. False
// when the run ended through an error (the error text is recorded).
bool Code_Execute(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result);
// Code_Execute; a failure is reported as a non-fatal error.
bool Code_ExecuteReport(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result);
// Code_Execute; a failure makes the result the string "ERROR".
bool Code_ExecuteOrError(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result);
