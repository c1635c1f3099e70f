// Second compile phase: turns tokens into symbols with every name resolved
// (function id, constant value or variable id) and numbers and strings made
// into constant values. Other tokens pass through with their kind.
#pragma once

#include "script/Code_Lexer.h"
#include "script/Value.h"

#include <cstdint>

class CCode;

enum : int32_t {
    SYMBOL_UNKNOWN_FUNCTION = -1,
    SYMBOL_CONSTANT = 5,
    SYMBOL_FUNCTION = 6,
    SYMBOL_VARIABLE = 7,
};

struct Code_Symbol {
    int32_t kind;      // 5, 6, 7, -1, or the token kind passed through
    int32_t id;        // function id (6), variable id (7), the index of the value in the list (5), else 0
    int32_t position;  // byte offset into the source
};

struct Code_SymbolList {
    int32_t count;
    Code_Symbol* symbols;
    // The constants' values, apart, as most symbols have none: a string
    // owns its text.
    int32_t valueCount;
    int32_t valueCapacity;
    CValue* values;

    const CValue& Value(const Code_Symbol& constant) const { return values[constant.id]; }
};

// The first two phases: lexes the code's source and fills the list with one
// symbol per token (the end token included), each token made its symbol as
// it is read. The lexer's pass comes first, so the first error is the
// lexer's "Unexpected symbol." at a character that starts no token, else
// the first name followed by "(" that is no script, extension function or
// built-in function; false then, with the error recorded.
bool Code_Phase2_Symbols(const CCode* code, Code_SymbolList* list);
void Code_Phase2_FreeSymbols(Code_SymbolList* list);
// A number token's text, digit by digit in double precision ("$" for
// hexadecimal): 0.3 reads as 0 + 3 x 0.1 = 0.30000000000000004.
double Code_Phase2_Number(const char* text);
