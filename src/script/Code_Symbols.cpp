// The symbol phase: name resolution in the order scripts / extension
// functions / built-in functions for calls, and resources / named constants /
// built-in variables / user variables for every other name.
#include "script/Code_Symbols.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorHint.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"

#include <cstring>

namespace {

// Turns the tokens of a code unit into a flat list with one symbol per token, the end token
// included. Code_Phase2_Symbols reads the tokens twice, once to check and count them and once to
// convert them into an array of that size. Convert resolves an identifier before "(" as a function
// and any other as a constant or variable, stores literals as constants, and passes other token
// kinds through. A constant symbol's id is its index in the list's values, which the list owns
// until Code_Phase2_FreeSymbols.
void Code_Phase2_Call(const CCode* code, const Code_Token& token, Code_Symbol* symbol) {
    int32_t id = -1;
    if (Code_Function_Find(token.text, &id)) {
        symbol->kind = SYMBOL_FUNCTION;
        symbol->id = id;
        return;
    }
    symbol->kind = SYMBOL_UNKNOWN_FUNCTION;
    Code_ErrorHint_NoteUnknownFunction(token.text);
    char* message = String_Join(nullptr, "Unknown function or script: ", token.text);
    Code_Error_Compile(code, token.position, message);
    MEM_FREE(message);
}

// A new value in the list for a constant symbol, real 0 to begin with.
CValue* NewValue(Code_SymbolList* list, Code_Symbol* symbol) {
    if (list->valueCount == list->valueCapacity) {
        list->valueCapacity = list->valueCapacity < 64 ? 64 : list->valueCapacity * 2;
        // Growing may move the array, so a returned pointer holds only until the next NewValue;
        // symbols therefore keep an index.
        list->values = static_cast<CValue*>(
            MEM_REALLOC(list->values, static_cast<size_t>(list->valueCapacity) * sizeof(CValue)));
    }
    symbol->kind = SYMBOL_CONSTANT;
    symbol->id = list->valueCount;
    CValue* value = &list->values[list->valueCount++];
    *value = CValue::Real(0);
    return value;
}

void Code_Phase2_Name(const Code_Token& token, Code_SymbolList* list, Code_Symbol* symbol) {
    CValue constant = CValue::Real(0);
    // A found constant moves into the list with any text it holds, so it is freed only on the path
    // where nothing was found.
    if (Code_Constant_Find(token.text, &constant)) {
        *NewValue(list, symbol) = constant;
        return;
    }
    CValue::Free(&constant);
    symbol->kind = SYMBOL_VARIABLE;
    symbol->id = Code_Variable_Lookup(token.text);
}

void Code_Phase2_String(const Code_Token& token, Code_SymbolList* list, Code_Symbol* symbol) {
    CValue* value = NewValue(list, symbol);
    value->kind = VALUE_STRING;
    // The list needs its own copy, because Code_Phase2_FreeSymbols releases it.
    value->text = String_Duplicate(token.text != nullptr ? token.text : "");
}

}  // namespace

// Builds the value digit by digit: "$1F" is 1 * 16 + 15 = 31, and "2.75" is 2 + 7 * 0.1 + 5 *
// 0.01. Null or empty text gives 0. Characters are not checked, so the token must hold only
// digits, "$" and ".". Fractions round at each step, so a library parser could differ in the last
// bits.
double Code_Phase2_Number(const char* text) {
    double value = 0;
    double scale = 1;
    bool hex = false;
    bool fraction = false;
    for (const char* p = text; p != nullptr && *p != 0; ++p) {
        const char c = *p;
        if (c == '$') {
            hex = true;
        } else if (c == '.') {
            fraction = true;
        } else if (hex) {
            int32_t digit = c - '0';
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            value = value * 16 + digit;
        } else if (fraction) {
            scale = scale / 10;
            value = value + (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

namespace {

// One token's symbol; openFollows: the next token is "(".
void Convert(const CCode* code, const Code_Token& token, bool openFollows, Code_SymbolList* list,
             Code_Symbol* symbol) {
    symbol->position = token.position;
    switch (token.kind) {
        case TOKEN_IDENTIFIER:
            if (openFollows)
                Code_Phase2_Call(code, token, symbol);
            else
                Code_Phase2_Name(token, list, symbol);
            break;
        case TOKEN_NUMBER: NewValue(list, symbol)->real = Code_Phase2_Number(token.text); break;
        case TOKEN_STRING: Code_Phase2_String(token, list, symbol); break;
        // Operators, punctuation and the end token use their token kind as symbol kind, so the two
        // sets of values must not clash.
        default: symbol->kind = token.kind; break;
    }
}

}  // namespace

bool Code_Phase2_Symbols(const CCode* code, Code_SymbolList* list) {
    Script_State.error.recorded = false;
    // Releases the previous contents, so the list must be zeroed or valid on entry.
    Code_Phase2_FreeSymbols(list);
    Code_Token token;
    bool openFollows;
    // The lexer's pass first, as the phase it is: a character that starts
    // no token is the error, whatever the names before it. It also counts
    // the symbols.
    int32_t count = 0;
    {
        Code_TokenReader reader;
        if (!reader.Start(code)) return false;
        do {
            reader.Read(&token, &openFollows);
            ++count;
            if (token.kind == TOKEN_ERROR) {
                Code_Error_Compile(code, token.position, "Unexpected symbol.");
                return false;
            }
        } while (token.kind != TOKEN_END);
    }
    // A fresh reader starts again at the first token; the same start has already succeeded above.
    Code_TokenReader reader;
    reader.Start(code);
    list->symbols = static_cast<Code_Symbol*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(Code_Symbol), true));
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(&token, &openFollows);
        // Raised before the conversion, so that after an error the list includes the symbol that
        // failed.
        list->count = i + 1;
        Convert(code, token, openFollows, list, &list->symbols[i]);
        if (Script_State.error.recorded) return false;
    }
    return true;
}

void Code_Phase2_FreeSymbols(Code_SymbolList* list) {
    // Only values other than reals are passed to Free. The list ends up empty, so it can be filled
    // or freed again.
    for (int32_t i = 0; i < list->valueCount; ++i)
        if (list->values[i].Kind() != VALUE_REAL) CValue::Free(&list->values[i]);
    MEM_FREE(list->symbols);
    MEM_FREE(list->values);
    *list = Code_SymbolList{};
}
