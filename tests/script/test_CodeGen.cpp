// The bytecode generator and the compile pipeline: the exact words each
// statement form compiles to (built independently with the test assembler),
// the cleanup that break, continue and exit emit when they leave constructs
// that keep values on the VM stack, wide instance designations, the growing
// type stack, and the code objects' life (kinds, names, the loaded list).
#include "Assembler.h"

#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"
#include "script/Code_Variable.h"
#include "script/VM_CodeGen.h"
#include "script/VM_Disasm.h"
#include "script/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

// Gives cg_f something to point at. It leaves the result argument untouched, which does no harm
// because these tests compile calls to it and compare the words without running them.
void F_Nop(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

// Looks the name up first because SetUp calls this before each test and the function table may
// already hold the name from an earlier one. The second lookup fetches the id that adding gave; if
// adding failed, id stays -1. BUILTIN_ANY_COUNT lets the tests call cg_f with no, one or two
// arguments.
int32_t FuncId(const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) {
        Code_Function_Add(name, F_Nop, BUILTIN_ANY_COUNT);
        Code_Function_Find(name, &id);
    }
    return id;
}

// One-type instructions carry no second type; the assembler writes 15 there
// and the generator 0, and the VM reads neither. Clear it on both sides.
Words Normalise(Words w) {
    // Walks instruction by instruction, not word by word: operand words are data, and clearing
    // bits 20-23 in one that happens to look like a one-type instruction would corrupt the
    // comparison.
    for (size_t i = 0; i < w.size(); ++i) {
        const uint8_t op = VM_Op(w[i]);
        const bool oneType = ((op & 0x80) != 0 && (op & 0x20) == 0) || op == OP_NEG || op == OP_NOT;
        if (oneType) w[i] &= ~0x00F00000u;
        // Steps over the operand, with the loop's own ++i covering the instruction word. A push of
        // a double has an 8-byte operand, so i grows by 2 here and by 1 in the loop.
        if (VM_HasOperand(op)) i += static_cast<size_t>(VM_OperandSize(VM_Type1(w[i]))) / 4;
    }
    return w;
}

// Null and empty buffers both give an empty list, so a script that compiles to no bytecode
// compares equal to an assembler that was given nothing. The words are copied, and the caller may
// delete the buffer afterwards.
Words ToWords(const VMBuffer* b) {
    Words w;
    if (b == nullptr || b->size == 0) return w;
    w.resize(static_cast<size_t>(b->size) / 4);
    memcpy(w.data(), b->data, w.size() * 4);
    return Normalise(w);
}

// Finish hands over a buffer that this function owns and deletes. Both sides of a comparison pass
// through ToWords, so they are normalised alike.
Words Expect(Assembler& a) {
    VMBuffer* b = a.Finish();
    Words w = ToWords(b);
    delete b;
    return w;
}

// Shared ground for the compile tests: one function and two variables whose ids the expected words
// need. A typical test writes the instructions by hand with Assembler, turns them into words with
// Expect, and compares them with what Compile returns for the source text.
class CodeGenTest : public ::testing::Test {
protected:
    // The ids are looked up again for each test, after the globals are initialised, so expected
    // words use the same ids the compiler will find.
    void SetUp() override {
        Variable_Global_Init();
        f = FuncId("cg_f");
        x = Code_Variable_Lookup("cg_x");
        y = Code_Variable_Lookup("cg_y");
    }
    // Compiles the source as a script, not an expression, and returns its normalised words. EXPECT
    // is used because gtest's ASSERT macros cannot appear in a function that returns a value;
    // after a failure the test goes on and its comparison fails too. The words must be copied out
    // before code is destroyed on return.
    Words Compile(const char* source) {
        CCode code(source, false);
        EXPECT_TRUE(code.Compile("Test")) << (Script_State.error.text ? Script_State.error.text : "");
        return ToWords(code.bytecode);
    }
    int32_t f = 0, x = 0, y = 0;
};

// Line tables are made only when asked for. The VM looks a line up with the
// offset after the running instruction, so each instruction's end must find
// its own statement: the store that ends a statement, the loop's branch back
// after its body, the statement after a loop.
TEST_F(CodeGenTest, LineTablesWhenAskedNameEachInstructionsStatement) {
    // VM_LineNumber counts from 0 here, so the four lines of this source are 0 to 3: a store, the
    // loop head, the loop body and the call whose result is stored.
    const char* source = "cg_x = 1;\nwhile (cg_x < 3)\n    cg_x += 1;\ncg_y = cg_f(cg_x);\n";
    {
        CCode plain(source, false);
        ASSERT_TRUE(plain.Compile("Test"));
        EXPECT_TRUE(plain.lineTable == nullptr || plain.lineTable->size == 0);
    }
    // The switch is global to the generator. It is turned off again before any ASSERT can leave
    // the test, or later tests would compile with line tables too.
    VMCodeGen_SetLineTables(true);
    CCode code(source, false);
    const bool compiled = code.Compile("Test");
    VMCodeGen_SetLineTables(false);
    ASSERT_TRUE(compiled);
    ASSERT_NE(code.lineTable, nullptr);
    // The line of each instruction, found through its end.
    std::vector<std::pair<uint8_t, int32_t>> lines;
    for (int32_t at = 0; at < code.bytecode->size;) {
        uint32_t word;
        memcpy(&word, code.bytecode->data + at, 4);
        // Moves past the instruction and its operand before the lookup, because the table is
        // searched with the offset the VM holds while the instruction runs. Looking up the start
        // offset would test a different rule.
        at += 4 + (VM_HasOperand(VM_Op(word)) ? VM_OperandSize(VM_Type1(word)) : 0);
        lines.push_back({VM_Op(word), VM_LineNumber(VM_LineTableFind(code.lineTable, at), source)});
    }
    // Stores show where a statement ends. OP_B picks out the unconditional branch alone; the
    // loop's exit test uses a conditional branch and is not collected.
    std::vector<std::pair<uint8_t, int32_t>> stores, branches;
    for (const auto& l : lines) {
        if (l.first == OP_POP) stores.push_back(l);
        if (l.first == OP_B) branches.push_back(l);
    }
    ASSERT_EQ(stores.size(), 3u);
    EXPECT_EQ(lines.front().second, 0);
    EXPECT_EQ(stores[0].second, 0);
    EXPECT_EQ(stores[1].second, 2);
    EXPECT_EQ(stores[2].second, 3);
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches[0].second, 1);
}

// PushE holds a signed 16-bit value inside the instruction word, so -32768 still fits and 32768 is
// the first to need a 32-bit operand. 3000000000 is above 2147483647 and becomes a 64-bit push.
TEST_F(CodeGenTest, ConstantsPickTheNarrowestPush) {
    struct Case {
        const char* source;
        void (*build)(Assembler&);
        // The type of the value on top of the stack, which the store instruction must name. A
        // value pushed as a 16-bit immediate counts as VMT_INT.
        uint8_t stored;
    };
    const Case cases[] = {
        {"cg_x = 5", [](Assembler& a) { a.PushE(5); }, VMT_INT},
        {"cg_x = -32768", [](Assembler& a) { a.PushE(-32768); }, VMT_INT},
        {"cg_x = 32768", [](Assembler& a) { a.PushI(32768); }, VMT_INT},
        {"cg_x = 100000", [](Assembler& a) { a.PushI(100000); }, VMT_INT},
        {"cg_x = 3000000000", [](Assembler& a) { a.PushL(3000000000LL); }, VMT_LONG},
        {"cg_x = 0.5", [](Assembler& a) { a.PushD(0.5); }, VMT_DOUBLE},
        {"cg_x = \"hi\"", [](Assembler& a) { a.PushS("hi"); }, VMT_STRING},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.build(a);
        a.PopVar(x, INST_NOT_SPECIFIED, c.stored);
        EXPECT_EQ(Compile(c.source), Expect(a)) << c.source;
    }
    // The simple-variable store: immediate 0xFFFA (-6), operand id | 0xA0000000.
    const Words w = Compile("cg_x = 5");
    // Three words: the push with 5 inside it, the store, and the store's operand.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1] & 0xFFFFu, 0xFFFAu);
    EXPECT_EQ(w[2], static_cast<uint32_t>(x) | 0xA0000000u);
}

TEST_F(CodeGenTest, CallsPushArgumentsLastFirstAndDropStatementResults) {
    Assembler a;
    // With arguments (cg_x, cg_y), cg_y is pushed first, which leaves cg_x on top for the call. A
    // call yields a VMT_VAR; used as a statement, nothing consumes that result, so Popz removes it
    // and the stack ends as it began.
    a.PushVar(y, INST_NOT_SPECIFIED).PushVar(x, INST_NOT_SPECIFIED).Call(f, 2).Popz(VMT_VAR);
    EXPECT_EQ(Compile("cg_f(cg_x, cg_y)"), Expect(a));

    // No short-circuit: the call runs whatever the left operand gives.
    Assembler b;
    // Both operands are turned into bools before OP_AND, and the result is a bool, which is why
    // the store names VMT_BOOL. No branch appears between the two operands.
    b.PushVar(x, INST_NOT_SPECIFIED).Conv(VMT_VAR, VMT_BOOL).Call(f, 0).Conv(VMT_VAR, VMT_BOOL);
    b.Bin(OP_AND, VMT_BOOL, VMT_BOOL).PopVar(y, INST_NOT_SPECIFIED, VMT_BOOL);
    EXPECT_EQ(Compile("cg_y = cg_x && cg_f()"), Expect(b));
}

TEST_F(CodeGenTest, OperatorsConvertTheirOperands) {
    // Comparison: no conversion, bool result; arithmetic of bool converts to int;
    // bitwise operands become int; the wider operand type wins.
    // (double | int): the left is converted to int by the bitwise rule.
    Assembler fixed;
    // Bin names the type of the right operand, the top of the stack, first: cg_x < 1 is (int,
    // var). Its bool result is converted to int before 1.5 is pushed, because a conversion works
    // on the top of the stack and the left operand would be buried by then.
    fixed.PushVar(x, INST_NOT_SPECIFIED).PushE(1).Bin(OP_SLT, VMT_INT, VMT_VAR).Conv(VMT_BOOL, VMT_INT);
    // int + double gives a double, which the bitwise operator then needs as an int. That
    // conversion also comes before cg_y is pushed, for the same reason.
    fixed.PushD(1.5).Bin(OP_ADD, VMT_DOUBLE, VMT_INT).Conv(VMT_DOUBLE, VMT_INT);
    fixed.PushVar(y, INST_NOT_SPECIFIED).Conv(VMT_VAR, VMT_INT).Bin(OP_OR, VMT_INT, VMT_INT);
    fixed.PopVar(x, INST_NOT_SPECIFIED, VMT_INT);
    EXPECT_EQ(Compile("cg_x = ((cg_x < 1) + 1.5) | cg_y"), Expect(fixed));

    Assembler u;
    // Both ! and ~ use OP_NOT; the operand type tells them apart, bool for the logical form and
    // int for the bitwise one. Negation takes the var as it is, so its result is stored as a var.
    u.PushVar(x, INST_NOT_SPECIFIED).Conv(VMT_VAR, VMT_BOOL).Op(OP_NOT, VMT_BOOL);
    u.PopVar(y, INST_NOT_SPECIFIED, VMT_BOOL);
    u.PushVar(x, INST_NOT_SPECIFIED).Conv(VMT_VAR, VMT_INT).Op(OP_NOT, VMT_INT);
    u.PopVar(y, INST_NOT_SPECIFIED, VMT_INT);
    u.PushVar(x, INST_NOT_SPECIFIED).Op(OP_NEG, VMT_VAR).PopVar(y, INST_NOT_SPECIFIED, VMT_VAR);
    EXPECT_EQ(Compile("cg_y = !cg_x; cg_y = ~cg_x; cg_y = -cg_x"), Expect(u));
}

TEST_F(CodeGenTest, CompoundAssignmentReadsTheTargetTwice) {
    Assembler a;
    // The read uses up the pushed instance and index, so both are pushed again for the store,
    // above the computed value. False marks a target with an index on the stack; the wide instance
    // test passes true, where just the instance is pushed.
    a.PushE(-6).PushE(1).PushVarStacked(x, false).PushVar(y, INST_NOT_SPECIFIED).Bin(OP_ADD, VMT_VAR, VMT_VAR);
    a.PushE(-6).PushE(1).PopVarStacked(x, false, VMT_VAR);
    EXPECT_EQ(Compile("cg_x[1] += cg_y"), Expect(a));

    // Two indices fold into row * 32000 + column; the instance is pushed.
    Assembler b;
    b.PushE(5);
    // For [2, 3] the index is 2 * 32000 + 3 = 64003, computed by emitted instructions. 32000 would
    // fit the 16-bit immediate but is pushed with a full int operand, and the expected words must
    // do the same.
    b.PushE(-6).PushE(2).PushI(32000).Bin(OP_MUL, VMT_INT, VMT_INT).PushE(3).Bin(OP_ADD, VMT_INT, VMT_INT);
    b.PopVarStacked(x, false, VMT_INT);
    EXPECT_EQ(Compile("cg_x[2, 3] = 5"), Expect(b));

    Assembler c;
    c.PushE(-6).PushE(1).PushVarStacked(x, false);
    // Just the right operand is converted to int. The value read from the target stays a var, so
    // OP_OR sees (int, var) and the result is stored as a var.
    c.PushVar(y, INST_NOT_SPECIFIED).Conv(VMT_VAR, VMT_INT).Bin(OP_OR, VMT_INT, VMT_VAR);
    c.PushE(-6).PushE(1).PopVarStacked(x, false, VMT_VAR);
    EXPECT_EQ(Compile("cg_x[1] |= cg_y"), Expect(c));
}

TEST_F(CodeGenTest, ControlShapes) {
    struct Case {
        const char* source;
        // The variable id is a parameter because a lambda that converts to a plain function
        // pointer can capture nothing, not even the fixture.
        void (*build)(Assembler&, int32_t x);
    };
    const Case cases[] = {
        {"if cg_x cg_x = 1 else cg_x = 2",
         [](Assembler& a, int32_t x) {
             // The branch to End after the first statement keeps it from running into the else
             // part. The -6 used in these shapes is the same designation as INST_NOT_SPECIFIED.
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_BOOL).Bf("Else").PushE(1).PopVar(x, -6, VMT_INT).B("End");
             a.Label("Else").PushE(2).PopVar(x, -6, VMT_INT).Label("End");
         }},
        {"while cg_x { if cg_x break; continue; }",
         [](Assembler& a, int32_t x) {
             // The if has no else, so its Else label falls right behind the break. Two branches to
             // Repeat follow: the first is the continue, the second the loop's own way back, which
             // is emitted although nothing reaches it here.
             a.Label("Repeat").PushVar(x, -6).Conv(VMT_VAR, VMT_BOOL).Bf("End");
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_BOOL).Bf("Else").B("End").Label("Else");
             a.B("Repeat").B("Repeat").Label("End");
         }},
        {"do { continue; break; } until cg_x",
         [](Assembler& a, int32_t x) {
             // continue goes to Repeat, placed before the condition, so the condition is still
             // tested. The loop repeats while the until condition is false, hence Bf back to
             // Start.
             a.Label("Start").B("Repeat").B("End").Label("Repeat");
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_BOOL).Bf("Start").Label("End");
         }},
        {"for (cg_x = 0; cg_x < 3; cg_x += 1) continue;",
         [](Assembler& a, int32_t x) {
             a.PushE(0).PopVar(x, -6, VMT_INT);
             a.Label("Start").PushVar(x, -6).PushE(3).Bin(OP_SLT, VMT_INT, VMT_VAR).Bf("End");
             // Repeat stands before the step, so continue still adds 1 to cg_x before the
             // condition is tested again. The branch is emitted even though its target is the next
             // instruction.
             a.B("Repeat").Label("Repeat");
             a.PushVar(x, -6).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(x, -6, VMT_VAR);
             a.B("Start").Label("End");
         }},
        {"repeat (cg_x) break;",
         [](Assembler& a, int32_t x) {
             // The count stays on the stack for the whole loop, and tests work on a copy made by
             // Dup. A count of zero or less goes straight to End. The constants 0 and 1 are
             // emitted with full int operands, not as immediates.
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_INT).Dup(VMT_INT).PushI(0).Bin(OP_SLE, VMT_INT, VMT_INT);
             a.Bt("End").Label("Start").B("End").Label("Repeat").PushI(1).Bin(OP_SUB, VMT_INT, VMT_INT);
             // With a count of 2, the first pass leaves 1, which converts to true and branches
             // back; the second leaves 0 and falls out. The jump around the loop, break and the
             // normal end all reach End with the counter still there, so one Popz serves them.
             a.Dup(VMT_INT).Conv(VMT_INT, VMT_BOOL).Bt("Start").Label("End").Popz(VMT_INT);
         }},
        {"with (cg_x) continue;",
         [](Assembler& a, int32_t x) {
             // continue branches to PopEnv, the instruction a body that runs to its end would
             // reach, so both go on in the same way.
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_INT).PushEnv("PopEnv").Label("Start").B("PopEnv");
             a.Label("PopEnv").PopEnv("Start");
         }},
        {"with (cg_x) break;",
         [](Assembler& a, int32_t x) {
             // A break leaves through PopEnvExit, while a loop that ends by itself branches over
             // it to CleanUp. This extra tail appears because the body contains a break; the with
             // above, holding just a continue, has none.
             a.PushVar(x, -6).Conv(VMT_VAR, VMT_INT).PushEnv("PopEnv").Label("Start").B("End");
             a.Label("PopEnv").PopEnv("Start").B("CleanUp").Label("End").PopEnvExit().Label("CleanUp");
         }},
        {"switch (cg_x) { case 1: cg_x = 2; default: case \"a\": break; case 3: }",
         [](Assembler& a, int32_t x) {
             // The value is pushed once and each test compares a copy. The branch for default
             // keeps its place among the tests: if cg_x is 3, the first comparison fails and B D
             // is taken.
             a.PushVar(x, -6);
             a.Dup(VMT_VAR).PushE(1).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C1");
             a.B("D");
             a.Dup(VMT_VAR).PushS("a").Bin(OP_SEQ, VMT_STRING, VMT_VAR).Bt("C2");
             a.Dup(VMT_VAR).PushE(3).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C3");
             a.B("End");
             // The bodies follow the tests in source order with nothing between them, so case 1
             // falls through into default. The last case is empty and its label shares an address
             // with End, where one Popz drops the switch value.
             a.Label("C1").PushE(2).PopVar(x, -6, VMT_INT);
             a.Label("D").Label("C2").B("End");
             a.Label("End").Label("C3").Popz(VMT_VAR);
         }},
        {"break; continue;", [](Assembler&, int32_t) {}},
        {"", [](Assembler&, int32_t) {}},
    };
    // The last two cases expect no words: break and continue outside any construct emit nothing,
    // and neither does an empty script.
    for (const Case& c : cases) {
        Assembler a;
        c.build(a, x);
        EXPECT_EQ(Compile(c.source), Expect(a)) << c.source;
    }
}

// Leaving a construct from inside drops what it keeps on the VM stack.
TEST_F(CodeGenTest, JumpsOutOfConstructsDropWhatTheyKeep) {
    struct Case {
        const char* source;
        void (*build)(Assembler&, int32_t x);
    };
    const Case cases[] = {
        {"repeat (3) { switch (cg_x) { case 1: exit; } }",
         [](Assembler& a, int32_t x) {
             a.PushE(3).Dup(VMT_INT).PushI(0).Bin(OP_SLE, VMT_INT, VMT_INT).Bt("End").Label("Start");
             a.PushVar(x, -6).Dup(VMT_VAR).PushE(1).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C").B("SEnd");
             // exit drops the innermost value first: the switch value, a var, then the repeat
             // counter, an int. These pops belong to the leaving path alone, so the ones at SEnd
             // and End must still be emitted for the path that does not exit. The generator's type
             // stack may not count the values as gone after an exit.
             a.Label("C").Popz(VMT_VAR).Popz(VMT_INT).Exit();
             a.Label("SEnd").Popz(VMT_VAR);
             a.Label("Repeat").PushI(1).Bin(OP_SUB, VMT_INT, VMT_INT);
             a.Dup(VMT_INT).Conv(VMT_INT, VMT_BOOL).Bt("Start").Label("End").Popz(VMT_INT);
         }},
        {"with (-3) { repeat (2) { exit; } }",
         [](Assembler& a, int32_t) {
             a.PushE(-3).PushEnv("PopEnv").Label("Start");
             a.PushE(2).Dup(VMT_INT).PushI(0).Bin(OP_SLE, VMT_INT, VMT_INT).Bt("End").Label("RStart");
             // The counter lies above what the with keeps, so it is popped before PopEnvExit. The
             // constants -3 and 2 are already ints and need no conversion.
             a.Popz(VMT_INT).PopEnvExit().Exit();
             a.Label("Repeat").PushI(1).Bin(OP_SUB, VMT_INT, VMT_INT);
             a.Dup(VMT_INT).Conv(VMT_INT, VMT_BOOL).Bt("RStart").Label("End").Popz(VMT_INT);
             a.Label("PopEnv").PopEnv("Start");
         }},
        // continue passes the switch (dropping its value) to reach the loop;
        // break stops at the switch.
        {"while (cg_x) { switch (cg_x) { case 1: continue; case 2: break; } }",
         [](Assembler& a, int32_t x) {
             a.Label("Repeat").PushVar(x, -6).Conv(VMT_VAR, VMT_BOOL).Bf("End");
             a.PushVar(x, -6).Dup(VMT_VAR).PushE(1).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C1");
             a.Dup(VMT_VAR).PushE(2).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C2").B("SEnd");
             // The continue pops the switch value itself because it jumps past SEnd, where that
             // value is dropped. The break goes to SEnd and must not pop, or the value would be
             // dropped twice.
             a.Label("C1").Popz(VMT_VAR).B("Repeat").Label("C2").B("SEnd");
             a.Label("SEnd").Popz(VMT_VAR).B("Repeat").Label("End");
         }},
        // continue inside a switch with no loop around it: nothing.
        {"switch (cg_x) { case 1: continue; }",
         [](Assembler& a, int32_t x) {
             a.PushVar(x, -6).Dup(VMT_VAR).PushE(1).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("C").B("End");
             a.Label("C").Label("End").Popz(VMT_VAR);
         }},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.build(a, x);
        EXPECT_EQ(Compile(c.source), Expect(a)) << c.source;
    }
    // The nested case, checked on the words around the exit.
    const Words w = Compile("with (-1) switch (1) { case 1: switch (\"s\") { default: exit; } }");
    // Compile returns normalised words, in which exit has a zero second type, so the word searched
    // for is built with 0 there.
    const uint32_t exitWord = VM_Word(OP_EXIT, VMT_INT, 0);
    size_t at = 0;
    while (at < w.size() && w[at] != exitWord) ++at;
    // Guards the reads up to three words before the exit.
    ASSERT_GE(at, 3u);
    ASSERT_LT(at, w.size());
    // From the inside out: the string of the inner switch, the int of the outer one, then the
    // with. The last word still has its F bits because Normalise does not treat that instruction
    // as having one type.
    EXPECT_EQ(w[at - 3], VM_Word(OP_POPZ, VMT_STRING, 0));
    EXPECT_EQ(w[at - 2], VM_Word(OP_POPZ, VMT_INT, 0));
    EXPECT_EQ(w[at - 1], 0xBCF00000u);
}

// Designations the signed 16-bit immediate cannot carry are pushed.
TEST_F(CodeGenTest, WideInstanceDesignationsArePushed) {
    // Two blocks of designations fit the immediate: -32768 to 32767, and 100000 to 132767, which
    // is again 32768 values. The cases sit on both sides of these limits.
    struct Case {
        const char* source;
        int32_t instance;
        bool immediate;
    };
    const Case cases[] = {
        {"(32767).cg_x = 1", 32767, true},
        {"(32768).cg_x = 1", 32768, false},
        {"(99999).cg_x = 1", 99999, false},
        {"(100000).cg_x = 1", 100000, true},
        {"(132767).cg_x = 1", 132767, true},
        {"(132768).cg_x = 1", 132768, false},
        {"(-32768).cg_x = 1", -32768, true},
        {"(-32769).cg_x = 1", -32769, false},
        {"(-5).cg_x = 1", INST_GLOBAL, true},
    };
    for (const Case& c : cases) {
        Assembler a;
        // The value is pushed before the instance, so a pushed instance lies on top when the store
        // runs.
        a.PushE(1);
        if (c.immediate) {
            a.PopVar(x, c.instance, VMT_INT);
        } else {
            a.PushI(c.instance).PopVarStacked(x, true, VMT_INT);
        }
        EXPECT_EQ(Compile(c.source), Expect(a)) << c.source;
    }
    // Reading follows the same rule: the wide instance is pushed and the read takes it from the
    // stack. The result is a var, as the following store shows.
    Assembler r;
    r.PushI(200000).PushVarStacked(x, true).PopVar(y, -6, VMT_VAR);
    EXPECT_EQ(Compile("cg_y = (200000).cg_x"), Expect(r));
}

TEST_F(CodeGenTest, TypeStackGrowsForDeepExpressions) {
    // cg_x + (cg_x + (... )) nested 3000 deep, built directly: every level
    // keeps its left operand on the stack.
    constexpr int kDepth = 3000;
    Code_Node* root = static_cast<Code_Node*>(MEM_ALLOC(sizeof(Code_Node), true));
    Code_NodeInit(root, 0);
    Code_Node* node = root;
    for (int i = 0; i < kDepth; ++i) {
        node->kind = NODE_BINARY;
        node->type = 210;  // +
        // left is filled in before the second child is added, so nothing here depends on the
        // children array staying in place as it grows.
        Code_Node* left = Code_NodeAddChild(node, 0);
        left->kind = NODE_SIMPLE_VARIABLE;
        left->type = x;
        left->instance = INST_NOT_SPECIFIED;
        Code_NodeAddChild(node, 0);
        node = &node->children[1];
    }
    node->kind = NODE_CONSTANT;
    node->value.real = 1;

    VMCodeGen gen;
    // Small starting sizes, so that 3000 levels force growth many times over.
    gen.Init(16, 16);
    gen.Expression(root);
    EXPECT_EQ(gen.TypeDepth(), 1);
    // 3000 left operands plus the innermost constant wait on the stack before the first add. The
    // adds then reduce them to the single result checked above.
    EXPECT_EQ(gen.TypeDepthMax(), kDepth + 1);
    VMBuffer* code = nullptr;
    VMBuffer* lines = nullptr;
    gen.Finish(&code, &lines);
    const Words w = ToWords(code);
    // push.v x (2 words) per level, push.e 1, one add per level, nothing else.
    ASSERT_EQ(w.size(), static_cast<size_t>(kDepth * 3 + 1));
    // The pushes fill words 0 to 5999, so the constant is word 6000 and the first add word 6001,
    // 9001 words in all. That add has the constant on its right, (int, var); its result is a var,
    // so the outer ones are (var, var). The final result is a var already and gets no conversion.
    EXPECT_EQ(w[kDepth * 2], VM_Word(OP_PUSH, VMT_NONE, 0, 1));
    EXPECT_EQ(w[kDepth * 2 + 1], VM_Word(OP_ADD, VMT_INT, VMT_VAR));
    EXPECT_EQ(w.back(), VM_Word(OP_ADD, VMT_VAR, VMT_VAR));
    // Line tables are off by default: Finish still hands back a buffer, but an empty one. The
    // caller owns both buffers.
    EXPECT_EQ(lines->size, 0);
    delete code;
    delete lines;
    Code_FreeTree(root, true);
}

TEST_F(CodeGenTest, BranchesResolveForwardAndBackward) {
    VMCodeGen gen;
    gen.Init(16, 16);
    VMLabel back("Start"), ahead("End");
    gen.PlaceLabel(&back);
    // Two branches wait on the same label before it is placed, and the label must remember both.
    // They are filled in after the buffer has grown, so the places to patch must survive that.
    gen.Branch(OP_BF, &ahead);
    gen.Branch(OP_BF, &ahead);
    for (int i = 0; i < 20; ++i) gen.Emit1(OP_POPZ, VMT_INT);  // grows the buffer past 16 bytes
    gen.Branch(OP_B, &back);
    gen.PlaceLabel(&ahead);
    EXPECT_EQ(gen.PopType(), VMT_NONE);  // an empty type stack gives none
    VMBuffer* code = nullptr;
    VMBuffer* lines = nullptr;
    gen.Finish(&code, &lines);
    const Words w = ToWords(code);
    ASSERT_EQ(w.size(), 23u);
    // Offsets count words from the branch itself. Two Bf, 20 Popz and one B make 23 words, so End
    // is at word 23: 23 - 0 = 23 and 23 - 1 = 22. The B at word 22 goes back to word 0, giving
    // -22.
    EXPECT_EQ(w[0], VM_BranchWord(OP_BF, 23));
    EXPECT_EQ(w[1], VM_BranchWord(OP_BF, 22));
    EXPECT_EQ(VM_BranchOffset(w[22]), -22);
    EXPECT_EQ(VM_Op(w[22]), OP_B);
    delete code;
    delete lines;
}

TEST(VMWriteBufferTest, GrowsByDoublingAndWritesOperandsLowWordFirst) {
    VMWriteBuffer b(16);
    b.Emit(0x11111111u);
    b.EmitOperand(1.0);           // 0x3FF00000_00000000
    b.EmitOperand(int64_t{-2});   // 0xFFFFFFFF_FFFFFFFE
    b.EmitOperand(true);
    // 4 + 8 + 8 + 4 bytes; a bool takes a whole word. Until Finish, size is the capacity and
    // Written the bytes in use.
    EXPECT_EQ(b.Written(), 24);
    EXPECT_EQ(b.size, 32);  // 16 doubled once
    EXPECT_EQ(b.FreeSpace(), 8);
    EXPECT_EQ(b.WordAt(4), 0u);
    EXPECT_EQ(b.WordAt(8), 0x3FF00000u);
    EXPECT_EQ(b.WordAt(12), 0xFFFFFFFEu);
    EXPECT_EQ(b.WordAt(16), 0xFFFFFFFFu);
    EXPECT_EQ(b.WordAt(20), 1u);
    // 32 doubles to 64 and then 128, and the words already written must be kept. Finish then cuts
    // size down to the 24 bytes in use.
    b.Reserve(100);
    EXPECT_EQ(b.size, 128);
    EXPECT_EQ(b.WordAt(0), 0x11111111u);
    b.Finish();
    EXPECT_EQ(b.size, 24);
}

TEST_F(CodeGenTest, CompileKindsNamesAndErrors) {
    {
        // The second argument makes the text an expression. An empty one is the constant real 0
        // and gets no bytecode.
        CCode c("", true);
        ASSERT_TRUE(c.Compile("e"));
        EXPECT_EQ(c.kind, CODE_KIND_CONSTANT);
        EXPECT_EQ(c.constantValue.Kind(), VALUE_REAL);
        EXPECT_EQ(c.constantValue.real, 0.0);
        EXPECT_EQ(c.bytecode, nullptr);
    }
    {
        // A constant expression is folded while compiling: the result lies in constantValue and
        // there is nothing left to run. Strings fold in the same way in the next block.
        CCode c("2*3", true);
        ASSERT_TRUE(c.Compile("e"));
        EXPECT_EQ(c.kind, CODE_KIND_CONSTANT);
        EXPECT_EQ(c.constantValue.real, 6.0);
        EXPECT_EQ(c.bytecode, nullptr);
    }
    {
        CCode c("\"a\" + \"b\"", true);
        ASSERT_TRUE(c.Compile("e"));
        ASSERT_EQ(c.kind, CODE_KIND_CONSTANT);
        ASSERT_EQ(c.constantValue.Kind(), VALUE_STRING);
        EXPECT_STREQ(c.constantValue.text, "ab");
    }
    {
        // An expression is converted to a variable entry and nothing follows.
        CCode c("cg_x", true);
        ASSERT_TRUE(c.Compile("e"));
        EXPECT_EQ(c.kind, CODE_KIND_EXPRESSION);
        Assembler a;
        a.PushVar(x, -6);
        EXPECT_EQ(ToWords(c.bytecode), Expect(a));
    }
    {
        CCode c("  // only a comment\n", false);
        // Spaces and tabs in the name become underscores while dots stay. A script with nothing
        // but a comment compiles successfully, yet has no bytecode.
        ASSERT_TRUE(c.Compile("Object.a b\tc.0"));
        EXPECT_EQ(c.bytecode, nullptr);
        EXPECT_STREQ(c.name, "Object.a_b_c.0");
        EXPECT_TRUE(c.compiled);
        EXPECT_NE(c.vmSource, c.source);  // a private copy
        EXPECT_STREQ(c.vmSource, c.source);
        // A second Compile fails, but the new name is already taken over by then, so the name
        // changes although the code does not.
        EXPECT_FALSE(c.Compile("again"));
        EXPECT_STREQ(c.name, "again");
        ASSERT_NE(Script_State.error.text, nullptr);
        EXPECT_NE(strstr(Script_State.error.text, "Internal Error: Recompiling compiled code."), nullptr);
    }
    {
        CCode c("cg_x = ", false);
        EXPECT_FALSE(c.Compile("bad"));
        EXPECT_FALSE(c.compiled);
        EXPECT_EQ(c.bytecode, nullptr);
    }
}

TEST_F(CodeGenTest, GlobalvarDeclaresWhenCompiled) {
    // The name is used by no other test here, because it must still be undeclared at this point.
    // The declaration sits in a branch that would not run, and nothing is run anyway, so compiling
    // alone must declare it.
    const int32_t id = Code_Variable_Lookup("cg_declared_global");
    EXPECT_FALSE(Variable_Global_IsDeclared(id));
    CCode c("if (0) { globalvar cg_declared_global; }", false);
    ASSERT_TRUE(c.Compile("g"));
    EXPECT_TRUE(Variable_Global_IsDeclared(id));
}

TEST(CodeLoadedListTest, CodeTableObjectsListNewestFirst) {
    // The list is global and may already hold entries, so counts are compared with this starting
    // value.
    const int32_t before = Script_State.tables.loaded.count;
    uint8_t bytes[8] = {0, 0, 0xFF, 0x9E, 0, 0, 0, 0};
    uint8_t lines[16] = {};
    // Index -1 keeps an object out of the list. The other three are listed, including the one with
    // no name and no bytecode, so that table entries stay accounted for.
    CCode* none = CCode::FromGameCode(-1, false, "x", bytes, 4);
    CCode* a = CCode::FromGameCode(0, false, "code_a", bytes, 4, "exit", lines, 2);
    CCode* b = CCode::FromGameCode(1, false, "code_b", bytes, 8);
    CCode* missing = CCode::FromGameCode(7, false, nullptr, nullptr, 0);
    EXPECT_EQ(Script_State.tables.loaded.count, before + 3);
    EXPECT_EQ(Script_State.tables.loaded.head, missing);
    EXPECT_EQ(missing->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_FALSE(none->inLoadedList);
    EXPECT_TRUE(a->compiled);
    EXPECT_FALSE(a->fromText);
    EXPECT_EQ(a->bytecode->data, bytes);  // a view into the file
    EXPECT_EQ(a->bytecode->size, 4);
    // Two line entries of 8 bytes each.
    EXPECT_EQ(a->lineTable->size, 16);
    EXPECT_STREQ(a->vmSource, "exit");
    EXPECT_STREQ(b->GetSource(), "");
    EXPECT_EQ(b->lineTable, nullptr);
    EXPECT_EQ(missing->name, nullptr);
    EXPECT_EQ(missing->bytecode, nullptr);

    // Removing b must join its neighbours, so that missing leads straight to a. The bytes are a
    // local array that the code objects merely point into; deleting an object must leave them
    // alone.
    delete b;  // from the middle
    EXPECT_EQ(Script_State.tables.loaded.count, before + 2);
    EXPECT_EQ(missing->next, a);
    delete missing;
    delete a;
    delete none;
    EXPECT_EQ(Script_State.tables.loaded.count, before);
    EXPECT_EQ(bytes[3], 0x9E);  // the file's bytes are never freed or touched
}

}  // namespace

namespace {

// A binary node over two constants, built directly so nothing folds it.
Code_Node* ConstantBinary(int32_t token, double left, const char* rightText, double right) {
    Code_Node* root = static_cast<Code_Node*>(MEM_ALLOC(sizeof(Code_Node), true));
    Code_NodeInit(root, 0);
    root->kind = NODE_BINARY;
    root->type = token;
    Code_Node* l = Code_NodeAddChild(root, 0);
    l->kind = NODE_CONSTANT;
    l->value.real = left;
    Code_Node* r = Code_NodeAddChild(root, 0);
    r->kind = NODE_CONSTANT;
    if (rightText) {
        r->value.kind = VALUE_STRING;
        // The text is copied into allocated memory so that the tree does not hold the caller's
        // string literal.
        r->value.text = static_cast<char*>(MEM_ALLOC(strlen(rightText) + 1, false));
        strcpy(r->value.text, rightText);
    } else {
        r->value.real = right;
    }
    return root;
}

}  // namespace

TEST_F(CodeGenTest, BinaryResultTypeIsWhatTheVMPushes) {
    struct Case {
        int32_t token;
        double left;
        const char* rightText;
        double right;
        uint8_t expected;
    };
    // 5e9 does not fit 32 bits and is pushed as a long, while 3 is an int. The generator must
    // record the type the VM's operator really leaves: were (long, double) recorded as long, the
    // next conversion would read the bits of a double as an integer.
    const Case cases[] = {
        {TOKEN_PLUS, 5e9, nullptr, 0.5, VMT_DOUBLE},   // (l, d) is real arithmetic
        {TOKEN_TIMES, 5e9, nullptr, 1.5, VMT_DOUBLE},
        {TOKEN_PLUS, 2.5, nullptr, 5e9, VMT_DOUBLE},   // (d, l)
        {TOKEN_PLUS, 5e9, nullptr, 3, VMT_LONG},       // (l, i) stays 64-bit
        {TOKEN_TIMES, 3, "ab", 0, VMT_STRING},         // repetition
        {TOKEN_TIMES, 2.5, "ab", 0, VMT_STRING},
    };
    for (const Case& c : cases) {
        Code_Node* root = ConstantBinary(c.token, c.left, c.rightText, c.right);
        VMCodeGen gen;
        gen.Init(16, 16);
        gen.Expression(root);
        VMBuffer* code = nullptr;
        VMBuffer* lines = nullptr;
        gen.Finish(&code, &lines);
        // The expression ends converting the recorded type to a variable.
        const Words w = ToWords(code);
        ASSERT_FALSE(w.empty());
        // The final conversion names the recorded type, which makes it visible: for 5e9 + 0.5 the
        // last word converts double to var.
        EXPECT_EQ(w.back(), VM_Word(OP_CONV, c.expected, VMT_VAR)) << c.token << " " << c.left;
        delete code;
        delete lines;
        Code_FreeTree(root, true);
    }
}
