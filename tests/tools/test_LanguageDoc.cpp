// docs/language.md against the compiler: every word and operator the lexer
// knows is in it, its table of operator levels is how the parser groups, and
// its examples compile (those shown as refused do not). And the examples of
// the reference of built-ins (tools/reference/examples.txt): each compiles,
// and every function the primer and the example games call has one.
#include "PackCompile.h"
#include "Reference.h"

#include "script/Code.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::path(QM_TEST_SOURCE_DIR) / ".." / "..";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string& Doc() {
    static const std::string text = ReadAll(kRoot / "docs" / "language.md");
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code spans of a piece of Markdown, with a table's "\|" read as "|".
std::vector<std::string> CodeSpans(const std::string& text) {
    std::vector<std::string> spans;
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        const size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        std::string span = text.substr(at + 1, end - at - 1);
        for (size_t p; (p = span.find("\\|")) != std::string::npos;) span.erase(p, 1);
        spans.push_back(span);
        at = end + 1;
    }
    return spans;
}

int32_t KindOf(const std::string& spelling) {
    for (const Code_Spelling& s : kCodeWords)
        if (spelling == s.text) return s.kind;
    for (const Code_Spelling& s : kCodeOperators)
        if (spelling == s.text) return s.kind;
    return TOKEN_ERROR;
}

TEST(LanguageDoc, NamesEveryWordAndOperatorOfTheLexer) {
    const std::vector<std::string> spans = CodeSpans(Doc());
    const std::set<std::string> shown(spans.begin(), spans.end());
    std::string missing;
    for (const Code_Spelling& s : kCodeWords)
        if (!shown.count(s.text)) missing += std::string(" ") + s.text;
    for (const Code_Spelling& s : kCodeOperators)
        if (!shown.count(s.text)) missing += std::string(" ") + s.text;
    EXPECT_EQ(missing, "") << "docs/language.md does not show these as code";
}

// The rows "| N | operators | ... |" of the operator table, loosest first.
std::vector<std::vector<std::string>> OperatorLevels() {
    std::vector<std::vector<std::string>> levels;
    for (const std::string& line : Lines(Doc())) {
        if (line.size() < 5 || line.compare(0, 2, "| ") != 0 || !std::isdigit(static_cast<unsigned char>(line[2])))
            continue;
        const size_t second = line.find(" | ", 2);
        const size_t third = line.find(" | ", second + 3);
        if (second == std::string::npos || third == std::string::npos) continue;
        if (std::stoul(line.substr(2, second - 2)) != levels.size() + 1) continue;
        levels.push_back(CodeSpans(line.substr(second + 3, third - second - 3)));
    }
    return levels;
}

// The root of an expression as the compiler leaves it.
struct Shape {
    int32_t kind = 0, type = 0, firstChildKind = 0;
    bool ok = false;
};

Shape Parse(const std::string& expression) {
    CCode code(expression.c_str(), true);
    Shape shape;
    shape.ok = code.Compile("LanguageDoc");
    if (shape.ok && code.root != nullptr) {
        shape.kind = code.root->kind;
        shape.type = code.root->type;
        shape.firstChildKind = code.root->childCount > 0 ? code.root->children[0].kind : 0;
    }
    return shape;
}

// Levels 1 to 6 are the binary operators, 8 the unary ones: a looser
// operator takes the tighter one's result as its operand whichever comes
// first, and operators of one level group from the left.
TEST(LanguageDoc, OperatorLevelsAreTheParsers) {
    const std::vector<std::vector<std::string>> levels = OperatorLevels();
    ASSERT_EQ(levels.size(), 8u) << "the operator table of docs/language.md has levels 1 to 8";
    for (const auto& level : levels)
        for (const std::string& op : level) ASSERT_NE(KindOf(op), TOKEN_ERROR) << op << " is no operator";
    EXPECT_EQ(levels[6], std::vector<std::string>{"."});

    PackCompilerEngine engine;
    for (size_t i = 0; i < 6; ++i) {
        for (size_t j = i; j < 6; ++j) {
            for (const std::string& loose : levels[i]) {
                for (const std::string& tight : levels[j]) {
                    const std::string first = "p " + loose + " q " + tight + " r";
                    const std::string second = "p " + tight + " q " + loose + " r";
                    const Shape a = Parse(first), b = Parse(second);
                    ASSERT_TRUE(a.ok && b.ok) << first << " / " << second;
                    EXPECT_EQ(a.kind, NODE_BINARY) << first;
                    // Within a level the right one is applied last.
                    EXPECT_EQ(a.type, KindOf(i == j ? tight : loose)) << first;
                    EXPECT_EQ(b.type, KindOf(loose)) << second;
                }
            }
        }
    }
    for (const std::string& unary : levels[7]) {
        for (const std::string& binary : levels[5]) {
            const std::string text = unary + " p " + binary + " q.r";
            const Shape s = Parse(text);
            ASSERT_TRUE(s.ok) << text;
            EXPECT_EQ(s.type, KindOf(binary)) << text;
            EXPECT_EQ(s.firstChildKind, NODE_UNARY) << text;
        }
    }
}

struct Example {
    std::string label;  // names it in the game: the line of its first code line, or its function
    bool refused;       // shown as code the compiler refuses
    std::string code;
};

std::vector<Example> Examples() {
    std::vector<Example> examples;
    const std::vector<std::string> lines = Lines(Doc());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```qsl" && lines[i] != "```qsl-refused") continue;
        Example e{std::to_string(i + 2), lines[i] == "```qsl-refused", ""};
        for (++i; i < lines.size() && lines[i] != "```"; ++i) e.code += lines[i] + "\n";
        examples.push_back(e);
    }
    return examples;
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A game folder holding the examples given: each in a script of its own,
// named by its line, or, when it starts with an event section, in an object
// of its own; an example that starts "// scripts/NAME.qsl" is that script.
// Around them, the objects and the constant the examples name.
void WriteGame(const fs::path& dir, const std::vector<Example>& examples) {
    Write(dir / "game.txt", "name = language_examples\nconstant MAX_ENEMIES = 8\n");
    Write(dir / "rooms" / "rm_examples.txt", "width = 320\nheight = 240\n");
    for (const char* object : {"obj_bullet", "obj_coin", "obj_enemy", "obj_player", "obj_wall"})
        Write(dir / "objects" / (std::string(object) + ".txt"), "visible = 1\n");
    for (const Example& e : examples) {
        const std::string name = "example_" + e.label;
        if (e.code.compare(0, 7, "[event ") == 0) {
            Write(dir / "objects" / ("obj_" + name + ".txt"), e.code);
        } else if (e.code.compare(0, 11, "// scripts/") == 0) {
            Write(dir / e.code.substr(3, e.code.find('\n') - 3), e.code);
        } else {
            Write(dir / "scripts" / (name + ".qsl"), e.code);
        }
    }
}

struct Packed {
    int status;
    std::string messages;
};

Packed Qmpack(const fs::path& dir) {
    const fs::path err = dir / "stderr.txt";
    const std::string command = std::string(QM_QMPACK_EXE) + " pack " + (dir / "game").string() + " " +
                                (dir / "game.win").string() + " >/dev/null 2>" + err.string();
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(err)};
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qmlangXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

TEST(LanguageDoc, ExamplesCompileAndRefusedOnesDoNot) {
    std::vector<Example> good, refused;
    for (const Example& e : Examples()) (e.refused ? refused : good).push_back(e);
    ASSERT_GE(good.size(), 20u) << "the examples were not found";
    ASSERT_GE(refused.size(), 3u);

    TempDir all;
    WriteGame(all.path / "game", good);
    const Packed packed = Qmpack(all.path);
    EXPECT_EQ(packed.status, 0) << "examples of docs/language.md that do not compile (example_LINE names the line "
                                   "of docs/language.md):\n"
                                << packed.messages;

    // Each refused example alone, so that one refusal cannot hide another's
    // acceptance.
    for (const Example& e : refused) {
        TempDir one;
        WriteGame(one.path / "game", {e});
        const Packed p = Qmpack(one.path);
        EXPECT_EQ(p.status, 1) << "docs/language.md:" << e.label << " compiles, though shown as refused:\n" << e.code;
        EXPECT_NE(p.messages.find("example_" + e.label), std::string::npos) << p.messages;
    }
}

struct Reference {
    RefData data;
    Registered registered;
};

const Reference& TheReference() {
    static const Reference reference = [] {
        Reference r;
        r.data = Reference_Read(kRoot.string());
        PackCompilerEngine engine;
        r.registered = Reference_Registered();
        return r;
    }();
    return reference;
}

TEST(ReferenceExamples, Compile) {
    std::vector<Example> examples;
    for (const RefExample& e : TheReference().data.examples) examples.push_back({e.name, false, e.code});
    ASSERT_FALSE(examples.empty());
    TempDir dir;
    WriteGame(dir.path / "game", examples);
    const Packed packed = Qmpack(dir.path);
    EXPECT_EQ(packed.status, 0) << "examples of tools/reference/examples.txt that do not compile (example_NAME is the "
                                   "example of NAME):\n"
                                << packed.messages;
}

// The calls of the primer, of the example games and of the language page,
// and the functions a family points to: every built-in function among them
// has an example.
TEST(ReferenceExamples, EveryFunctionThePrimerAndTheExamplesCallHasOne) {
    const Reference& r = TheReference();
    std::set<std::string> functions, explained;
    for (const RegisteredFunction& f : r.registered.functions) functions.insert(f.name);
    for (const RefExample& e : r.data.examples) explained.insert(e.name);
    std::map<std::string, std::string> missing;  // function, where it is named
    for (const RefFamily& family : r.data.families)
        for (const std::string& name : family.see)
            if (functions.count(name) && !explained.count(name)) missing.emplace(name, family.where);
    std::vector<fs::path> sources = {kRoot / "tools" / "packer" / "README.md", kRoot / "docs" / "language.md"};
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / "examples"))
        if (entry.path().extension() == ".txt" || entry.path().extension() == ".qsl") sources.push_back(entry.path());
    ASSERT_GT(sources.size(), 20u);
    const std::regex call("([A-Za-z_][A-Za-z_0-9]*)\\s*\\(");
    for (const fs::path& source : sources) {
        const std::string text = ReadAll(source);
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (functions.count(name) && !explained.count(name)) missing.emplace(name, fs::relative(source, kRoot).string());
        }
    }
    std::string list;
    for (const auto& [name, file] : missing) list += "  " + name + " (in " + file + ")\n";
    EXPECT_EQ(list, "") << "add an example of each to tools/reference/examples.txt";
}

}  // namespace
