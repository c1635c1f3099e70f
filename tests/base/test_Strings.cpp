// Text helpers: joining, byte/16-bit conversion, UTF-8, trimming and the '#'
// convention.
#include "base/MemoryManager.h"
#include "base/String.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "base/UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the text helpers over small input tables and hand-built cases, and checks content and heap
// ownership together. Results come back either as a returned block that replaces the old pointer
// or through a holder passed by address, and the caller frees them with MEM_FREE. Leaks show up by
// comparing the manager's total block count before and after, so a block left behind inside such a
// span fails the test. Where a cursor walks raw bytes, the text sits in an exactly sized vector,
// so malformed UTF-8 at the end cannot hide an overrun.
char* Tracked(const char* text) { return String_Duplicate(text); }

// Exactly the text's bytes and its terminator on the heap, so that reading
// one byte further is caught by the address sanitizer.
std::vector<char> Exact(const std::string& bytes) { return std::vector<char>(bytes.c_str(), bytes.c_str() + bytes.size() + 1); }

// ---- String_Join -----------------------------------------------------------

TEST(StringJoin, SkipsNullAndEmptyTextsAndAllNullGivesNull) {
    // The first argument is the destination and the rest are the sources. With a null destination
    // the result is a fresh tracked block that the caller has to free.
    char* s = String_Join(nullptr, "ab", nullptr, "", "c");
    EXPECT_STREQ(s, "abc");
    EXPECT_TRUE(MemoryManager::IsTracked(s));
    MEM_FREE(s);

    char* dest = Tracked("keep");
    // The result is not assigned to dest: a join that yields null leaves the old block alone, so
    // overwriting the pointer here would lose it.
    EXPECT_EQ(String_Join(dest, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr),
              nullptr);
    // An empty text counts like a null one, so a total length of zero gives null and not an empty
    // string.
    EXPECT_EQ(String_Join(dest, "", nullptr), nullptr);
    EXPECT_STREQ(dest, "keep");
    MEM_FREE(dest);
}

TEST(StringJoin, AllTenTextsInOrderAndDestContentReplaced) {
    // The old 24 characters are longer than the ten that replace them, so leftovers would show if
    // the terminator did not directly follow the "9".
    char* dest = Tracked("old content that is long");
    dest = String_Join(dest, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9");
    EXPECT_STREQ(dest, "0123456789");
    MEM_FREE(dest);
}

// The destination may move when it grows, and writing into it in place would
// overwrite a source not yet copied: each case reads the old content.
TEST(StringJoin, DestinationUsedAsSourceKeepsItsOldContent) {
    const std::string longTail(200, 'z');
    {
        char* d = Tracked("abc");
        d = String_Join(d, d, longTail.c_str());
        EXPECT_EQ(std::string(d), "abc" + longTail);
        MEM_FREE(d);
    }
    {
        char* d = Tracked("abc");
        d = String_Join(d, "x", d);  // prepend: in-place copy would smear "x"
        EXPECT_STREQ(d, "xabc");
        MEM_FREE(d);
    }
    {
        char* d = Tracked("abcdef");
        // d + 3 points at "def" in the middle of the block, so comparing a source with the start
        // of the destination is not enough to notice the overlap.
        d = String_Join(d, d + 3, "-", d);  // a text inside the block
        EXPECT_STREQ(d, "def-abcdef");
        MEM_FREE(d);
    }
    {
        char* d = Tracked("ab");
        // The length of d has to be taken before anything is written: four times two characters
        // give eight, while a length measured later would include fresh output.
        d = String_Join(d, d, d, d, d);
        EXPECT_STREQ(d, "abababab");
        MEM_FREE(d);
    }
}

TEST(StringJoin, NoBlockLeaks) {
    // A baseline is taken instead of expecting zero, because other live blocks may already be
    // counted.
    const uint32_t before = MemoryManager_Totals.blocks.load();
    char* d = Tracked("abc");
    d = String_Join(d, d, "def");
    d = String_Join(d, "longer than before, so it grows", d);
    MEM_FREE(d);
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), before);
}

// ---- TStringList --------------------------------------------------------------

TEST(StringList, WalksInAppendOrderAndClearReleasesEverything) {
    const uint32_t before = MemoryManager_Totals.blocks.load();
    {
        TStringList list;
        // A buffer of the tracked heap, which the list frees.
        const std::u16string text = u"one two";
        // The size is in bytes and includes the terminator: 7 + 1 units of two bytes make 16.
        auto* buffer = static_cast<char16_t*>(MEM_ALLOC((text.size() + 1) * sizeof(char16_t), false));
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        buffer[3] = 0;  // two lines inside the owned buffer
        list.SetBuffer(buffer);
        list.Append(buffer);
        // Only the first six units are taken, which gives "middle"; the copy belongs to the list
        // and not to the owned buffer.
        list.AppendCopy(u"middle-ignored", 6);
        list.Append(buffer + 4);
        EXPECT_EQ(list.Count(), 3);
        std::vector<std::u16string> lines;
        for (const TStringListNode* n = list.First(); n != nullptr; n = n->next) lines.emplace_back(n->text);
        EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"middle", u"two"}));
        // Compares addresses, not text: Append keeps the pointer it is given, so such a line is
        // valid only as long as the buffer behind it.
        EXPECT_EQ(list.Last()->text, buffer + 4);

        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.First(), nullptr);
        // Checked before the scope ends, so Clear itself has to release the buffer and the copied
        // line instead of leaving them to the destructor.
        EXPECT_EQ(MemoryManager_Totals.blocks.load(), before);
        // Shows that a cleared list can be used again, and gives the destructor something to
        // release.
        list.AppendCopy(u"x", 1);
    }  // the destructor clears too
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), before);
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(UTF8, DecodeTable) {
    struct Case {
        std::string bytes;
        std::vector<uint16_t> codes;
    };
    // The lead byte alone decides the length. E2 82 AC gives 0x2000 + (0x02 << 6) + 0x2C = 0x20AC,
    // and C3 41 gives 0xC0 + (0x41 & 0x3F) = 0xC1. Bytes missing before the terminator count as
    // zero bits.
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", {0x61, 0xE9, 0x20AC}},
        {"\xDF\xBF\xE0\xA0\x80", {0x7FF, 0x800}},
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\x80\x41", {0x01}},             // a stray continuation byte leads two bytes
        {"\xF0\x90\x80", {0x0400}},       // bit 0x20 set: three bytes, top bits dropped
        {"\xC3\x41", {0xC1}},             // continuation taken as it comes
        {"\xC3", {0xC0}},                 // cut short by the terminator
        {"\xE2\x82", {0x2080}},
        {"\xE2", {0x2000}},
    };
    for (const Case& c : cases) {
        std::vector<char> text = Exact(c.bytes);
        const char* p = text.data();
        std::vector<uint16_t> got;
        while (*p != 0) got.push_back(UTF8_DecodeChar(&p));
        EXPECT_EQ(got, c.codes) << c.bytes;
        EXPECT_EQ(p, text.data() + c.bytes.size()) << "cursor must stop on the terminator";
        // The length has to count malformed input in the same steps as the decoder, so 80 41 is
        // one character here too.
        EXPECT_EQ(UTF8_Length(text.data()), static_cast<int32_t>(c.codes.size())) << c.bytes;
    }
}

TEST(UTF8, EncodeTableAndEveryCodeRoundTrips) {
    struct Case {
        uint16_t code;
        std::string bytes;
    };
    // The rows sit on both sides of the size borders: 0x7F and 0x80 part one byte from two, 0x7FF
    // and 0x800 part two from three.
    const Case cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},    {0x7FF, "\xDF\xBF"},     {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        char buf[4] = {};
        char* p = buf;
        UTF8_EncodeChar(&p, c.code);
        EXPECT_EQ(std::string(buf, p), c.bytes) << c.code;
        EXPECT_EQ(UTF8_EncodedSize(c.code), p - buf);
    }
    // Starts at 1 because zero is the terminator. The counter is 32 bits wide, since a 16-bit one
    // would wrap from 0xFFFF to 0 and the loop would not end.
    for (uint32_t code = 1; code <= 0xFFFF; ++code) {
        char buf[4] = {};
        char* w = buf;
        UTF8_EncodeChar(&w, static_cast<uint16_t>(code));
        const char* r = buf;
        ASSERT_EQ(UTF8_DecodeChar(&r), code);
        ASSERT_EQ(r, w);
    }
}

TEST(UTF8, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int32_t n;  // -1: no limit
        int32_t expected;
    };
    // The result is the difference of the first codes that differ, with the terminator counting as
    // 0, so "ab" against "abc" gives 0 - 0x63. The limit counts characters and not bytes: in the
    // last row n = 1 covers both bytes of the first letter and stops before x and y.
    const Case cases[] = {
        {"abc", "abc", -1, 0},
        {"abc", "abd", -1, 'c' - 'd'},
        {"ab", "abc", -1, -0x63},
        {"abc", "ab", -1, 0x63},
        {"\xC3\xA9", "z", -1, 0xE9 - 0x7A},  // by code, not by signed byte
        {"\xE2\x82\xAC", "\xC3\xA9", -1, 0x20AC - 0xE9},
        {"", "", -1, 0},
        {nullptr, "", -1, 0},
        {"abcx", "abcy", 3, 0},
        {"abcx", "abcy", 4, 'x' - 'y'},
        {"ab", "abc", 5, -0x63},
        {"ab", "xy", 0, 0},
        {"\xC3\xA9x", "\xC3\xA9y", 1, 0},
    };
    for (const Case& c : cases) {
        const int32_t got = UTF8_CompareN(c.a, c.b, c.n < 0 ? INT32_MAX : c.n);
        EXPECT_EQ(got, c.expected) << (c.a ? c.a : "(null)") << " vs " << c.b << " n=" << c.n;
    }
}

// ---- String_Trim --------------------------------------------------------------

TEST(StringTrim, TrimsOnlyBytesUpTo32) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The comparison with 32 has to be unsigned: 0xC3 as a signed char is negative and would be
    // trimmed like a blank.
    const Case cases[] = {
        {"  x\t", "x"},
        {"\xC3\xA9 x \xC3\xA9", "\xC3\xA9 x \xC3\xA9"},  // letters outside ASCII survive
        {"\x01\x1F a b \r\n", "a b"},
        {"\x7F", "\x7F"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        char* holder = nullptr;
        String_Trim(&holder, c.text);
        ASSERT_NE(holder, nullptr) << c.text;
        EXPECT_STREQ(holder, c.expected);
        EXPECT_TRUE(MemoryManager::IsTracked(holder));
        MEM_FREE(holder);
    }
}

TEST(StringTrim, NullGivesNullAndTheHolderIsReusedSafely) {
    const uint32_t before = MemoryManager_Totals.blocks.load();
    char* holder = Tracked("  keep me  ");
    String_Trim(&holder, holder);  // the text lives in the holder's own block
    EXPECT_STREQ(holder, "keep me");
    // A null text frees the holder's block and clears the pointer, so no MEM_FREE follows and the
    // count is back at its start.
    String_Trim(&holder, nullptr);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), before);
}

// ---- Text_HashToNewline -------------------------------------------------------

TEST(TextHashToNewline, Table) {
    struct Case {
        std::string in;
        std::string out;
        int32_t count;
    };
    // The count is in characters of the result, not bytes: the row with two letters outside ASCII
    // has six bytes and counts 3. A backslash is dropped only right before '#', so two of them and
    // a '#' leave one backslash and the '#'.
    const Case cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"#", "\r", 1},
        {"\\#", "#", 1},
        {"\\\\#", "\\#", 2},
        {"\\##", "#\r", 2},
        {"\\#\\#", "##", 2},
        {"x\\", "x\\", 2},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
        {"\x80\x41z", "\x01z", 2},  // re-encoded shorter
        {"ab\xE2\x82", "ab\xE2\x82", 3},  // cut short: bytes kept, nothing grows
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::vector<char> text = Exact(c.in);
        // The text is rewritten in place in a block without spare room, so the output may never
        // become longer than the input.
        EXPECT_EQ(Text_HashToNewline(text.data()), c.count) << c.in;
        EXPECT_EQ(std::string(text.data()), c.out) << c.in;
    }
}

}  // namespace
