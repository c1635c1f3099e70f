// The reference of the built-ins: the committed docs/functions.md and
// docs/functions.html are what the tables and the reference files give today,
// the entries are checked against the tables, and each is shown with its
// arguments, result and text.
#include "PackCompile.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::path(QM_TEST_SOURCE_DIR) / ".." / "..";

struct Real {
    RefData data;
    Registered registered;
};

const Real& TheReference() {
    static const Real real = [] {
        Real r;
        r.data = Reference_Read(kRoot.string());
        PackCompilerEngine engine;
        r.registered = Reference_Registered();
        return r;
    }();
    return real;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Has(const std::vector<std::string>& problems, const std::string& part) {
    for (const std::string& p : problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

TEST(Reference, TheCommittedFilesAreUpToDate) {
    const Real& r = TheReference();
    EXPECT_TRUE(ReadAll(kRoot / "docs" / "functions.md") == Reference_Markdown(r.data, r.registered))
        << "docs/functions.md is out of date; regenerate it with\n"
           "  cmake --build --preset release --target qmref && build/release/tools/qmref .";
    EXPECT_TRUE(ReadAll(kRoot / "docs" / "functions.html") == Reference_Html(r.data, r.registered))
        << "docs/functions.html is out of date; regenerate it with\n"
           "  cmake --build --preset release --target qmref && build/release/tools/qmref .";
}

// Every registered function and variable has exactly one entry, beside its
// registration, with the registered argument count.
TEST(Reference, EveryBuiltInHasItsEntry) {
    const Real& r = TheReference();
    std::string all;
    for (const std::string& p : Reference_Check(r.data, r.registered)) all += p + "\n";
    EXPECT_EQ(all, "") << "fix the reference files (src/**/*.ref), then regenerate the documents";
}

// Entries say what the calls give (tests/program/reference_values shows a
// game getting these values): the channels of a negative colour, the -1 of
// every Steam call but steam_initialised while Steam is not running (no
// such call is a plain true or false), a matrix call whose argument is not
// used, and how the date steps round a part week or day.
TEST(Reference, EntriesSayWhatTheCallsGive) {
    const RefData& data = TheReference().data;
    const auto entry = [&](const std::string& name) -> const RefFunction* {
        for (const RefFunction& f : data.functions)
            if (f.name == name) return &f;
        return nullptr;
    };
    const struct {
        const char* name;
        const char* returns;
        const char* says;
    } cases[] = {
        {"colour_get_green", "int", "a negative colour gives 0 or less"},
        {"colour_get_blue", "int", "a negative colour gives 0 or less: -1 for -65536"},
        {"steam_set_stat_float", "int", "-1 while Steam is not running"},
        {"shader_set_uniform_matrix", "-1", "The argument must be a number and is not used"},
        {"date_inc_week", "datetime", "rounded to the nearest whole week, halves to even"},
        {"date_inc_day", "datetime", "a part day is cut off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefFunction* f = entry(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->returns, c.returns);
        EXPECT_NE(f->text.find(c.says), std::string::npos) << f->text;
    }
    ASSERT_NE(entry("shader_set_uniform_matrix"), nullptr);
    ASSERT_EQ(entry("shader_set_uniform_matrix")->args.size(), 1u);
    EXPECT_EQ(entry("shader_set_uniform_matrix")->args[0].kind, "real");
    for (const RefFunction& f : data.functions) {
        if (f.name.rfind("steam_", 0) == 0 && f.name != "steam_initialised") {
            EXPECT_NE(f.returns, "bool") << f.name << " gives -1 while Steam is not running";
        }
    }
}

// The tables as the engine fills them: groups in registration order, the
// first entry of a name only, read-only marks and constants' values.
TEST(Reference, ReadsTheEngineTables) {
    const Registered& r = TheReference().registered;
    ASSERT_GE(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0], "Game");
    EXPECT_EQ(r.groups[1], "Math");
    int drawText = 0;
    for (const RegisteredFunction& f : r.functions)
        if (f.name == "draw_text") {
            ++drawText;
            EXPECT_EQ(f.group, "Graphic");
            EXPECT_EQ(f.args, 3);
        }
    EXPECT_EQ(drawText, 1);
    bool fps = false, x = false;
    for (const RegisteredVariable& v : r.variables) {
        if (v.name == "fps") fps = !v.canSet;
        if (v.name == "x") x = v.canSet;
    }
    EXPECT_TRUE(fps && x);
    bool red = false;
    for (const RegisteredConstant& c : r.constants) red = red || (c.name == "c_red" && c.value == "255");
    EXPECT_TRUE(red);
}

// Each fault of a reference file against the tables, reported with where it
// is, every one at once.
TEST(Reference, CheckFindsEveryFault) {
    Registered registered;
    registered.groups = {"G"};
    registered.functions = {{"f_fixed", "G", 2}, {"f_any", "G", -1}, {"f_any_shown", "G", -1},
                            {"f_twice", "G", 0}, {"f_missing", "G", 1}, {"f_elsewhere", "G", 0},
                            {"f_badkind", "G", 1}, {"f_notext", "G", 0}};
    registered.variables = {{"v_set", true}, {"v_missing", false}};
    const std::string text =
        "// a comment\n"
        "f_fixed(a, b: real, c: int) -> real\n"         // 3 shown, 2 registered
        "    Three.\n"
        "f_any(a: real) -> none\n"                      // any, but shown fixed
        "f_any_shown(a: real, [b: string]) -> none\n"   // fine
        "    Shares the text above with f_any.\n"
        "f_twice() -> none\n"
        "    Once.\n"
        "f_twice() -> none\n"
        "    Twice.\n"
        "f_unknown(a: real) -> none\n"
        "    Not registered.\n"
        "f_elsewhere() -> none\n"
        "    Registered in another file.\n"
        "f_badkind(a: reel) -> none\n"
        "    A typo of a kind.\n"
        "v_set[0..3]: int\n"
        "    A variable.\n"
        "f_broken(a: real -> none\n"
        "    The text of a broken header is not reported again.\n"
        "f_notext() -> -1\n";
    const std::string source =
        "\"f_fixed\" \"f_any\" \"f_any_shown\" \"f_twice\" \"f_unknown\" \"f_badkind\" \"f_notext\" \"v_set\"";
    RefData data;
    Reference_Parse("x/F.ref", text, &source, &data);
    const std::vector<std::string> problems = Reference_Check(data, registered);

    EXPECT_TRUE(Has(problems, "x/F.ref:2: f_fixed is registered with 2 arguments, the entry shows 3"));
    EXPECT_TRUE(Has(problems, "x/F.ref:4: f_any takes any number of arguments"));
    EXPECT_FALSE(Has(problems, "f_any_shown"));
    EXPECT_TRUE(Has(problems, "x/F.ref:9: f_twice has an entry already, at x/F.ref:7"));
    EXPECT_TRUE(Has(problems, "x/F.ref:11: f_unknown is not a registered function"));
    EXPECT_TRUE(Has(problems, "x/F.ref:13: f_elsewhere is registered elsewhere"));
    EXPECT_TRUE(Has(problems, "x/F.ref:15: unknown kind \"reel\""));
    EXPECT_TRUE(Has(problems, "x/F.ref:19: not a function header"));
    EXPECT_TRUE(Has(problems, "x/F.ref:21: an entry without text"));
    EXPECT_TRUE(Has(problems, "2 built-ins have no entry:\n  f_missing (G, 1 arguments)\n  v_missing (variable)"));
    EXPECT_EQ(problems.size(), 9u);

    // Families and examples that name what is not there.
    RefData more = data;
    Reference_ParseFamilies("x/families.txt",
                            "  members: f_fixed\n"
                            "fam\n    members: f_fixed g_ f_gone\n    colour: red\n    see: f_any v_set f_none\n"
                            "    note: A note\n    over two lines.\n"
                            "empty\n",
                            &more);
    Reference_ParseExamples("x/examples.txt",
                            "f_fixed(1, 2);\n[f_fixed]\nf_fixed(1, 2);\n[f_fixed]\nf_fixed(3, 4);\n[f_any]\nx = 1;\n"
                            "[f_none]\nf_none();\n[f_notext]\n\n",
                            &more);
    const std::vector<std::string> found = Reference_Check(more, registered);
    for (const char* want : {"x/families.txt:1: a line before the first family",
                             "x/families.txt:4: not a members:, see: or note: line: colour: red",
                             "x/families.txt:8: the family empty needs members and a note",
                             "x/families.txt:2: the family fam holds g_, which names no built-in",
                             "x/families.txt:2: the family fam holds f_gone, which names no built-in",
                             "x/families.txt:2: the family fam points to f_none, which is no built-in",
                             "x/examples.txt:1: code before the first [NAME]",
                             "x/examples.txt:4: f_fixed has an example already, at x/examples.txt:2",
                             "x/examples.txt:6: the example of f_any does not call it",
                             "x/examples.txt:8: f_none is not a registered function",
                             "x/examples.txt:10: an example without code"})
        EXPECT_TRUE(Has(found, want)) << want << "\n" << ::testing::PrintToString(found);
    EXPECT_EQ(found.size(), problems.size() + 11) << "one problem each";
    EXPECT_EQ(more.families.at(0).note, "A note over two lines.");

    ASSERT_EQ(data.functions.size(), 9u);
    EXPECT_EQ(data.functions[2].text, "Shares the text above with f_any.");
    EXPECT_EQ(data.functions[1].text, data.functions[2].text);
    EXPECT_EQ(data.variables.at(0).index, "[0..3]");
}

// The call, its kinds, optional and repeated arguments, the result and the
// text, in both documents; a missing entry shows its registered count.
TEST(Reference, ShowsEachEntry) {
    Registered registered;
    registered.groups = {"Graphic", "Math"};
    registered.functions = {{"draw_text", "Graphic", 3}, {"choose", "Math", -1}, {"string_format", "Math", -1},
                            {"lost", "Math", 2}};
    registered.variables = {{"alarm", true}, {"fps", false}};
    registered.constants = {{"c_red", "255"}, {"s", "\"a|b\""}};
    const std::string text =
        "draw_text(x, y: real, string: any) -> none\n"
        "    Draws `string`; `#` breaks a line | <b>.\n"
        "choose(value: any...) -> any\n"
        "    One of the values.\n"
        "string_format(value: real, [total, decimals: int]) -> string\n"
        "    The number as text.\n"
        "alarm[0..11]: int\n"
        "    Steps left.\n"
        "fps: int\n"
        "    Frames a second.\n";
    RefData data;
    Reference_Parse("F.ref", text, nullptr, &data);
    ASSERT_TRUE(data.problems.empty()) << data.problems[0];

    const std::string md = Reference_Markdown(data, registered);
    for (const char* row :
         {"### Graphic (1)\n\n| function | arguments | returns | what it does |\n|---|---|---|---|\n"
          "| `draw_text(x, y, string)` | x, y: real; string: any | none | Draws `string`; `#` breaks a line \\| <b>. |\n",
          "| `choose(value...)` | value: any | any | One of the values. |\n",
          "| `string_format(value, [total, decimals])` | value: real; total, decimals: int | string | The number as text. |\n",
          "| `lost` | 2 (no entry yet) |  |  |\n", "| `alarm[0..11]` | int |  | Steps left. |\n",
          "| `fps` | int | read-only | Frames a second. |\n", "| `s` | `\"a\\|b\"` |\n"})
        EXPECT_NE(md.find(row), std::string::npos) << row;
    EXPECT_LT(md.find("### Graphic"), md.find("### Math"));

    const std::string html = Reference_Html(data, registered);
    EXPECT_NE(html.find("<tr id=\"draw_text\"><td><code>draw_text(x, y, string)</code></td><td class=\"k\">x, y: "
                        "<i>real</i>; string: <i>any</i></td><td class=\"k\">none</td><td>Draws <code>string</code>; "
                        "<code>#</code> breaks a line | &lt;b&gt;.</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<input id=\"q\" type=\"search\""), std::string::npos);
    // The search's results come first: the table of kinds is at the end.
    EXPECT_LT(html.find("<tr id=\"draw_text\">"), html.find("<h2 id=\"kinds\">"));
    // Self-contained: nothing is fetched from elsewhere, links stay on the page.
    for (const char* outside : {"src=", "http:", "https:", "@import"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at + 1))
        EXPECT_EQ(html[at + 6], '#') << html.substr(at, 40);
}

// A family's members point to its see-also names, which carry its note; an
// example goes with its function; in both documents.
TEST(Reference, ShowsFamiliesAndExamples) {
    Registered registered;
    registered.groups = {"Sound"};
    registered.functions = {{"snd_play", "Sound", 1}, {"snd_stop", "Sound", 1}, {"snd_gain", "Sound", 2}};
    const std::string entries =
        "snd_play(sound: sound) -> none\n    Plays.\n"
        "snd_stop(sound: sound) -> none\n    Stops.\n"
        "snd_gain(sound: sound, gain: real) -> none\n    Sets the gain.\n";
    RefData data;
    Reference_Parse("S.ref", entries, nullptr, &data);
    Reference_ParseFamilies("families.txt",
                            "// comment\nsounds\n    members: snd_\n    see: snd_play snd_stop\n"
                            "    note: Needs `new_audio = 1`\n    in game.txt.\n",
                            &data);
    Reference_ParseExamples("examples.txt", "// comment\n[snd_play]\n// a coin\nsnd_play(snd_coin);\n\n", &data);
    ASSERT_TRUE(data.problems.empty()) << data.problems[0];
    ASSERT_EQ(data.families.size(), 1u);
    EXPECT_EQ(data.families[0].note, "Needs `new_audio = 1` in game.txt.");
    ASSERT_EQ(data.examples.size(), 1u);
    EXPECT_EQ(data.examples[0].code, "// a coin\nsnd_play(snd_coin);\n");
    EXPECT_TRUE(Reference_Check(data, registered).empty());

    const std::string md = Reference_Markdown(data, registered);
    EXPECT_NE(md.find("| Plays. See also: `snd_stop`. Needs `new_audio = 1` in game.txt. Example:<br>`// a coin`<br>"
                      "`snd_play(snd_coin);` |\n"),
              std::string::npos)
        << md;
    // A member that is not among the see-also names points to them, without the note.
    EXPECT_NE(md.find("| Sets the gain. See also: `snd_play`, `snd_stop`. |\n"), std::string::npos) << md;

    const std::string html = Reference_Html(data, registered);
    EXPECT_NE(html.find("<td>Plays.<div class=\"also\">See also: <a href=\"#snd_stop\"><code>snd_stop</code></a>. "
                        "Needs <code>new_audio = 1</code> in game.txt.</div><pre class=\"ex\">// a coin\n"
                        "snd_play(snd_coin);</pre></td>"),
              std::string::npos);
}

}  // namespace
