// Third compile phase: recursive descent over the symbol list into the
// syntax tree of Code_Node.h. Nesting is bounded, so neither the parser nor
// the later tree walks can run out of native stack.
#pragma once

#include "script/Code_Node.h"
#include "script/Code_Symbols.h"

#include <cstdint>

class CCode;

// Statements and expression levels nested deeper than this (parentheses,
// unary operators, calls and indices each count) give "too deeply nested:
// ...", with the bound.
constexpr int32_t kCodeMaxNesting = 256;
// The finished tree is at most this deep, as its walkers recurse on it:
// they go down chains of binary operators (a + b + c ...) in a loop, so a
// chain of any length costs no depth, but dotted chains (a.b.c ...) deepen
// the tree without nesting in the source.
constexpr int32_t kCodeMaxTreeDepth = 1024;

// The program grammar (kind 1 code) and the expression grammar (kind 2)
// into root, which must be zeroed or a valid node. False (with the error
// recorded) at the first syntax error; the partial tree stays in root.
bool Code_Phase3_ParseProgram(const CCode* code, const Code_SymbolList* symbols, Code_Node* root);

// The program grammar a statement at a time, so that a compile can work on
// each statement and let it go before the next is parsed: the root gets
// its kind (empty program or block) and no children. More() says whether a
// statement follows (false at the end, and after an error, which it may
// report itself); Parse() reads it into node.
class Code_ProgramParser {
public:
    Code_ProgramParser(const CCode* code, const Code_SymbolList* symbols, Code_Node* root);
    ~Code_ProgramParser();
    Code_ProgramParser(const Code_ProgramParser&) = delete;
    Code_ProgramParser& operator=(const Code_ProgramParser&) = delete;

    bool More();
    // Where the next statement starts.
    int32_t Position() const;
    // Node: zeroed or valid; it becomes the statement. False after an error.
    bool Parse(Code_Node* node);

private:
    struct State;
    State* m_state;
};
bool Code_Phase3_ParseExpression(const CCode* code, const Code_SymbolList* symbols, Code_Node* root);
