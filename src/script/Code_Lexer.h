// First compile phase: splits QSL source text into tokens. The token kinds
// double as the operator codes of the parser, the post-pass, the generator
// and the tree interpreter.
#pragma once

#include <cstdint>

class CCode;

enum : int32_t {
    TOKEN_END = -2,
    TOKEN_ERROR = -1,
    TOKEN_IDENTIFIER = 0,
    TOKEN_NUMBER = 1,
    TOKEN_STRING = 2,
    TOKEN_BEGIN = 11,
    TOKEN_END_BLOCK = 12,
    TOKEN_IF = 13,
    TOKEN_THEN = 14,
    TOKEN_ELSE = 15,
    TOKEN_WHILE = 16,
    TOKEN_DO = 17,
    TOKEN_FOR = 18,
    TOKEN_UNTIL = 19,
    TOKEN_REPEAT = 20,
    TOKEN_EXIT = 21,
    TOKEN_BREAK = 22,
    TOKEN_CONTINUE = 23,
    TOKEN_WITH = 24,
    TOKEN_RETURN = 25,
    TOKEN_SWITCH = 26,
    TOKEN_CASE = 27,
    TOKEN_DEFAULT = 28,
    TOKEN_VAR = 29,
    TOKEN_GLOBALVAR = 30,
    TOKEN_ASSIGN = 101,
    TOKEN_ADD_ASSIGN = 102,
    TOKEN_SUB_ASSIGN = 103,
    TOKEN_MUL_ASSIGN = 104,
    TOKEN_DIV_ASSIGN = 105,
    TOKEN_OPEN = 106,
    TOKEN_CLOSE = 107,
    TOKEN_SEMICOLON = 108,
    TOKEN_COMMA = 109,
    TOKEN_OPEN_INDEX = 110,
    TOKEN_CLOSE_INDEX = 111,
    TOKEN_DOT = 112,
    TOKEN_COLON = 113,
    TOKEN_OR_ASSIGN = 114,
    TOKEN_AND_ASSIGN = 115,
    TOKEN_XOR_ASSIGN = 116,
    TOKEN_AND = 201,
    TOKEN_OR = 202,
    TOKEN_NOT = 203,
    TOKEN_LESS = 204,
    TOKEN_LESS_EQUAL = 205,
    TOKEN_EQUAL = 206,
    TOKEN_NOT_EQUAL = 207,
    TOKEN_GREATER_EQUAL = 208,
    TOKEN_GREATER = 209,
    TOKEN_PLUS = 210,
    TOKEN_MINUS = 211,
    TOKEN_TIMES = 212,
    TOKEN_DIVIDE = 213,
    TOKEN_DIV = 214,
    TOKEN_MOD = 215,
    TOKEN_XOR = 216,
    TOKEN_BIT_OR = 217,
    TOKEN_BIT_AND = 218,
    TOKEN_BIT_XOR = 219,
    TOKEN_BIT_NOT = 220,
    TOKEN_SHIFT_LEFT = 221,
    TOKEN_SHIFT_RIGHT = 222,
};

// A word or operator as written, and the token kind it gives.
struct Code_Spelling {
    const char* text;
    int32_t kind;
};

// The keywords and word operators, matched with exact case.
inline constexpr Code_Spelling kCodeWords[] = {
    {"begin", TOKEN_BEGIN},     {"end", TOKEN_END_BLOCK},       {"if", TOKEN_IF},
    {"then", TOKEN_THEN},       {"else", TOKEN_ELSE},           {"while", TOKEN_WHILE},
    {"do", TOKEN_DO},           {"for", TOKEN_FOR},             {"until", TOKEN_UNTIL},
    {"repeat", TOKEN_REPEAT},   {"exit", TOKEN_EXIT},           {"break", TOKEN_BREAK},
    {"continue", TOKEN_CONTINUE}, {"with", TOKEN_WITH},         {"return", TOKEN_RETURN},
    {"switch", TOKEN_SWITCH},   {"case", TOKEN_CASE},           {"default", TOKEN_DEFAULT},
    {"var", TOKEN_VAR},         {"globalvar", TOKEN_GLOBALVAR}, {"and", TOKEN_AND},
    {"or", TOKEN_OR},           {"not", TOKEN_NOT},             {"div", TOKEN_DIV},
    {"mod", TOKEN_MOD},         {"xor", TOKEN_XOR},
};

// The operators and punctuation of one or two characters. Where a pair
// starts with a character that is an operator of its own, the pair wins.
inline constexpr Code_Spelling kCodeOperators[] = {
    {"!=", TOKEN_NOT_EQUAL},     {"&&", TOKEN_AND},          {"&=", TOKEN_AND_ASSIGN},
    {"*=", TOKEN_MUL_ASSIGN},    {"+=", TOKEN_ADD_ASSIGN},   {"-=", TOKEN_SUB_ASSIGN},
    {"/=", TOKEN_DIV_ASSIGN},    {":=", TOKEN_ASSIGN},       {"<=", TOKEN_LESS_EQUAL},
    {"<>", TOKEN_NOT_EQUAL},     {"<<", TOKEN_SHIFT_LEFT},   {"==", TOKEN_EQUAL},
    {">=", TOKEN_GREATER_EQUAL}, {">>", TOKEN_SHIFT_RIGHT},  {"^=", TOKEN_XOR_ASSIGN},
    {"^^", TOKEN_XOR},           {"||", TOKEN_OR},           {"|=", TOKEN_OR_ASSIGN},
    {"!", TOKEN_NOT},            {"%", TOKEN_MOD},           {"&", TOKEN_BIT_AND},
    {"(", TOKEN_OPEN},           {")", TOKEN_CLOSE},         {"*", TOKEN_TIMES},
    {"+", TOKEN_PLUS},           {",", TOKEN_COMMA},         {"-", TOKEN_MINUS},
    {".", TOKEN_DOT},            {"/", TOKEN_DIVIDE},        {":", TOKEN_COLON},
    {";", TOKEN_SEMICOLON},      {"<", TOKEN_LESS},          {"=", TOKEN_ASSIGN},
    {">", TOKEN_GREATER},        {"[", TOKEN_OPEN_INDEX},    {"]", TOKEN_CLOSE_INDEX},
    {"^", TOKEN_BIT_XOR},        {"{", TOKEN_BEGIN},         {"|", TOKEN_BIT_OR},
    {"}", TOKEN_END_BLOCK},      {"~", TOKEN_BIT_NOT},
};

struct Code_Token {
    int32_t kind;
    const char* text;  // identifiers, keywords, numbers, strings; else null
    int32_t position;
};

// Sources longer than this are refused (positions are 32-bit).
constexpr int32_t kCodeMaxSourceLength = 0x3FFFFFF0;

// The source's tokens one at a time, the last the end token (a character
// that starts no token is an error token, which the symbol phase reports),
// so that a compile turns each into its symbol at once and keeps no token
// list: a token's text lies in the lexer's copy of the source, ended by a
// NUL that the next Read (or the reader's end) takes away again. One reader
// at a time.
class Code_TokenReader {
public:
    Code_TokenReader() = default;
    ~Code_TokenReader() { Restore(); }
    Code_TokenReader(const Code_TokenReader&) = delete;
    Code_TokenReader& operator=(const Code_TokenReader&) = delete;

    // Loads the source; false (the error recorded) when it is too long.
    bool Start(const CCode* code);
    // The next token; for an identifier, openFollows says whether the next
    // token is "(".
    void Read(Code_Token* token, bool* openFollows);

private:
    void Restore();
    int32_t m_cut = -1;  // where a NUL stands in for m_saved
    char m_saved = 0;
};

// Program end: releases the lexer's text buffer.
void Code_Phase1_Free();
