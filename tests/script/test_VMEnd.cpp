// Code whose end cannot be run off runs without a per-instruction end check:
// which code qualifies, the guard words after compiled code, branches to and
// past the end, and breakpoints and single steps on such code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ArmBreakpoint.h"
#include "Assembler.h"
#include "script/VM.h"
#include "script/VMBuffer.h"
#include "script/Value.h"
#include "support/TestScript.h"
static double RunIt(VMBuffer* code, bool* ok) {
    CValue r;
    r.kind = VALUE_REAL;
    r.pointer = nullptr;
    r.real = -1;
    *ok = VM_Run("t", nullptr, nullptr, code, &r, nullptr, nullptr);
    return r.real;
}
TEST(VMEnd, ClosedEndsGuardWordsAndBranches) {
    // branch to the very end, sealed view vs checked
    for (int sealed = 0; sealed < 2; ++sealed) {
        Assembler a;
        a.PushE(7).Conv(VMT_INT, VMT_VAR).B("end").PushE(1).Label("end");
        VMBuffer* c = a.Finish();
        // last word is not a terminator here: branch to end from the middle
        EXPECT_FALSE(VMBuffer::EndIsClosed(c->data, c->size));
        c->sealed = sealed;  // unsafe only when falling off; here B reaches end first
        bool ok;
        EXPECT_EQ(RunIt(c, &ok), 7);
        EXPECT_TRUE(ok);
        delete c;
    }
    {
        Assembler a;
        a.PushE(3).Conv(VMT_INT, VMT_VAR).B("end").Label("end");
        VMBuffer* c = a.Finish();
        EXPECT_TRUE(VMBuffer::EndIsClosed(c->data, c->size));
        c->sealed = true;
        bool ok;
        EXPECT_EQ(RunIt(c, &ok), 3);
        EXPECT_TRUE(ok);
        delete c;
    }
    {
        Assembler a;
        a.PushE(3).Conv(VMT_INT, VMT_VAR).Ret();
        VMBuffer* c = a.Finish();
        EXPECT_TRUE(VMBuffer::EndIsClosed(c->data, c->size));
        delete c;
    }
    {
        Assembler a;
        a.PushI(3).Exit();  // operand word then exit: fine
        VMBuffer* c = a.Finish();
        EXPECT_TRUE(VMBuffer::EndIsClosed(c->data, c->size));
        delete c;
    }
    {
        Assembler a;
        a.Op(OP_PUSH, VMT_INT).Word(0x9E000000u);  // exit word as an operand
        VMBuffer* c = a.Finish();
        EXPECT_FALSE(VMBuffer::EndIsClosed(c->data, c->size));
        delete c;
    }
    {
        Assembler a;
        a.Op(OP_PUSH, VMT_DOUBLE).Word(0).Word(0x9E000000u);
        VMBuffer* c = a.Finish();
        EXPECT_FALSE(VMBuffer::EndIsClosed(c->data, c->size));
        delete c;
    }
    {
        Assembler a;
        a.Popz(VMT_VAR).Exit();
        VMBuffer* c = a.Finish();
        EXPECT_TRUE(VMBuffer::EndIsClosed(c->data, c->size));
        delete c;
    }
    // write buffer: guard words and sealed; guard word mid-code is a no-op
    {
        VMWriteBuffer w(4);
        w.Emit(VM_Word(OP_PUSH, VMT_NONE, 0, 9));
        w.Emit(VM_GUARD_WORD);
        w.Emit(VM_Word(OP_CONV, VMT_INT, VMT_VAR));
        w.Finish();
        EXPECT_TRUE(w.sealed);
        EXPECT_EQ(w.size, 12);
        uint32_t g;
        memcpy(&g, w.data + 12, 4);
        EXPECT_EQ(g, VM_GUARD_WORD);
        bool ok;
        EXPECT_EQ(RunIt(&w, &ok), 9);
        EXPECT_TRUE(ok);
    }
    // bad branch still reported past the end
    {
        Assembler a;
        a.PushE(3).Conv(VMT_INT, VMT_VAR).Word(VM_Word(OP_B, 0, 0, 2));
        VMBuffer* c = a.Finish();
        c->sealed = true;
        Script_State.vm.evaluating = true;
        bool ok;
        RunIt(c, &ok);
        EXPECT_FALSE(ok);
        Script_State.vm.evaluating = false;
        delete c;
    }
}
// Loaded code (bytes of the game file, not owned) is sealed once its
// references are bound: bytes whose end is closed stay in place, others move
// into an owned copy with guard words after them, so that an event ending on
// a plain statement still gets the sealed loop. The copy runs to the same
// result.
TEST(VMEnd, LoadedCodeSealedInPlaceOrGuarded) {
    struct Case {
        const char* what;
        Assembler code;
        bool inPlace;
        double result;
    };
    Case cases[3] = {{"ends on a return", {}, true, 4}, {"ends on a plain instruction", {}, false, 7},
                     {"branches to its end", {}, false, 9}};
    cases[0].code.PushE(4).Conv(VMT_INT, VMT_VAR).Ret();
    cases[1].code.PushE(7).Conv(VMT_INT, VMT_VAR);
    cases[2].code.PushE(9).Conv(VMT_INT, VMT_VAR).B("end").PushE(1).Label("end");
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        VMBuffer* built = c.code.Finish();
        std::vector<uint8_t> loaded(built->data, built->data + built->size);
        delete built;
        VMBuffer code(loaded.data(), static_cast<int32_t>(loaded.size()), false);
        code.Seal();
        EXPECT_TRUE(code.sealed);
        EXPECT_EQ(code.size, static_cast<int32_t>(loaded.size()));
        EXPECT_EQ(code.data == loaded.data(), c.inPlace);
        EXPECT_EQ(code.owned, !c.inPlace);
        EXPECT_EQ(memcmp(code.data, loaded.data(), loaded.size()), 0);
        if (!c.inPlace) {
            uint32_t guard;
            memcpy(&guard, code.data + code.size, 4);
            EXPECT_EQ(guard, VM_GUARD_WORD);
        }
        bool ok;
        EXPECT_EQ(RunIt(&code, &ok), c.result);
        EXPECT_TRUE(ok);
    }
    uint8_t odd[6] = {};
    VMBuffer oddCode(odd, 6, false);
    oddCode.Seal();
    EXPECT_FALSE(oddCode.sealed);
    EXPECT_EQ(oddCode.data, odd);
}
static int g_stops;
// The debugger link is told of each stop, a breakpoint's and a step's.
TEST(VMEnd, BreakpointAndSingleStepOnUncheckedCode) {
    ScriptHooks hooks = Script_State.hooks;
    hooks.debug.stopInCode = [] { ++g_stops; };
    Test_StartScriptHooks(hooks);
    g_stops = 0;
    Assembler a;
    a.PushE(2).PushE(3);
    const int32_t at = a.Here();
    a.Bin(OP_ADD, VMT_INT, VMT_INT).Conv(VMT_INT, VMT_VAR).Ret();
    VMBuffer* code = a.Finish();
    ASSERT_TRUE(VMBuffer::EndIsClosed(code->data, code->size));
    code->sealed = true;
    CCode* loaded = ArmBreakpoint(code, at);
    ASSERT_EQ(WordAt(code, at), VM_BREAKPOINT_WORD);
    bool ok;
    EXPECT_EQ(RunIt(code, &ok), 5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_stops, 1);
    EXPECT_EQ(WordAt(code, at), VM_BREAKPOINT_WORD);
    VM_ClearBreakpoints();
    EXPECT_NE(WordAt(code, at), VM_BREAKPOINT_WORD);
    Script_State.vm.stepPending = true;
    EXPECT_EQ(RunIt(code, &ok), 5);
    EXPECT_FALSE(Script_State.vm.stepPending);
    EXPECT_EQ(g_stops, 2);
    // A watch being evaluated never stops.
    Script_State.vm.evaluating = Script_State.vm.stepPending = true;
    EXPECT_EQ(RunIt(code, &ok), 5);
    Script_State.vm.evaluating = false;
    EXPECT_EQ(g_stops, 2);
    delete loaded;
    delete code;
}
