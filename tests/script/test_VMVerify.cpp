// The check of loaded bytecode: code of every form the compiler makes
// passes (the snippet corpus checks all it compiles too), and each kind of
// damage is refused at the instruction that shows it.
#include "Assembler.h"

#include "script/VM_Verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Each test here writes bytecode with an Assembler, passes it to Verify and compares the outcome;
// none of the code is run. Verify hands the finished bytes to VM_VerifyCode and turns the answer
// into an Outcome that owns its text. The first two tests go through tables of builders, one of
// code that must pass and one of code that must be refused at a given byte offset for a given
// reason. The last test works on generated code at the stack's depth limit and on deep stacks that
// meet many times.
struct Outcome {
    bool ok;
    int32_t offset;
    std::string reason;
};

// Finish yields a buffer the caller owns, so the unique_ptr frees it on return. The reason is
// copied into a std::string, which makes later comparisons go by text and not by pointer. A pass
// gives offset -1 and an empty reason, whatever the failure record holds.
Outcome Verify(Assembler& a) {
    std::unique_ptr<VMBuffer> code(a.Finish());
    VMVerifyFailure failure{-1, ""};
    const bool ok = VM_VerifyCode(code->data, code->size, &failure);
    return {ok, ok ? -1 : failure.offset, ok ? "" : failure.reason};
}

constexpr int32_t kX = 100000, kY = 100001;

TEST(VMVerify, CodeOfTheCompilersFormsPasses) {
    const std::pair<const char*, std::function<void(Assembler&)>> cases[] = {
        {"nothing", [](Assembler&) {}},
        {"x = y + 1", [](Assembler& a) {
             // Bin names the type of the top entry first: the 1 is the int, and y beneath it is
             // the variable. The sum is a variable, so the store must take VMT_VAR.
             a.PushVar(kY, INST_SELF).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kX, INST_SELF, VMT_VAR);
         }},
        {"a loop", [](Assembler& a) {
             a.Label("top").PushVar(kX, INST_SELF).PushE(10).Bin(OP_SLT, VMT_INT, VMT_VAR).Bf("end");
             a.PushVar(kX, INST_SELF).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kX, INST_SELF, VMT_VAR).B("top");
             a.Label("end");
         }},
        {"an element stored through a stacked instance and index", [](Assembler& a) {
             // From the bottom up the stack holds the value 5, the instance -1 and the index 3.
             // The index check needs the index on top and leaves it there for the store, which
             // takes all three.
             a.PushE(5).PushE(-1).PushE(3).Break(-1).PopVarStacked(kX, false, VMT_INT, VMT_VAR);
         }},
        {"a call and its result kept", [](Assembler& a) {
             a.PushS("a").Conv(VMT_STRING, VMT_VAR).PushE(2).Conv(VMT_INT, VMT_VAR).Call(7, 2).Popz(VMT_VAR);
         }},
        {"a with-block, left early", [](Assembler& a) {
             a.PushE(INST_OTHER).PushEnv("end").Label("body").PushVar(kX, INST_SELF).Conv(VMT_VAR, VMT_BOOL);
             // Both ways out must reach "out" with the same stack. The normal end drops the
             // block's state at the popenv and branches over PopEnvExit, which drops it for the
             // early way out.
             a.Bt("leave").Label("end").PopEnv("body").B("out").Label("leave").PopEnvExit().Label("out");
         }},
        {"a switch keeping its value", [](Assembler& a) {
             // The comparison uses up the copy and Bt the condition, so the switch value is still
             // there on both paths and the one Popz at "done" removes it.
             a.PushVar(kX, INST_SELF).Dup(VMT_VAR).PushE(1).Bin(OP_SEQ, VMT_INT, VMT_VAR).Bt("one");
             a.B("done").Label("one").Label("done").Popz(VMT_VAR);
         }},
        {"return and exit with entries left", [](Assembler& a) {
             // The sum and its copy make two entries and Ret takes one. The entry left over is no
             // fault, because the path ends there.
             a.PushE(1).PushVar(kX, INST_SELF).Bin(OP_ADD, VMT_VAR, VMT_INT).Dup(VMT_VAR).Ret(VMT_VAR);
             a.Exit();
         }},
        {"a branch to the very end", [](Assembler& a) { a.PushB(true).Bt("end").PushD(2.5).Popz(VMT_DOUBLE).Label("end"); }},
        {"what always fails ends its path", [](Assembler& a) {
             // Subtracting with a string operand ends the path, so the two pops behind it are not
             // checked. If they were, the second would find the stack empty, since a subtraction
             // leaves one entry for two pops.
             a.PushS("t").PushE(1).Bin(OP_SUB, VMT_INT, VMT_STRING).Popz(VMT_VAR).Popz(VMT_VAR);
         }},
        {"a loop on itself", [](Assembler& a) { a.Label("here").B("here"); }},
    };
    for (const auto& [name, build] : cases) {
        Assembler a;
        build(a);
        const Outcome o = Verify(a);
        EXPECT_TRUE(o.ok) << name << ": " << o.reason << " at " << o.offset;
    }
}

TEST(VMVerify, DamageIsRefusedWhereItShows) {
    // Offsets count bytes from the start of the code. A PushE takes 4 and a PushVar 8, so the add
    // after two PushVar stands at 16. When paths disagree, the offset is that of the instruction
    // where they meet, not of the push that made the difference: the growing loop is refused at 0,
    // its top.
    const struct {
        const char* name;
        std::function<void(Assembler&)> build;
        int32_t offset;
        const char* reason;
    } cases[] = {
        {"two variables added as texts",
         [](Assembler& a) { a.PushVar(kX, INST_SELF).PushVar(kY, INST_SELF).Bin(OP_ADD, VMT_STRING, VMT_STRING); }, 16,
         "the stack holds another type"},
        {"an unknown opcode", [](Assembler& a) { a.PushE(1).Op(0x53, VMT_VAR).Word(0).Popz(VMT_INT); }, 4,
         "an unknown instruction"},
        {"a fused opcode of the VM's own", [](Assembler& a) { a.Op(0x21); }, 0, "an unknown instruction"},
        {"an operand past the end", [](Assembler& a) { a.PushE(0).Op(OP_PUSH, VMT_DOUBLE).Word(0); }, 4,
         "an operand runs past the end"},
        {"a branch onto an operand", [](Assembler& a) { a.Word(VM_BranchWord(OP_B, 2)).PushI(7).Popz(VMT_INT); }, 0,
         "a branch leads outside the instructions"},
        {"a branch past the end", [](Assembler& a) { a.Word(VM_BranchWord(OP_B, 5)).PushE(0); }, 0,
         "a branch leads outside the instructions"},
        {"a pop from the empty stack", [](Assembler& a) { a.PushE(1).Popz(VMT_INT).Popz(VMT_INT); }, 8,
         "the stack is empty"},
        {"a store of what is not there", [](Assembler& a) { a.PopVar(kX, INST_SELF, VMT_VAR); }, 0,
         "the stack is empty"},
        {"a condition of a variable", [](Assembler& a) { a.PushVar(kX, INST_SELF).Bt("end").Label("end"); }, 8,
         "the stack holds another type"},
        {"paths meeting with other stacks",
         [](Assembler& a) { a.PushB(true).Bt("join").PushE(1).Label("join").Exit(); }, 16,
         "paths meet with different stacks"},
        {"a loop that grows the stack", [](Assembler& a) { a.Label("top").PushE(1).B("top"); }, 0,
         "paths meet with different stacks"},
        {"a popenv outside a with-block", [](Assembler& a) { a.PushE(0).Label("x").PopEnv("x"); }, 4,
         "a popenv outside a with-block"},
        {"a with-block's state taken as a number",
         [](Assembler& a) { a.PushE(INST_OTHER).PushEnv("end").Popz(VMT_INT).Label("end").PopEnv("end"); }, 8,
         "the stack holds another type"},
        {"an index check with no index", [](Assembler& a) { a.PushVar(kX, INST_SELF).Break(-1); }, 8,
         "an index check without an index"},
        {"a break with an operand type", [](Assembler& a) { a.Op(OP_BREAK, VMT_DOUBLE).Word(0).Word(0); }, 0,
         "a break with an operand type"},
        {"a call of seventeen arguments", [](Assembler& a) { a.Call(7, 17); }, 0, "a malformed call"},
        {"a call with no function", [](Assembler& a) { a.Op(OP_CALL, VMT_NONE); }, 0, "a malformed call"},
        {"a call with too few arguments", [](Assembler& a) { a.PushE(1).Conv(VMT_INT, VMT_VAR).Call(7, 2); }, 8,
         "the stack is empty"},
        {"a copy of more than the stack holds", [](Assembler& a) { a.PushE(1).Dup(VMT_INT, 1); }, 4,
         "the stack is empty"},
        {"a push of no type", [](Assembler& a) { a.Op(OP_PUSH, 9); }, 0, "a push of no type"},
    };
    for (const auto& c : cases) {
        // A fresh Assembler for each case lets the cases reuse label names such as "end".
        Assembler a;
        c.build(a);
        const Outcome o = Verify(a);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.offset, c.offset) << c.name;
        EXPECT_EQ(o.reason, c.reason) << c.name;
    }
    // Half a word, and a copy as deep as a runaway could ask.
    const uint8_t half[6] = {0, 0, 0x0F, 0xC0, 0, 0};
    VMVerifyFailure failure{};
    // Six bytes are one whole word and half of another, so the size alone rules the code out.
    EXPECT_FALSE(VM_VerifyCode(half, 6, &failure));
    Assembler deep;
    deep.PushE(1);
    // Dup's count is the number of entries copied beyond the first, so depth - 1 doubles the
    // stack: 1, 2, 4 and so on. Sixteen rounds reach 65,536, and the seventeenth, with the count
    // 65,535 that still fits 16 bits, asks for 131,072.
    for (int depth = 1; depth < (1 << 17); depth *= 2) deep.Dup(VMT_INT, uint16_t(depth - 1));
    EXPECT_EQ(Verify(deep).reason, "the stack grows too deep");
}

// The depth is the stack's own, not how many entries the code pushes in
// all, and paths that build the same stack each on their own meet as equal
// however deep it is.
TEST(VMVerify, TheDepthBoundIsOnTheStackItself) {
    Assembler straight;  // 100,000 statements x = y + 1
    // Each statement pushes y and 1 and ends with an empty stack. That is 200,000 pushes in all,
    // yet the depth stays at two or less.
    for (int i = 0; i < 100000; ++i)
        straight.PushVar(kY, INST_SELF).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kX, INST_SELF, VMT_VAR);
    EXPECT_TRUE(Verify(straight).ok) << Verify(straight).reason;

    const int32_t kDeepest = 1 << 16;
    // The bound is inclusive: 65,536 entries pass and one more is refused.
    for (const int32_t depth : {kDeepest, kDeepest + 1}) {
        Assembler deep;
        for (int32_t i = 0; i < depth; ++i) deep.PushE(1);
        const Outcome o = Verify(deep);
        EXPECT_EQ(o.ok, depth == kDeepest) << depth;
        if (!o.ok) {
            EXPECT_EQ(o.reason, "the stack grows too deep");
        }
    }

    // Two paths each push the same deep stack, then meet again and again;
    // in the second form one entry near the bottom differs.
    for (const bool differ : {false, true}) {
        // Each round pushes an int and a bool, so the stack is 40,000 entries deep, below the
        // bound of 65,536. Comparing it entry by entry at 20,000 meetings would take 800 million
        // steps.
        constexpr int kDepth = 20000, kMeetings = 20000;
        Assembler a;
        a.PushB(true).Bt("other");
        for (int i = 0; i < kDepth; ++i) a.PushE(1).PushB(false);
        // The one-word instruction after each label gives every meeting an offset of its own.
        for (int i = 0; i < kMeetings; ++i) a.Label("meet" + std::to_string(i)).Op(0);
        a.Exit().Label("other");
        // The double replaces the bottom int, so the depth stays equal and only that entry's type
        // tells the stacks apart. The loop below starts at 1 because this pair is the first round.
        if (differ) a.PushD(0.5).PushB(false);
        else a.PushE(1).PushB(false);
        for (int i = 1; i < kDepth; ++i) a.PushE(1).PushB(false);
        // Bt takes the bool pushed just before it, so each branch arrives with the same 40,000
        // entries.
        for (int i = 0; i < kMeetings; ++i) a.PushB(true).Bt("meet" + std::to_string(i));
        a.Exit();
        const Outcome o = Verify(a);
        EXPECT_EQ(o.ok, !differ) << o.reason;
        if (differ) {
            EXPECT_EQ(o.reason, "paths meet with different stacks");
        }
    }
}

}  // namespace
