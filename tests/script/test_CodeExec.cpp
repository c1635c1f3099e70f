// The tree interpreter on its own terms: the places where it reads
// conditions, variables and loops its own way, the with and switch rules,
// and the errors that end a run (and the one that ends the program).
#include "VMFixture.h"

#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "script/Variable_Main.h"
#include "support/TestScript.h"

#include <cmath>
#include <string>

namespace {

std::string g_out;

void F_Print(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    if (argc < 1) return;
    if (!g_out.empty()) g_out += ' ';
    const CValue& v = args[0];
    char buf[64];
    if (v.Kind() == VALUE_STRING) {
        g_out += v.text ? v.text : "<none>";
    } else {
        snprintf(buf, sizeof buf, "%g", v.real);
        g_out += buf;
    }
}

void F_MarkSelf(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    if (self) Instance_Head(self)->i_marked = true;
}

class CodeExecTest : public VMFixture {
protected:
    void SetUp() override {
        VMFixture::SetUp();
        Builtin("show", F_Print, 1);
        Builtin("mark_self", F_MarkSelf, 0);
        if (Variable_BuiltIn_Find("argument0") < 0) Code_Arguments_Register();
        Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
        self = new CGameInstance(0, 0, 100000, -1);
        g_out.clear();
    }
    void TearDown() override {
        delete self;
        world.ClearScripts();
        VMFixture::TearDown();
    }

    void Script(const char* name, const char* text) {
        CCode* code = new CCode(text, false);
        world.AddScript(name, code);
        ASSERT_TRUE(code->Compile(name)) << Script_State.error.text;
    }

    // Compiles and runs; true when the run succeeded. The error text, if any,
    // lands in error.
    bool Run(const char* text, CValue* result = nullptr) {
        g_out.clear();
        error.clear();
        CCode code(text, false);
        if (!code.Compile("Main")) {
            ADD_FAILURE() << text << ": " << Script_State.error.text;
            return false;
        }
        CValue local{};
        CValue* out = result != nullptr ? result : &local;
        const bool ok = Code_Execute(self, self, &code, out);
        if (!ok && Script_State.error.text != nullptr) error = Script_State.error.text;
        if (result == nullptr) CValue::Free(&local);
        return ok;
    }

    CGameInstance* self = nullptr;
    std::string error;
};

TEST_F(CodeExecTest, ConditionsLoopsAndVariablesFollowTheirOwnRules) {
    const struct {
        const char* program;
        const char* printed;
    } cases[] = {
        // if wants more than 0.5; the loops compare the float with 0.5.
        {"if (0.5) show(1); while (0.5) { show(2); break; }", "2"},
        {"x = 0.49999999; while (x) { show(1); break; } if (x) show(2);", "1"},
        {"i = 0; do i += 1; until (0.5); show(i);", "1"},
        {"for (i = 0; 0.5; i += 1) { if (i == 2) break; } show(i);", "2"},
        // A plain name is element [0][0].
        {"a[1] = 3; a = 5; show(a[1]); b = a; show(b); show(a[0]);", "3 5 5"},
        {"c[2, 1] = 7; c = 1; show(c[2, 1] + c[0, 0]);", "8"},
        // Counts round half to even.
        {"n = 0; repeat (2.5) n += 1; show(n); n = 0; repeat (3.5) n += 1; show(n);", "2 4"},
        {"with (-4) show(1); with (999999) show(2); with (-20) show(3); show(4);", "4"},
        {"switch (2) { default: show(\"d\"); case 2: show(2); }", "d 2"},
        {"switch (\"\") { case \"a\": show(1); case \"\": show(2); }", "2"},
        {"i = 0; while (i < 3) { i += 1; switch (i) { case 2: continue; case 1: break; } show(i); }", "1 3"},
        {"with (-1) { exit; } show(1);", ""},
        {"repeat (2) { with (-1) { show(1); break; } show(2); }", "1 2 1 2"},
        {"repeat (2) { with (-1) continue; show(3); }", "3 3"},
        {"globalvar qq; qq = 4; show(qq); show((-5).qq);", "4 4"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run(c.program)) << c.program << ": " << error;
        EXPECT_EQ(g_out, c.printed) << c.program;
    }
}

TEST_F(CodeExecTest, TheRunsResultIsTheLastCallsAssignmentsOrReturnedValue) {
    const struct {
        const char* program;
        double result;
    } cases[] = {
        {"x = 3;", 3}, {"x = 3; show(1);", 0}, {"return 6; x = 1;", 6}, {"x = 2; x += 5;", 7},
    };
    for (const auto& c : cases) {
        CValue result{};
        CValue::SetReal(&result, -1);
        ASSERT_TRUE(Run(c.program, &result)) << c.program << ": " << error;
        EXPECT_EQ(result.real, c.result) << c.program;
        CValue::Free(&result);
    }
    // A string result stays the assigned text even when the variable
    // changes before the run ends, and a released one keeps no text.
    Script("qs_touch", "qs_s = \"changed\"; return 1;");
    const struct {
        const char* program;
        const char* text;  // null: a string without text
    } strings[] = {
        {"qs_s = \"ab\";", "ab"},
        {"var s; s = \"a\"; s = s + \"b\"; s = s + \"c\";", "abc"},
        {"qs_s = \"x\"; do qs_s = \"a\"; until (qs_touch());", "a"},
        {"switch (1) { case 1: qs_s = \"a\"; if (qs_touch()) {} }", "a"},
        {"qs_n = 0; for (qs_s = \"\"; qs_n < 1; qs_s = \"z\") { qs_n += 1; qs_s = \"a\"; }", "a"},
        {"qs_s = \"a\"; var v;", nullptr},
        {"qs_s = \"a\"; repeat (2) qs_s = qs_s + \"b\";", "abb"},
    };
    for (const auto& c : strings) {
        CValue result{};
        ASSERT_TRUE(Run(c.program, &result)) << c.program << ": " << error;
        ASSERT_EQ(result.Kind(), VALUE_STRING) << c.program;
        if (c.text == nullptr) EXPECT_EQ(result.text, nullptr) << c.program;
        else EXPECT_STREQ(result.text, c.text) << c.program;
        CValue::Free(&result);
    }
    ASSERT_TRUE(Run("var s, t; s = \"a\"; t = s; s = s + \"b\"; show(t); show(s);"));
    EXPECT_EQ(g_out, "a ab");
    Script("qs_assign", "y = argument0 * 2;");
    ASSERT_TRUE(Run("show(qs_assign(4));"));
    EXPECT_EQ(g_out, "8");
}

// Expressions of real variables are worked out on doubles, with whole
// remainders taken on integers: each must print what the constant folder
// makes of the same operands, -0 and the overflowing remainder included.
TEST_F(CodeExecTest, RealVariablesComputeWhatTheConstantFolderComputes) {
    const char* operands[] = {"-2147483648", "-1", "-6", "3", "7", "-3", "7.5", "2", "-0", "2147483647", "10000000000", "0.1"};
    const char* ops[] = {"mod", "+", "-", "*", "<", "==", ">="};
    for (const char* l : operands) {
        for (const char* r : operands) {
            for (const char* op : ops) {
                if (std::string(op) == "mod" && (std::string(r) == "-0")) continue;  // the divide-by-zero error
                std::string program = "show((" + std::string(l) + ") " + op + " (" + r + ")); var a, b; a = " + l +
                                      "; b = " + r + "; show(a " + op + " b); m[1, 2] = a; n = m[1, 2] " + op +
                                      " b; show(n);";
                ASSERT_TRUE(Run(program.c_str())) << program << ": " << error;
                const std::string folded = g_out.substr(0, g_out.find(' '));
                EXPECT_EQ(g_out, folded + " " + folded + " " + folded) << program;
            }
        }
    }
    // Assignments that cannot take the real path still do what they did.
    const struct {
        const char* program;
        const char* printed;
    } cases[] = {
        {"x = \"a\"; x = 2; x *= 3; show(x);", "6"},
        {"var q; q[0, 3] = 1; q[2, 1] = 4; q[2, 1] += 1; show(q[2, 1] + q[0, 3]);", "6"},
        {"s = \"a\"; s += \"b\"; show(s);", "ab"},
        {"t[1] = \"z\"; t[1] = 5; t[1] -= 1; show(t[1]);", "4"},
        {"k = 3; k += -k * 2; show(-k);", "3"},
        // Reals written where the array has no element yet.
        {"var g; g = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 2; j += 1) g[i, j] = i * 10 + j; "
         "show(g[2, 1] + g[1, 0] + g[0, 1]);",
         "32"},
        {"var p, q; p[1] = 1; q = p; q[1] = 5; q[2] = 6; show(p[1]); show(q[1] + q[2]);", "1 11"},
        {"h[3] = 2; h[1] = 4; (-1).w[2] = h[3] + h[1]; show(w[2]);", "6"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run(c.program)) << c.program << ": " << error;
        EXPECT_EQ(g_out, c.printed) << c.program;
    }
}

// Locals are found once a run and kept: each write that can grow, replace
// or change the kind of a local's value must be seen by the reads after it
// (a stale element would be read from freed memory), locals whose ids share
// a place must not read each other, and a called script's locals are its own.
TEST_F(CodeExecTest, LocalsReadWhatTheLastWriteLeft) {
    Script("qs_local", "var a, i; a = argument0; for (i = 0; i < 3; i += 1) a += 1; return a * 2;");
    const struct {
        const char* program;
        const char* printed;
    } cases[] = {
        // Row 0 grows under a plain read of element [0][0], then more rows.
        {"var g, i; g = 5; for (i = 0; i < 40; i += 1) g[0, i + 1] = g + i; show(g[0, 40]); "
         "for (i = 1; i < 30; i += 1) g[i, 2] = g[i - 1, 2] + g; show(g[29, 2]);",
         "44 151"},
        {"var h, i; for (i = 0; i < 50; i += 1) h[i] = i; h = 7; h += h[49]; show(h);", "56"},
        // A real, then a text, then a real again.
        {"var s, i; s = 1; s += 2; s = \"x\"; s = s + \"y\"; show(s); s = 4; for (i = 0; i < 2; i += 1) s *= 2; show(s);",
         "xy 16"},
        // Read while missing (the list exists), then written.
        {"var u, w, i; w = 1; show(u + w); for (i = 0; i < 2; i += 1) { u = i + 2; show(u + w); }", "1 3 4"},
        {"var a, i; a = 5; for (i = 0; i < 2; i += 1) a += qs_local(i); show(a);", "19"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run(c.program)) << c.program << ": " << error;
        EXPECT_EQ(g_out, c.printed) << c.program;
    }
    // More locals than the places they are kept in, read and written in
    // turns, so that ids sharing a place take it from each other.
    constexpr int kLocals = 40;
    std::string program = "var t, k";
    for (int i = 0; i < kLocals; ++i) program += ", lc" + std::to_string(i);
    program += "; t = 0;";
    for (int i = 0; i < kLocals; ++i) program += " lc" + std::to_string(i) + " = " + std::to_string(i) + ";";
    program += " for (k = 0; k < 3; k += 1) {";
    for (int i = 0; i < kLocals; ++i) program += " lc" + std::to_string(i) + " += 1; t += lc" + std::to_string(i) + ";";
    program += " } show(t);";
    ASSERT_TRUE(Run(program.c_str())) << error;
    // Each local i adds i + 1, i + 2 and i + 3.
    EXPECT_EQ(g_out, std::to_string(3 * (kLocals * (kLocals - 1) / 2) + 6 * kLocals));
}

TEST_F(CodeExecTest, RunTimeErrorsEndTheRunWithTheirText) {
    const struct {
        const char* program;
        const char* message;
    } cases[] = {
        {"var v; show(v);", "Unknown variable v"},
        {"a[0] = 1; show(a[5]);", " or array index out of bounds"},
        {"if (\"a\") show(1);", "Expression expected"},
        {"while (\"a\") {}", "bool expression expected"},
        {"do {} until (\"a\");", "bool expression expected"},
        {"for (i = 0; \"a\"; i += 1) {}", "Expression expected"},
        {"repeat (\"a\") {}", "Repeat count must be a number"},
        {"with (\"a\") {}", "Object id expected"},
        {"with (-7) {}", "Cannot use local in with statement."},
        {"with (-5) {}", "Cannot use global in with statement."},
        {"i = \"x\"; a[i] = 1;", "Wrong type of array index"},
        {"i = -1; a[i] = 1;", "Negative array index"},
        {"i = 32000; a[i] = 1;", "Array index >= 32000"},
        {"i = \"x\"; i.a = 1;", "Wrong type of variable index"},
        {"(-4).a = 1;", "Cannot assign to the variable"},
        {"s = \"a\"; s -= 1;", "Wrong type of arguments"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Run(c.program)) << c.program;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.program << " gave: " << error;
        EXPECT_EQ(s_exits, 0) << c.program;  // the run ends, not the program
    }
    // A failing argument stops the call before the function runs.
    EXPECT_FALSE(Run("show(1); var v; show(v + 1); show(2);"));
    EXPECT_EQ(g_out, "1");
    // Under the option that makes unset variables an error, such reads give 0.
    Script_State.run.undefinedIsError = true;
    EXPECT_TRUE(Run("var v; show(v);"));
    EXPECT_EQ(g_out, "0");
}

TEST_F(CodeExecTest, AnErrorInAScriptNamesTheScriptAndStopsTheCaller) {
    Script("qs_bad", "var v; return v;");
    EXPECT_FALSE(Run("show(1); show(qs_bad()); show(2);"));
    EXPECT_EQ(g_out, "1");
    EXPECT_EQ(error.rfind("In script qs_bad:", 0), 0u) << error;
    EXPECT_NE(error.find("Unknown variable v"), std::string::npos) << error;
}

TEST_F(CodeExecTest, WithVisitsTheRestWhenTheCurrentInstanceIsDestroyed) {
    const int32_t object = world.AddObject("obj");
    for (int i = 0; i < 3; ++i) world.Spawn(object);
    ASSERT_TRUE(Run("with (0) { mark_self(); show(1); } with (0) show(2); with (-3) show(3);"));
    EXPECT_EQ(g_out, "1 1 1");
}

TEST_F(CodeExecTest, RunawayRecursionReportsTheStackOverflowOnce) {
    Script("qs_rec", "return qs_rec(argument0 + 1);");
    EXPECT_FALSE(Run("qs_rec(0);"));
    EXPECT_EQ(s_exits, 1);
    EXPECT_EQ(s_exitCode, -1);
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("Stack overflow..."), std::string::npos) << Script_State.error.last;
    // The interpreter is usable again afterwards.
    Test_ClearScriptError();
    EXPECT_TRUE(Run("show(5);"));
    EXPECT_EQ(g_out, "5");
}

}  // namespace
