// The VM run loop: constants and the operand fast paths, what a run hands
// back, branches and the message pump, script calls and their frames, call
// checks, stack and depth limits, unwinding after an error, traces,
// breakpoints and malformed code.
#include "VMFixture.h"
#include "ArmBreakpoint.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "script/Code_Variable.h"
#include "script/VM_Strings.h"
#include "support/TestBase.h"
#include "support/TestScript.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLocalA = 100900;  // user variable ids used as locals
constexpr int32_t kLocalB = 100901;

// Built-ins the tests call.
void F_Arg(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    CValue::Copy(result, Code_Arguments_Read(static_cast<uint32_t>(args[0].real)));
}
void F_ArgCount(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    result->real = Script_State.vm.args.count;
}
int64_t g_seenStackSize = 0;
int32_t g_seenDepth = 0;
void F_StackProbe(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    g_seenStackSize = Script_State.vm.context->slot->size;
    g_seenDepth = Script_State.vm.context->callDepth;
}
// Sums any number of real arguments.
void F_Sum(CValue* result, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    for (int32_t i = 0; i < argc; ++i) result->real += args[i].real;
}
// Counts its calls, as a real.
int32_t g_calls = 0;
void F_Count(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) { result->real = ++g_calls; }
VMBuffer* g_nestCode = nullptr;
void F_Nest(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    CValue r{};
    VM_Run("nest", nullptr, nullptr, g_nestCode, &r, nullptr, nullptr);
}

class VMRun : public VMFixture {
protected:
    int32_t Arg() { return Builtin("vmtest_arg", F_Arg, 1); }
    int32_t ArgCount() { return Builtin("vmtest_argc", F_ArgCount, 0); }
    int32_t Probe() { return Builtin("vmtest_probe", F_StackProbe, 0); }
    int32_t Sum() { return Builtin("vmtest_sum", F_Sum, -1); }
};

TEST_F(VMRun, ConstantsAndFastPathsGiveTheOperatorResults) {
    struct Case {
        const char* what;
        std::function<void(Assembler&)> build;
        double expected;
    };
    const std::vector<Case> cases = {
        {"push.e 0xFFFF", [](Assembler& a) { a.Op(OP_PUSH, VMT_NONE, 0, 0xFFFF).Conv(VMT_INT, VMT_VAR); }, -1},
        {"push.e 0x7FFF", [](Assembler& a) { a.PushE(32767).Conv(VMT_INT, VMT_VAR); }, 32767},
        {"add.i.i", [](Assembler& a) { a.PushI(100000).PushE(5).Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR); }, 100005},
        {"add.i.i wraps", [](Assembler& a) { a.PushI(INT32_MAX).PushE(1).Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR); }, INT32_MIN},
        {"sub.i.i order", [](Assembler& a) { a.PushE(10).PushE(3).Bin(OP_SUB, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR); }, 7},
        {"mul.d.d", [](Assembler& a) { a.PushD(1.5).PushD(2.25).Bin(OP_MUL, VMT_DOUBLE, VMT_DOUBLE).Conv(VMT_DOUBLE, VMT_VAR); }, 3.375},
        {"div.d.v", [](Assembler& a) { a.PushE(7).Conv(VMT_INT, VMT_VAR).PushD(2.0).Bin(OP_DIV, VMT_DOUBLE, VMT_VAR); }, 3.5},
        {"sub.v.i", [](Assembler& a) { a.PushE(7).PushE(2).Conv(VMT_INT, VMT_VAR).Bin(OP_SUB, VMT_VAR, VMT_INT); }, 5},
        {"push.l", [](Assembler& a) { a.PushL(int64_t{1} << 40).Conv(VMT_LONG, VMT_VAR); }, 1099511627776.0},
        {"local add.i.v", [](Assembler& a) {
             a.PushE(3).PopVar(kLocalA, INST_LOCAL, VMT_INT).PushVar(kLocalA, INST_LOCAL).PushE(4).Bin(OP_ADD, VMT_INT, VMT_VAR);
         }, 7},
        {"seq within epsilon", [](Assembler& a) {
             a.PushD(1.0).Conv(VMT_DOUBLE, VMT_VAR).PushD(1.000001).Bin(OP_SEQ, VMT_DOUBLE, VMT_VAR).Conv(VMT_BOOL, VMT_VAR);
         }, 1},
        {"slt.i.i", [](Assembler& a) { a.PushE(-5).PushE(3).Bin(OP_SLT, VMT_INT, VMT_INT).Conv(VMT_BOOL, VMT_VAR); }, 1},
        {"sgt.v.v", [](Assembler& a) {
             a.PushE(2).Conv(VMT_INT, VMT_VAR).PushE(3).Conv(VMT_INT, VMT_VAR).Bin(OP_SGT, VMT_VAR, VMT_VAR).Conv(VMT_BOOL, VMT_VAR);
         }, 0},
        {"conv.v.b of 0.5", [](Assembler& a) { a.PushD(0.5).Conv(VMT_DOUBLE, VMT_VAR).Conv(VMT_VAR, VMT_BOOL).Conv(VMT_BOOL, VMT_VAR); }, 0},
        {"conv.v.i truncates", [](Assembler& a) { a.PushD(-2.7).Conv(VMT_DOUBLE, VMT_VAR).Conv(VMT_VAR, VMT_INT).Conv(VMT_INT, VMT_VAR); }, -2},
        {"not.b", [](Assembler& a) { a.PushB(false).Op(OP_NOT, VMT_BOOL).Conv(VMT_BOOL, VMT_VAR); }, 1},
        {"neg.i (general path)", [](Assembler& a) { a.PushE(9).Op(OP_NEG, VMT_INT).Conv(VMT_INT, VMT_VAR); }, -9},
        {"rem (general path)", [](Assembler& a) { a.PushE(7).PushE(2).Bin(OP_REM, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR); }, 3},
        {"dup.i then add", [](Assembler& a) { a.PushE(21).Dup(VMT_INT).Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR); }, 42},
        {"dup.i 1 copies two entries", [](Assembler& a) {
             a.PushE(1).PushE(2).Dup(VMT_INT, 1).Bin(OP_SUB, VMT_INT, VMT_INT).Bin(OP_SUB, VMT_INT, VMT_INT)
                 .Bin(OP_SUB, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR);
         }, 1 - (2 - (1 - 2))},
        {"unknown opcode skips its operand", [](Assembler& a) { a.Op(0x45, VMT_DOUBLE).Word(0xC0FFEE).Word(0).PushE(8).Conv(VMT_INT, VMT_VAR); }, 8},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.build(a);
        EXPECT_DOUBLE_EQ(RunReal(a), c.expected) << c.what;
    }
}

TEST_F(VMRun, PushStringPushesANewCopyEachTime) {
    Assembler a;
    a.PushS("ab").Dup(VMT_STRING).Bin(OP_ADD, VMT_STRING, VMT_STRING).Conv(VMT_STRING, VMT_VAR);
    CValue result = Real(0);
    ASSERT_TRUE(Run(a, &result));
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(result.text, "abab");
    EXPECT_STREQ(VM_StringGet(VM_StringIntern("ab")), "ab");  // the operand text is untouched
    CValue::Free(&result);
}

TEST_F(VMRun, StringIdentities) {
    const uint32_t a = VM_StringIntern("hello");
    EXPECT_NE(a & VM_STRING_INTERNED, 0u);
    EXPECT_EQ(VM_StringIntern("hello"), a);
    EXPECT_NE(VM_StringIntern("hello!"), a);
    EXPECT_EQ(VM_StringIntern(nullptr), 0u);
    EXPECT_EQ(VM_StringGet(0), nullptr);
    EXPECT_EQ(VM_StringGet(VM_STRING_INTERNED | 0x7FFFFFF0u), nullptr);
    EXPECT_EQ(VM_StringGet(40), nullptr);  // file offsets need the loader's resolver
    CodeWorldOps file = Script_State.hooks.world;
    file.fileString = [](uint32_t offset) -> const char* { return offset == 40 ? "from file" : nullptr; };
    Test_StartScriptWorld(file);
    EXPECT_STREQ(VM_StringGet(40), "from file");
    EXPECT_EQ(VM_StringGet(44), nullptr);
    // A null designation pushes a null string.
    Assembler p;
    p.Op(OP_PUSH, VMT_STRING).Word(0).Conv(VMT_STRING, VMT_VAR);
    CValue result = Real(0);
    ASSERT_TRUE(Run(p, &result));
    EXPECT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_EQ(result.text, nullptr);
}

TEST_F(VMRun, OnlyAValueEntryIsHandedBack) {
    struct Case {
        const char* what;
        std::function<void(Assembler&)> build;
        double expected;  // -12345 means untouched
    };
    const std::vector<Case> cases = {
        {"ret above a repeat counter", [](Assembler& a) { a.PushE(3).PushE(7).Conv(VMT_INT, VMT_VAR).Ret(); }, 7},
        {"ret.i converts", [](Assembler& a) { a.PushE(9).Ret(VMT_INT); }, 9},
        {"exit above a repeat counter", [](Assembler& a) { a.PushE(3).Exit(); }, -12345},
        {"exit above a value entry", [](Assembler& a) { a.PushE(3).Conv(VMT_INT, VMT_VAR).Exit(); }, -12345},
        {"end with one value entry", [](Assembler& a) { a.PushE(4).Conv(VMT_INT, VMT_VAR); }, 4},
        {"end with an int and a value entry", [](Assembler& a) { a.PushE(1).PushE(4).Conv(VMT_INT, VMT_VAR); }, -12345},
        {"end with three int entries", [](Assembler& a) { a.PushE(1).PushE(2).PushE(3); }, -12345},
        {"end with nothing", [](Assembler& a) { a.PushE(1).Popz(VMT_INT); }, -12345},
        {"code after ret does not run", [](Assembler& a) { a.PushE(1).Conv(VMT_INT, VMT_VAR).Ret().PushE(2).Conv(VMT_INT, VMT_VAR); }, 1},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.build(a);
        EXPECT_DOUBLE_EQ(RunReal(a), c.expected) << c.what;
    }
    // Empty code leaves the result alone.
    Assembler none;
    EXPECT_DOUBLE_EQ(RunReal(none), -12345);
}

TEST_F(VMRun, LoopsBranchAndPumpMessagesEvery4096Branches) {
    static int pumps = 0;
    pumps = 0;
    BaseHooks hooks = Test_BaseHooks();
    hooks.pumpMessages = [] { ++pumps; };
    Test_RestartBase(hooks);
    Script_State.vm.branchCount = kBranchesPerPump;
    // sum = 0; i = 0; while (i < 10000) { i += 1; sum += i }  -> 3 branches per pass
    Assembler a;
    a.PushE(0).PopVar(kLocalA, INST_LOCAL, VMT_INT).PushE(0).PopVar(kLocalB, INST_LOCAL, VMT_INT);
    a.Label("top").PushVar(kLocalA, INST_LOCAL).PushE(10000).Bin(OP_SLT, VMT_INT, VMT_VAR).Bf("end");
    a.PushVar(kLocalA, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kLocalA, INST_LOCAL, VMT_VAR);
    a.PushVar(kLocalB, INST_LOCAL).PushVar(kLocalA, INST_LOCAL).Bin(OP_ADD, VMT_VAR, VMT_VAR).PopVar(kLocalB, INST_LOCAL, VMT_VAR);
    a.PushB(true).Bt("next").Label("next").B("top");
    a.Label("end").PushVar(kLocalB, INST_LOCAL);
    EXPECT_DOUBLE_EQ(RunReal(a), 50005000.0);
    const uint32_t branches = 10000 * 3 + 1;
    EXPECT_EQ(pumps, static_cast<int>(branches / 4096));
    EXPECT_EQ(Script_State.vm.branchCount, kBranchesPerPump - branches % 4096);
    // pushenv and popenv jumps do not count.
    Script_State.vm.branchCount = 5;
    Assembler w;
    w.PushE(INST_NOONE).PushEnv("pop").Label("body").Label("pop").PopEnv("body");
    RunReal(w);
    EXPECT_EQ(Script_State.vm.branchCount, 5u);
}

// A fatal error raised where a loop pumps (a fatal error another thread
// handed over, a budget a harness keeps) ends the run at once when the
// program's exit returns, as one raised by an instruction does: a loop of
// branches alone would otherwise never see it.
TEST_F(VMRun, AnErrorRaisedWhereALoopPumpsEndsTheLoop) {
    static int pumps = 0;
    pumps = 0;
    BaseHooks hooks = Test_BaseHooks();
    hooks.pumpMessages = [] {
        if (++pumps == 1) VM_Error(Script_State.vm.context, "stopped where it pumps");
        else if (pumps > 3) throw std::runtime_error("the loop went on");
    };
    Test_RestartBase(hooks);
    Assembler a;
    a.Label("top").B("top");
    EXPECT_NO_THROW(ExpectError(a, "stopped where it pumps"));
    EXPECT_EQ(pumps, 1);
}

TEST_F(VMRun, ScriptCallsSaveAndRestoreTheCallersArguments) {
    // script: return arg(0) * 10 + arg(1) + argument_count * 1000
    Assembler s;
    s.PushE(1).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1);
    s.PushE(0).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1).PushE(10).Bin(OP_MUL, VMT_INT, VMT_VAR);
    s.Bin(OP_ADD, VMT_VAR, VMT_VAR).Call(ArgCount(), 0).PushI(1000).Bin(OP_MUL, VMT_INT, VMT_VAR);
    s.Bin(OP_ADD, VMT_VAR, VMT_VAR).Ret();
    const int32_t script = AddScript("scr_args", s);

    Script_State.vm.args.window[0] = Real(42);
    Script_State.vm.args.count = 1;
    // caller: r = script(5, 7) + arg(0) * 100000 + argument_count * 1e6
    Assembler a;
    a.PushE(7).Conv(VMT_INT, VMT_VAR).PushE(5).Conv(VMT_INT, VMT_VAR).Call(script, 2);
    a.PushE(0).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1).PushI(100000).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.Call(ArgCount(), 0).PushI(1000000).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(a), 2057 + 4200000 + 1000000);
    EXPECT_DOUBLE_EQ(Script_State.vm.args.window[0].real, 42);
    EXPECT_EQ(Script_State.vm.args.count, 1);
    EXPECT_DOUBLE_EQ(Script_State.vm.args.window[1].real, 0);
    Code_FreeArguments();
}

TEST_F(VMRun, ScriptsWithoutReturnGiveZero) {
    Assembler endless;  // runs off its end with entries left
    endless.PushE(5).Conv(VMT_INT, VMT_VAR);
    Assembler exits;
    exits.PushE(5).PushE(6).Exit();
    Assembler empty;
    const int32_t a = AddScript("off_end", endless);
    const int32_t b = AddScript("exits", exits);
    const int32_t c = AddScript("empty", empty);
    for (int32_t id : {a, b, c}) {
        Assembler caller;
        caller.PushE(1).PushS("released").Conv(VMT_STRING, VMT_VAR).Call(id, 1).PushE(2).Conv(VMT_INT, VMT_VAR);
        caller.Bin(OP_ADD, VMT_VAR, VMT_VAR).Ret();  // the int below stays
        EXPECT_DOUBLE_EQ(RunReal(caller), 2) << id;
    }
}

TEST_F(VMRun, RecursionGrowsTheStackAndKeepsEveryLevel) {
    // f(n) = n <= 0 ? probe() : n + (20 pending ones) + f(n - 1)
    constexpr int kPending = 20;
    const int32_t self = NextScriptId();
    Assembler f;
    f.PushE(0).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1).PushE(0).Bin(OP_SLE, VMT_INT, VMT_VAR).Bf("recurse");
    f.Call(Probe(), 0).Popz(VMT_VAR).PushE(0).Conv(VMT_INT, VMT_VAR).Ret();
    f.Label("recurse");
    for (int i = 0; i < kPending; ++i) f.PushE(1).Conv(VMT_INT, VMT_VAR);
    f.PushE(0).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1).PushE(1).Bin(OP_SUB, VMT_INT, VMT_VAR).Call(self, 1);
    for (int i = 0; i < kPending; ++i) f.Bin(OP_ADD, VMT_VAR, VMT_VAR);
    f.PushE(0).Conv(VMT_INT, VMT_VAR).Call(Arg(), 1).Bin(OP_ADD, VMT_VAR, VMT_VAR).Ret();
    ASSERT_EQ(AddScript("f", f), self);

    Assembler a;
    a.PushE(200).Conv(VMT_INT, VMT_VAR).Call(self, 1).Ret();
    g_seenStackSize = 0;
    EXPECT_DOUBLE_EQ(RunReal(a), 200 * 201 / 2 + 200 * kPending);
    EXPECT_EQ(g_seenDepth, 201);
    EXPECT_GE(g_seenStackSize, 4 * VM_STACK_INITIAL);  // grown at least twice
}

TEST_F(VMRun, CallsAreCheckedWhenMade) {
    const int32_t fixed = Builtin("vmtest_argc", F_ArgCount, 0);
    struct Case {
        int32_t id;
        int16_t argc;
        const char* message;
    };
    const std::vector<Case> cases = {
        {Code_Function_Count() + 10, 0, "call to non-existent function"},
        {-5, 0, "call to non-existent function"},
        {VM_SCRIPT_ID_BASE + 4000, 0, "call to non-existent script\n"},
        {Sum(), 17, "call with 17 arguments: at most 16 are allowed"},
        {Sum(), -1, "call with -1 arguments"},
        {fixed, 2, "Wrong number of arguments to function vmtest_argc: 2 given, 0 expected"},
        {Sum(), 3, "Stack underflow"},  // fewer entries on the stack than the count
    };
    for (const Case& c : cases) {
        Assembler a;
        const int pushed = c.argc > 16 ? 17 : (c.argc == 3 ? 2 : (c.argc > 0 ? c.argc : 0));
        for (int i = 0; i < pushed; ++i) a.PushE(1).Conv(VMT_INT, VMT_VAR);
        a.Call(c.id, static_cast<uint16_t>(c.argc)).Ret();
        ExpectError(a, c.message);
    }
    // An extension function that does not exist gives real 0 and no report.
    Assembler extension;
    extension.PushE(7).Conv(VMT_INT, VMT_VAR).Call(VM_EXTENSION_ID_BASE + 3, 1).Ret();
    Test_ClearScriptError();
    EXPECT_DOUBLE_EQ(RunReal(extension), 0);
    EXPECT_FALSE(Script_State.error.occurred);
    // Sixteen arguments are fine.
    Assembler ok;
    for (int i = 0; i < 16; ++i) ok.PushE(static_cast<int16_t>(i)).Conv(VMT_INT, VMT_VAR);
    ok.Call(Sum(), 16).Ret();
    EXPECT_DOUBLE_EQ(RunReal(ok), 120);
}

TEST_F(VMRun, RunawayRecursionAndPushesEndInStackOverflow) {
    const int32_t self = NextScriptId();
    Assembler f;
    f.PushS("leak?").Conv(VMT_STRING, VMT_VAR).Call(self, 1).Ret();
    ASSERT_EQ(AddScript("forever", f), self);
    Script_State.vm.args.window[0] = Real(5);
    Script_State.vm.args.count = 1;
    Assembler a;
    a.Call(self, 0).Ret();
    // In evaluation mode, so the report does not list 100000 frames.
    Script_State.vm.evaluating = true;
    Script_State.error.recorded = false;
    CValue result = Real(0);
    EXPECT_FALSE(Run(a, &result));
    EXPECT_TRUE(Script_State.error.recorded);
    Script_State.vm.evaluating = false;
    Script_State.error.recorded = false;
    // Unwound: the caller's slots and count are back.
    EXPECT_DOUBLE_EQ(Script_State.vm.args.window[0].real, 5);
    EXPECT_EQ(Script_State.vm.args.window[0].Kind(), VALUE_REAL);
    EXPECT_EQ(Script_State.vm.args.count, 1);
    Script_State.vm.args.count = 0;
    // A second run, with the run's stack and frames already grown, ends
    // holding no more blocks: the failing call released its argument.
    const uint32_t blocks = MemoryManager_Totals.blocks.load();
    Script_State.vm.evaluating = true;
    EXPECT_FALSE(Run(a, &result));
    Script_State.vm.evaluating = false;
    Script_State.error.recorded = false;
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
    Script_State.vm.args.count = 0;

    Assembler pushes;
    pushes.Label("top").PushE(1).B("top");
    ExpectError(pushes, "Stack overflow...");

    // Runs nested through a built-in stop at the nesting cap.
    Assembler nest;
    nest.Call(Builtin("vmtest_nest", F_Nest, 0), 0).Popz(VMT_VAR);
    g_nestCode = nest.Finish();
    Test_ClearScriptError();
    s_exits = 0;
    CValue r{};
    VM_Run("outer", nullptr, nullptr, g_nestCode, &r, nullptr, nullptr);
    EXPECT_GE(s_exits, 1);
    EXPECT_NE(std::string(Script_State.error.last).find("Stack overflow..."), std::string::npos);
    delete g_nestCode;
    g_nestCode = nullptr;
    Test_ClearScriptError();

    // The VM still runs normally afterwards.
    Assembler fine;
    fine.PushE(3).Conv(VMT_INT, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(fine), 3);
}

TEST_F(VMRun, EvaluationErrorsEndOnlyTheRun) {
    Script_State.vm.evaluating = true;
    Script_State.error.recorded = false;
    s_exits = 0;
    Assembler a;
    a.PushE(1).Conv(VMT_INT, VMT_VAR).Call(VM_SCRIPT_ID_BASE + 4000, 1).Ret();
    CValue result = Real(-1);
    EXPECT_FALSE(Run(a, &result));
    EXPECT_TRUE(Script_State.error.recorded);
    EXPECT_EQ(s_exits, 0);
    EXPECT_DOUBLE_EQ(result.real, -1);
}

TEST_F(VMRun, MalformedCodeStopsWithAnError) {
    struct Case {
        const char* what;
        std::function<void(Assembler&)> build;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"branch before the code", [](Assembler& a) { a.PushE(1).Word(VM_BranchWord(OP_B, -2)); }, "Branch outside the code"},
        {"operand past the end", [](Assembler& a) { a.Op(OP_PUSH, VMT_DOUBLE).Word(0); }, "Instruction malformed"},
        {"popz on an empty stack", [](Assembler& a) { a.Popz(VMT_VAR); }, "Stack underflow"},
        {"add on one entry", [](Assembler& a) { a.PushE(1).Bin(OP_ADD, VMT_INT, VMT_INT); }, "Stack underflow"},
        {"bf on an empty stack", [](Assembler& a) { a.Bf("x").Label("x"); }, "Stack underflow"},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.build(a);
        ExpectError(a, c.message);
    }
    // A branch past the end: the target offset is patched by hand.
    Assembler far;
    far.Word(VM_BranchWord(OP_B, 5)).PushE(1);
    ExpectError(far, "Branch outside the code");
    // A branch to exactly the end ends the run.
    Assembler end;
    end.PushE(1).Conv(VMT_INT, VMT_VAR).Word(VM_BranchWord(OP_B, 2)).PushE(2);
    EXPECT_DOUBLE_EQ(RunReal(end), 1);
}

std::string g_trace;
TEST_F(VMRun, TracesNameScriptsAndBuiltins) {
    Assembler s;
    s.PushE(1).Conv(VMT_INT, VMT_VAR).Ret();
    const int32_t script = AddScript("scr_traced", s);
    Assembler a;
    a.Call(script, 0).Popz(VMT_VAR).Call(ArgCount(), 0);
    g_trace.clear();
    Console_SetStdoutHook([](const char* text) { g_trace += text; });
    Script_State.vm.trace = true;
    RunReal(a);
    Script_State.vm.trace = false;
    Console_SetStdoutHook(nullptr);
    EXPECT_NE(g_trace.find("script = test\n"), std::string::npos) << g_trace;
    EXPECT_NE(g_trace.find("script call = scr_traced\n"), std::string::npos) << g_trace;
    EXPECT_NE(g_trace.find("func call = vmtest_argc\n"), std::string::npos) << g_trace;
}

// The debugger link's patching: the word under the breakpoint goes back for
// its instruction and the breakpoint after it.
TEST_F(VMRun, BreakpointRunsTheInstructionUnderItOnce) {
    Assembler a;
    a.PushE(2).PushE(3);
    const int32_t at = a.Here();
    a.Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR);
    VMBuffer* code = a.Finish();
    CCode* loaded = ArmBreakpoint(code, at);
    ASSERT_EQ(WordAt(code, at), VM_BREAKPOINT_WORD);
    CValue result = Real(0);
    EXPECT_TRUE(VM_Run("bp", nullptr, nullptr, code, &result, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(result.real, 5);  // the add ran exactly once
    EXPECT_EQ(WordAt(code, at), VM_BREAKPOINT_WORD);
    EXPECT_FALSE(Script_State.vm.runs.rearmPending);

    // Without patching a stray breakpoint word does nothing: the add is not
    // run, so two entries are left and nothing is handed back.
    VM_ClearBreakpoints();
    ASSERT_NE(WordAt(code, at), VM_BREAKPOINT_WORD);
    const uint32_t stray = VM_BREAKPOINT_WORD;
    memcpy(code->data + at, &stray, 4);
    result = Real(-1);
    EXPECT_TRUE(VM_Run("bp", nullptr, nullptr, code, &result, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(result.real, -1);
    delete loaded;
    delete code;

    // A pending single step runs the next instruction and clears itself.
    Script_State.vm.stepPending = true;
    Assembler s;
    s.PushE(4).Conv(VMT_INT, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(s), 4);
    EXPECT_FALSE(Script_State.vm.stepPending);
    // A step over in code other than the recorded one turns into a step.
    Script_State.vm.stepOverPending = true;
    Script_State.vm.stepOverCode = "elsewhere";
    EXPECT_DOUBLE_EQ(RunReal(s), 4);
    EXPECT_FALSE(Script_State.vm.stepOverPending);
    EXPECT_FALSE(Script_State.vm.stepPending);
}

// A fatal error ends the program from inside the run: the program's exit
// stops the script layer, whose reset frees every run's stack area and
// frame block, before the run has given them back. After calls deep enough to
// grow both, the blocks freed must be the live ones: each case ends with
// the fatal status, not an abort.
class VMRunDeathTest : public VMRun {};

TEST_F(VMRunDeathTest, AFatalErrorInGrownCallsStopsTheLayerAndExits) {
    // deep(x): fails with a division by zero on its 700th call, else calls
    // itself with one argument, which grows the stack past its first area.
    const int32_t deep = NextScriptId();
    Assembler d;
    d.Call(Builtin("vmtest_count", F_Count, 0), 0).PushE(700).Bin(OP_SGE, VMT_INT, VMT_VAR).Bf("more");
    d.PushE(1).PushE(0).Bin(OP_DIV, VMT_INT, VMT_INT).Ret(VMT_INT);
    d.Label("more").PushE(1).Conv(VMT_INT, VMT_VAR).Call(deep, 1).Ret();
    ASSERT_EQ(AddScript("deep", d), deep);
    // forever(x): calls itself until "Stack overflow...".
    const int32_t forever = NextScriptId();
    Assembler f;
    f.PushE(1).Conv(VMT_INT, VMT_VAR).Call(forever, 1).Ret();
    ASSERT_EQ(AddScript("forever", f), forever);

    for (const int32_t script : {deep, forever}) {
        Assembler a;
        a.PushE(0).Conv(VMT_INT, VMT_VAR).Call(script, 1).Ret();
        EXPECT_EXIT(
            {
                Test_StartScriptExit([](int code) {
                    Script_Reset();
                    std::fputs("the runs were freed\n", stderr);
                    std::_Exit(code & 0xFF);
                });
                Script_ApplySettings(ScriptSettings{.showErrors = false});
                CValue result = Real(0);
                Run(a, &result);
            },
            ::testing::ExitedWithCode(255), "the runs were freed");
    }
}

}  // namespace
