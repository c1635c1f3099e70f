// QSL source compiled and run on the VM, with the printed values checked:
// every statement form, operator precedence, var/globalvar scoping, arrays,
// with-blocks, switch, script calls with arguments and the loops with
// break, continue and exit (including leaving constructs that keep values on
// the VM stack, which must leave nothing behind).
#include "VMFixture.h"

#include "base/MemoryManager.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "script/VM_Verify.h"
#include "support/TestScript.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string g_printed;

void F_Print(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    if (argc < 1) return;
    if (!g_printed.empty()) g_printed += ' ';
    const CValue& v = args[0];
    char buf[64];
    if (v.Kind() == VALUE_STRING) {
        g_printed += v.text ? v.text : "";
    } else if (v.real == std::floor(v.real)) {
        snprintf(buf, sizeof buf, "%.0f", v.real);
        g_printed += buf;
    } else {
        snprintf(buf, sizeof buf, "%g", v.real);
        g_printed += buf;
    }
}


struct Snippet {
    const char* name;
    std::vector<std::pair<const char*, const char*>> scripts;
    const char* main;
    const char* printed;
};

class QslTest : public VMFixture {
protected:
    void SetUp() override {
        VMFixture::SetUp();
        Builtin("print", F_Print, 1);
        if (Variable_BuiltIn_Find("argument0") < 0) Code_Arguments_Register();
        g_printed.clear();
        self = new CGameInstance(0, 0, 100001, -1);
    }
    void TearDown() override {
        delete self;
        VMFixture::TearDown();
    }

    // Adds and compiles the scripts, then compiles and runs main. The result
    // starts as real -12345 so anything left on the stack shows.
    bool RunProgram(const Snippet& s, CValue* result) {
        std::vector<CCode*> codes;
        for (const auto& [name, text] : s.scripts) {
            codes.push_back(new CCode(text, false));
            world.AddScript(name, codes.back());
        }
        for (size_t i = 0; i < codes.size(); ++i) {
            EXPECT_TRUE(codes[i]->Compile(s.scripts[i].first)) << s.name << ": " << Script_State.error.text;
        }
        CCode main(s.main, false);
        if (!main.Compile("Main")) {
            ADD_FAILURE() << s.name << ": " << Script_State.error.text;
            return false;
        }
        // What the compiler makes passes the check loaded code must pass.
        codes.push_back(&main);
        for (const CCode* code : codes) {
            VMVerifyFailure failure{};
            if (Script_State.run.useVM && code->bytecode) {
                EXPECT_TRUE(VM_VerifyCode(code->bytecode->data, code->bytecode->size, &failure))
                    << s.name << ": " << failure.reason << " at " << failure.offset;
            }
        }
        *result = Real(-12345);
        return Code_Execute(self, self, &main, result);
    }

    // Arrays that held only reals and then took texts and arrays, through
    // each kind of element write (a loop's fused write, a single store, the
    // [0] store that moves its text in, an instance's array), release them
    // with the array: a second run ends holding no more blocks than the first.
    void ExpectStoredReferencesReleased() {
        const Snippet s{"references in arrays of reals",
                        {},
                        "var a, b, i; for (i = 0; i < 40; i += 1) { a[i] = i; b[i, 1] = i; }"
                        "for (i = 0; i < 40; i += 1) { a[i] = \"t\"; b[i, 1] = a; }"
                        "a[50] = \"u\"; b[2, 0] = \"v\"; a[0] = \"w\" + \"x\"; print(a[0] + a[5] + b[2, 0]);"
                        "qs_arr[1] = 1; qs_arr[2] = \"y\"; print(qs_arr[2]); qs_arr = 0; b = 0;",
                        "wxtv y"};
        uint32_t blocks = 0;
        for (int pass = 0; pass < 2; ++pass) {
            g_printed.clear();
            CValue result{};
            EXPECT_TRUE(RunProgram(s, &result));
            EXPECT_EQ(g_printed, s.printed);
            CValue::Free(&result);
            if (pass == 0) blocks = MemoryManager_Totals.blocks.load();
        }
        EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
    }

    CGameInstance* self = nullptr;
};

const Snippet kSnippets[] = {
    {"precedence",
     {},
     "var a, b, c; a = 2; b = 3; c = 4;"
     "print(a + b * c); print((a + b) * c); print(c - b - a); print(-a * b); print(a < b == 1);"
     "print(c div a + b mod a); print(a | b & c); print(a << b >> 1); print(a ^ b); print(!a == 0);"
     "print(-7 div a); print(a / c);",
     "14 20 -1 -6 1 3 0 8 1 1 -3 0.5"},
    // div at run time divides in 64 bits when a 64-bit constant takes part; a
    // variable holds a real, truncated to 32 bits, and so does the fold of
    // two constants.
    {"div beyond 32 bits",
     {},
     "var a; a = 1; print(3000000000 div a); print(-3000000000 div a); a = 2; print(3000000000 div a);"
     "a = 3000000000; print(a div 1); print(3000000000 div 1);",
     "3000000000 -3000000000 1500000000 -2147483648 -2147483648"},
    // A text before a variable's text, alone and after a joined pair.
    {"text joined before a variable",
     {},
     "var s, t; s = \"12\"; t = \"k\" + s; print(t); print(s); t = \"a\" + \"b\" + t; print(t);"
     "s = \"5\"; t = \"n\" + s + \"!\"; print(t);",
     "k12 12 abk12 n5!"},
    {"logic and strings",
     {},
     "var t, f, s, n; t = 1; f = 0; print(t && f); print(t || f); print(t ^^ t); print(!f);"
     "s = \"a\"; s = s + \"b\" + \"c\"; print(s); n = 3; print(n * \"ab\"); print(s == \"abc\");"
     "print(\"b\" < s); s += \"!\"; print(s);",
     "0 1 0 1 abc ababab 1 0 abc!"},
    {"logic truth tables",
     {},
     "var a, b; for (a = 0; a < 2; a += 1) for (b = 0; b < 2; b += 1) { print((a && b) * 100 + (a || b) * 10 + (a ^^ b)); }"
     "print(2 > 1 && 3 > 2); print(0.4 || 0.6);",
     "0 11 11 110 1 1"},
    {"var, globalvar and instance variables",
     {{"qs_local", "var v; v = 99; return v;"}, {"qs_setg", "qs_gv = 7;"}},
     "var v; v = 1; print(qs_local()); print(v);"
     "globalvar qs_gv; qs_gv = 5; print((-5).qs_gv); qs_setg(); print(qs_gv);"
     "qs_x = 3; print((-1).qs_x); print(qs_x + 1);"
     "qs_a = 1; var qs_a; qs_a = 2; print((-1).qs_a); print(qs_a);",
     "99 1 5 7 3 4 1 2"},
    {"arrays",
     {},
     "var a, i, j, s; a[0] = 1; a[3] = 4; print(a[0] + a[3]);"
     "b[1, 2] = 7; b[0, 0] = 1; print(b[1, 2] * 10 + b[0, 0]);"
     "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) c[i, j] = i * 10 + j;"
     "s = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) s += c[i, j]; print(s);"
     "a[1] += 5; a[1] *= 3; print(a[1]);",
     "5 71 99 15"},
    {"with",
     {{"qs_withexit", "with (-1) { repeat (2) { exit; } } print(\"no\");"}},
     "qs_x = 1; with (-1) { qs_x = 7; } print(qs_x); with (-4) print(\"never\"); print(\"after\");"
     "with (-1) break; print(\"b\"); with (-1) { with (-1) { qs_x += 1; continue; } } print(qs_x);"
     "qs_withexit(); print(\"back\");",
     "7 after b 8 back"},
    {"script calls inside with-blocks",
     {{"qs_wa", "return argument0 * 2 + argument1;"}},
     "argument0 = 6; with (-1) { print(qs_wa(4, 1) + argument0); with (-1) print(qs_wa(argument0, 2)); }"
     "print(argument0);",
     "15 14 6"},
    {"switch",
     {},
     "var i, s; for (i = 0; i < 4; i += 1) switch (i) { case 0: print(\"zero\"); case 1: print(\"one\"); break;"
     " default: print(\"other\"); }"
     "s = \"b\"; switch (s) { case \"a\": print(1); break; case \"b\": print(2); break; }"
     "switch (5) { case 1: print(1); case 5: } print(\"end\");"
     "switch (9) { case 1: print(1); default: print(\"d\"); case 2: print(2); }",
     "zero one one other other 2 end d 2"},
    {"loops with break and continue",
     {},
     "var i, s, n, c, k; s = 0; for (i = 0; i < 10; i += 1) { if (i == 5) break; if (i mod 2) continue; s += i; }"
     "print(s); n = 0; while (1) { n += 1; if (n >= 5) break; } print(n);"
     "i = 0; do { i += 1; if (i == 2) continue; } until (i >= 4); print(i);"
     "n = 0; repeat (3) n += 1; print(n); repeat (0) print(\"x\"); repeat (-2) print(\"y\");"
     "k = 3; repeat (k) k += 1; print(k);"
     "c = 0; repeat (10) { c += 1; if (c mod 2) continue; if (c >= 6) break; } print(c);"
     "i = 0; while (i < 3) { i += 1; continue; print(\"no\"); } print(i);",
     "6 5 4 3 6 6 3"},
    {"jumps out of switch and repeat in many iterations",
     {},
     "var i, s; s = 0; for (i = 0; i < 10000; i += 1) { switch (i mod 3) { case 0: continue; case 1: s += 1; break; }"
     " s += 10; } print(s);"
     "s = 0; repeat (1000) { switch (s mod 2) { case 0: s += 1; continue; } repeat (2) { s += 1; break; } }"
     "print(s); s = 0; while (s < 500) { repeat (3) { with (-1) { switch (\"k\") { case \"k\": s += 1; continue; } } }"
     " } print(s);",
     "69993 1000 501"},
    {"arrays written past their length, gaps reading 0",
     {},
     "var a, b, i, s; for (i = 0; i < 50; i += 1) b[i] = 9; b = 0;"
     "for (i = 0; i < 30; i += 1) a[i * 3] = 1; s = 0; for (i = 0; i < 88; i += 1) s += a[i];"
     "print(s); print(a[86]); a[1, 5] = 2; print(a[1, 0] + a[1, 4] + a[1, 5]);",
     "30 0 2"},
    {"a script naming no locals reaches them through a computed instance",
     {{"qs_dyn", "(argument0).qs_v = 5; qs_loc(); return (argument0).qs_v + qs_loc();"},
      {"qs_loc", "var z; z = 9; return z;"},
      {"qs_read", "(argument0).qs_w = 4; return (argument0).qs_w;"}},
     "var a; a = 3; print(qs_dyn(-7) + a); print(a); print(qs_read(-7)); print(qs_dyn(-7 + argument_count));",
     "17 3 4 14"},
    {"exit leaves every construct",
     {{"qs_deep", "with (-1) { repeat (2) { switch (1) { case 1: exit; } } } print(\"no\");"}},
     "print(\"in\"); qs_deep(); print(\"back\"); qs_x = 1;"
     "repeat (3) { switch (qs_x) { case 1: exit; } } print(\"not\");",
     "in back"},
    {"script calls",
     {{"qs_add", "return argument0 + argument1;"},
      {"qs_fact", "if (argument0 <= 1) return 1; return argument0 * qs_fact(argument0 - 1);"},
      {"qs_none", "qs_x = 1;"},
      {"qs_side", "qs_hits += 1; return 1;"},
      {"qs_args", "return argument0 * 100 + argument1 * 10 + argument2;"}},
     "print(qs_add(2, 3)); print(qs_fact(10)); print(qs_none()); print(qs_add(\"a\", \"b\"));"
     "qs_hits = 0; var r; r = 0 && qs_side(); r = 1 || qs_side(); print(qs_hits);"
     "print(qs_args(1, 2, 3)); print(qs_add(qs_add(1, 2), qs_args(0, 0, 4)));",
     "5 3628800 0 ab 2 123 7"},
    // Every shape a return clears (texts among the arguments, more than
    // three, slots the callee wrote past its arguments as text or as reals,
    // or turned into text) leaves the next call's unpassed arguments real 0.
    {"argument slots clean after each return",
     {{"qs_show", "print(argument0); print(argument1); print(argument2); print(argument3);"},
      {"qs_past", "argument3 = \"w\"; argument2 = 5; return argument0;"},
      {"qs_text", "argument0 = \"x\" + argument0; return argument0;"},
      {"qs_real", "argument2 = 6; argument1 = 4.5; return argument0;"}},
     "qs_show(\"a\", 1, 2); qs_show(1, \"b\"); qs_show(1, 2, 3, \"d\"); qs_show(5);"
     "print(qs_past(\"t\")); qs_show(); print(qs_text(\"4\")); qs_show(qs_text(\"y\"), 2);"
     "qs_show(7); qs_show(); qs_show(8, 9); qs_show(); print(qs_real(3)); qs_show();",
     "a 1 2 0 1 b 0 0 1 2 3 d 5 0 0 0 t 0 0 0 0 x4 xy 2 0 0 7 0 0 0 0 0 0 0 8 9 0 0 0 0 0 0 3 0 0 0 0"},
};

TEST_F(QslTest, SnippetsPrintWhatTheyShould) {
    for (const Snippet& s : kSnippets) {
        g_printed.clear();
        CValue result{};
        EXPECT_TRUE(RunProgram(s, &result)) << s.name;
        EXPECT_EQ(g_printed, s.printed) << s.name;
        // Nothing may be left on the VM stack at the end of the run.
        EXPECT_EQ(result.Kind(), VALUE_REAL) << s.name;
        EXPECT_EQ(result.real, -12345.0) << s.name;
        CValue::Free(&result);
        world.ClearScripts();
        EXPECT_EQ(VM_WithMark(), 0) << s.name;
    }
}

// The VM keeps resolved scripts between calls; a replaced script table must
// never run the code of the script that was there before.
TEST_F(QslTest, ReplacedScriptsRunTheirNewCode) {
    for (const char* body : {"return 1;", "return 2;"}) {
        g_printed.clear();
        const Snippet s{"replaced", {{"qs_same", body}}, "print(qs_same());", ""};
        CValue result{};
        ASSERT_TRUE(RunProgram(s, &result));
        EXPECT_EQ(g_printed, body[7] == '1' ? "1" : "2");
        CValue::Free(&result);
        world.ClearScripts();
    }
}

TEST_F(QslTest, ReturnAtTheOuterLevelGivesTheResult) {
    const Snippet s{"return", {}, "var a; a = 2; return a * 21; print(\"no\");", ""};
    CValue result{};
    ASSERT_TRUE(RunProgram(s, &result));
    EXPECT_EQ(g_printed, "");
    EXPECT_EQ(result.real, 42.0);
    CValue::Free(&result);
}

TEST_F(QslTest, GlobalvarInCodeThatNeverRuns) {
    CCode declare("exit; globalvar qs_late;", false);
    ASSERT_TRUE(declare.Compile("declare"));
    const Snippet s{"late", {}, "qs_late = 3; print((-5).qs_late);", "3"};
    CValue result{};
    ASSERT_TRUE(RunProgram(s, &result));
    EXPECT_EQ(g_printed, "3");
    CValue::Free(&result);
}

TEST_F(QslTest, TextsAndArraysStoredInArraysOfRealsGoWithThem) { ExpectStoredReferencesReleased(); }

// ---- the same corpus on the tree interpreter -----------------------------------

// Where the tree interpreter parts from the VM by design, what it prints
// instead. Every other snippet must print exactly what the VM prints.
struct TreeDifference {
    const char* name;
    const char* printed;
    const char* why;
};
const TreeDifference kTreeDifferences[] = {
    {"div beyond 32 bits", "-2147483648 -2147483648 -1073741824 -2147483648 -2147483648",
     "operators at run time are the constant folder's: div truncates both sides to 32 bits"},
    {"script calls", "5 3628800 1 ab 2 123 7",
     "a script whose last statement is an assignment answers the assigned value"},
};

class QslTreeTest : public QslTest {
protected:
    void SetUp() override {
        QslTest::SetUp();
        Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
    }
};

TEST_F(QslTreeTest, SnippetsPrintWhatTheVmPrintsSaveTheListedDifferences) {
    for (const Snippet& s : kSnippets) {
        g_printed.clear();
        const char* want = s.printed;
        for (const TreeDifference& d : kTreeDifferences)
            if (std::string(d.name) == s.name) want = d.printed;
        CValue result{};
        EXPECT_TRUE(RunProgram(s, &result)) << s.name << ": " << (Script_State.error.text ? Script_State.error.text : "");
        EXPECT_EQ(g_printed, want) << s.name;
        CValue::Free(&result);
        world.ClearScripts();
    }
}

TEST_F(QslTreeTest, TextsAndArraysStoredInArraysOfRealsGoWithThem) { ExpectStoredReferencesReleased(); }

// Each rule by which the tree interpreter parts from the VM, shown on a
// program run by both: what each prints, and how each ends when it fails
// (the VM ends the program, the tree only the run, with its own text).
struct ExecutorDifference {
    const char* what;
    Snippet program;  // its printed field is unused
    const char* vmPrinted;
    const char* vmFatal;  // a fragment of the VM's fatal error, or null
    const char* treePrinted;
    const char* treeError;  // a fragment of the tree's recorded error, or null
};
const ExecutorDifference kExecutorDifferences[] = {
    {"if wants more than 0.5, the loops 0.5 or more",
     {"", {}, "x = 0.5; if (x) print(\"T\"); else print(\"F\"); i = 0; while (x) { i += 1; if (i > 2) break; } print(i);"
      "i = 0; do { i += 1; if (i > 2) break; } until (x); print(i); for (i = 0; x; i += 1) if (i == 2) break; print(i);",
      ""},
     "F 0 3 0", nullptr, "F 3 1 2", nullptr},
    {"the loops compare in single precision",
     {"", {}, "x = 0.49999999; i = 0; while (x) { i += 1; if (i > 2) break; } print(i); if (x) print(\"T\");", ""},
     "0", nullptr, "3", nullptr},
    {"repeat rounds its count, ties to even",
     {"", {}, "x = 3.5; n = 0; repeat (x) n += 1; print(n); x = 2.5; n = 0; repeat (x) n += 1; print(n);"
      "x = 1.6; n = 0; repeat (x) n += 1; print(n);", ""},
     "3 2 1", nullptr, "4 2 2", nullptr},
    {"a plain name is element [0][0]",
     {"", {}, "a[3] = 7; a = 5; a[3] += 1; print(a[3]); b = 1; b[1] = 2; print(b);", ""}, "6 0", nullptr, "8 1",
     nullptr},
    {"a script's last assignment is its result",
     {"", {{"qs_last", "qs_x = 4;"}}, "print(qs_last());", ""}, "0", nullptr, "4", nullptr},
    {"a local read before any local is written",
     {"", {}, "var l; print(1); print(l);", ""}, "1 0", nullptr, "1", "Unknown variable l"},
    {"switch matches values of the same kind only",
     {"", {}, "switch (\"1\") { case 1: print(\"n\"); break; default: print(\"d\"); }", ""}, "",
     "Invalid comparison type", "d", nullptr},
    {"comparisons are exact",
     {"", {}, "x = 1; y = 1.0000001; print(x == y); print(x < y);", ""}, "1 0", nullptr, "0 1", nullptr},
    {"not and the logical operators take 0.5 as true; ~ rounds",
     {"", {}, "x = 0.5; print(!x); print(x && x); print(x || 0); x = 0.6; print(~x);", ""}, "1 0 0 -1", nullptr,
     "0 1 1 -2", nullptr},
    {"globalvar declares when it runs",
     {"", {}, "if (false) { globalvar qs_late_g; } qs_late_g = 5; print((-5).qs_late_g);", ""}, "5", nullptr, "0",
     nullptr},
    {"a negative index is refused, not the whole value",
     {"", {}, "i = -1; a[i] = 1; print(a);", ""}, "1", nullptr, "", "Negative array index"},
    {"an index of 32000 is refused, not the next row",
     {"", {}, "i = 32000; a[i] = 1; print(a[1, 0]);", ""}, "1", nullptr, "", "Array index >= 32000"},
    {"operand types are checked",
     {"", {}, "x = 3; print(x && \"a\");", ""}, "0", nullptr, "", "Wrong type of arguments for &&."},
    {"errors end the run, not the program",
     {"", {}, "x = 7; print(1); print(x div 0); print(2);", ""}, "1", "Divide by zero", "1", "Division by 0."},
    {"a read past the array ends the run",
     {"", {}, "a[0] = 1; print(a[5]);", ""}, "", "out of range", "", " or array index out of bounds"},
};

// A chain of operators is no nesting, however long: a sum of twenty
// thousand terms, a constant text of as many pieces and chains that mix the
// levels compile, and both interpreters give what they should.
TEST_F(QslTest, LongChainsOfOperatorsRunAlikeOnBothInterpreters) {
    constexpr int kTerms = 20000;
    std::string sum = "var v; v = 1; x = v", text = "t = \"a\"", mixed = "y = v * 2", texts = "var w; w = \"b\"; u = w";
    for (int i = 1; i < kTerms; ++i) {
        sum += " + v";
        text += " + \"a\"";
        mixed += i % 2 ? " - v * 3" : " + v * 4 < 0";
    }
    for (int i = 1; i < 5000; ++i) texts += " + w";
    const std::string program = sum + "; print(x);" + text + "; print(t);" + mixed + "; print(y);" + texts + "; print(u);";
    // The mixed chain compares 9999 times, (v*2 - v*3 + v*4) < (0 - v*3 + v*4) first: 0, 1, 0, ...
    const std::string printed = std::to_string(kTerms) + " " + std::string(kTerms, 'a') + " 0 " + std::string(5000, 'b');
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "VM");
        Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = !tree});
        g_printed.clear();
        CValue result{};
        EXPECT_TRUE(RunProgram(Snippet{"chains", {}, program.c_str(), ""}, &result));
        CValue::Free(&result);
        EXPECT_EQ(g_printed.substr(0, 8), printed.substr(0, 8));
        EXPECT_EQ(g_printed.substr(kTerms + 6, 3), printed.substr(kTerms + 6, 3));
        EXPECT_TRUE(g_printed == printed) << g_printed.size() << " characters, not " << printed.size();
    }
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = true});
}

TEST_F(QslTest, TheTreeInterpreterPartsFromTheVmByItsOwnRules) {
    for (const ExecutorDifference& d : kExecutorDifferences) {
        for (const bool tree : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (tree ? " (tree)" : " (VM)"));
            Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = !tree});
            Variable_Global_Init();
            g_printed.clear();
            s_exits = 0;
            Test_ClearScriptError();
            CValue result{};
            const bool ok = RunProgram(d.program, &result);
            CValue::Free(&result);
            world.ClearScripts();
            const char* error = tree ? d.treeError : d.vmFatal;
            EXPECT_EQ(g_printed, tree ? d.treePrinted : d.vmPrinted);
            EXPECT_EQ(ok, error == nullptr) << (Script_State.error.last ? Script_State.error.last : "") << (Script_State.error.text ? Script_State.error.text : "");
            EXPECT_EQ(s_exits, !tree && error != nullptr ? 1 : 0);
            if (error != nullptr) {
                const char* text = tree ? Script_State.error.text : Script_State.error.last;
                ASSERT_NE(text, nullptr);
                EXPECT_NE(std::string(text).find(error), std::string::npos) << text;
            }
            Test_ClearScriptError();
        }
    }
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = true});
}

}  // namespace
