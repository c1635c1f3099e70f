// The quickened copy of sealed code: programs print, return and fail exactly
// the same with fused sequences as without (locals of every kind, the fast
// paths' limits, errors and their lines, loops left early, with-blocks,
// nested runs), and the pass fuses the sequences it should and no others.
#include "VMFixture.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code_Arguments.h"
#include "script/Code_Execute.h"
#include "script/Code_Variable.h"
#include "script/VMBuffer.h"
#include "script/VM.h"
#include "script/VM_QuickRecords.gen.h"
#include "script/VM_Quicken.h"
#include "script/Variable_Fields.h"
#include "script/Variable_Main.h"
#include "support/TestBase.h"
#include "support/TestScript.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::string g_out;

void F_Print(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    if (argc < 1) return;
    char buf[64];
    if (args[0].Kind() == VALUE_STRING) {
        g_out += args[0].text ? args[0].text : "<null>";
    } else if (args[0].Kind() == VALUE_ARRAY) {
        g_out += "<array>";
    } else {
        snprintf(buf, sizeof buf, "%.17g", args[0].real);
        g_out += buf;
    }
    g_out += ' ';
}

CGameInstance* g_self = nullptr;

// Prints the running code's locals as the debugger and error reports list
// them (bucket by bucket, newest first): name=value.
void F_Locals(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    const CVariableList* list = Script_State.vm.context ? Script_State.vm.context->locals : nullptr;
    if (!list) return;
    for (int32_t b = 0; b < CVariableList::kBucketCount; ++b) {
        for (const CVariableNode* n = list->Bucket(b); n; n = n->bucketNext) {
            char buf[64];
            if (n->value.Kind() == VALUE_STRING) snprintf(buf, sizeof buf, "%s", n->value.text ? n->value.text : "");
            else snprintf(buf, sizeof buf, "%.17g", n->value.real);
            g_out += std::string(Code_Variable_Name(n->id)) + "=" + buf + ";";
        }
    }
    g_out += ' ';
}

// Compiles and runs its text as a run of its own, inside the running one.
void F_Nested(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    CCode code(args[0].Kind() == VALUE_STRING && args[0].text ? args[0].text : "", false);
    if (!code.Compile("Nested")) return;
    Code_Execute(g_self, g_self, &code, result);
}

// A leaf: the hypotenuse of its two arguments (as reals).
void F_Hyp(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    CValue::SetReal(result, std::hypot(args[0].real, args[1].real));
}

// The sum of its arguments (reals).
void F_Sum(CValue* result, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].real;
    CValue::SetReal(result, sum);
}

// Its arguments joined as text: texts as they are, numbers whole.
void F_Join(CValue* result, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string joined;
    for (int32_t i = 0; i < argc; ++i)
        joined += args[i].Kind() == VALUE_STRING ? args[i].text : std::to_string(static_cast<int64_t>(args[i].real));
    CValue::TakeText(result, String_Duplicate(joined.c_str()));
}

// A run-time error of the running code (fatal: the run ends).
void F_Stop(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    VM_Error(Script_State.vm.context, "qk_stop stops\n");
}

struct Outcome {
    bool ok;
    std::string printed;
    std::string error;
    std::string result;
};

class QuickenTest : public VMFixture {
protected:
    void SetUp() override {
        VMFixture::SetUp();
        Builtin("qk_print", F_Print, 1);
        Builtin("qk_nested", F_Nested, 1);
        Builtin("qk_locals", F_Locals, 0);
        Builtin("qk_hyp", F_Hyp, 2, BUILTIN_LEAF);
        Builtin("qk_join", F_Join, BUILTIN_ANY_COUNT);
        Builtin("qk_sum", F_Sum, BUILTIN_ANY_COUNT, BUILTIN_LEAF);
        Builtin("qk_sum_checked", F_Sum, BUILTIN_ANY_COUNT);  // the same, not marked a leaf
        Builtin("qk_stop", F_Stop, BUILTIN_ANY_COUNT);
        if (Variable_BuiltIn_Find("argument0") < 0) Code_Arguments_Register();
        g_self = self = new CGameInstance(0, 0, 100001, -1);
        // Scripts the cases call (compiled before the cases, which find them by name).
        Script("qk_fib", "if (argument0 < 2) return argument0; return qk_fib(argument0 - 1) + qk_fib(argument0 - 2);");
        Script("qk_add3", "return argument0 + argument1 + argument2;");
        Script("qk_pick", "if (argument0 == 0) return argument5; var t; t = argument2 + argument3; return t;");
        Script("qk_none", "var u; u = argument0;");
        Script("qk_with", "with (-1) { return argument0 * 2; } return -1;");
        Script("qk_fail", "var z; z = argument0;\nreturn z / 0;");
        Script("qk_short",
               "if (argument3 < 1) qk_print(argument3 + 1); qk_print(argument0 * argument4); qk_print(argument0 - argument5);"
               " qk_print(argument0 * 2 + argument7); return argument6;");
        // A caller's own arguments after a call returns: its slots (the count,
        // or a whole window once it wrote past them) and what they hold.
        Script("qk_keep", "var r; r = qk_add3(1, 2, 3);\nreturn argument1 * 100 + argument2 * 10 + r;");
        Script("qk_spill", "argument5 = 7; var r; r = qk_add3(1, 2, 3);\nreturn argument5 * 100 + argument0 * 10 + r;");
        Script("qk_depth", "if (argument0 <= 0) return 0; return 1 + qk_depth(argument0 - 1);");
        Script("qk_last", "return argument15 * 100 + argument0;");
        // A return of an argument and of each operation on the top two
        // entries (RET_ARG, RET_OP): the operands come from calls, so that no
        // earlier fused form takes the operation.
        Script("qk_ret_arg", "return argument1;");
        for (const auto& [name, op] : {std::pair{"qk_ret_mul", "*"}, {"qk_ret_div", "/"}, {"qk_ret_rem", "div"},
                                       {"qk_ret_mod", "mod"}, {"qk_ret_add", "+"}, {"qk_ret_sub", "-"}})
            Script(name, (std::string("return qk_sum(argument0) ") + op + " qk_sum(argument1);").c_str());
    }
    void Script(const char* name, const char* text) {
        CCode* code = new CCode(text, false);
        world.AddScript(name, code);
        scripts.push_back(code);
        ASSERT_TRUE(code->Compile(name)) << Script_State.error.text;
    }
    void TearDown() override {
        world.ClearScripts();
        delete self;
        g_self = nullptr;
        VMFixture::TearDown();
    }

    Outcome Run(const char* text, bool quicken) {
        VM_SetQuicken(quicken);
        g_out.clear();
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
        CCode main(text, false);
        Outcome o{};
        if (!main.Compile("Main")) {
            ADD_FAILURE() << text << ": " << Script_State.error.text;
            return o;
        }
        CValue result = Real(-12345);
        o.ok = Code_Execute(self, self, &main, &result);
        o.printed = g_out;
        o.error = Script_State.error.last ? Script_State.error.last : "";
        if (result.Kind() == VALUE_STRING) o.result = result.text ? result.text : "<null>";
        else o.result = std::to_string(result.real);
        CValue::Free(&result);
        Test_ClearScriptError();
        VM_SetQuicken(true);
        return o;
    }

    CGameInstance* self = nullptr;
    std::vector<CCode*> scripts;  // the world's, compiled in SetUp
};

// Each program runs with and without quickening; everything observable
// must agree. `printed` is what both must print (null: an error is wanted,
// with the same report from both).
struct Case {
    const char* name;
    const char* text;
    const char* printed;
};

const Case kCases[] = {
    {"loop tests of every comparison and constant form",
     "var i, n; n = 0; for (i = 0; i < 5; i += 1) n += 1; for (i = 10; i >= 0.5; i -= 2.5) n += 10;"
     "for (i = 0; i <= 70000; i += 35000) n += 100; i = 3; while (i != 0) i -= 1; while (i == 0) i = 2;"
     "do i += 1; until (i > 4); qk_print(n); qk_print(i);",
     "345 5 "},
    {"counting loops stepping both ways",
     "var i, n; n = 0; for (i = 10; i > 0.5; i -= 1) n += i; for (i = -3; i != 4; i += 1) n += 100;"
     " for (i = 0; i < 100000; i += 7) n += 1; for (i = 5; i <= 4; i += 1) n = -1; qk_print(n); qk_print(i);"
     " i = 0; while (i < 3) i += 1; qk_print(i); n = 0; while (i < 9) { n += 1; i += n; } qk_print(n);",
     "15041 5 3 3 "},
    {"a loop test on a local the loop turns into text", "var i, n;\ni = 0; n = 0;\nwhile (i < 3) { i = \"x\"; n += 1; }", nullptr},
    {"comparisons within the epsilon", "var x; x = 0.1 + 0.2; if (x == 0.3) qk_print(1); if (x > 0.3) qk_print(2); if (x <= 0.3) qk_print(3);",
     "1 3 "},
    {"in-place updates and local arithmetic",
     "var a, b; a = 7; a += 3; a -= 1; a *= 2; a = a mod 5; a = a div 2; a = a / 4; qk_print(a);"
     "b = -7.5; qk_print(b mod 2); qk_print(b div 2); qk_print(b * 2.5); qk_print(b - 100000); qk_print(b + 0.25);"
     "qk_print(a + b); qk_print(a - b); qk_print(b * b); qk_print(b / a); qk_print(b mod a); qk_print(b div b);",
     "0.25 -1.5 -3 -18.75 -100007.5 -7.25 -7.25 7.75 56.25 -30 -0 1 "},
    {"remainders and quotients by integer constants: signs of zero, large and fractional operands",
     "var x; x = -14; qk_print(x mod 7); x = 14; qk_print(x mod -7); x = -7.5; qk_print(x mod 2);"
     " x = 1152921504606846976; qk_print(x mod 1000003); x = 7; qk_print(x div -1); x = -2147483648; qk_print(x div -1);"
     " x = 2147483648; qk_print(x div 3); x = -0.5; qk_print(x mod 3); qk_print(x div 3);",
     ""},
    {"mod and div by integer constants at the 32-bit edges, beyond them, by -1, and not numbers",
     "var x, y, i; y = 2; for (i = 0; i < 11; i += 1) y = y * y; for (i = 0; i < 12; i += 1) { switch (i) { case 0: x = 2147483647; break;"
     " case 1: x = -2147483648; break; case 2: x = 2147483648; break; case 3: x = -2147483649; break;"
     " case 4: x = 9007199254740993; break; case 5: x = -0.0; break; case 6: x = -6; break; case 7: x = 6.5; break;"
     " case 8: x = y; break; case 9: x = -y; break; case 10: x = y - y; break; default: x = -9007199254740992; }"
     " qk_print(x mod 7); qk_print(x mod -3); qk_print(x mod 100000); qk_print(x mod -1); qk_print(x mod 2.5);"
     " qk_print(x / 4); qk_print(x / -1); qk_print(x / 0.5); qk_print(x mod 1); }",
     ""},
    {"mod and div by powers of two, of negative dividends and at the 32-bit edges",
     "var x, i; for (i = 0; i < 8; i += 1) { switch (i) { case 0: x = -7; break; case 1: x = 7; break; case 2: x = -8; break;"
     " case 3: x = -2147483648; break; case 4: x = 2147483647; break; case 5: x = -1; break; case 6: x = -0.0; break;"
     " default: x = 2147483648; }"
     " qk_print(x mod 1); qk_print(x mod 2); qk_print(x mod 4); qk_print(x mod 1024); qk_print(x mod 1073741824);"
     " qk_print(x div 1); qk_print(x div 2); qk_print(x div 4); qk_print(x div 1024); qk_print(x div 1073741824); }",
     ""},
    {"div by -1 at the most negative integer", "var x; x = -2147483648; qk_print(x div -1); x = 6; qk_print(x div -1);"
     " qk_print(x div 4); x = -7; qk_print(x div 2); qk_print(x div 100000);", ""},
    {"div by a constant of a number beyond 32 bits", "var x;\nx = 2147483648;\nqk_print(x div 3);", ""},
    {"div by a constant of a number that is no integer", "var x;\nx = 6.5;\nqk_print(x div 2);", ""},
    {"div by a zero constant", "var x;\nx = 6;\nqk_print(x div 0);", nullptr},
    {"mod by a zero constant on top", "var x;\nx = 6;\nqk_print((x + 1) mod 0);", nullptr},
    {"division by a zero real constant", "var x;\nx = 6;\nx = x / 0.0;", nullptr},
    {"div outside exact integers", "var x; x = 30000000000; qk_print(x div 7); x = 7.5; qk_print(x div 2); x = 7.5; x = x div 2; qk_print(x);",
     "-306783378 3 3 "},
    {"integers that wrap in the index", "var i, j, a; i = 70000; j = 5; a[0] = 1; qk_print(i * 32000 + j);", "2240000005 "},
    {"texts", "var s, t; s = \"\"; for (t = 0; t < 3; t += 1) s = s + \"ab\"; qk_print(s); t = s; s = s + \"!\"; qk_print(t); qk_print(s);"
              "s = \"\"; s = s + \"\"; qk_print(s + \"|\"); s = \"x\"; s = s + s; qk_print(s);",
     "ababab ababab ababab! | xx "},
    {"stores over texts and text operands",
     "var s, t, i, j; i = 2; j = 3; s = \"t\"; s = i + j; qk_print(s); s = \"t\"; s = (i + 1) mod 2; qk_print(s);"
     "s = \"a\"; t = \"b\"; qk_print(s + t); s = s + t; qk_print(s); s = i * j + i; qk_print(s);",
     "5 1 ab ab 8 "},
    {"a loop counter turned text", "var i;\nfor (i = 0; i < 3; i += 1)\n  if (i == 1) i = \"x\";", nullptr},
    {"a text plus a product", "var s, i;\ni = 2; s = \"a\";\ns = s + i * 3;", nullptr},
    {"a local plus or minus another's arithmetic with a constant",
     "var s, i; s = 10; i = 7; qk_print(s + i * 3); qk_print(s - i mod 4); qk_print(s - i / 0.5); qk_print(s + i * 100000);"
     " qk_print(s + i div 2); i = -7.5; qk_print(s - i mod 2); qk_print(s + i * 2); s = 0.25; qk_print(s - i * 0.5);",
     "31 7 -4 700010 13 11.5 -5 4 "},
    {"another local's text times a constant", "var s, t;\ns = 1; t = \"a\";\nqk_print(s + t * 2);", nullptr},
    {"a local minus another's remainder by zero", "var s, i;\ns = 1; i = 3;\nqk_print(s - i mod 0);", nullptr},
    {"a product plus a text", "var i, j, t;\ni = 1; j = 2; t = \"x\";\nqk_print(i * j + t);", nullptr},
    {"a number plus a text", "var s;\ns = 5;\ns = s + \"x\";", nullptr},
    {"a text minus a number", "var s;\ns = \"a\";\ns -= 1;", nullptr},
    {"a text compared with a number", "var s;\ns = \"a\";\nwhile (s < 3) s = 9;", nullptr},
    {"undefined locals read as 0", "var u, v, w; v = 1; qk_print(u + 1); while (w < 3) w += 1; qk_print(w);", "1 3 "},
    {"an array local in arithmetic", "var a;\na[0] = 1;\na += 1;", nullptr},
    {"division by zero", "var x;\nx = 5;\n\nqk_print(x / 0);", nullptr},
    {"division by a tiny divisor", "var x;\nx = 5;\nx = x / 0.00000000001;", nullptr},
    {"mod by zero", "var x;\nx = 5;\nx = x mod 0;", nullptr},
    {"div by zero", "var x, y;\nx = 5; y = 0;\nqk_print(x div y);", nullptr},
    {"2-D arrays: fill, read, grow, share",
     "var a, b, i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[i, j] = i * 10 + j;"
     "s = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s = s + a[i, j]; qk_print(s);"
     "i = 5; j = 7; a[i, j] = \"far\"; qk_print(a[i, j]); b = a; i = 1; j = 1; a[i, j] = 99; qk_print(b[i, j]); qk_print(a[i, j]);"
     "i = 0.6; j = 1.4; qk_print(a[i, j]); a[i, j] = a; qk_print(a[i, j]);",
     "138 far 11 99 1 <array> "},
    {"2-D indexes whose column leaves its row, or whose row is far",
     "var a, i, j; i = 0; j = 32005; a[i, j] = 7; qk_print(a[i, j]); i = 1; j = 5; qk_print(a[i, j]); j = -5; a[i, j] = 3;"
     " i = 0; j = 31995; qk_print(a[i, j]); i = 2; j = 1.5; a[i, j] = 4; qk_print(a[i, j]);",
     "7 7 3 4 "},
    {"2-D read of a far row", "var a, i, j;\na[0, 0] = 1; i = 66000; j = 5;\nqk_print(a[i, j]);", nullptr},
    {"two locals' result with a third local",
     "var a, b, c, s; a = 7; b = 2; c = 3; qk_print(a * b + c); qk_print(a / b - c); qk_print((a mod b) * c);"
     " qk_print((a div b) + c); qk_print((a - b) * c); s = a + b - c; qk_print(s); a = \"x\"; b = \"y\"; c = \"z\"; qk_print(a + b + c);",
     "17 0.5 3 6 15 6 xyz "},
    {"fused words handing their value on: every kind that takes it, and stores that cannot",
     "var s, i, t; s = 5; i = 7; s = (s + i * 3 - i mod 4) mod 11; qk_print(s); t = s * 2 + 1; qk_print(t);"
     " t = (s * 2 + 1) * 4 - i; qk_print(t); i = -7.5; s = (s + i * 2 - i mod 2) mod 3; qk_print(s);"
     " t = \"x\"; t = (s * 2) mod 3; qk_print(t); t = s * 4 + 0.25; qk_print(t);",
     "1 3 5 -0.5 -1 -1.75 "},
    {"a value handed on and divided by zero", "var s, i;\ns = 1; i = 3;\ns = (s + i * 2) / 0;", nullptr},
    {"a value handed on and a local holding text", "var s, t;\ns = 1; t = \"a\";\nqk_print(s * 2 - t);", nullptr},
    {"a value handed on, by zero into a local", "var s, i;\ns = 1; i = 3;\ns = (s * i + 1) mod 0;", nullptr},
    {"two locals' quotient by zero with a third local", "var a, b, c;\na = 1; b = 0; c = 2;\nqk_print(a / b + c);", nullptr},
    {"two locals' sum with a third holding text", "var a, b, c;\na = 1; b = 2; c = \"t\";\nqk_print(a + b + c);", nullptr},
    {"2-D elements folded into a local",
     "var a, i, j, s; a[0, 0] = 2; a[0, 1] = \"t\"; a[1, 0] = 0; i = 0; j = 0; s = 10; s = s - a[i, j]; s = s * a[i, j];"
     " s = s / a[i, j]; s = s mod a[i, j]; qk_print(s); s = \"q\"; s = s + a[i, 1]; qk_print(s); j = 1; s = \"\"; s = s + a[i, j];"
     " qk_print(s); i = 1; j = 0; s = 3; qk_print(s mod a[i, j]);",
     nullptr},
    {"switches and tests on values on top",
     "var i, n; n = 0; for (i = 0; i < 12; i += 1) { switch (i mod 4) { case 0: n += 1; break; case 1: n += 10; break;"
     " case 2.5: n += 1000; break; default: n += 100; } if (i * 2 mod 3 != 1) n += 10000; } qk_print(n);",
     "80633 "},
    {"a switch on a text with a number case", "var s;\ns = \"a\";\nswitch (s) { case 1: qk_print(1); }", nullptr},
    {"1-D arrays: grow from empty, read, share, beyond a row",
     "var a, b, i, s; for (i = 0; i < 40; i += 1) a[i] = i * 2; s = 0; for (i = 0; i < 40; i += 1) s = s + a[i]; qk_print(s);"
     "b = a; i = 3; a[i] = \"t\"; qk_print(b[i]); qk_print(a[i]); i = 32005; a[i] = 7; qk_print(a[i]); i = 0.6; qk_print(a[i]);"
     "i = 60; a[i] = 1; i = 45; qk_print(a[i]); a[i] = a; qk_print(a[i]);",
     "1560 6 t 7 0 0 <array> "},
    {"numbers written over text and array elements, shared and not",
     "var a, b, c, i, j; i = 0; j = 1; a[i, j] = \"t\"; a[i, j] = i + 2; qk_print(a[i, j]); b[0] = 1; a[i, j] = b;"
     " a[i, j] = j * 3; qk_print(a[i, j]); b[0] = 5; qk_print(b[0]); i = 2; b[i] = \"u\"; b[i] = i * 4; qk_print(b[i]);"
     " c = b; b[i] = i + 1; qk_print(c[i]); qk_print(b[i]); b[j] = c; c = 0; b[j] = j - 9; qk_print(b[j]);",
     "2 3 5 8 8 3 -8 "},
    {"1-D elements folded into a local",
     "var a, i, s; a[0] = 2; a[1] = \"t\"; a[2] = 0; i = 0; s = 10; s = s - a[i]; s = s * a[i]; s = s / a[i];"
     " s = s mod a[i]; qk_print(s); s = \"q\"; i = 1; s = s + a[i]; qk_print(s); s = 3; i = 2; qk_print(s mod a[i]);",
     nullptr},
    {"1-D read of a missing element", "var a, i;\na[0] = 1; i = 5;\nqk_print(a[i]);", nullptr},
    {"1-D index from a text", "var a, i;\na[0] = 1; i = \"1\";\nqk_print(a[i]);", nullptr},
    {"1-D index that is negative", "var a, i;\na[0] = 1; i = -2;\na[i] = 4;", nullptr},
    {"2-D read of a missing element", "var a, i, j;\na[0, 0] = 1; i = 2; j = 3;\nqk_print(a[i, j]);", nullptr},
    {"2-D index from a text", "var a, i, j;\na[0, 0] = 1; i = \"1\"; j = 0;\nqk_print(a[i, j]);", nullptr},
    {"2-D index that is negative", "var a, i, j;\na[0, 0] = 1; i = -1; j = 0;\na[i, j] = 4;", nullptr},
    {"2-D read of a local that is no array", "var a, i, j; a = 3; i = 0; j = 0; qk_print(a[i, j]);", "3 "},
    {"2-D element of an instance variable", "var i, j; i = 1; j = 2; qk_g[i, j] = 5; qk_print(qk_g[i, j] + 1);", "6 "},
    {"loops that step down, by fractions and past their end",
     "var i, n; n = 0; for (i = 10; i > 0; i -= 3) n += i; qk_print(n); qk_print(i); for (i = 1; i >= -1; i -= 0.5) n += 1;"
     " qk_print(n); qk_print(i); for (i = 5; i < 3; i += 1) n += 100; qk_print(i); for (i = 0; i != 7; i += 1) n += 1; qk_print(n);",
     "22 -2 27 -1.5 5 34 "},
    {"loops left early",
     "var i, j, n; n = 0; for (i = 0; i < 100; i += 1) { if (i mod 3 == 0) continue; if (i > 20) break;"
     " for (j = 0; j < 5; j += 1) { if (j == i mod 4) break; n += j; } } qk_print(n); qk_print(i);"
     "repeat (4) { n = n - 1; if (n < 30) break; } qk_print(n);",
     "12 22 11 "},
    {"a with-block around fused code",
     "var k; k = 0; qk_w = 1; with (-1) { repeat (3) { k += 2; qk_w = qk_w * 3; } } qk_print(k); qk_print(qk_w);",
     "6 27 "},
    {"nested runs",
     "var i, s; s = 0; for (i = 0; i < 3; i += 1) s = s + qk_nested(\"var j, t; t = 0; for (j = 0; j < 4; j += 1) t += j; return t;\");"
     " qk_print(s); qk_print(qk_nested(\"var z; z = 1; z = z / 0;\"));",
     ""},
    {"the result of expression code", "var a; a = 2; a += 1; return a * 7;", ""},
    {"argument reads with constants",
     "argument0 = 5; argument2 = -7.5; if (argument0 < 7) qk_print(argument0 * 2); if (argument0 >= 5.5) qk_print(1);"
     " qk_print(argument0 mod 3); qk_print(argument2 div 2); qk_print(argument3 + 1); if (argument3 == 0) qk_print(0);",
     "10 2 -3 1 0 "},
    {"arguments with arguments", "argument0 = 3; argument1 = 4; qk_print(argument0 * argument1 - argument0); qk_print(argument1 / argument3);"
     " qk_print(10 mod argument1); qk_print(argument4 - argument0);", nullptr},
    {"arguments with arguments, all defined", "argument0 = 3; argument1 = 4; qk_print(argument0 * argument1 - argument0);"
     " qk_print(argument1 div argument0); qk_print(10 mod argument1); qk_print(argument4 - argument0);", "9 1 2 -3 "},
    {"an argument holding a text compared with a number", "argument1 = \"t\";\nif (argument1 != 2) qk_print(9);", nullptr},
    {"an argument holding a text in arithmetic", "argument1 = \"t\";\nqk_print(argument1 - 1);", nullptr},
    {"an argument divided by zero", "argument0 = 4;\nqk_print(argument0 / 0);", nullptr},
    // Locals by slot: a local made by the general path (a computed instance)
    // and then read and stepped by slot; more locals than a list has slots.
    {"a local written through a computed instance",
     "var x, inst, i; inst = -7; inst.x = 3; x += 1; qk_print(x); for (i = 0; i < 3; i += 1) inst.x += i; qk_print(x);",
     "4 7 "},
    // Code that names no locals starts without a list: one reached through a
    // computed instance is its own, fresh at each run and apart from its
    // caller's.
    {"locals reached only through a computed instance, at the top and nested",
     "var a; a = 5; qk_print(qk_nested(\"qk_i = -7; qk_i.a = 1; qk_i.a += 1; return qk_i.a;\"));"
     " qk_print(qk_nested(\"qk_i = -7; qk_i.a = 1; qk_i.a += 1; return qk_i.a;\")); qk_print(a);",
     "2 2 5 "},
    {"locals reached only through a computed instance",
     "qk_i = -7; qk_i.w = 3; qk_i.w += qk_none(1); qk_print(qk_i.w); qk_print(qk_nested(\"var w; w = 9; return w;\")); qk_print(qk_i.w);",
     "3 9 3 "},
    {"script calls: recursion, arguments of every kind, returns and their absence",
     "var i, s; qk_print(qk_fib(15)); qk_print(qk_add3(1, 2.5, 4)); qk_print(qk_add3(\"a\", \"b\", \"c\"));"
     " qk_print(qk_pick(2, \"x\", \"y\", \"z\")); qk_print(qk_pick(0)); qk_print(qk_none(4)); qk_print(qk_with(4));"
     " s = 0; for (i = 0; i < 50; i += 1) s = s + qk_add3(i, i * 2, qk_fib(i mod 5)); qk_print(s);",
     "610 7.5 abc yz 0 0 8 3745 "},
    {"arguments past those passed, read by every form", "qk_print(qk_short(3));", "1 0 3 6 0 "},
    {"an error inside a called script", "qk_print(1);\nqk_print(qk_add3(1, 2, qk_fail(3)));", nullptr},
    {"a caller's arguments after its calls, on the stack and moved to a window",
     "qk_print(qk_keep(4, 5)); qk_print(qk_keep(\"t\", 5)); qk_print(qk_spill(2)); qk_print(qk_spill(3, \"s\"));",
     "506 506 726 736 "},
    {"calls deeper than the first frame array, with none and sixteen arguments",
     "qk_print(qk_depth(40)); qk_print(qk_last()); qk_print(qk_last(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));"
     " qk_print(qk_depth(qk_last(1, 2)) + qk_depth(17));",
     "40 0 1601 18 "},
    {"more locals than slots",
     "var l0, l1, l2, l3, l4, l5, l6, l7, l8, l9, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9,"
     " n0, n1, n2, n3, n4, n5, n6, n7, n8, n9, o0, o1, o2, o3, o4, o5, o6, o7, o8, o9, i;"
     " l0 = 1; l1 = 2; l2 = 3; l3 = 4; l4 = 5; l5 = 6; l6 = 7; l7 = 8; l8 = 9; l9 = 10;"
     " m0 = 11; m1 = 12; m2 = 13; m3 = 14; m4 = 15; m5 = 16; m6 = 17; m7 = 18; m8 = 19; m9 = 20;"
     " n0 = 21; n1 = 22; n2 = 23; n3 = 24; n4 = 25; n5 = 26; n6 = 27; n7 = 28; n8 = 29; n9 = 30;"
     " o0 = 0; o1 = 0; for (o2 = 0; o2 < 4; o2 += 1) { o0 += o2; o1 = o1 + n9 * 2; o3[o2] = o2 * 3; o4 = o4 + o3[o2]; }"
     " for (i = 0; i < 3; i += 1) { o5 = o5 + l0 + m9 * n9; o6 = i * o2 + 1; o7 = \"\"; o7 = o7 + \"k\"; }"
     " qk_print(o0); qk_print(o1); qk_print(o4); qk_print(o5); qk_print(o6); qk_print(o7);"
     " qk_print(l0 + l9 + m0 + m9 + n0 + n9);",
     "6 240 18 1803 9 k 93 "},
    {"built-in calls: a leaf, texts among the arguments, in a with-block, one of any count",
     "qk_print(qk_hyp(3, 4)); qk_print(qk_hyp(\"a\", 4)); with (-1) { qk_print(qk_hyp(6, 8)); }"
     " qk_print(qk_join(\"a\", 1, \"b\")); qk_print(qk_join()); qk_print(qk_hyp(qk_hyp(3, 4), 12));",
     "5 4 10 a1b  13 "},
    {"a built-in failing the run inside a with-block",
     "with (-1) { qk_print(1); qk_stop(); qk_print(2); } qk_print(3);", nullptr},
    {"a built-in failing the run inside a with-block, its simple arguments over lines",
     "var k; k = 1;\nwith (-1) {\nqk_print(k);\nqk_stop(k,\n2.5); qk_print(2); }\nqk_print(3);", nullptr},
    {"a called built-in's text compared with a number", "var a; a = 1;\nif (qk_join(a) < 3) qk_print(1);", nullptr},
    {"a call's simple arguments: a text copied before a local not set yet, more than one word takes",
     "var s, u; s = \"ab\"; qk_print(qk_join(s, u, s)); qk_print(qk_join(1, 2, 3, 4, 5, 6, 7, 8, 9));"
     " argument1 = 4; qk_print(qk_hyp(argument1, 3)); qk_print(qk_join(s, argument5));",
     "ab0ab 123456789 5 ab0 "},
};

TEST_F(QuickenTest, ProgramsBehaveTheSameWithAndWithoutFusedSequences) {
    for (const Case& c : kCases) {
        const Outcome quick = Run(c.text, true);
        const Outcome plain = Run(c.text, false);
        EXPECT_EQ(quick.ok, plain.ok) << c.name;
        EXPECT_EQ(quick.printed, plain.printed) << c.name;
        EXPECT_EQ(quick.error, plain.error) << c.name;
        EXPECT_EQ(quick.result, plain.result) << c.name;
        if (c.printed) {
            EXPECT_TRUE(quick.ok) << c.name << ": " << quick.error;
            if (*c.printed) {
                EXPECT_EQ(quick.printed, c.printed) << c.name;
            }
        } else {
            EXPECT_FALSE(quick.ok) << c.name;
            EXPECT_NE(quick.error.find("line"), std::string::npos) << c.name << ": " << quick.error;
        }
    }
}

// Random programs (locals, arguments, constants of every form, the six
// operations and comparisons, counting loops both ways, 1-D and 2-D
// elements) print, return and fail the same with and without fusion. The
// seeds are fixed, so a failure names a program that fails again.
class RandomProgram {
public:
    explicit RandomProgram(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}

    std::string Text() {
        std::string t = "var a, b, c, d, i, j, arr; for (i = 0; i < 7; i += 1) for (j = 0; j < 7; j += 1) arr[i, j] = i - j + 0.5;";
        for (const char* l : {"a", "b", "c", "d"}) t += std::string(" ") + l + " = " + Constant() + ";";
        t += " argument0 = " + Constant() + "; argument1 = " + Constant() + ";";
        for (int k = 0, n = 3 + Below(4); k < n; ++k) t += " " + Statement(2);
        t += " qk_print(a); qk_print(b); qk_print(c); qk_print(d); return a + b;";
        return t;
    }

private:
    uint32_t Below(uint32_t n) {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % n;
    }
    template <size_t N>
    const char* Pick(const char* const (&from)[N]) {
        return from[Below(N)];
    }
    std::string Constant() {
        static const char* const kConstants[] = {"1", "2", "3", "7", "-1", "-4", "0.5", "2.5", "-1.5", "100000", "65536"};
        return Pick(kConstants);
    }
    std::string Leaf() {
        static const char* const kLeaves[] = {"a", "b", "c", "d", "i", "j", "argument0", "argument1", "arr[i, j]", "arr[i]"};
        return Below(3) == 0 ? Constant() : std::string(Pick(kLeaves));
    }
    std::string Expression(int depth) {
        static const char* const kOperations[] = {"+", "-", "*", "/", "div", "mod"};
        if (depth == 0 || Below(3) == 0) return Leaf();
        return "(" + Expression(depth - 1) + " " + Pick(kOperations) + " " + Expression(depth - 1) + ")";
    }
    std::string Condition() {
        static const char* const kComparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
        return Expression(1) + " " + Pick(kComparisons) + " " + Expression(1);
    }
    std::string Statement(int depth) {
        static const char* const kTargets[] = {"a", "b", "c", "d"};
        static const char* const kAssignments[] = {"=", "=", "+=", "-=", "*="};
        switch (depth > 0 ? Below(6) : Below(2)) {
            case 0:
            case 1:
                return std::string(Pick(kTargets)) + " " + Pick(kAssignments) + " " + Expression(2) + ";";
            case 2:
                return "if (" + Condition() + ") " + Statement(depth - 1) + " else " + Statement(depth - 1);
            case 3:
                return "{ arr[i, j] = " + Expression(1) + "; arr[i] = " + Expression(1) + "; }";
            default: {
                // i counts the outer loop, j the inner one; neither is assigned
                // in a body, so every loop ends.
                const char* v = depth == 2 ? "i" : "j";
                const bool up = Below(2) == 0;
                // Counting down from 3 or 6 by 1 or 1.5 ends at 0: an index still.
                const std::string from = std::to_string(up ? 0 : 3 + 3 * Below(2));
                const std::string to = std::to_string(up ? 1 + Below(4) : 0);
                const char* test = up ? (Below(2) ? "<" : "<=") : ">";
                const char* step = Below(2) ? "1" : (up ? "0.5" : "1.5");
                return std::string("for (") + v + " = " + from + "; " + v + " " + test + " " + to + "; " + v + (up ? " += " : " -= ") +
                       step + ") { " + Statement(depth - 1) + " " + Statement(depth - 1) + " }";
            }
        }
    }

    uint32_t m_state;
};

TEST_F(QuickenTest, RandomProgramsBehaveTheSameWithAndWithoutFusion) {
    int compiled = 0, ran = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const std::string text = RandomProgram(seed).Text();
        {
            // Constants the compiler folds into a zero divisor fail to compile.
            CCode probe(text.c_str(), false);
            const bool ok = probe.Compile("Main");
            Test_ClearScriptError();
            if (!ok) continue;
        }
        ++compiled;
        const Outcome quick = Run(text.c_str(), true);
        const Outcome plain = Run(text.c_str(), false);
        ran += quick.ok;
        EXPECT_EQ(quick.ok, plain.ok) << seed << ": " << text;
        EXPECT_EQ(quick.printed, plain.printed) << seed << ": " << text;
        EXPECT_EQ(quick.error, plain.error) << seed << ": " << text;
        EXPECT_EQ(quick.result, plain.result) << seed << ": " << text;
    }
    // Most compile, and many run to their end (a zero divisor computed on
    // the way fails the same both ways).
    EXPECT_GT(compiled, 200);
    EXPECT_GT(ran, 50);
}

// The trace reports every script call of compiled (sealed) code, quickened
// or not, and switching it on between runs takes the calls off the sealed
// loop's lean path, which does not report them.
std::string g_trace;
TEST_F(QuickenTest, TheTraceSeesEveryScriptCall) {
    Console_SetStdoutHook([](const char* text) { g_trace += text; });
    for (bool quicken : {true, false}) {
        const char* text = "var i; for (i = 0; i < 3; i += 1) qk_print(qk_add3(i, 1, 2)); qk_print(qk_fib(3));";
        EXPECT_EQ(Run(text, quicken).printed, "3 4 5 2 ");  // warm: every entry's bytes chosen
        g_trace.clear();
        Script_State.vm.trace = true;
        const Outcome traced = Run(text, quicken);
        Script_State.vm.trace = false;
        EXPECT_EQ(traced.printed, "3 4 5 2 ") << quicken;
        size_t calls = 0;
        for (size_t at = g_trace.find("script call = "); at != std::string::npos;
             at = g_trace.find("script call = ", at + 1))
            ++calls;
        EXPECT_EQ(calls, 3u + 5u) << quicken << ": " << g_trace;  // qk_fib(3) makes five calls
        EXPECT_NE(g_trace.find("script call = qk_add3\n"), std::string::npos) << g_trace;
    }
    Console_SetStdoutHook(nullptr);
}

// With reads of missing variables as errors, every fused read of a local
// that was never set reports what the plain read reports.
// A script's calls keep the bytes chosen at its first call: the quickened
// copy, until quickening goes off or the debugger's patching is installed,
// when its original runs (the fixture's original is patched after the first
// call, so the two give different results).
TEST_F(QuickenTest, CalledScriptsRunTheOriginalWhenQuickeningIsOffOrPatched) {
    auto* code = new CCode("return argument0 + 1;", false);
    world.AddScript("qk_k", code);
    ASSERT_TRUE(code->Compile("qk_k")) << Script_State.error.text;
    const char* caller = "return qk_k(1);";
    EXPECT_EQ(Run(caller, true).result, "2.000000");
    ASSERT_NE(code->bytecode->quickCopy, nullptr);
    int patched = 0;
    for (int32_t at = 0; at + 4 <= code->bytecode->size; at += 4) {
        if (VM_Load<uint32_t>(code->bytecode->data + at) != 0xC00F0001u) continue;
        VM_Store<uint32_t>(code->bytecode->data + at, 0xC00F0005u);  // push.e 1 -> push.e 5
        ++patched;
    }
    ASSERT_EQ(patched, 1);
    EXPECT_EQ(Run(caller, false).result, "6.000000");
    EXPECT_EQ(Run(caller, true).result, "2.000000");
    VM_SetBreakpointPatching(true);
    EXPECT_EQ(Run(caller, true).result, "6.000000");
    VM_SetBreakpointPatching(false);
    EXPECT_EQ(Run(caller, true).result, "2.000000");
}

// The copy reads arguments by the slots their ids named when it was made.
// Once the built-in table is filled again with argument0 one id further on,
// the compiled code's argument1 id names argument0: a copy made before must
// not run (it would read argument1), neither through a call nor as a run of
// its own; it serves again when the ids come back, and code whose copy reads
// no argument keeps its copy throughout.
TEST_F(QuickenTest, CopiesReadingArgumentsRunOnlyWhileTheArgumentIdsStay) {
    const auto fill = [](bool shifted) {
        Variable_BuiltIn_Reset();
        if (shifted) Variable_BuiltIn_Add("qk_before_arguments", nullptr, nullptr);
        Code_Arguments_Register();
    };
    fill(false);
    auto* callee = new CCode("if (argument1 < 100) return argument1 * 10 + argument1; return argument1;", false);
    world.AddScript("qk_a1", callee);
    ASSERT_TRUE(callee->Compile("qk_a1")) << Script_State.error.text;
    // The first call fills the script's cache entry, the second chooses the
    // bytes its calls keep.
    CCode caller("qk_print(qk_a1(1, 2, 3)); qk_print(qk_a1(1, 2, 3));", false);
    // After the shift its first store clears argument1 and the second sets
    // argument0: a read of argument1 by the old slot finds 0.
    CCode direct("argument2 = 0; argument1 = 7; qk_print(argument1 * 10); qk_print(argument1); qk_print(argument1 + argument1);",
                 false);
    CCode plain("var i; i = 0; while (i < 3) i += 1; qk_print(i);", false);
    for (CCode* c : {&caller, &direct, &plain}) ASSERT_TRUE(c->Compile("Main")) << Script_State.error.text;
    const auto run = [&](CCode& c) {
        g_out.clear();
        CValue result = Real(0);
        EXPECT_TRUE(Code_Execute(self, self, &c, &result)) << Script_State.error.last;
        CValue::Free(&result);
        return g_out;
    };
    for (int round = 0; round < 2; ++round) {
        fill(false);
        EXPECT_EQ(run(caller), "22 22 ");
        EXPECT_EQ(run(direct), "70 7 14 ");
        EXPECT_EQ(run(plain), "3 ");
        for (CCode* c : {static_cast<CCode*>(callee), &direct, &plain}) {
            ASSERT_NE(c->bytecode->quickCopy, nullptr);
            EXPECT_NE(VM_QuickCode(c->bytecode), c->bytecode->data);
        }
        fill(true);
        EXPECT_EQ(run(caller), "11 11 ");
        EXPECT_EQ(run(direct), "70 7 14 ");
        EXPECT_EQ(run(plain), "3 ");
        EXPECT_EQ(VM_QuickCode(callee->bytecode), callee->bytecode->data);
        EXPECT_EQ(VM_QuickCode(direct.bytecode), direct.bytecode->data);
        EXPECT_NE(VM_QuickCode(plain.bytecode), plain.bytecode->data);
    }
    fill(false);
}

TEST_F(QuickenTest, UnsetLocalsFailTheSameWhenThatIsAnError) {
    const char* const texts[] = {
        "var u;\nwhile (u < 3) u += 1;",
        "var s, u;\ns = \"t\";\nqk_print(qk_join(s, u));",
        "var u, i;\nfor (i = 0; i < 3; i += 1) u += 1;",
        "var u, v;\nv = 1;\nqk_print(v + u * 2);",
        "var u, v;\nv = 2;\nqk_print(u + v);",
        "var a, i, j, s;\na[0, 0] = 1; i = 0;\ns = s + a[i, j];",
        "var t;\nt = t + \"x\";",
    };
    Script_State.run.undefinedIsError = true;
    for (const char* text : texts) {
        const Outcome quick = Run(text, true);
        const Outcome plain = Run(text, false);
        EXPECT_FALSE(quick.ok) << text;
        EXPECT_EQ(quick.ok, plain.ok) << text;
        EXPECT_EQ(quick.printed, plain.printed) << text;
        EXPECT_EQ(quick.error, plain.error) << text;
    }
}

// The opcodes at the instruction starts of the quickened copy.
std::vector<uint8_t> QuickOps(const VMBuffer* code) {
    const uint8_t* q = VM_QuickCode(code);
    std::vector<uint8_t> ops;
    for (int32_t at = 0; at < code->size;) {
        uint32_t w, original;
        memcpy(&w, q + at, 4);
        memcpy(&original, code->data + at, 4);
        ops.push_back(VM_Op(w));
        at += 4 + (VM_HasOperand(VM_Op(original)) ? VM_OperandSize(VM_Type1(original)) : 0);
    }
    return ops;
}

// The record of the fused word at offset `at` of the code's copy: the word's
// immediate, signed, counts eight-byte units from the copy's code.
template <typename R>
R RecordAt(const VMBuffer* code, int32_t at) {
    const uint8_t* q = VM_QuickCode(code);
    R r;
    memcpy(&r, VM_QuickRecordAt(q, q + at, sizeof r), sizeof r);
    return r;
}

bool Has(const std::vector<uint8_t>& ops, uint8_t op) {
    for (uint8_t o : ops)
        if (o == op) return true;
    return false;
}

// Sealed code run quickened ([0]) and plain ([1]), each from a clean error
// record: whether it ran, its result and the error it left.
struct BothWays {
    bool ok[2];
    double result[2];
    std::string error[2];
};
BothWays RunBothWays(const VMBuffer* code) {
    BothWays both;
    for (int k = 0; k < 2; ++k) {
        VM_SetQuicken(k == 0);
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
        CValue result = CValue::Real(0);
        both.ok[k] = VM_Run("t", nullptr, nullptr, code, &result, nullptr, nullptr);
        both.result[k] = result.real;
        both.error[k] = Script_State.error.last ? Script_State.error.last : "";
    }
    VM_SetQuicken(true);
    Test_ClearScriptError();
    return both;
}

TEST_F(QuickenTest, TheBenchmarkShapesAreFused) {
    CCode code(
        "var a, i, j, k, s, t, u; for (i = 0; i < 9; i += 1) { a[i, j] = i; s = s + a[i, j]; t = t + \"x\"; u = a[i]; a[i] = u; s = s + a[i];"
        " s = i * 3 - i mod 7; s = i + j; s = s + i * 3; s = i + j * k; s = (s + 1) mod 1000003; s = i * j + k; s = i * 3 + j;"
        " qk_print((i * j) mod 7);"
        " u -= 2; qk_print(u); if (u mod 3 == 0) u += 1; } for (k = 0; k < 3; k += 0.5) {} while (s > 3) u += 1;"
        " if (argument0 < 2) qk_print(argument0 - 1); qk_print(argument0 + argument1 * argument2); qk_print(i * 2 - argument1); qk_print(qk_add3(i, 1, 2));",
        false);
    ASSERT_TRUE(code.Compile("Main"));
    ASSERT_TRUE(code.bytecode->sealed);
    const std::vector<uint8_t> ops = QuickOps(code.bytecode);
    for (uint8_t op : {VMQ_LOCAL_K, VMQ_LOCAL_K_STORE, VMQ_LOCAL_LOCAL, VMQ_LLL, VMQ_TEST_BRANCH, VMQ_APPEND,
                       VMQ_INDEX2_WRITE, VMQ_INDEX1_READ, VMQ_INDEX1_WRITE, VMQ_TOP_K, VMQ_TOP_K_STORE, VMQ_OP_STORE,
                       VMQ_TOP_LOCAL, VMQ_LOCAL_ELEMENT, VMQ_TOP_K_TEST, VMQ_FOR, VMQ_LOCAL_K_THEN, VMQ_ARG_K,
                       VMQ_ARG_TEST_BRANCH, VMQ_ARG_ARG, VMQ_TOP_ARG, VMQ_LOCAL_ELEMENT1, VMQ_CALL_SCRIPT, VMQ_PUSH_ARG,
                       VMQ_LOCAL_THEN_K, VMQ_CALL_BUILTIN})
        EXPECT_TRUE(Has(ops, op)) << kVMQuickNames[op - kVMQuickFirst];
    // Only instruction words change, never operands, and each into a
    // quickened word.
    const uint8_t* q = VM_QuickCode(code.bytecode);
    for (int32_t at = 0; at < code.bytecode->size;) {
        uint32_t w, original;
        memcpy(&w, q + at, 4);
        memcpy(&original, code.bytecode->data + at, 4);
        const int32_t length = 4 + (VM_HasOperand(VM_Op(original)) ? VM_OperandSize(VM_Type1(original)) : 0);
        EXPECT_EQ(memcmp(q + at + 4, code.bytecode->data + at + 4, static_cast<size_t>(length - 4)), 0) << at;
        if (w != original) {
            EXPECT_TRUE(VM_Op(w) >= kVMQuickFirst && VM_Op(w) <= kVMQuickLast) << at;
        }
        at += length;
    }
    EXPECT_TRUE(Has(ops, VMQ_PUSH_LOCAL));
    EXPECT_TRUE(Has(ops, VMQ_POP_LOCAL));
}

// What the debugger's variable list and the error report's dump read of the
// running code's locals (names, values, order) is the same with locals by
// slot as without, in the caller after a recursive script with locals of
// its own returns, and in that script at every depth.
TEST_F(QuickenTest, LocalsReadTheSameByNameWithSlots) {
    CCode* rec = new CCode(
        "var a, b, t; a = argument0; t = \"d\"; if (a <= 0) { t = t + \"0\"; qk_locals(); return 0; }"
        " b = qk_rec(a - 1); if (a == 2) qk_locals(); return a + b;",
        false);
    world.AddScript("qk_rec", rec);
    ASSERT_TRUE(rec->Compile("qk_rec"));
    const char* main =
        "var i, s, k; s = 0; for (i = 0; i < 3; i += 1) s += i; k = \"x\"; qk_locals(); s = s + qk_rec(3); qk_locals();"
        " qk_print(s); qk_print(k);";
    const Outcome quick = Run(main, true);
    const Outcome plain = Run(main, false);
    EXPECT_TRUE(quick.ok) << quick.error;
    EXPECT_EQ(quick.printed, plain.printed);
    // Every list holds each local once, with its value.
    for (const char* want : {"i=3;", "s=3;", "k=x;", "s=9;", "a=0;", "t=d0;", "a=2;", "b=1;", "t=d;"})
        EXPECT_NE(quick.printed.find(want), std::string::npos) << want << " in " << quick.printed;
    EXPECT_NE(quick.printed.find("9 x "), std::string::npos) << quick.printed;
}

// push.v L; push.e 1; add.i.v; pop.v.v L entered by a branch at its second
// instruction (with L pushed before the branch) is not fused; entered
// at its first it is fused. Both run as before.
TEST_F(QuickenTest, NoFusionAcrossABranchTarget) {
    for (bool middle : {true, false}) {
        Assembler a;
        a.PushE(5).PopVar(100000, INST_LOCAL, VMT_INT);
        if (middle) a.PushVar(100000, INST_LOCAL);
        a.PushB(true).Bt("in");
        const int32_t first = a.Here();
        if (!middle) a.Label("in");
        a.PushVar(100000, INST_LOCAL);
        if (middle) a.Label("in");
        a.PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(100000, INST_LOCAL, VMT_VAR);
        a.PushVar(100000, INST_LOCAL).Ret();
        std::unique_ptr<VMBuffer> code(a.Finish());
        code->sealed = VMBuffer::EndIsClosed(code->data, code->size);
        ASSERT_TRUE(code->sealed);
        const uint8_t* q = VM_QuickCode(code.get());
        const uint8_t fusedAt = VM_Op(VM_Load<uint32_t>(q + first));
        // Not fused in the middle case: a plain local read by slot.
        EXPECT_EQ(fusedAt, middle ? uint8_t{VMQ_PUSH_LOCAL} : uint8_t{VMQ_LOCAL_K_STORE});
        const BothWays both = RunBothWays(code.get());
        EXPECT_TRUE(both.ok[0]);
        EXPECT_TRUE(both.ok[1]);
        const double* results = both.result;
        EXPECT_EQ(results[0], 6);
        EXPECT_EQ(results[0], results[1]);
    }
}

// A counting loop whose test leaves it with bt (the compiler's own loops
// use bf), stepping up or down, the step on the tested local or on another
// one: fused, with the branch's sense and the step's sign in its form, it
// ends where the plain loop ends.
TEST_F(QuickenTest, CountingLoopsLeftByBt) {
    for (bool other : {false, true}) {
        for (bool down : {false, true}) {
            const int32_t i = 100000, n = 100001;
            const uint8_t step = down ? OP_SUB : OP_ADD;
            Assembler a;
            a.PushE(down ? 10 : 0).PopVar(i, INST_LOCAL, VMT_INT);
            a.PushE(0).PopVar(n, INST_LOCAL, VMT_INT);
            a.Label("test");
            a.PushVar(i, INST_LOCAL).PushE(down ? -3 : 5).Bin(down ? OP_SLE : OP_SGE, VMT_INT, VMT_VAR).Bt("end");
            if (other) a.PushVar(i, INST_LOCAL).PushE(down ? 2 : 1).Bin(step, VMT_INT, VMT_VAR).PopVar(i, INST_LOCAL, VMT_VAR);
            else a.PushVar(n, INST_LOCAL).PushVar(i, INST_LOCAL).Bin(OP_ADD, VMT_VAR, VMT_VAR).PopVar(n, INST_LOCAL, VMT_VAR);
            const int32_t at = a.Here();
            const int32_t stepped = other ? n : i;
            a.PushVar(stepped, INST_LOCAL).PushE(other ? 1 : down ? 2 : 1).Bin(step, VMT_INT, VMT_VAR);
            a.PopVar(stepped, INST_LOCAL, VMT_VAR).B("test");
            a.Label("end");
            a.PushVar(n, INST_LOCAL).PushVar(i, INST_LOCAL).PushE(1000).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR).Ret();
            std::unique_ptr<VMBuffer> code(a.Finish());
            code->sealed = VMBuffer::EndIsClosed(code->data, code->size);
            ASSERT_TRUE(code->sealed);
            EXPECT_EQ(VM_Op(VM_Load<uint32_t>(VM_QuickCode(code.get()) + at)), other ? uint8_t{VMQ_STEP} : uint8_t{VMQ_FOR})
                << other << down;
            // The step's sign is the step's, the bt's sense in its targets.
            const double stepBy = other ? RecordAt<VMQR_STEP>(code.get(), at).step : RecordAt<VMQR_FOR>(code.get(), at).step;
            const int32_t ifTrue = other ? RecordAt<VMQR_STEP>(code.get(), at).ifTrue : RecordAt<VMQR_FOR>(code.get(), at).ifTrue;
            const int32_t ifFalse = other ? RecordAt<VMQR_STEP>(code.get(), at).ifFalse : RecordAt<VMQR_FOR>(code.get(), at).ifFalse;
            EXPECT_EQ(stepBy, down ? (other ? -1 : -2) : 1) << other << down;
            EXPECT_GT(ifTrue, ifFalse) << other << down;  // bt leaves for the end
            const BothWays both = RunBothWays(code.get());
            EXPECT_TRUE(both.ok[0]);
            EXPECT_TRUE(both.ok[1]);
            const double* results = both.result;
            const double want = other ? (down ? -7 - 4000 : 5 + 5000) : (down ? 28 - 4000 : 10 + 5000);
            EXPECT_EQ(results[0], want) << other << down;
            EXPECT_EQ(results[0], results[1]) << other << down;
        }
    }
}

// A fused word names the word after its sequence in its 16-bit immediate,
// in words: a step whose b jumps further than that keeps its plain words.
TEST_F(QuickenTest, ANextWordOutOfTheImmediatesReachStaysPlain) {
    const int32_t l = 100000;
    for (int skipped : {100, 40000}) {
        Assembler a;
        a.PushE(1).PopVar(l, INST_LOCAL, VMT_INT);
        const int32_t step = a.Here();
        a.PushVar(l, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(l, INST_LOCAL, VMT_VAR);
        a.B("end");
        for (int i = 0; i < skipped; ++i) a.PushE(0);
        a.Label("end");
        a.PushVar(l, INST_LOCAL).B("fin");
        a.Label("fin");
        std::unique_ptr<VMBuffer> code(a.Finish());
        code->sealed = VMBuffer::EndIsClosed(code->data, code->size);
        ASSERT_TRUE(code->sealed);
        const uint8_t* q = VM_QuickCode(code.get());
        const uint32_t w = VM_Load<uint32_t>(q + step);
        if (skipped == 100) {
            ASSERT_EQ(VM_Op(w), uint8_t{VMQ_LOCAL_K_STORE});
            EXPECT_EQ(step + VM_QuickNext(w), code->size - 12);
        } else {
            EXPECT_NE(VM_Op(w), uint8_t{VMQ_LOCAL_K_STORE});
        }
        const BothWays both = RunBothWays(code.get());
        EXPECT_TRUE(both.ok[0]) << skipped;
        EXPECT_EQ(both.result[0], 2) << skipped;
        EXPECT_EQ(both.result[1], 2) << skipped;
    }
}

// A fused test's branch and a fused step's b jump unchecked: the pass fuses
// them only where the target is an instruction or the code's very end (the
// copy's guard word ends the run there, as the checked jump does). A target
// past either end stays with the plain words and their checked jump, which
// reports it as the original does.
TEST_F(QuickenTest, FusedBranchesLandInTheCodeOrAtItsEnd) {
    const int32_t l = 100000;
    enum Target { kEnd, kPastEnd, kBeforeStart };
    for (Target target : {kEnd, kPastEnd, kBeforeStart}) {
        for (int value : {1, 5}) {
            Assembler a;
            a.PushE(static_cast<int16_t>(value)).PopVar(l, INST_LOCAL, VMT_INT).PushE(9).Conv(VMT_INT, VMT_VAR);
            const int32_t test = a.Here();
            a.PushVar(l, INST_LOCAL).PushE(3).Bin(OP_SLT, VMT_INT, VMT_VAR);
            if (target == kEnd) a.Bt("end");
            else a.Word(VM_BranchWord(OP_BT, target == kPastEnd ? 1000 : -1000));
            const int32_t step = a.Here();
            a.PushVar(l, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(l, INST_LOCAL, VMT_VAR);
            if (target == kEnd) a.B("end");
            else a.Word(VM_BranchWord(OP_B, target == kPastEnd ? 1000 : -1000));
            a.Label("end");
            std::unique_ptr<VMBuffer> code(a.Finish());
            code->sealed = VMBuffer::EndIsClosed(code->data, code->size);
            ASSERT_TRUE(code->sealed);
            const uint8_t* q = VM_QuickCode(code.get());
            const bool proved = target == kEnd;
            EXPECT_EQ(VM_Op(VM_Load<uint32_t>(q + test)), proved ? uint8_t{VMQ_TEST_BRANCH} : uint8_t{VMQ_PUSH_LOCAL})
                << target;
            // The store is fused either way; its b only when it lands in the code.
            EXPECT_EQ(VM_Op(VM_Load<uint32_t>(q + step)), uint8_t{VMQ_LOCAL_K_STORE}) << target;
            EXPECT_EQ(RecordAt<VMQR_LOCAL_K_STORE>(code.get(), step).branches, proved ? 1u : 0u) << target;
            const BothWays both = RunBothWays(code.get());
            const bool* ok = both.ok;
            const double* results = both.result;
            const std::string* errors = both.error;
            // Both branches leave the 9 alone on the stack: the code's result.
            EXPECT_EQ(ok[0], proved) << target << " " << value;
            if (proved) {
                EXPECT_EQ(results[0], 9) << value;
            }
            EXPECT_EQ(ok[0], ok[1]) << target << " " << value;
            EXPECT_EQ(results[0], results[1]) << target << " " << value;
            EXPECT_EQ(errors[0], errors[1]) << target << " " << value;
        }
    }
}

// Loops of branches alone and recursions still reach the message pump with
// fused tests and steps.
TEST_F(QuickenTest, FusedLoopsAndRecursionsPump) {
    static int pumps = 0;
    BaseHooks hooks = Test_BaseHooks();
    hooks.pumpMessages = [] { ++pumps; };
    Test_RestartBase(hooks);
    for (bool quicken : {true, false}) {
        for (const char* text : {"var i, m; for (i = 0; i < 200; i += 1) { m = i; while (m != 0) m -= 1; } qk_print(m);",
                                 "var m; m = 0; do m += 1; until (m >= 30000); qk_print(m);",
                                 "qk_print(qk_fib(19));"}) {
            pumps = 0;
            const Outcome o = Run(text, quicken);
            EXPECT_TRUE(o.ok) << text << ": " << o.error;
            EXPECT_GE(pumps, 2) << text << " " << quicken;
        }
    }
}

// Code the loop must not rewrite: a branch onto an operand word, an internal
// opcode already in the original.
// Built-ins of self compared with a constant: the getter runs once either
// way, and a value that is not a real, or a getter that fails, leaves the
// comparison to the plain instructions, with the same result or error.
int g_getterCalls = 0;
bool GV_QkReal(CGameInstance*, int32_t, CValue* r) {
    ++g_getterCalls;
    r->real = 2.5;
    return true;
}
bool GV_QkText(CGameInstance*, int32_t, CValue* r) {
    ++g_getterCalls;
    CValue::TakeText(r, String_Duplicate("7"));
    return true;
}
bool GV_QkFails(CGameInstance*, int32_t, CValue*) {
    ++g_getterCalls;
    return false;
}

// A built-in read from a float of the instance record, and one through
// its getter only.
bool GV_QkX(CGameInstance* self, int32_t, CValue* r) {
    r->real = self->i_x;
    return true;
}
void RegisterBuiltins() {
    if (Variable_BuiltIn_Find("qk_real") < 0) Variable_BuiltIn_Add("qk_real", GV_QkReal, nullptr);
    if (Variable_BuiltIn_Find("qk_x") < 0) {
        CGameInstance probe(0, 0, 0, -1);
        const auto field = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&probe.i_x) - reinterpret_cast<const uint8_t*>(&probe));
        Variable_BuiltIn_AddFloatField("qk_x", GV_QkX, nullptr, field);
    }
}

// Each fused form's shape with its operation left open, in two places: where
// a word hands it its value (a chained successor) and after a plain word
// (qk_w, a variable of self). $ is an arithmetic, $K an arithmetic with a
// constant (div and mod by a whole and by a fractional constant), # a
// comparison, @ a second arithmetic of *, + or -. Every operation the form
// has a handler for is put in, each a program of its own.
const char* const kFormPrelude =
    "var a, b, c, i, j, n, s, t, arr; a = 7; b = -2.5; c = 3; i = 1; j = 2; s = 10; t = 0; n = 0;"
    " arr[1, 2] = 4; arr[1] = -6; qk_w = 5; argument0 = 9; argument1 = -4; ";
const char* const kFormShapes[] = {
    "qk_print(a * c + (b $K)); qk_print(qk_w - (b $K));",                          // LOCAL_K_THEN
    "qk_print(a * 2 $ c); qk_print(qk_w $ b); qk_print(qk_x $ a);",                // TOP_LOCAL
    "t = a * c $K; qk_print(t); t = qk_w $K; qk_print(t);",                        // TOP_K_STORE
    "qk_print(a * c $K); qk_print(qk_w $K);",                                      // TOP_K
    "arr[i, j] += 3; qk_print(arr[i, j]); arr[i] -= 1; qk_print(arr[i]);",         // INDEX2_*, INDEX1_*
    // With every slot taken by a plain local the array has none: its index
    // is fused alone (INDEX2).
    "var m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23;"
    " m0 = 0; m1 = 1; m2 = 2; m3 = 3; m4 = 4; m5 = 5; m6 = 6; m7 = 7; m8 = 8; m9 = 9; m10 = 10; m11 = 11; m12 = 12; m13 = 13; m14 = 14; m15 = 15; m16 = 16; m17 = 17; m18 = 18; m19 = 19; m20 = 20; m21 = 21; m22 = 22; m23 = 23;"
    " arr[i, j] += m23; qk_print(arr[i, j]);",
    "s = s $ arr[i, j]; qk_print(s); s = 10; s = s $ arr[i]; qk_print(s);",        // LOCAL_ELEMENT, LOCAL_ELEMENT1
    "for (i = 0; i # 3; i += 1) { n += 1; if (n > 5) break; } qk_print(n);"        // FOR
    " for (i = 6; i # 3; i -= 1.5) { n += 1; if (n > 12) break; } qk_print(n);"
    " for (i = 0; i # 0; i += 1) { n += 1; if (n > 20) break; } qk_print(n); qk_print(i);",
    "j = 0; for (i = 0; j # 3; i += 1) { j = i; n += 1; if (n > 9) break; } qk_print(n); qk_print(j);"  // STEP
    " j = 5; for (i = 5; j # 2; i -= 1) { j = i; n += 1; if (n > 19) break; } qk_print(n); qk_print(j);",
    "s = s $K; qk_print(s); while (n < 3) { a = a $K; n += 1; } qk_print(a);",     // LOCAL_K_STORE
    "qk_print(a $K); qk_print(b $K);",                                             // LOCAL_K
    "qk_print(s + (a $K)); qk_print(s - (b $K));",                                 // LOCAL_THEN_K
    "qk_print((a $ c) @ s); qk_print((b $ a) @ c);",                               // LLL, LOCAL_LOCAL
    "qk_print(argument0 $ argument1); qk_print(argument1 $ argument0);",           // ARG_ARG
    "qk_print(a * 2 $ argument1); qk_print(qk_w $ argument0);",                    // TOP_ARG
    "if (argument0 # 9) qk_print(1); else qk_print(0); if (argument1 # 9) qk_print(2);",  // ARG_TEST_BRANCH
    "qk_print(argument0 $K); qk_print(argument1 $K);",                             // ARG_K
    "qk_print(qk_x # 2.5); if (qk_x # 3) qk_print(1); if (qk_real # 2.5 && qk_x # 1) qk_print(2);",  // BUILTIN_K
    "if (a * c # 21) qk_print(1); else qk_print(0); if (qk_w # 5) qk_print(2);",  // TOP_K_TEST
    "t = (a + 1) $ (c * b); qk_print(t); t = qk_w $ (b * c); qk_print(t);",        // OP_STORE
    "qk_print(qk_x); qk_print(qk_x * 2); qk_print(qk_real + 1);",                  // PUSH_BUILTIN
    "qk_print(qk_hyp(qk_x, qk_x)); qk_print(qk_join(qk_x, qk_real, 7)); qk_print(qk_join(qk_real, qk_x));"
    " qk_print(qk_hyp(qk_join(qk_x), qk_x)); with (-1) qk_print(qk_hyp(qk_x, qk_x));",  // CALL_BUILTIN
    // Every kind of simple argument, eight of them, and nine (plain); the
    // call in a with-block over four instances, whose step is a word too.
    "qk_print(qk_hyp(a, qk_x) * 2); t = qk_hyp(argument0, 2.5); qk_print(t);"         // CALL_ARGS, WITH_NEXT
    " qk_print(qk_join(qk_w, c, 7, argument1, i, j, 70000, s)); qk_print(qk_join(a, c, i, j, s, t, n, 1, 2));"
    " qk_print(qk_join(a, c, i, j)); qk_print(qk_join(a, c, i, j, 7)); qk_print(qk_join(a, c, i, j, 7, s));"
    " qk_print(qk_join(a, c, i, j, 7, s, argument0));"
    " with (0) { if (qk_hyp(qk_x, a) # 7.5) n += 1; qk_print(qk_join(qk_x, n)); } qk_print(n);"
    " with (0) { n += 1; if (n > 6) break; qk_print(qk_x); } with (1) qk_print(qk_hyp(qk_x, n)); qk_print(n);"
    // Compared with a constant for a branch (CALL_TEST), from one to four
    // arguments, a leaf and not.
    " if (qk_sum(a) # 7) n += 1; if (qk_hyp(qk_x, c) # 5) n += 10; if (qk_sum(c, i, 2.5) # 6.5) n += 100;"
    " if (qk_sum_checked(c, i, j, argument1) # 2) n += 1000; with (0) if (qk_sum(qk_x, 1) # 7) n += 10000; qk_print(n);",
    // Returned straight to the caller: reals, and what falls back (a text,
    // an argument not passed, a fraction divided: the general path).
    "qk_print(qk_ret_arg(1, a)); qk_print(qk_ret_arg(1, \"x\")); qk_print(qk_ret_arg(1)); qk_print(qk_fib(6));"
    " qk_print(qk_ret_mul(a, b)); qk_print(qk_ret_div(a, c)); qk_print(qk_ret_rem(a, c)); qk_print(qk_ret_mod(b, c));"
    " qk_print(qk_ret_add(a, b)); qk_print(qk_ret_sub(a, b)); qk_print(qk_ret_rem(b, c));",
    // Lists of locals and built-ins only, read by their shape: each
    // argument in its place, a local holding a text among them.
    "t = \"ab\"; qk_print(qk_join(qk_x, t, qk_x)); qk_print(qk_join(j, qk_x, i, qk_x)); qk_print(qk_join(qk_x, a, c));"
    " with (0) if (qk_sum(i, qk_x, j) # 6) n += 1; if (qk_sum(qk_x, qk_x, c, qk_x) # 10) n += 10; qk_print(n);",
};

// Every program of the shapes above: each token replaced by each operation.
std::vector<std::string> FormTexts() {
    struct Token {
        const char* name;
        std::vector<const char*> operations;
    };
    // $K before $, which it starts with.
    const Token tokens[] = {
        // A constant of each width: 3 (4 bytes), 70000 (8), 2.5 (12).
        {"$K", {"* 3", "/ 4", "div 2", "div 2.5", "mod 7", "mod 2.5", "+ 3", "- 3", "- 70000"}},
        {"$", {"*", "/", "div", "mod", "+", "-"}},
        {"#", {"<", "<=", "==", "!=", ">=", ">"}},
        {"@", {"*", "+", "-"}},
    };
    std::vector<std::string> texts;
    for (const char* shape : kFormShapes) {
        std::vector<std::string> done{std::string(kFormPrelude) + shape};
        for (const Token& token : tokens) {
            std::vector<std::string> next;
            for (const std::string& text : done) {
                if (text.find(token.name) == std::string::npos) {
                    next.push_back(text);
                    continue;
                }
                for (const char* operation : token.operations) {
                    std::string filled = text;
                    for (size_t at; (at = filled.find(token.name)) != std::string::npos;)
                        filled.replace(at, strlen(token.name), operation);
                    next.push_back(filled);
                }
            }
            done = std::move(next);
        }
        texts.insert(texts.end(), done.begin(), done.end());
    }
    return texts;
}

// A 2-D index of two locals that no element access takes (the compiler
// always puts one after it): the instance and the index added and returned.
std::unique_ptr<VMBuffer> LoneIndex2() {
    const int32_t i = 100000, j = 100001;
    Assembler a;
    a.PushE(1).PopVar(i, INST_LOCAL, VMT_INT).PushE(2).PopVar(j, INST_LOCAL, VMT_INT);
    a.PushE(INST_LOCAL).PushVar(i, INST_LOCAL).Conv(VMT_VAR, VMT_INT).PushI(kArrayRowStride).Bin(OP_MUL, VMT_INT, VMT_INT);
    a.PushVar(j, INST_LOCAL).Conv(VMT_VAR, VMT_INT).Bin(OP_ADD, VMT_INT, VMT_INT);
    a.Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR).Ret();
    std::unique_ptr<VMBuffer> code(a.Finish());
    code->sealed = VMBuffer::EndIsClosed(code->data, code->size);
    return code;
}

// Every fused form, with each operation it fuses, prints the same as the
// plain words it stands for, and runs without an error.
TEST_F(QuickenTest, EveryFusedFormAgreesWithThePlainWords) {
    RegisterBuiltins();
    self->i_x = 2.5f;
    // Instances for with-blocks: four of object 0, two of object 1.
    world.AddObject();
    world.AddObject();
    for (int i = 0; i < 6; ++i) world.Spawn(i < 4 ? 0 : 1)->i_x = 3.0f * static_cast<float>(i);
    for (const std::string& text : FormTexts()) {
        const Outcome quick = Run(text.c_str(), true);
        const Outcome plain = Run(text.c_str(), false);
        EXPECT_TRUE(quick.ok) << text << ": " << quick.error;
        EXPECT_EQ(quick.ok, plain.ok) << text;
        EXPECT_EQ(quick.printed, plain.printed) << text;
        EXPECT_EQ(quick.error, plain.error) << text;
    }
    const std::unique_ptr<VMBuffer> index = LoneIndex2();
    ASSERT_TRUE(index->sealed);
    const BothWays both = RunBothWays(index.get());
    EXPECT_TRUE(both.ok[0]) << both.error[0];
    EXPECT_EQ(both.result[0], INST_LOCAL + kArrayRowStride + 2);
    EXPECT_EQ(both.result[1], both.result[0]);
}

// Every quickened word of the definition appears in the copies of the cases
// above (kCases and the forms' shapes), every fused form in each of its
// variants (the operations it fuses), and each chained form both where a word
// hands it its value and after a plain word: a form added to the definition
// without a case comparing it with the words it stands for fails here.
TEST_F(QuickenTest, TheCasesHaveEveryQuickenedWord) {
    constexpr int kWords = kVMQuickLast - kVMQuickFirst + 1;
    std::vector<std::vector<bool>> variants(kWords);
    for (int i = 0; i < kWords; ++i) variants[i].assign(kVMQuickVariants[i], false);
    // A form with a constant: each width's entry (the sequence's length).
    std::vector<std::array<bool, 3>> widths(kWords, {false, false, false});
    std::vector<bool> chained(kWords, false), afterPlain(kWords, false);
    const auto scan = [&](const VMBuffer* code) {
        const uint8_t* q = VM_QuickCode(code);
        std::set<int32_t> handedTo;  // the words a word's result goes on to
        std::vector<std::pair<int32_t, uint32_t>> words;
        for (int32_t at = 0; at < code->size;) {
            const uint32_t w = VM_Load<uint32_t>(q + at);
            const uint32_t original = VM_Load<uint32_t>(code->data + at);
            if (w != original && VM_Op(w) >= kVMQuickFirst && VM_Op(w) <= kVMQuickLast) {
                const int i = VM_Op(w) - kVMQuickFirst;
                words.emplace_back(at, w);
                const int32_t length = 4 + (VM_HasOperand(VM_Op(original)) ? VM_OperandSize(VM_Type1(original)) : 0);
                int64_t next = at + length;
                if (!kVMQuickFused[i]) {
                    variants[i][0] = true;
                } else {
                    if (VM_QuickVariant(w) < variants[i].size()) variants[i][VM_QuickVariant(w)] = true;
                    const uint32_t width = VM_TypeByte(w) >> kVMQuickWidthShift;
                    if (kVMQuickHasWidth[i] && width < 3) widths[i][width] = true;
                    next = at + VM_QuickNext(w);
                    // The chain bit says whether the word handed to takes the real.
                    if (kVMQuickChainBit[i]) {
                        const uint32_t taker = VM_Load<uint32_t>(q + next);
                        EXPECT_EQ((VM_TypeByte(w) >> kVMQuickChainShift & 1) != 0, VM_QuickTakesTop(taker))
                            << kVMQuickNames[i] << " at " << at;
                    }
                }
                if (kVMQuickHandsOn[i]) handedTo.insert(static_cast<int32_t>(next));
            }
            at += 4 + (VM_HasOperand(VM_Op(original)) ? VM_OperandSize(VM_Type1(original)) : 0);
        }
        for (const auto& [at, w] : words) {
            const int i = VM_Op(w) - kVMQuickFirst;
            if (i < kVMQuickChained) (handedTo.count(at) ? chained : afterPlain)[i] = true;
        }
    };
    RegisterBuiltins();
    std::vector<std::string> texts = FormTexts();
    for (const Case& c : kCases) texts.emplace_back(c.text);
    for (CCode* script : scripts) scan(script->bytecode);
    scan(LoneIndex2().get());
    for (const std::string& text : texts) {
        CCode main(text.c_str(), false);
        ASSERT_TRUE(main.Compile("Main")) << text;
        if (main.bytecode->sealed) scan(main.bytecode);
    }
    for (int i = 0; i < kWords; ++i) {
        for (size_t v = 0; v < variants[i].size(); ++v) EXPECT_TRUE(variants[i][v]) << kVMQuickNames[i] << " variant " << v;
        for (int width = 0; width < 3 && kVMQuickHasWidth[i]; ++width) {
            EXPECT_TRUE(widths[i][width]) << kVMQuickNames[i] << " with a constant of " << 4 * (width + 1) << " bytes";
        }
        if (i < kVMQuickChained) {
            EXPECT_TRUE(chained[i]) << kVMQuickNames[i] << " after a fused word";
            EXPECT_TRUE(afterPlain[i]) << kVMQuickNames[i] << " after a plain word";
        }
    }
}

TEST_F(QuickenTest, BuiltinComparedWithAConstant) {
    if (Variable_BuiltIn_Find("qk_real") < 0) Variable_BuiltIn_Add("qk_real", GV_QkReal, nullptr);
    if (Variable_BuiltIn_Find("qk_text") < 0) Variable_BuiltIn_Add("qk_text", GV_QkText, nullptr);
    if (Variable_BuiltIn_Find("qk_fails") < 0) Variable_BuiltIn_Add("qk_fails", GV_QkFails, nullptr);
    struct BuiltinCase {
        const char* text;
        int calls;  // getter calls a run
    };
    const BuiltinCase cases[] = {
        {"qk_print(qk_real < 3); qk_print(qk_real > 3); qk_print(qk_real == 2.5); qk_print(qk_real >= 2.5);"
         "qk_print(qk_real != 70000); qk_print(qk_real <= 2); var b; b = qk_real < 0 || qk_real > 2; qk_print(b);", 8},
        {"if (qk_real > 2) qk_print(1); else qk_print(0);", 1},
        {"qk_print(qk_text < 3);", 1},
        {"qk_print(qk_fails < 3);", 1},
    };
    for (const BuiltinCase& c : cases) {
        g_getterCalls = 0;
        const Outcome quick = Run(c.text, true);
        EXPECT_EQ(g_getterCalls, c.calls) << c.text;
        g_getterCalls = 0;
        const Outcome plain = Run(c.text, false);
        EXPECT_EQ(g_getterCalls, c.calls) << c.text;
        EXPECT_EQ(quick.ok, plain.ok) << c.text;
        EXPECT_EQ(quick.printed, plain.printed) << c.text;
        EXPECT_EQ(quick.error, plain.error) << c.text;
        EXPECT_EQ(quick.result, plain.result) << c.text;
    }
    EXPECT_EQ(Run(cases[0].text, true).printed, "1 0 1 1 1 0 1 ");
    CCode code("var b; b = qk_real < 3;", false);
    ASSERT_TRUE(code.Compile("Main"));
    EXPECT_TRUE(Has(QuickOps(code.bytecode), VMQ_BUILTIN_K));
    // A condition's and, or and branch go with the comparisons before them.
    CCode condition("if ((qk_real < 0 && qk_real < 1) || (qk_real > 9 && qk_real > 8)) qk_print(1);", false);
    ASSERT_TRUE(condition.Compile("Main"));
    std::vector<uint8_t> forms;
    const uint8_t* q = VM_QuickCode(condition.bytecode);
    for (int32_t at = 0; at < condition.bytecode->size;) {
        uint32_t w, original;
        memcpy(&w, q + at, 4);
        memcpy(&original, condition.bytecode->data + at, 4);
        if (VM_Op(w) == VMQ_BUILTIN_K) {
            const auto r = RecordAt<VMQR_BUILTIN_K>(condition.bytecode, at);
            forms.push_back(static_cast<uint8_t>(r.withAnd | r.withOr << 1 | r.withBranch << 2));
        }
        at += 4 + (VM_HasOperand(VM_Op(original)) ? VM_OperandSize(VM_Type1(original)) : 0);
    }
    const std::vector<uint8_t> expected = {0, 1, 0, 1 | 2 | 4};
    EXPECT_EQ(forms, expected);
}

TEST_F(QuickenTest, OddCodeIsLeftAlone) {
    for (int variant = 0; variant < 2; ++variant) {
        Assembler a;
        a.PushE(1).PopVar(100000, INST_LOCAL, VMT_INT);
        if (variant == 0) a.B("odd");
        else a.Op(VMQ_LOCAL_K);
        a.PushVar(100000, INST_LOCAL).PushE(2).Bin(OP_MUL, VMT_INT, VMT_VAR);
        // The label is the operand of a push.i, a word that reads as push.e 7.
        a.Op(OP_PUSH, VMT_INT).Label("odd").PushE(7);
        a.Popz(VMT_INT).Ret();
        std::unique_ptr<VMBuffer> code(a.Finish());
        code->sealed = true;
        EXPECT_EQ(VM_QuickCode(code.get()), code->data) << variant;
    }
}

}  // namespace
