// Third compile phase: recursive descent over the symbol list into the
// syntax tree of Code_Node.h. Nesting is bounded, so neither the parser nor
// the later tree walks can run out of native stack.
#pragma once

#include "script/Code_Node.h"
#include "script/Code_Symbols.h"

#include <cstdint>

class CCode;

// Statements and expression levels nested deeper than this (parentheses,
// unary operators, calls and indices each count) give "too deeply nested".
constexpr int32_t kCodeMaxNesting = 256;
// The finished tree is at most this deep: long left-associative operator
// chains and dotted chains deepen the tree without nesting in the source.
constexpr int32_t kCodeMaxTreeDepth = 1024;

// The program grammar (kind 1 code) and the expression grammar (kind 2)
// into root, which must be zeroed or a valid node. False (with the error
// recorded) at the first syntax error; the partial tree stays in root.
bool Code_Phase3_ParseProgram(const CCode* code, const Code_SymbolList* symbols, Code_Node* root);
bool Code_Phase3_ParseExpression(const CCode* code, const Code_SymbolList* symbols, Code_Node* root);
