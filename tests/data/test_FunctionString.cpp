// The string built-ins, called by name through the built-in table with script
// values: character addressing in UTF-8, rounded 1-based positions, the two
// error reports, wrong argument kinds, and the defined results where the
// engine used to overflow (string_format, string_repeat, string_byte_at).
#include "bindings/data/Function_Math.h"
#include "data/StringOps.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// Serves as an argument, not as an expected result: NaN compares unequal to itself, so EXPECT_EQ
// could not match it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }
std::string Str(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Text(); }

class FunctionString : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        // One name stands for the whole table: if string_count is already there, another suite in
        // the same process has filled it and a second fill is skipped. The id is just an
        // out-parameter and is not read.
        if (!Code_Function_Find("string_count", &id)) Function_Math_Init();
    }
};

// ---- conversions ---------------------------------------------------------------------

TEST_F(FunctionString, RealReadsTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double expected;
    };
    // The literal "1\xC3\xA9" "5" is split because a hex escape runs on through every hex digit
    // after it and would swallow the 5. With the character dropped, the digits on both sides join
    // into 15.
    const Case cases[] = {
        {" 12.5abc ", 12.5},
        {"x", 0},
        {"1\xC3\xA9" "5", 15},  // the two-byte character goes first
        {"\xC3\xA9 7 \xC3\xA9", 7},
        {"\t-3e2", -300},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1e", 1},
        {"0x1A", 0},  // decimal only
        {"inf", 0},
        {"nan", 0},
        {"-", 0},
        {"", 0},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0},
        {"123456789012", 123456789012.0},
    };
    // Exact comparison works here, since infinities equal themselves and no row expects NaN.
    for (const Case& c : cases) EXPECT_EQ(Num("real", {S(c.text)}), c.expected) << "'" << c.text << "'";
    EXPECT_EQ(Num("real", {R(-4.25)}), -4.25);
    EXPECT_EQ(Num("real", {S(nullptr)}), 0);
}

TEST_F(FunctionString, StringGivesTheValueText) {
    // Whole numbers print without decimals, others with two.
    EXPECT_EQ(Str("string", {R(5)}), "5");
    EXPECT_EQ(Str("string", {R(-2.5)}), "-2.50");
    EXPECT_EQ(Str("string", {R(1.0 / 3)}), "0.33");
    EXPECT_EQ(Str("string", {S("abc")}), "abc");
    // kNoText and "" are different results throughout these tests. Copying from a missing text
    // gives "", for example, while string_char_at on one gives no text.
    EXPECT_EQ(Str("string", {S(nullptr)}), kNoText);
}

TEST_F(FunctionString, StringFormat) {
    struct Case {
        CValue x;
        double total, decimals;
        std::string expected;
    };
    // The width is total minus decimals, subtracted first and truncated after: 6.5 - 1.6 = 4.9
    // gives 4, where truncating each first would give 6 - 1 = 5. The subtraction also uses
    // negative decimals as they are, so 5 - (-2) gives width 7 although the number prints with
    // none. A width too small for the number does not cut it: "3.14" is four characters at width
    // 3.
    const Case cases[] = {
        {R(3.14159), 5, 2, "3.14"},    // "%3.2f"
        {R(2), 8, 2, "  2.00"},        // "%6.2f"
        {R(2.5), 1, 0, "2"},           // halves to even, as printf
        {R(-1.25), 8, 1, "   -1.2"},
        {R(7.9), 6.5, 1.6, " 7.9"},    // width trunc(6.5 - 1.6) = 4: "%4.1f"
        {S("abc"), 5, 2, "abc"},       // strings pass unchanged
        // Widths and decimals the old template could not express:
        {R(1.5), 0, 3, "1.500"},       // width -3: "%-3.3f"
        {R(1.5), -10, 0, "2         "},  // width -10 pads on the right
        {R(1), 5, -2, "      1"},      // negative decimals count as 0, width 7
        {R(1), kNaN, kNaN, "1"},       // NaN counts as 0
    };
    for (const Case& c : cases) {
        CValue x = {};
        // The call is handed a value made by CValue::Copy, so the table keeps its own x for the
        // release loop below.
        CValue::Copy(&x, &c.x);
        EXPECT_EQ(Str("string_format", {x, R(c.total), R(c.decimals)}), c.expected) << c.total << "," << c.decimals;
    }
    // Releases the table's values once the calls are done; no row's x may be used after this loop.
    for (const Case& c : cases) {
        CValue copy = c.x;
        CValue::Free(&copy);
    }
    // A total given as text is not converted, even when it reads as a number.
    EXPECT_EQ(Str("string_format", {R(1), S("5"), R(2)}), kNoText);
}

TEST_F(FunctionString, StringFormatHasNoFixedArea) {
    // Longer than the 255 characters the engine's fixed area held.
    char expected[1024];
    // 1e300 has 301 digits before the point, so with the point and 100 decimals the text is 402
    // characters and fits the buffer. The call's width is 400 - 300 = 100, less than that, so no
    // padding is expected.
    snprintf(expected, sizeof expected, "%.100f", 1e300);
    EXPECT_EQ(Str("string_format", {R(1e300), R(400), R(300)}), expected);  // decimals held to 100

    const std::string wide = Str("string_format", {R(1), R(1e9), R(0)});
    EXPECT_EQ(wide.size(), 1000u);  // width held to 1000
    // A positive width pads on the left, so the digit comes last; the negative one below pads on
    // the right and puts it first.
    EXPECT_EQ(wide.back(), '1');
    const std::string left = Str("string_format", {R(1), R(-1e12), R(0)});
    EXPECT_EQ(left.size(), 1000u);
    EXPECT_EQ(left.front(), '1');
}

TEST_F(FunctionString, ChrOrdAndAnsiChar) {
    struct Case {
        double code;
        std::string expected;
    };
    // The whole code picks the number of bytes, and the bits are masked afterwards. Codes below
    // 128, negative ones included, give one byte of seven bits: -1 becomes 127, and -128 becomes
    // 0, which ends the text at once. 65536 + 65 is large enough for three bytes, yet only its low
    // 16 bits, 65, are spread over them.
    const Case cases[] = {
        {65, "A"},
        {65.9, "A"},  // truncated
        {0, ""},
        {-1, "\x7F"},
        {-128, ""},
        {233, "\xC3\xA9"},
        {2047, "\xDF\xBF"},
        {8364, "\xE2\x82\xAC"},
        {65536 + 65, "\xE0\x81\x81"},  // low 16 bits, still three bytes
        {kNaN, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Str("chr", {R(c.code)}), c.expected) << c.code;
    EXPECT_EQ(Str("chr", {S("A")}), kNoText);

    EXPECT_EQ(Str("ansi_char", {R(65.5)}), "B");  // rounded, halves to even
    // 256 + 66 keeps its low 8 bits, 66. Unlike chr, the result is one raw byte, so 233 gives \xE9
    // and not the two-byte UTF-8 form.
    EXPECT_EQ(Str("ansi_char", {R(256 + 66)}), "B");
    EXPECT_EQ(Str("ansi_char", {R(233)}), "\xE9");
    EXPECT_EQ(Str("ansi_char", {R(0)}), "");

    // Only the first character is decoded: 0xC3 0xA9 gives 3 * 64 + 41 = 233.
    EXPECT_EQ(Num("ord", {S("\xC3\xA9t\xC3\xA9")}), 233);
    EXPECT_EQ(Num("ord", {S("")}), 0);
    EXPECT_EQ(Num("ord", {S(nullptr)}), 0);
    EXPECT_EQ(Num("ord", {R(65)}), 0);
}

// ---- measuring and searching ------------------------------------------------------------

TEST_F(FunctionString, LengthsAndBytes) {
    EXPECT_EQ(Num("string_length", {S("h\xC3\xA9llo")}), 5);
    EXPECT_EQ(Num("string_byte_length", {S("h\xC3\xA9llo")}), 6);
    EXPECT_EQ(Num("string_length", {S(nullptr)}), 0);
    EXPECT_EQ(Num("string_byte_length", {S(nullptr)}), 0);
    // A real is not turned into text first; "12345" would have measured 5.
    EXPECT_EQ(Num("string_length", {R(12345)}), 0);

    struct Case {
        const char* text;
        double index;
        double expected;
    };
    // Bytes are read as signed, so 0xC3 gives 195 - 256 = -61. Positions outside the text are held
    // to its first or last byte, and 2.5 rounds to 2.
    for (const Case& c : {Case{"\xC3\xA9", 1, -61}, Case{"abc", 0, 'a'}, Case{"abc", 10, 'c'}, Case{"abc", 2.5, 'b'},
                          Case{"", 1, 0}, Case{nullptr, 1, 0}}) {
        // Streaming a null char pointer is undefined, hence the substitute word in the failure
        // message.
        EXPECT_EQ(Num("string_byte_at", {S(c.text), R(c.index)}), c.expected) << (c.text ? c.text : "null");
    }
}

TEST_F(FunctionString, PosAndCount) {
    struct Case {
        const char* sub;
        const char* text;
        double pos, count;
    };
    // Position 0 means not found, which is also the answer for an empty search text. In the
    // "l\xC3\xA9" row the match starts at character 3 but byte 4, so a byte offset would fail
    // there. "aa" is counted in "aaaa" at 1, 2 and 3.
    const Case cases[] = {
        {"lo", "hello", 4, 1},
        {"l", "hello", 3, 2},
        {"", "hello", 0, 0},
        {"x", "", 0, 0},
        {"xyz", "hello", 0, 0},
        {"llo!", "hello", 0, 0},
        {"\xC3\xA9", "h\xC3\xA9l\xC3\xA9", 2, 2},  // positions count characters
        {"l\xC3\xA9", "h\xC3\xA9l\xC3\xA9", 3, 1},
        {"aa", "aaaa", 1, 3},  // overlapping occurrences count
        {"a", "aaa", 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num("string_pos", {S(c.sub), S(c.text)}), c.pos) << c.sub << " in " << c.text;
        EXPECT_EQ(Num("string_count", {S(c.sub), S(c.text)}), c.count) << c.sub << " in " << c.text;
    }
    EXPECT_EQ(Num("string_pos", {S(nullptr), S("abc")}), 0);
    EXPECT_EQ(Num("string_count", {S("a"), R(1)}), 0);
}

// ---- taking apart -----------------------------------------------------------------------

TEST_F(FunctionString, CopyAndCharAt) {
    struct Case {
        const char* text;
        double index, count;
        std::string expected;
    };
    // An index below 1 is raised to 1 without shortening the count, so 0 and -5 both give "he".
    // Index 6 is one past the end of "hello" and still accepted, giving an empty text.
    const Case cases[] = {
        {"hello", 2, 3, "ell"},
        {"hello", 0, 2, "he"},
        {"hello", -5, 2, "he"},
        {"hello", 6, 1, ""},
        {"hello", 4, 100, "lo"},
        {"hello", 2, -1, ""},
        {"hello", 1.5, 2.5, "el"},  // rounded halves to even: 2 and 2
        {"h\xC3\xA9llo", 2, 2, "\xC3\xA9l"},
        {nullptr, 1, 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str("string_copy", {S(c.text), R(c.index), R(c.count)}), c.expected) << c.index << "," << c.count;
    }
    // Covers every row above, including index 6; an error is first reported at index 7, in the
    // next test.
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Str("string_copy", {R(5), R(1), R(1)}), kNoText);

    EXPECT_EQ(Str("string_char_at", {S("h\xC3\xA9llo"), R(2)}), "\xC3\xA9");
    EXPECT_EQ(Str("string_char_at", {S("hello"), R(0)}), "h");
    EXPECT_EQ(Str("string_char_at", {S("hello"), R(3.5)}), "l");
    // One past the end gives no text here, where string_copy gives an empty one.
    EXPECT_EQ(Str("string_char_at", {S("hello"), R(6)}), kNoText);
    EXPECT_EQ(Str("string_char_at", {S(nullptr), R(1)}), kNoText);
}

TEST_F(FunctionString, CopyPastTheEndReports) {
    // -1.5 rounds to the even -2, and the message shows that value although a negative count
    // copies nothing.
    EXPECT_EQ(Str("string_copy", {S("hello"), R(7), R(-1.5)}), "");
    // The rounded index and count, before any clamping.
    EXPECT_TRUE(Reported("string_copy(hello, 7, -2): Index is out of bounds"));
    // The error is recorded without aborting, so the empty result still reaches the caller.
    EXPECT_FALSE(Script_State.error.aborting);

    // A long string is quoted whole.
    ClearError();
    const std::string big(5000, 'q');
    EXPECT_EQ(Str("string_copy", {S(big.c_str()), R(6000), R(1)}), "");
    EXPECT_TRUE(Reported(("string_copy(" + big + ", 6000, 1)").c_str()));
}

// ---- building ---------------------------------------------------------------------------

TEST_F(FunctionString, SetByteAt) {
    EXPECT_EQ(Str("string_set_byte_at", {S("abc"), R(3), R(65)}), "abA");
    // 322.7 truncates to 322, whose low 8 bits are 66, "B"; rounding would have given "C".
    EXPECT_EQ(Str("string_set_byte_at", {S("abc"), R(1), R(256 + 66.7)}), "Bbc");  // truncated, low 8 bits
    EXPECT_FALSE(Script_State.error.occurred);
    // Valid positions run from 1 to the byte length. Others are not clamped as in string_byte_at:
    // the text comes back unchanged with an error.
    for (double index : {4.0, 0.0, -1.0}) {
        // Cleared on each pass so that every index has to raise its own report.
        ClearError();
        EXPECT_EQ(Str("string_set_byte_at", {S("abc"), R(index), R(65)}), "abc") << index;
        EXPECT_TRUE(Reported("string_set_byte_at : index beyond end of string")) << index;
    }
}

TEST_F(FunctionString, DeleteAndInsert) {
    struct Del {
        double index, count;
        std::string expected;
    };
    // A start outside 1 to 6 deletes nothing, while a count that runs too far stops at the end.
    // 2.5 and 1.5 both round to 2, removing "bc".
    for (const Del& c : {Del{3, 2, "abef"}, Del{3, 0, "abcdef"}, Del{0, 2, "abcdef"}, Del{7, 1, "abcdef"},
                         Del{5, 10, "abcd"}, Del{1, 6, ""}, Del{2.5, 1.5, "adef"}}) {
        EXPECT_EQ(Str("string_delete", {S("abcdef"), R(c.index), R(c.count)}), c.expected) << c.index << "," << c.count;
    }
    EXPECT_EQ(Str("string_delete", {S("\xC3\xA9\xC3\xA0x"), R(2), R(1)}), "\xC3\xA9x");

    struct Ins {
        const char* sub;
        const char* text;
        double index;
        std::string expected;
    };
    // The index is held between 1 and one past the last character, so 4 and 10 both append and -3
    // prepends. It counts characters: 3 falls after the two-byte one, not inside it. An empty
    // insert leaves the text as it is, but a missing one gives no text.
    const Ins inserts[] = {
        {"XY", "abc", 2, "aXYbc"},
        {"XY", "abc", 10, "abcXY"},
        {"XY", "abc", 4, "abcXY"},
        {"XY", "abc", -3, "XYabc"},
        {"", "abc", 2, "abc"},
        {"\xC3\xA9", "h\xC3\xA9llo", 3, "h\xC3\xA9\xC3\xA9llo"},
        {"XY", nullptr, 1, kNoText},
        {nullptr, "abc", 1, kNoText},
    };
    for (const Ins& c : inserts) {
        EXPECT_EQ(Str("string_insert", {S(c.sub), S(c.text), R(c.index)}), c.expected) << c.index;
    }
}

TEST_F(FunctionString, CaseAndFilters) {
    EXPECT_EQ(Str("string_lower", {S("AbC \xC3\x89 1")}), "abc \xC3\x89 1");  // only A to Z change
    EXPECT_EQ(Str("string_upper", {S("AbC \xC3\xA9 1")}), "ABC \xC3\xA9 1");
    EXPECT_EQ(Str("string_upper", {R(1)}), kNoText);
    // Both bytes of the accented character are dropped, as it counts as neither letter nor digit.
    EXPECT_EQ(Str("string_letters", {S("a1-B2\xC3\xA9z")}), "aBz");
    EXPECT_EQ(Str("string_digits", {S("a1-B2\xC3\xA9z")}), "12");
    EXPECT_EQ(Str("string_lettersdigits", {S("a1-B2\xC3\xA9z")}), "a1B2z");
    EXPECT_EQ(Str("string_digits", {S("abc")}), "");
}

TEST_F(FunctionString, Repeat) {
    struct Case {
        const char* text;
        double count;
        std::string expected;
    };
    // A count of 0 or less gives an empty text, but an empty source gives no text even with a
    // valid count. 2.5 rounds to the even 2.
    const Case cases[] = {
        {"ab", 3, "ababab"},
        {"ab", 0, ""},
        {"ab", -2, ""},  // the engine computed a negative size here
        {"ab", 2.5, "abab"},
        {"ab", kNaN, ""},
        {"", 3, kNoText},
        {nullptr, 3, kNoText},
        {"ab", 2e9, kNoText},  // 4e9 bytes cannot be one text
    };
    for (const Case& c : cases) EXPECT_EQ(Str("string_repeat", {S(c.text), R(c.count)}), c.expected) << c.count;
}

// A large count is written in doubling blocks: a million repeats take 21
// copies, not a million.
TEST(StringOpsFill, CopiesGrowingBlocks) {
    struct Case {
        const char* unit;
        size_t count;
        size_t copies;
    };
    // The first copy writes one unit and each later one doubles what is there, up to the
    // remainder. For "abc" five times the filled units go 1, 2, 4, 5: four copies. For a million,
    // 20 copies reach 524288 units and the 21st writes the rest.
    const Case cases[] = {{"x", 1, 1}, {"x", 2, 2}, {"x", 1000000, 21}, {"abc", 5, 4}, {"\xC3\xA9", 1025, 12}};
    for (const Case& c : cases) {
        const size_t length = strlen(c.unit);
        // The buffer is exactly the result's size, and the '?' filler exposes any byte left
        // unwritten.
        std::string filled(length * c.count, '?');
        EXPECT_EQ(StringOps_FillRepeated(filled.data(), c.unit, length, c.count), c.copies) << c.count;
        std::string expected;
        // Built by plain appending, so the expected text does not depend on the doubling being
        // checked.
        for (size_t i = 0; i < c.count; ++i) expected += c.unit;
        EXPECT_EQ(filled, expected) << c.unit << " x " << c.count;
    }
}

TEST_F(FunctionString, Replace) {
    struct Case {
        const char* text;
        const char* sub;
        const char* replacement;
        std::string first, all;
    };
    // Matches are taken from the left without overlap, unlike in string_count: "aaaa" holds two of
    // "aa" here and becomes "bb". An empty search text matches nothing.
    const Case cases[] = {
        {"hello world", "o", "0", "hell0 world", "hell0 w0rld"},
        {"aaaa", "aa", "b", "baa", "bb"},
        {"aaa", "a", "aa", "aaaa", "aaaaaa"},  // replacements are not searched again
        {"abc", "x", "y", "abc", "abc"},
        {"abc", "", "y", "abc", "abc"},
        {"abcb", "b", nullptr, "acb", "ac"},  // no text counts as empty
        {"h\xC3\xA9h\xC3\xA9", "\xC3\xA9", "e", "heh\xC3\xA9", "hehe"},
        {nullptr, "a", "b", kNoText, kNoText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str("string_replace", {S(c.text), S(c.sub), S(c.replacement)}), c.first) << c.sub;
        EXPECT_EQ(Str("string_replace_all", {S(c.text), S(c.sub), S(c.replacement)}), c.all) << c.sub;
    }
    // A replacement of the wrong kind gives no text, whereas a string value without text simply
    // deletes the matches.
    EXPECT_EQ(Str("string_replace_all", {S("abc"), S("b"), R(1)}), kNoText);
}

}  // namespace
