// The lexer: one pass over a copy of the source followed by three blanks, so
// that every reader may look two characters ahead without a bounds test.
// Tokens are read one at a time, each text left in the copy of the source.
#include "script/Code_Lexer.h"
#include "script/Script_State.h"

#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Error.h"

#include <cstring>

namespace {

ScriptCompilerBuffers& State() { return Script_State.tables.compiler; }

enum : uint8_t { CH_LETTER = 1, CH_DIGIT = 2, CH_HEX = 4 };

struct CharTable {
    uint8_t flags[256];
    constexpr CharTable() : flags() {
        for (int c = 'a'; c <= 'z'; ++c) flags[c] = CH_LETTER;
        for (int c = 'A'; c <= 'Z'; ++c) flags[c] = CH_LETTER;
        flags[static_cast<int>('_')] = CH_LETTER;
        for (int c = '0'; c <= '9'; ++c) flags[c] = CH_DIGIT | CH_HEX;
        for (int c = 'a'; c <= 'f'; ++c) flags[c] |= CH_HEX;
        for (int c = 'A'; c <= 'F'; ++c) flags[c] |= CH_HEX;
    }
};
constexpr CharTable kChars;

inline uint8_t CharFlags(char c) { return kChars.flags[static_cast<uint8_t>(c)]; }
inline bool IsWordChar(char c) { return (CharFlags(c) & (CH_LETTER | CH_DIGIT)) != 0; }
inline bool IsDigit(char c) { return (CharFlags(c) & CH_DIGIT) != 0; }

int32_t KeywordKind(const char* word, int32_t length) {
    if (length < 2 || length > 9) return TOKEN_IDENTIFIER;
    for (const Code_Spelling& k : kCodeWords) {
        if (k.text[0] == word[0] && std::strlen(k.text) == static_cast<size_t>(length) &&
            std::memcmp(k.text, word, static_cast<size_t>(length)) == 0)
            return k.kind;
    }
    return TOKEN_IDENTIFIER;
}

// A token's text is the span [start, end) of the text buffer; tokens
// without text have an empty span at -1.
struct Span {
    int32_t start = -1;
    int32_t end = -1;
};

Span Code_Phase1_Word(Code_Token* token) {
    const int32_t start = State().textPos;
    while (IsWordChar(State().text[State().textPos])) ++State().textPos;
    token->kind = KeywordKind(State().text + start, State().textPos - start);
    token->position = start;
    return {start, State().textPos};
}

Span Code_Phase1_Number(Code_Token* token) {
    const int32_t start = State().textPos;
    bool point = false;
    for (;;) {
        const char c = State().text[State().textPos];
        if (IsDigit(c)) {
            ++State().textPos;
        } else if (c == '.' && !point) {
            point = true;
            ++State().textPos;
        } else {
            break;
        }
    }
    token->kind = TOKEN_NUMBER;
    token->position = start;
    return {start, State().textPos};
}

Span Code_Phase1_Hex(Code_Token* token) {
    const int32_t start = State().textPos;
    ++State().textPos;
    while ((CharFlags(State().text[State().textPos]) & CH_HEX) != 0) ++State().textPos;
    token->kind = TOKEN_NUMBER;
    token->position = start;
    return {start, State().textPos};
}

Span Code_Phase1_String(Code_Token* token) {
    const char quote = State().text[State().textPos];
    const int32_t start = State().textPos + 1;
    // An unclosed string takes the rest of the buffer but its last blank.
    const int32_t limit = State().textSize - 1;
    const void* found = start < limit
                            ? std::memchr(State().text + start, quote, static_cast<size_t>(limit - start))
                            : nullptr;
    const int32_t end = found != nullptr ? static_cast<int32_t>(static_cast<const char*>(found) - State().text)
                                         : (start < limit ? limit : start);
    token->kind = TOKEN_STRING;
    token->position = start;
    State().textPos = found != nullptr ? end + 1 : State().textSize;
    return {start, end};
}

// The operator table by first character: its kind alone, and the pairs it
// starts, so that an operator costs one look-up whatever the table's size.
struct OperatorIndex {
    static constexpr int kMaxPairs = 3;
    int32_t single[128];
    char second[128][kMaxPairs];
    int32_t pairKind[128][kMaxPairs];
    constexpr OperatorIndex() : single(), second(), pairKind() {
        for (int32_t& kind : single) kind = TOKEN_ERROR;
        for (const Code_Spelling& op : kCodeOperators) {
            const int first = static_cast<unsigned char>(op.text[0]);
            if (op.text[1] == 0) {
                single[first] = op.kind;
                continue;
            }
            int slot = 0;
            while (second[first][slot] != 0) ++slot;  // past kMaxPairs: not a constant expression
            second[first][slot] = op.text[1];
            pairKind[first][slot] = op.kind;
        }
    }
};
constexpr OperatorIndex kOperators;

int32_t Code_Phase1_Operator2(char a, char b) {
    const unsigned char first = static_cast<unsigned char>(a);
    if (first >= 128) return TOKEN_ERROR;
    for (int slot = 0; slot < OperatorIndex::kMaxPairs && kOperators.second[first][slot] != 0; ++slot)
        if (kOperators.second[first][slot] == b) return kOperators.pairKind[first][slot];
    return TOKEN_ERROR;
}

int32_t Code_Phase1_Operator1(char c) {
    const unsigned char first = static_cast<unsigned char>(c);
    return first < 128 ? kOperators.single[first] : TOKEN_ERROR;
}

void Code_Phase1_Operator(Code_Token* token) {
    token->text = nullptr;
    token->position = State().textPos;
    if (State().textPos + 1 < State().textSize) {
        const int32_t kind = Code_Phase1_Operator2(State().text[State().textPos], State().text[State().textPos + 1]);
        if (kind != TOKEN_ERROR) {
            token->kind = kind;
            State().textPos += 2;
            return;
        }
    }
    token->kind = Code_Phase1_Operator1(State().text[State().textPos]);
    ++State().textPos;
}

// Skips blanks and comments; false at the end of the text.
bool SkipSpace() {
    while (State().textPos < State().textSize) {
        const char c = State().text[State().textPos];
        if (static_cast<signed char>(c) <= 32) {
            ++State().textPos;
        } else if (c == '/' && State().text[State().textPos + 1] == '/') {
            while (State().textPos < State().textSize && State().text[State().textPos] != '\r' && State().text[State().textPos] != '\n') ++State().textPos;
            ++State().textPos;
        } else if (c == '/' && State().text[State().textPos + 1] == '*') {
            // The search starts at the opening slash, so "/*/" is complete.
            int32_t p = State().textPos;
            while (p + 1 < State().textSize && !(State().text[p] == '*' && State().text[p + 1] == '/')) ++p;
            State().textPos = p + 1 < State().textSize ? p + 2 : State().textSize;
        } else {
            return true;
        }
    }
    return false;
}

// The next token, its text left as a span for the caller to give it.
Span Code_Phase1_NextToken(Code_Token* token) {
    token->text = nullptr;
    if (!SkipSpace()) {
        token->kind = TOKEN_END;
        token->position = State().textPos;
        return {};
    }
    const char c = State().text[State().textPos];
    if ((CharFlags(c) & CH_LETTER) != 0) return Code_Phase1_Word(token);
    if (IsDigit(c) || (c == '.' && IsDigit(State().text[State().textPos + 1]))) return Code_Phase1_Number(token);
    if (c == '$') return Code_Phase1_Hex(token);
    if (c == '\'' || c == '"') return Code_Phase1_String(token);
    Code_Phase1_Operator(token);
    return {};
}

void LoadText(const char* source, int32_t length) {
    if (State().textCapacity < length + 4) {
        MEM_FREE(State().text);
        State().textCapacity = length + 4;
        State().text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(State().textCapacity), false));
    }
    std::memcpy(State().text, source, static_cast<size_t>(length));
    std::memcpy(State().text + length, "   ", 4);
    State().textSize = length + 3;
    State().textPos = 0;
}

// The source into the text buffer; false (the error recorded) when it is
// too long.
bool LoadSource(const CCode* code) {
    Script_State.error.recorded = false;
    const char* source = code != nullptr && code->source != nullptr ? code->source : "";
    const size_t length = std::strlen(source);
    if (length > static_cast<size_t>(kCodeMaxSourceLength)) {
        Code_Error_Compile(code, 0, "Code too large.");
        return false;
    }
    LoadText(source, static_cast<int32_t>(length));
    return true;
}

}  // namespace

bool Code_TokenReader::Start(const CCode* code) {
    Restore();
    return LoadSource(code);
}

void Code_TokenReader::Restore() {
    if (m_cut >= 0) State().text[m_cut] = m_saved;
    m_cut = -1;
}

void Code_TokenReader::Read(Code_Token* token, bool* openFollows) {
    Restore();
    const Span span = Code_Phase1_NextToken(token);
    // "(" after a name is always a token of its own: no two-character
    // operator starts with it.
    *openFollows = token->kind == TOKEN_IDENTIFIER && SkipSpace() && State().text[State().textPos] == '(';
    if (span.start < 0) return;
    m_cut = span.end;
    m_saved = State().text[m_cut];
    State().text[m_cut] = 0;
    token->text = State().text + span.start;
}

void Code_Phase1_Free() {
    MEM_FREE(State().text);
    State().text = nullptr;
    State().textCapacity = 0;
    State().textSize = 0;
    State().textPos = 0;
}
