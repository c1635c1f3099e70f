// The tree interpreter: walks a compiled code object's syntax tree for a
// self and an other instance. Selected by "-oldexec": Code_Execute hands it
// the code.
//
// Where it parts from the VM: a variable named without an index reads and
// writes its element [0][0]; if needs a condition above 0.5 while the loops
// compare the single-precision value with 0.5; && and || evaluate both
// sides; a local read before any local was written is an unknown variable;
// run-time errors are recorded (Code_Error_Compile) and end the run, not the
// program.
#pragma once

#include "script/Value.h"

#include <cstdint>

class CCode;
class CVariableList;
struct CGameInstance;
struct Code_Node;

// Statement results.
enum : int32_t {
    EXEC_NORMAL = 0,
    EXEC_ERROR = -1,
    EXEC_EXIT = -2,  // exit or return
    EXEC_BREAK = -3,
    EXEC_CONTINUE = -4,
};

struct Code_Exec_Context {
    CGameInstance* self;
    CGameInstance* other;
    CVariableList* locals;  // made on the first write to a local
    const CCode* code;      // for error positions
    // A string assignment moves its value into the variable and leaves the
    // run's result to be copied from there only when something may still
    // see it: the variable list and id it reads, and the result it fills.
    CVariableList* aliasList;
    int32_t aliasId;
    CValue* aliasResult;
    // Locals found once a run, by id modulo the size: a loop's reads and
    // writes skip the list's hash and the element chain. A local's node
    // stays put for the run and only the general write can move or replace
    // its array, so that write drops the entry; an id of -1 is free.
    static constexpr int32_t kLocalCacheSize = 32;
    mutable int32_t localIds[kLocalCacheSize];
    mutable CValueArray* localArrays[kLocalCacheSize];  // null: not an array
    mutable CValue* localCells[kLocalCacheSize];        // element [0][0], or null
};

// The run Code_Execute starts in tree mode; false when it ended in an error.
bool Code_Exec_Run(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result);

int32_t Code_Exec_Program(Code_Exec_Context* ctx, const Code_Node* node, CValue* result);
int32_t Code_Exec_Block(Code_Exec_Context* ctx, const Code_Node* node, CValue* result);
int32_t Code_Exec_Statement(Code_Exec_Context* ctx, const Code_Node* node, CValue* result);
// 0, or -1 with the error recorded. out must hold nothing to release.
int32_t Code_Exec_Expression(Code_Exec_Context* ctx, const Code_Node* node, CValue* out);

// Native stack a run may use before nesting ends in "Stack overflow...".
constexpr int64_t kCodeExecStackBudget = 2 * 1024 * 1024;
