// Fourth compile phase: rewrites the syntax tree before code generation or
// tree interpretation. Marks var-declared names local, turns variables with
// a constant instance into simple variables, folds operators on constants
// and marks constant case labels. The operator semantics here are also the
// tree interpreter's run-time operators.
#pragma once

#include "script/Code_Node.h"
#include "script/Value.h"

#include <cstdint>

class CCode;

// Empties the locals table, then rewrites the tree. False (with the error
// recorded) at the first folding error or constant-string instance.
bool Code_Phase4_Process(const CCode* code, Code_Node* root);
// The same a statement at a time, for a program parsed a statement at a
// time: Start once, then each top-level statement in order.
void Code_Phase4_Start();
bool Code_Phase4_Statement(const CCode* code, Code_Node* statement);
// Adds the ids a var node declares to the locals table of the code unit.
void Code_Phase4_AddLocals(const Code_Node* varNode);
bool Code_Phase4_IsLocal(int32_t id);
// Program end: releases the locals table.
void Code_Phase4_Free();

// Applies a unary operator (token kind) to value in place. On failure the
// error is recorded at position and false is returned.
bool Code_Operator_Unary(const CCode* code, int32_t position, int32_t op, CValue* value);
// Applies a binary operator: the result replaces left. On failure the error
// is recorded at position (the right operand's) and false is returned; left
// is then unchanged.
bool Code_Operator_Binary(const CCode* code, int32_t position, int32_t op, CValue* left, const CValue* right);
