// In-memory INI files: the reading rules, lookups and changes, and writing
// back text that reads back the same.
#include "base/Console.h"
#include "support/FileSizeLimit.h"
#include "support/TestBase.h"
#include "base/IniFile.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Sections and keys in list order: "[a]y=2|x=1;[b]..."
std::string Dump(const CIniFile& ini) {
    std::string out;
    for (const IniSection* s = ini.Sections(); s != nullptr; s = s->next) {
        out += "[" + std::string(s->name) + "]";
        for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
            out += std::string(k->name) + "=" + k->value;
            // The bar goes in only when another key follows, as the semicolon below does between
            // sections, so an expected string needs no trailing mark.
            if (k->next != nullptr) out += "|";
        }
        if (s->next != nullptr) out += ";";
    }
    return out;
}

// Shows the lists just as the parser leaves them, newest first: "[a]\nk=1\nk=2" comes out as
// "[a]k=2|k=1".
std::string Parsed(const std::string& text) {
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    return Dump(ini);
}

// Flush hands over a buffer that the caller must release. The text is copied first, and even an
// INI with nothing in it must give a buffer, because a string cannot be built from null.
std::string FlushText(CIniFile& ini) {
    char* text = ini.Flush();
    std::string s(text);
    MEM_FREE(text);
    return s;
}

// Each row is parsed on its own, and the expected string lists later keys and sections first. An
// empty value depends on what follows the equals sign: "x=" at the very end of the text stores an
// empty value, but "x=" followed by a line feed or only a note stores no key at all.
TEST(IniParse, Table) {
    struct Case {
        const char* text;
        const char* lists;
    };
    const Case cases[] = {
        {"[a]\n x = 1 ; note\ny= \"two  \"\n", "[a]y=two  |x=1"},  // a closed quote keeps its blanks
        {"[a]\ny= \"two  \nz=3", "[a]z=3|y=two"},                  // an open one is cut at the line end
        {"[a]\ny='a;b' rest\n", "[a]y=a;b"},
        {"x=1\n[a]\ny=2", "[a]y=2"},
        {"[a]\n; note\nkey=1", "[a]key=1"},
        {"[a]\r\n; note\r\nkey=1\r\n", "[a]key=1"},
        {"[a]\r\n# note\r\nkey\t=\t1\t\r\n", "[a]key=1"},
        {"[a]\nx = ; note\n", "[a]"},
        {"[a]\nx=\n5", "[a]"},
        {"[a]\nx=\r5", "[a]x=5"},  // a CR alone does not end the line for this rule
        {"[a]\nfoo\nx=1", "[a]foo\nx=1"},
        {"[a]\nfoo\n[b]\nx=1", "[a]foo\n[b]\nx=1"},  // the header is swallowed by the name
        {"[a]\nx#=1", "[a]x=1"},
        {"[a]\nx=a#b\ny=c;d", "[a]y=c|x=a"},
        {"[a]\nk=1\nk=2", "[a]k=2|k=1"},
        {"[a]\nk=1\n[b]\nm=2", "[b]m=2;[a]k=1"},
        {"[a]\nx=1\n[a]\ny=2", "[a]y=2;[a]x=1"},
        {"[a\nb]\nx=1", "[a\nb]x=1"},
        {"; [c]\n[a]\nx=1", "[a]x=1"},
        {"[a]\nx=", "[a]x="},
        {"\xEF\xBB\xBF[a]\nx=1", "[a]x=1"},
        {"no sections here\nx=1", ""},
        {"[a", ""},
        {"[a]\nx", "[a]"},
        {"[a]x=1[b]", "[a]x=1[b]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.lists) << c.text;
}

TEST(IniRead, LastOfEqualNamesWinsAndDefaultsApply) {
    CIniFile ini;
    // The two literals join into one text, so section b appears twice and k twice within a. Both
    // repeats are there for the lookups below.
    ini.OpenFromString("[a]\nk=1\nk=2\nn= 42abc\nneg=-7\nword=abc\nbig=99999999999\nr=2.5\ne=1e3x\n"
                       "[b]\nonly=1\n[b]\nother=2");
    EXPECT_STREQ(ini.ReadString("a", "k", "d"), "2");
    EXPECT_STREQ(ini.ReadString("a", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadInt("a", "n", -1), 42);
    EXPECT_EQ(ini.ReadInt("a", "neg", -1), -7);
    // The key exists, so its text is converted and gives 0. The default is only for a name that is
    // not found, as with section zz below.
    EXPECT_EQ(ini.ReadInt("a", "word", -1), 0);
    // 99999999999 does not fit into 32 bits and is held at the largest value instead of wrapping
    // round.
    EXPECT_EQ(ini.ReadInt("a", "big", -1), INT32_MAX);
    EXPECT_EQ(ini.ReadInt("zz", "n", -1), -1);
    EXPECT_FLOAT_EQ(ini.ReadReal("a", "r", 0.f), 2.5f);
    // Conversion stops at the first character that cannot belong to the number: "1e3x" gives 1000,
    // just as "42abc" gives 42 above.
    EXPECT_FLOAT_EQ(ini.ReadReal("a", "e", 0.f), 1000.f);
    EXPECT_FLOAT_EQ(ini.ReadReal("a", "none", 7.5f), 7.5f);
    // Only the later of two equal sections is searched.
    EXPECT_EQ(ini.GetKey("b", "only"), nullptr);
    EXPECT_NE(ini.GetKey("b", "other"), nullptr);
    EXPECT_EQ(ini.GetSection("A"), nullptr);  // case-sensitive
    EXPECT_FALSE(ini.IsDirty());
}

TEST(IniWrite, CreatesAtTheFrontReplacesAndDeletes) {
    CIniFile ini;
    ini.OpenFromString("[a]\nx=1");
    // Neither section b nor key z exists yet, so each is made at the head of its list. Key x is
    // already there and keeps its place behind z with the new value.
    EXPECT_TRUE(ini.WriteString("b", "y", "2"));
    EXPECT_TRUE(ini.WriteString("a", "z", "3"));
    EXPECT_TRUE(ini.WriteString("a", "x", "4"));
    EXPECT_EQ(Dump(ini), "[b]y=2;[a]z=3|x=4");
    EXPECT_TRUE(ini.IsDirty());

    // The stored text itself may be written back.
    EXPECT_TRUE(ini.WriteString("a", "x", ini.ReadString("a", "x", nullptr)));
    EXPECT_STREQ(ini.ReadString("a", "x", nullptr), "4");
    // A null value is stored as an empty string and does not remove the key, which is why the read
    // below gives "" and not the default "d".
    EXPECT_TRUE(ini.WriteString("a", "x", nullptr));
    EXPECT_STREQ(ini.ReadString("a", "x", "d"), "");

    // A null section or key name is refused, unlike the null value above.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("a", nullptr, "v"));

    // Deleting reports whether something was there to remove, so the same call fails the second
    // time.
    EXPECT_TRUE(ini.DeleteKey("a", "z"));
    EXPECT_FALSE(ini.DeleteKey("a", "z"));
    EXPECT_FALSE(ini.DeleteKey("none", "x"));
    EXPECT_TRUE(ini.DeleteSection("b"));
    EXPECT_FALSE(ini.DeleteSection("b"));
    EXPECT_EQ(Dump(ini), "[a]x=");
}

TEST(IniWrite, SystemCommandSectionIsNeverStored) {
    CIniFile ini;
    // Both of these calls report success without flushing: the first has the right key but another
    // value, the second the right value but another key. The INI counts as changed afterwards, and
    // only the exact pair further down clears that.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "other", "NOW"));
    EXPECT_EQ(ini.GetSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_FALSE(ini.IsDirty());  // flushed at once
}

// Collects console text. It stands outside the tests because the hook is a lambda without
// captures, which can reach only variables of this kind.
std::string g_said;

TEST(IniFlush, WritesInListOrderWithCrLf) {
    CIniFile ini;
    // Notes and blank lines are not kept in the lists, so they are missing from the flushed text.
    // The repeated k stays, as both entries are in the list.
    ini.OpenFromString("[a]\r\n; gone\r\nk=1\r\nk=2\r\n\r\n[b]\r\nm = 2 ; gone\r\n");
    // Lists are front-first, so an unchanged file comes out reversed.
    EXPECT_EQ(FlushText(ini), "[b]\r\nm=2\r\n[a]\r\nk=2\r\nk=1\r\n");
    EXPECT_STREQ(ini.ReadString("a", "k", nullptr), "2");
    // Reading that text again finds the other of the two equal keys first.
    CIniFile again;
    again.OpenFromString(FlushText(ini).c_str());
    EXPECT_STREQ(again.ReadString("a", "k", nullptr), "1");
    // The second flush turns the order round once more, which brings sections and keys back to the
    // order of the first text.
    EXPECT_EQ(FlushText(again), "[a]\r\nk=1\r\nk=2\r\n[b]\r\nm=2\r\n");

    CIniFile empty;
    EXPECT_EQ(FlushText(empty), "");
}

TEST(IniFlush, EveryValueReadsBackTheSame) {
    const char* values[] = {
        "a;b", "a#b", "  lead", "trail  ", "tab\t", "\"quoted\"", "'single'", "", "x\"y;z",
        "it's; fine", "plain value", "=", "[not a section]", "\xC3\xA9t\xC3\xA9",
    };
    CIniFile ini;
    // All values but the empty one share the key k, each write replacing the last. The INI thus
    // ends with two keys, "empty" in front of "k", and k holds the last value of the table.
    for (const char* v : values) ini.WriteString("s", v[0] != 0 ? "k" : "empty", v);
    // Here each value gets an INI of its own, so none is hidden by a later one. The default
    // "(absent)" tells a lost key from a value that is really empty.
    for (const char* v : values) {
        CIniFile one;
        one.WriteString("s", "k", v);
        CIniFile back;
        back.OpenFromString(FlushText(one).c_str());
        EXPECT_STREQ(back.ReadString("s", "k", "(absent)"), v) << "value <" << v << ">";
    }
    // Each flush reverses the lists, so two round trips give the same INI.
    CIniFile back, again;
    back.OpenFromString(FlushText(ini).c_str());
    again.OpenFromString(FlushText(back).c_str());
    EXPECT_EQ(Dump(again), Dump(ini));
}

// A value that needs quoting but holds both quote characters has no form
// that reads back: the longest prefix that does is written, and said.
TEST(IniFlush, ValuesWithBothQuotesKeepTheLongestPrefixThatReadsBack) {
    struct Case {
        const char* value;
        const char* readBack;
        bool said;
    };
    // The expected text is the longest of the possible forms. For " it's \"x\"" the leading blank
    // rules out the bare form, single quotes would end after " it", and double quotes hold " it's
    // ", so that one is written.
    const Case cases[] = {
        {"it's a \"test\"", "it's a \"test\"", false},  // bare holds it whole
        {"it's a \"test\" #1", "it's a \"test\"", true},
        {"a'b\"c;d", "a'b\"c", true},
        {" it's \"x\"", " it's ", true},
        {"\"it's\" ;x", "\"it", true},
        {"'both\" ", "'both", true},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that a message from an earlier row cannot satisfy or spoil this
        // one.
        g_said.clear();
        Console_SetStdoutHook([](const char* text) { g_said += text; });
        CIniFile one;
        one.WriteString("s", "k", c.value);
        CIniFile back;
        back.OpenFromString(FlushText(one).c_str());
        Console_SetStdoutHook(nullptr);
        EXPECT_STREQ(back.ReadString("s", "k", "(absent)"), c.readBack) << "value <" << c.value << ">";
        EXPECT_EQ(g_said, c.said ? "INI value cannot be written whole: [s] k\n" : "") << c.value;
    }
}

// A line break cannot be stored in a value; writing the value raw would let
// its second line become keys or sections of its own.
TEST(IniFlush, LineBreaksAndUnreadableNamesCannotInjectEntries) {
    CIniFile ini;
    // The value ends at its first line break, so only "first" is written and neither [evil] nor k
    // appears when the text is read.
    ini.WriteString("s", "v", "first\r\n[evil]\r\nk=x");
    // Written as it is, this would read back as key a with the value "b=shadow". Key a is added
    // later and so written earlier, which means the false entry would be read last and win the
    // lookup. Entries with such names are left out of the text.
    ini.WriteString("s", "a=b", "shadow");
    ini.WriteString("s", " pad", "x");
    ini.WriteString("s", "a", "real");
    // The bracket inside the name would end the section header early, so the whole section is left
    // out together with its key.
    ini.WriteString("x]y", "k", "v");
    CIniFile back;
    back.OpenFromString(FlushText(ini).c_str());
    EXPECT_EQ(Dump(back), "[s]v=first|a=real");
}

// Gives each test a fresh folder with an empty game folder and save area in it, and restarts the
// base with those two as its roots.
class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the final name over
        // the X characters.
        char tmpl[] = "/tmp/qm_ini_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(mkdir((root + "/game").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/save").c_str(), 0700), 0);
        Test_RestartBaseIn((root + "/game").c_str(), (root + "/save").c_str());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // The path is taken from the root, so it starts with game/ or save/, and its folder must exist
    // already. The unnamed stream closes at the end of the statement, so the file is complete
    // before the next line runs.
    void Put(const std::string& relative, const std::string& text) {
        std::ofstream(root + "/" + relative, std::ios::binary) << text;
    }
    // A file that is missing reads as an empty string; Exists tells the two apart.
    std::string Get(const std::string& relative) {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& relative) { return access((root + "/" + relative).c_str(), F_OK) == 0; }
    std::string root;
};

std::string g_logged;
void Log(const char* text) { g_logged += text; }

TEST_F(IniFileOnDisk, ReadsSaveAreaFirstAndWritesOnlyWhenChanged) {
    Put("game/opts.ini", "[a]\nfrom=game\n");
    {
        CIniFile ini("opts.ini", false);
        EXPECT_STREQ(ini.ReadString("a", "from", nullptr), "game");
        char* text = ini.Flush();  // unchanged: nothing written
        MEM_FREE(text);
        EXPECT_FALSE(Exists("save/opts.ini"));
        ini.WriteString("a", "from", "save");
        ini.WriteString("b", "k", "v ; w");
    }  // destroyed unflushed: the change is lost
    EXPECT_FALSE(Exists("save/opts.ini"));

    // Both folders now hold this name, and the copy in the save area hides the one in the game
    // folder.
    Put("save/opts.ini", "[a]\nfrom=save\n");
    CIniFile ini("opts.ini", false);
    EXPECT_STREQ(ini.ReadString("a", "from", nullptr), "save");
}

TEST_F(IniFileOnDisk, FlushCommandWritesTheFileAndItReadsBack) {
    {
        // Neither the file nor its folders exist, so the INI starts empty and the flush has to
        // make sub/dir in the save area.
        CIniFile ini("sub/dir/data.ini", false);
        ini.WriteString("a", "k", "1");
        ini.WriteString("a", "k2", " spaced ; value ");
        ini.WriteString("b", "m", "2");
        ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
        // Checked while the INI is still alive, so the file must come from the command and not
        // from the destructor. The value of k2 is quoted because of its outer blanks and the
        // semicolon.
        EXPECT_EQ(Get("save/sub/dir/data.ini"), "[b]\r\nm=2\r\n[a]\r\nk2=\" spaced ; value \"\r\nk=1\r\n");
    }
    CIniFile ini("sub/dir/data.ini", false);
    EXPECT_STREQ(ini.ReadString("a", "k2", nullptr), " spaced ; value ");
    EXPECT_STREQ(ini.ReadString("b", "m", nullptr), "2");
}

// A flush cut short keeps the old file, says so, and keeps the changes for
// the next flush.
TEST_F(IniFileOnDisk, AFailedFlushKeepsTheOldFile) {
    Put("save/data.ini", "[a]\r\nk=old\r\n");
    g_logged.clear();
    Console_SetStdoutHook(Log);
    CIniFile ini("data.ini", false);
    // 64 KiB is far above the 4096 bytes allowed below, so the write is bound to be cut short.
    ini.WriteString("a", "k", std::string(64 * 1024, 'v').c_str());
    {
        // The limit holds only until the end of this block, which lets the flush further down
        // succeed.
        CFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        MEM_FREE(ini.Flush());
    }
    EXPECT_EQ(Get("save/data.ini"), "[a]\r\nk=old\r\n");
    // Two layers report: the file writer gives the full path and the system's reason, then the INI
    // gives the name it was opened with.
    EXPECT_EQ(g_logged, "_WriteFile: cannot write " + root + "/save/data.ini: File too large\n"
                        "WARNING: INI file could not be written: data.ini\n");
    // No value has changed since the failure, so this writes only because the INI still counts as
    // changed. The 9 extra bytes are "[a]" and its line end (5), "k=" (2) and the last line end
    // (2).
    MEM_FREE(ini.Flush());
    EXPECT_EQ(Get("save/data.ini").size(), 64 * 1024 + 9u);
}

TEST_F(IniFileOnDisk, LogFlagEchoesTheFileText) {
    Put("game/options.ini", "[o]\nx=1\n");
    g_logged.clear();
    Console_SetStdoutHook(Log);
    { CIniFile ini("options.ini", true); }
    { CIniFile ini("absent.ini", true); }
    { CIniFile ini("quiet.ini", false); }
    // A line feed follows the file's own text, hence the blank line after "x=1". A missing file is
    // still announced, with nothing after the colon, and the INI opened with false prints nothing.
    EXPECT_EQ(g_logged, "options.ini file contents: [o]\nx=1\n\nabsent.ini file contents: \n");
}

}  // namespace
