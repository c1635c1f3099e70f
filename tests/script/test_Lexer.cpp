// Lexer and symbol phase: source snippets to tokens, lexical errors, texts
// of any length, the digit-by-digit number reading and name resolution.
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Symbols.h"
#include "script/Code_Variable.h"

#include "support/CpuTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An expected token. Positions are byte offsets from 0, and a string's position is that of its
// first character after the quote.
struct Tok {
    int32_t kind;
    int32_t position;
    const char* text;  // null: not checked
};

// The tokens up to the end token, or up to an error token (ok false then).
std::vector<Code_Token> Lex(const char* source, bool* ok = nullptr) {
    CCode code(source, false);
    Code_TokenReader reader;
    EXPECT_TRUE(reader.Start(&code));
    std::vector<Code_Token> tokens;
    // Texts are copied out, as the reader keeps each only until the next.
    static std::vector<std::string> keep;
    // This ends the life of the texts from the previous call, so the tokens of one Lex must be
    // checked before the next.
    keep.clear();
    bool openFollows = false;
    do {
        tokens.emplace_back();
        reader.Read(&tokens.back(), &openFollows);
        if (tokens.back().text != nullptr) keep.emplace_back(tokens.back().text);
    } while (tokens.back().kind != TOKEN_END && tokens.back().kind != TOKEN_ERROR);
    // The text pointers are set only now that the list is complete: while it grows, its strings
    // may move, and a short string keeps its characters inside itself. Texts were kept in token
    // order, so one running index matches them up.
    size_t k = 0;
    for (Code_Token& t : tokens)
        if (t.text != nullptr) t.text = keep[k++].c_str();
    if (ok != nullptr) *ok = tokens.back().kind == TOKEN_END;
    return tokens;
}

struct LexCase {
    const char* source;
    std::vector<Tok> tokens;
};

TEST(Lexer, TokenTable) {
    const LexCase cases[] = {
        {"", {{-2, 3, nullptr}}},
        {"a=b", {{0, 0, "a"}, {101, 1, nullptr}, {0, 2, "b"}, {-2, 6, nullptr}}},
        {"a = b", {{0, 0, "a"}, {101, 2, nullptr}, {0, 4, "b"}, {-2, 8, nullptr}}},
        {".5 5. 1.2.3", {{1, 0, ".5"}, {1, 3, "5."}, {1, 6, "1.2"}, {1, 9, ".3"}, {-2, 14, nullptr}}},
        {"$1F $ $g", {{1, 0, "$1F"}, {1, 4, "$"}, {1, 6, "$"}, {0, 7, "g"}, {-2, 11, nullptr}}},
        {"'it''s'", {{2, 1, "it"}, {2, 5, "s"}, {-2, 10, nullptr}}},
        {"\"a'b\" 'c\"d'", {{2, 1, "a'b"}, {2, 7, "c\"d"}, {-2, 14, nullptr}}},
        {"'a\nb'", {{2, 1, "a\nb"}, {-2, 8, nullptr}}},
        // An unclosed string takes the rest and two of the three blanks.
        {"x 'ab", {{0, 0, "x"}, {2, 3, "ab  "}, {-2, 8, nullptr}}},
        {"/*/ x", {{0, 4, "x"}, {-2, 8, nullptr}}},
        {"a // c\nb", {{0, 0, "a"}, {0, 7, "b"}, {-2, 11, nullptr}}},
        {"a /* c */ b /* open", {{0, 0, "a"}, {0, 10, "b"}, {-2, 22, nullptr}}},
        {"ab\xC3\xA9" "cd", {{0, 0, "ab"}, {0, 4, "cd"}, {-2, 9, nullptr}}},
        {"Begin begin end End", {{0, 0, "Begin"}, {11, 6, "begin"}, {12, 12, "end"}, {0, 16, "End"}, {-2, 22, nullptr}}},
        {"globalvar continue and or not div mod xor mods",
         {{30, 0, nullptr}, {23, 10, nullptr}, {201, 19, nullptr}, {202, 23, nullptr}, {203, 26, nullptr},
          {214, 30, nullptr}, {215, 34, nullptr}, {216, 38, nullptr}, {0, 42, "mods"}, {-2, 49, nullptr}}},
        {"_x1 x_2", {{0, 0, "_x1"}, {0, 4, "x_2"}, {-2, 10, nullptr}}},
    };
    for (const LexCase& c : cases) {
        SCOPED_TRACE(c.source);
        bool ok = false;
        const std::vector<Code_Token> tokens = Lex(c.source, &ok);
        EXPECT_TRUE(ok);
        // Stops the test on a different count, since the loop indexes both lists by the same
        // number.
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (size_t i = 0; i < tokens.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tokens[i].kind, c.tokens[i].kind);
            EXPECT_EQ(tokens[i].position, c.tokens[i].position);
            if (c.tokens[i].text != nullptr) {
                ASSERT_NE(tokens[i].text, nullptr);
                EXPECT_STREQ(tokens[i].text, c.tokens[i].text);
            }
        }
    }
}

TEST(Lexer, EveryOperator) {
    // Source and kinds run in step, two-character operators first. Several spellings share a kind:
    // "!=" and "<>" are 207, ":=" and "=" are 101, "&&" is 201 like the word "and", "^^" is 216
    // like "xor", and braces are 11 and 12 like "begin" and "end".
    const char* source =
        "!= && &= *= += -= /= := <= <> << == >= >> ^= ^^ || |= "
        "! % & ( ) * + , - . / : ; < = > [ ] ^ { | } ~";
    const int32_t expected[] = {207, 201, 115, 104, 102, 103, 105, 101, 205, 207, 221, 206, 208, 222, 116, 216,
                                202, 114, 203, 215, 218, 106, 107, 212, 210, 109, 211, 112, 213, 113, 108, 204,
                                101, 209, 110, 111, 219, 11,  217, 12,  220, -2};
    const std::vector<Code_Token> tokens = Lex(source);
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].kind, expected[i]) << i;
    // Operators run together pair greedily: "<<=" is "<<" then "=".
    const std::vector<Code_Token> run = Lex("a<<=b");
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run[1].kind, 221);
    EXPECT_EQ(run[2].kind, 101);
    EXPECT_EQ(run[2].position, 3);
}

TEST(Lexer, UnexpectedSymbol) {
    const struct {
        const char* source;
        int32_t position;
    } cases[] = {{"a = #", 4}, {"x?y", 1}, {"`", 0}, {"a = 'b' @ 'c'", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        bool ok = true;
        const std::vector<Code_Token> tokens = Lex(c.source, &ok);
        EXPECT_FALSE(ok);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().kind, -1);
        EXPECT_EQ(tokens.back().position, c.position);
        // The symbol phase reports it, before any name is resolved.
        CCode code(c.source, false);
        Code_SymbolList symbols{};
        EXPECT_FALSE(Code_Phase2_Symbols(&code, &symbols));
        EXPECT_EQ(symbols.count, 0);
        Code_Phase2_FreeSymbols(&symbols);
        EXPECT_TRUE(Script_State.error.recorded);
        ASSERT_NE(Script_State.error.text, nullptr);
        // The token's position counts from 0 and the message's from 1, so the "#" at offset 4 in
        // "a = #" is reported at position 5.
        const std::string expected = std::string("Error in code at line 1:\n   ") + c.source +
                                     "\n\nat position " + std::to_string(c.position + 1) +
                                     ": Unexpected symbol.";
        EXPECT_EQ(Script_State.error.text, expected);
    }
}

TEST(Lexer, TextsOfAnyLength) {
    const std::string word(100000, 'w');
    const std::string number = std::string(5000, '1') + "." + std::string(5000, '2');
    const std::string text(70000, 's');
    // Single texts of 100000, 10001 and 70000 characters, so a fixed-size text buffer in the
    // reader would cut or overrun them. The short name after them shows that reading goes on at
    // the right place.
    const std::string source = word + " " + number + " '" + text + "' x";
    const std::vector<Code_Token> tokens = Lex(source.c_str());
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].text, word);
    EXPECT_EQ(tokens[1].text, number);
    EXPECT_EQ(tokens[2].text, text);
    EXPECT_STREQ(tokens[3].text, "x");
    EXPECT_EQ(tokens[3].position, static_cast<int32_t>(source.size()) - 1);
}

TEST(Lexer, LongSourceLexesInLinearTime) {
    auto source = [](int lines) {
        std::string text;
        // Each line gives six tokens (abc, =, abc, +, 12.5 and the semicolon) and the note gives
        // none, so 50000 lines make 300000 plus the end token.
        for (int i = 0; i < lines; ++i) text += "abc = abc + 12.5; // note\n";
        return text;
    };
    const std::string small = source(50000), large = source(200000);
    size_t tokens = 0;
    const double smallSeconds = LeastCpuSeconds([&] { tokens = Lex(small.c_str()).size(); });
    EXPECT_EQ(tokens, 50000u * 6 + 1);
    const double largeSeconds = LeastCpuSeconds([&] { tokens = Lex(large.c_str()).size(); });
    EXPECT_EQ(tokens, 200000u * 6 + 1);
    // Four times the text: about four times the work, where a quadratic lexer
    // would take sixteen.
    EXPECT_LT(largeSeconds, smallSeconds * 8) << smallSeconds << " s, then " << largeSeconds << " s";
}

// ---- symbols ----------------------------------------------------------------

TEST(Symbols, NumberReadsDigitByDigit) {
    // The values are compared exactly. Adding up digits times their place value gives 3 * 0.1 =
    // 0.30000000000000004, which is not the double nearest to 0.3. A lone "$" reads as 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"$ff", 255}, {"$FF", 255}, {"1.5", 1.5}, {"007", 7}, {"5.", 5}, {".5", 0.5}, {"$", 0},
                 {"0.3", 0.30000000000000004}, {"123456789", 123456789}, {"0.1", 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Code_Phase2_Number(c.text), c.value);
    }
    // Not the correctly rounded reading.
    EXPECT_NE(Code_Phase2_Number("0.3"), 0.3);
}

// Gives the registration a handler; resolving names does not call it.
void NoHandler(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

struct SymbolRun {
    bool ok;
    std::vector<Code_Symbol> symbols;
    std::vector<CValue> values;  // texts not owned: see texts
    std::vector<std::string> texts;
};

// Copies the outcome out before the list is freed. Afterwards the text pointers inside values must
// not be followed; the characters are in texts, at the same index.
SymbolRun Symbols(const char* source) {
    CCode code(source, false);
    Code_SymbolList list{};
    SymbolRun run{};
    run.ok = Code_Phase2_Symbols(&code, &list);
    for (int32_t i = 0; i < list.count; ++i) {
        const Code_Symbol& symbol = list.symbols[i];
        run.symbols.push_back(symbol);
        // Value is asked for constants alone. The other symbols get a placeholder zero, which
        // keeps the three lists aligned by index.
        const CValue value = symbol.kind == SYMBOL_CONSTANT ? list.Value(symbol) : CValue::Real(0);
        run.values.push_back(value);
        run.texts.emplace_back(value.Kind() == VALUE_STRING && value.text ? value.text : "");
    }
    Code_Phase2_FreeSymbols(&list);
    return run;
}

TEST(Symbols, ResolvesNamesNumbersAndStrings) {
    int32_t fid = -1;
    // The table outlives the test, and adding a name twice makes a second entry, so a repeated run
    // must not register it again.
    if (!Code_Function_Find("lexertest_fn", &fid)) Code_Function_Add("lexertest_fn", NoHandler, -1);
    ASSERT_TRUE(Code_Function_Find("lexertest_fn", &fid));
    const SymbolRun run = Symbols("lexertest_v = lexertest_fn(1, 'q') + lexertest_v;");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.symbols.size(), 12u);
    // Looked up after the symbol phase, which is what gives the new name its id. Both uses of the
    // name must then carry that id.
    const int32_t vid = Code_Variable_Find("lexertest_v");
    ASSERT_GE(vid, kUserVariableIdBase);
    EXPECT_EQ(run.symbols[0].kind, 7);
    EXPECT_EQ(run.symbols[0].id, vid);
    EXPECT_EQ(run.symbols[1].kind, 101);
    EXPECT_EQ(run.symbols[2].kind, 6);
    EXPECT_EQ(run.symbols[2].id, fid);
    EXPECT_EQ(run.symbols[2].position, 14);
    EXPECT_EQ(run.symbols[4].kind, 5);
    EXPECT_EQ(run.values[4].real, 1);
    EXPECT_EQ(run.symbols[6].kind, 5);
    EXPECT_EQ(run.values[6].Kind(), VALUE_STRING);
    EXPECT_EQ(run.texts[6], "q");
    EXPECT_EQ(run.symbols[9].id, vid);
    EXPECT_EQ(run.symbols[11].kind, -2);
}

TEST(Symbols, UnknownFunctionIsAnErrorEvenWithABlankBeforeTheParenthesis) {
    const SymbolRun run = Symbols("a = 1; lexertest_nothing (2)");
    EXPECT_FALSE(run.ok);
    // Four symbols for "a = 1;" and then the error: the phase stops at the unknown name. That name
    // starts at offset 7, which the message gives as position 8.
    ASSERT_EQ(run.symbols.size(), 5u);
    EXPECT_EQ(run.symbols.back().kind, -1);
    ASSERT_NE(Script_State.error.text, nullptr);
    EXPECT_STREQ(Script_State.error.text,
                 "Error in code at line 1:\n   a = 1; lexertest_nothing (2)\n\n"
                 "at position 8: Unknown function or script: lexertest_nothing");
}

}  // namespace
