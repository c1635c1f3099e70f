// VM variable access and with-blocks: push.v and pop by designation, their
// error texts, dup and popz of owned entries, the array index check, and the
// visiting order and state of with-blocks.
#include "VMFixture.h"

#include "script/Code_Variable.h"
#include "script/Variable_Class.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kX = 100910;  // user variable ids
constexpr int32_t kY = 100911;

std::vector<int32_t> g_visits;
void F_Visit(CValue*, CGameInstance* self, CGameInstance* other, int32_t, CValue*) {
    g_visits.push_back(self ? self->i_id : -1);
    g_visits.push_back(other ? other->i_id : -1);
}
bool G_ReadOnly(CGameInstance*, int32_t, CValue* result) {
    result->real = 77;
    return true;
}

class VMVariables : public VMFixture {
protected:
    void SetUp() override {
        VMFixture::SetUp();
        g_visits.clear();
    }
    CGameInstance* Spawn(int32_t object) { return world.Spawn(object); }
    static double VarOf(CGameInstance* i, int32_t id) {
        CValue v{};
        i->variables->GetVar(id, -1, &v);
        return v.real;
    }
    int32_t Visit() { return Builtin("vmtest_visit", F_Visit, 0); }
    // with (designation) { visit() }
    void RunWith(int32_t designation, CGameInstance* self, CGameInstance* other) {
        Assembler a;
        a.PushI(designation).PushEnv("pop").Label("body").Call(Visit(), 0).Popz(VMT_VAR);
        a.Label("pop").PopEnv("body").Call(Visit(), 0).Popz(VMT_VAR);
        CValue r{};
        EXPECT_TRUE(Run(a, &r, self, other));
    }
    std::vector<int32_t> Selves() const {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < g_visits.size(); i += 2) ids.push_back(g_visits[i]);
        return ids;
    }
};

TEST_F(VMVariables, ReadAndWriteByDesignation) {
    world.AddObject();
    CGameInstance* me = Spawn(0);
    CGameInstance* you = Spawn(0);
    Variable_Global_Declare(kY);
    Assembler a;
    a.PushE(1).PopVar(kX, INST_SELF, VMT_INT);
    a.PushE(2).PopVar(kX, INST_OTHER, VMT_INT);
    a.PushE(3).PopVar(kX, INST_GLOBAL, VMT_INT);
    a.PushE(4).PopVar(kY, INST_NOT_SPECIFIED, VMT_INT);  // declared global
    a.PushE(5).PopVar(kX, INST_NOT_SPECIFIED, VMT_INT);  // self
    a.PushE(6).PopVar(kX, INST_NOONE, VMT_INT);          // nothing
    a.PushE(7).PopVar(kX, INST_LOCAL, VMT_INT);
    // result: self.x*1e5 + other.x*1e4 + global.x*1e3 + y*100 + noone.x*10 + local.x
    a.PushVar(kX, INST_SELF).PushI(100000).Bin(OP_MUL, VMT_INT, VMT_VAR);
    a.PushVar(kX, INST_OTHER).PushI(10000).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.PushVar(kX, INST_GLOBAL).PushI(1000).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.PushVar(kY, INST_NOT_SPECIFIED).PushI(100).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.PushVar(kX, INST_NOONE).PushI(10).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.PushVar(kX, INST_LOCAL).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(a, me, you), 5 * 100000 + 2 * 10000 + 3 * 1000 + 4 * 100 + 0 + 7);
    EXPECT_DOUBLE_EQ(VarOf(me, kX), 5);
    EXPECT_DOUBLE_EQ(VarOf(you, kX), 2);
    // Locals do not outlive the run.
    Assembler b;
    b.PushVar(kX, INST_LOCAL);
    EXPECT_DOUBLE_EQ(RunReal(b, me, you), 0);
}

TEST_F(VMVariables, InstanceOperandsAddressInstancesAndObjects) {
    world.AddObject();
    world.AddObject();
    for (int i = 0; i < 5; ++i) Spawn(0);
    CGameInstance* fifth = Instance_Find(100005);
    CGameInstance* child = Spawn(1);
    // pop with bits 29 and 30 and immediate 5 stores into instance 100005.
    Assembler a;
    a.PushE(9).Op(OP_POP, VMT_VAR, VMT_INT, 5).Word(uint32_t(kX) | VM_VAR_INSTANCE_IMMEDIATE | VM_VAR_INSTANCE_PLUS_100000 | VM_VAR_NO_INDEX);
    // object 1's instances through a popped instance; read back through the id.
    a.PushE(4).PushE(1).PopVarStacked(kX, true, VMT_INT);
    // the type-1 .i form: value on top, instance beneath.
    a.PushI(child->i_id).PushE(6).PopVarStacked(kY, true, VMT_INT, VMT_INT);
    a.PushI(child->i_id).PushVarStacked(kX, true).PushI(child->i_id).PushVarStacked(kY, true).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(a), 10);
    EXPECT_DOUBLE_EQ(VarOf(fifth, kX), 9);
    EXPECT_DOUBLE_EQ(VarOf(Instance_Find(100004), kX), 0);
}

TEST_F(VMVariables, ErrorTextsOfPushAndPop) {
    world.AddObject();
    CGameInstance* me = Spawn(0);
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_Add("vmtest_ro", G_ReadOnly, nullptr);
    const int32_t ro = Variable_BuiltIn_Find("vmtest_ro");
    const int32_t arr = Code_Variable_Lookup("vmtest_arr");
    const std::string arrName = Code_Variable_Name(arr);

    Assembler readOnly;
    readOnly.PushE(1).PopVar(ro, INST_SELF, VMT_INT);
    ExpectError(readOnly, "Pop :: Execution Error - Variable set failed vmtest_ro - read only variable?", me);

    // a[0..2] = 1; then a[40]
    Assembler index;
    for (int i = 0; i < 3; ++i) index.PushE(1).PushE(INST_LOCAL).PushE(static_cast<int16_t>(i)).PopVarStacked(arr, false, VMT_INT);
    index.PushE(INST_LOCAL).PushE(40).PushVarStacked(arr, false);
    ExpectError(index, "Push :: Execution Error - Variable Index [0,40] out of range [1,3] - -7." + arrName + "(" +
                           std::to_string(arr) + ",40)", me);

    Assembler missing;
    missing.PushI(100077).PushVarStacked(kX, true);
    ExpectError(missing, "Push :: Execution Error - Variable Get 100077." + std::string(Code_Variable_Name(kX)) + "(" +
                             std::to_string(kX) + ", -1)", me);

    Assembler negative;
    negative.PushE(1).PushE(INST_LOCAL).PushE(-5).PopVarStacked(arr, false, VMT_INT);
    ExpectError(negative, "Pop :: Execution Error - Variable index out of range " + arrName, me);

    Assembler malformed;
    malformed.PushE(1).Op(OP_POP, VMT_DOUBLE, VMT_INT).Word(0).Word(0);
    ExpectError(malformed, "Pop :: Execution Error - Instruction malformed", me);
    Assembler badType;
    badType.PushF(1.0f).PopVar(kX, INST_SELF, VMT_FLOAT);
    ExpectError(badType, "Pop :: Execution Engine", me);

    Assembler low;
    low.PushE(-1).Break(-1);
    ExpectError(low, "Array index must be +'ve", me);
    Assembler high;
    high.PushI(32000).Break(-1);
    ExpectError(high, "Array index must be < 32000", me);
    Assembler fine;
    fine.PushI(31999).Break(-1).Conv(VMT_INT, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(fine, me), 31999);

    // Reading noone gives 0 without an error; the built-in reads through its getter.
    Assembler noone;
    noone.PushVar(kX, INST_NOONE).PushVar(ro, INST_SELF).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    EXPECT_DOUBLE_EQ(RunReal(noone, me), 77);
    Variable_BuiltIn_Reset();
}

TEST_F(VMVariables, DupAndPopzOwnTheirTexts) {
    Assembler a;
    // dup.v of a string variable gives an independent copy; popz releases it.
    a.PushS("keep").PopVar(kX, INST_LOCAL, VMT_STRING);
    a.PushVar(kX, INST_LOCAL).Dup(VMT_VAR).Popz(VMT_VAR);
    a.PushS("tmp").Dup(VMT_STRING).Popz(VMT_STRING).Popz(VMT_STRING);
    a.PushS("a").PushS("b").Dup(VMT_STRING, 1).Bin(OP_ADD, VMT_STRING, VMT_STRING).Bin(OP_ADD, VMT_STRING, VMT_STRING)
        .Bin(OP_ADD, VMT_STRING, VMT_STRING).Conv(VMT_STRING, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    CValue result{};
    ASSERT_TRUE(Run(a, &result));
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(result.text, "keepabab");
    CValue::Free(&result);
}

TEST_F(VMVariables, WithVisitsInstancesInTheirOrder) {
    world.AddObject();
    CGameInstance* runner = Spawn(0);
    runner->i_deactivated = true;  // runs the code, not visited
    std::vector<int32_t> all;
    for (int n = 1; n <= 4; ++n) {
        all.push_back(Spawn(0)->i_id);
        g_visits.clear();
        RunWith(INST_ALL, runner, nullptr);
        std::vector<int32_t> expected;
        if (n <= 2) expected = all;
        else expected.assign(all.rbegin(), all.rend());
        expected.push_back(runner->i_id);  // the call after the block: self restored
        EXPECT_EQ(Selves(), expected) << n << " instances";
        EXPECT_EQ(g_visits[1], runner->i_id);  // other is the instance that ran the with
        EXPECT_EQ(g_visits.back(), -1);        // and other restored after
    }
}

TEST_F(VMVariables, WithSkipsWhatItMustAndSwapsForOther) {
    world.AddObject();  // object 0
    world.AddObject();  // object 1, no instances
    CGameInstance* a = Spawn(0);
    CGameInstance* b = Spawn(0);
    CGameInstance* c = Spawn(0);
    b->i_marked = true;
    c->i_deactivated = true;
    struct Case {
        int32_t designation;
        std::vector<int32_t> selves;
    };
    const std::vector<Case> cases = {
        {0, {a->i_id}},           // marked and deactivated instances skipped
        {1, {}},                  // an object without instances
        {57, {}},                 // a missing object
        {c->i_id, {}},            // a deactivated instance by id
        {100999, {}},             // an id that names nothing
        {INST_NOONE, {}},
        {a->i_id, {a->i_id}},
        {INST_SELF, {b->i_id}},
        {INST_OTHER, {a->i_id}},
    };
    for (const Case& k : cases) {
        g_visits.clear();
        RunWith(k.designation, b, a);
        std::vector<int32_t> expected = k.selves;
        expected.push_back(b->i_id);
        EXPECT_EQ(Selves(), expected) << k.designation;
        EXPECT_EQ(g_visits[g_visits.size() - 1], a->i_id) << k.designation;
    }
    // Inside with (other), other is the instance that ran the with.
    g_visits.clear();
    RunWith(INST_OTHER, b, a);
    EXPECT_EQ(g_visits[1], b->i_id);

    Assembler local;
    local.PushE(INST_LOCAL).PushEnv("p").Label("s").Label("p").PopEnv("s");
    ExpectError(local, "Cannot use local in with statement", a);
    Assembler global;
    global.PushE(INST_GLOBAL).PushEnv("p").Label("s").Label("p").PopEnv("s");
    ExpectError(global, "Cannot use global in with statement", a);
}

TEST_F(VMVariables, BreakAndReturnInsideWithRestoreEverything) {
    world.AddObject();
    CGameInstance* runner = Spawn(0);
    runner->i_deactivated = true;
    for (int i = 0; i < 4; ++i) Spawn(0);
    // with (all) { visit(); break } visit()
    Assembler a;
    a.PushE(INST_ALL).PushEnv("pop").Label("body").Call(Visit(), 0).Popz(VMT_VAR).B("end");
    a.Label("pop").PopEnv("body").B("clean").Label("end").PopEnvExit().Label("clean");
    a.Call(Visit(), 0).Popz(VMT_VAR);
    CValue r{};
    EXPECT_TRUE(Run(a, &r, runner, nullptr));
    EXPECT_EQ(Selves(), (std::vector<int32_t>{100005, runner->i_id}));
    EXPECT_EQ(g_visits.back(), -1);
    EXPECT_EQ(VM_WithMark(), 0);  // the instance block is given back

    // A script that returns from inside with (all): the caller's self and
    // the instance store come back.
    Assembler s;
    s.PushE(INST_ALL).PushEnv("pop").Label("body").PushE(5).Conv(VMT_INT, VMT_VAR).Ret();
    s.Label("pop").PopEnv("body");
    const int32_t script = AddScript("ret_in_with", s);
    Assembler caller;
    caller.Call(script, 0).Popz(VMT_VAR).Call(Visit(), 0).Popz(VMT_VAR).PushVar(kX, INST_SELF);
    g_visits.clear();
    EXPECT_DOUBLE_EQ(RunReal(caller, runner, nullptr), 0);
    EXPECT_EQ(Selves(), std::vector<int32_t>{runner->i_id});

    // A fatal error inside a with-block in a script unwinds it all.
    Assembler bad;
    bad.PushE(INST_ALL).PushEnv("pop").Label("body").Call(VM_SCRIPT_ID_BASE + 999, 0).Label("pop").PopEnv("body");
    const int32_t badScript = AddScript("bad_in_with", bad);
    Assembler outer;
    outer.PushE(INST_ALL).PushEnv("pop").Label("body").Call(badScript, 0).Popz(VMT_VAR).Label("pop").PopEnv("body");
    ExpectError(outer, "call to non-existent script\n", runner);
}

// The inner block's instances go onto the store above the outer block's,
// growing it past its first 64 entries for 100: the outer cursor still
// finds its own.
TEST_F(VMVariables, NestedWithBlocksKeepTheirInstancesWhileTheStoreGrows) {
    world.AddObject();  // 0: the outer block's three
    world.AddObject();  // 1: the inner block's
    std::vector<int32_t> outer;
    for (int i = 0; i < 3; ++i) outer.push_back(Spawn(0)->i_id);
    // with (0) { visit(); with (1) { n += 1 } } return n
    Assembler a;
    a.PushE(0).PushEnv("outer_pop").Label("outer").Call(Visit(), 0).Popz(VMT_VAR);
    a.PushE(1).PushEnv("inner_pop").Label("inner");
    a.PushVar(kY, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kY, INST_LOCAL, VMT_VAR);
    a.Label("inner_pop").PopEnv("inner");
    a.Label("outer_pop").PopEnv("outer").PushVar(kY, INST_LOCAL);
    int32_t spawned = 0;
    for (int32_t inner : {0, 1, 2, 3, 100}) {
        for (; spawned < inner; ++spawned) Spawn(1);
        g_visits.clear();
        EXPECT_DOUBLE_EQ(RunReal(a, nullptr, nullptr), 3.0 * inner) << inner;
        EXPECT_EQ(Selves(), std::vector<int32_t>(outer.rbegin(), outer.rend())) << inner;
        EXPECT_EQ(VM_WithMark(), 0) << inner;
    }
}

TEST_F(VMVariables, WithBodyWritesEveryInstance) {
    world.AddObject();
    std::vector<CGameInstance*> made;
    for (int i = 0; i < 5; ++i) made.push_back(Spawn(0));
    // with (0) { x = 3 }; counter in a local
    Assembler a;
    a.PushE(0).PushEnv("pop").Label("body").PushE(3).PopVar(kX, INST_SELF, VMT_INT);
    a.PushVar(kY, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kY, INST_LOCAL, VMT_VAR);
    a.Label("pop").PopEnv("body").PushVar(kY, INST_LOCAL);
    EXPECT_DOUBLE_EQ(RunReal(a, made[0], nullptr), 5);
    for (CGameInstance* i : made) EXPECT_DOUBLE_EQ(VarOf(i, kX), 3);
}

}  // namespace
