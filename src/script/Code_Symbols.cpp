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

void Code_Phase2_Name(const Code_Token& token, Code_Symbol* symbol) {
    if (Code_Constant_Find(token.text, &symbol->value)) {
        symbol->kind = SYMBOL_CONSTANT;
        symbol->id = 0;
        return;
    }
    CValue::Free(&symbol->value);
    symbol->value.kind = VALUE_REAL;
    symbol->value.pointer = nullptr;
    symbol->value.real = 0;
    symbol->kind = SYMBOL_VARIABLE;
    symbol->id = Code_Variable_Lookup(token.text);
}

void Code_Phase2_String(const Code_Token& token, Code_Symbol* symbol) {
    symbol->kind = SYMBOL_CONSTANT;
    symbol->value.kind = VALUE_STRING;
    symbol->value.text = String_Duplicate(token.text != nullptr ? token.text : "");
    symbol->value.real = 0;
}

}  // namespace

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

bool Code_Phase2_Symbols(const CCode* code, const Code_TokenList* tokens, Code_SymbolList* list) {
    Script_State.error.recorded = false;
    Code_Phase2_FreeSymbols(list);
    const int32_t count = tokens->count;
    if (count <= 0) return true;
    list->symbols = static_cast<Code_Symbol*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(Code_Symbol), true));
    for (int32_t i = 0; i < count; ++i) {
        const Code_Token& token = tokens->tokens[i];
        Code_Symbol* symbol = &list->symbols[i];
        list->count = i + 1;
        symbol->position = token.position;
        switch (token.kind) {
            case TOKEN_IDENTIFIER:
                if (i + 1 < count && tokens->tokens[i + 1].kind == TOKEN_OPEN)
                    Code_Phase2_Call(code, token, symbol);
                else
                    Code_Phase2_Name(token, symbol);
                break;
            case TOKEN_NUMBER:
                symbol->kind = SYMBOL_CONSTANT;
                symbol->value.kind = VALUE_REAL;
                symbol->value.real = Code_Phase2_Number(token.text);
                break;
            case TOKEN_STRING: Code_Phase2_String(token, symbol); break;
            default: symbol->kind = token.kind; break;
        }
        if (Script_State.error.recorded) return false;
    }
    return true;
}

void Code_Phase2_FreeSymbols(Code_SymbolList* list) {
    for (int32_t i = 0; i < list->count; ++i)
        if (list->symbols[i].value.Kind() != VALUE_REAL) CValue::Free(&list->symbols[i].value);
    MEM_FREE(list->symbols);
    list->symbols = nullptr;
    list->count = 0;
}
