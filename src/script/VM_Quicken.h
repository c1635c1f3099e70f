// Quickening: a private copy of sealed code in which the first word of each
// hot instruction sequence the pass recognises carries an internal opcode,
// so the sealed run loop does the whole sequence in one dispatch. Every
// instruction keeps its place and length (pcs, frames, line tables and error
// positions stay valid) and the words after the first are untouched: fused
// handlers read their operands there, and when their fast conditions fail
// they run the original first word and carry on one instruction at a time.
#pragma once

#include "script/Script_State.h"

#include <cstdint>

class VMBuffer;

// Internal opcodes, in the range the format leaves unused (0x20-0x3F). The
// type byte of the rewritten word selects the form; the immediate is kept
// but where a local or an argument is read by slot (below).
enum VMQuickOp : uint8_t {
    VMQ_LOCAL_K = 0x20,        // push.v L; push K; op.K.v                 form: arith * 3 + K form
    VMQ_LOCAL_K_STORE = 0x21,  // push.v L; push K; op.K.v; pop.v.v L      form: arith * 3 + K form
    VMQ_LOCAL_LOCAL = 0x22,    // push.v L1; push.v L2; op.v.v [push.v L3; op2.v.v]   form: arith [+ VMQ_THEN_LOCAL]
    VMQ_TEST_BRANCH = 0x23,    // push.v L; push K; cmp.K.v; bf|bt         form: compare * 3 + K form
    VMQ_APPEND = 0x24,         // push.v L; push.s K; add.s.v; pop.v.v L
    VMQ_INDEX2 = 0x25,         // push.e I; [i] conv; push.i K; mul; [j] conv; add   form: VMQ_INDEX_*
    VMQ_TOP_K = 0x26,          // push K; op.K.v on the variable on top     form: arith * 3 + K form
    VMQ_LOCAL_K_LOOP = 0x27,   // push.v L; push K; op.K.v; pop.v.v L; b   form: arith * 3 + K form
    VMQ_TOP_K_STORE = 0x28,    // push K; op.K.v; pop.v.v L                form: arith * 3 + K form
    VMQ_OP_STORE = 0x29,       // op.v.v; pop.v.v L                        form: arith
    VMQ_TOP_LOCAL = 0x2A,      // push.v L; op.v.v (L the right operand)   form: arith
    VMQ_LOCAL_ELEMENT = 0x2B,  // push.v L; <2-D index>; push.v A; op.v.v; pop.v.v L   form: arith
    VMQ_TOP_K_TEST = 0x2C,     // push K; cmp.K.v; bf|bt on the variable on top   form: compare * 3 + K form
    // push.v L; push.e K; add.i.v|sub.i.v; pop.v.v L; b T, where T is the
    // loop test push.v L; push K2; cmp.K2.v; bf|bt: the step and the test.
    VMQ_FOR_LOOP = 0x2D,       //                                          form: compare * 3 + K2 form
    VMQ_LOCAL_K_THEN = 0x2E,   // push.v L; push K; op.K.v; add.v.v|sub.v.v  form: arith * 3 + K form
    VMQ_STEP_TEST = 0x2F,      // as VMQ_FOR_LOOP, the test on another local  form: compare * 3 + K2 form
    // As VMQ_LOCAL_K and VMQ_TEST_BRANCH with a script argument (a plain
    // argument0 .. argument15 read) in place of the local.
    VMQ_ARG_K = 0x30,          // push.v argumentN; push K; op.K.v          form: arith * 3 + K form
    VMQ_ARG_TEST_BRANCH = 0x31,  // push.v argumentN; push K; cmp.K.v; bf|bt  form: compare * 3 + K form
    VMQ_ARG_ARG = 0x32,        // push.v argumentN; push.v argumentM; op.v.v  form: arith
    VMQ_TOP_ARG = 0x33,        // push.v argumentN; op.v.v (the right operand)  form: arith
    VMQ_INDEX1 = 0x34,         // push.e I; [i] conv; push.v A | pop.v.v A   form: VMQ_INDEX_READ or _WRITE
    VMQ_LOCAL_ELEMENT1 = 0x35,  // push.v L; <1-D index>; push.v A; op.v.v; pop.v.v L   form: arith
    // A plain local read or store by itself (the type byte is the
    // original's). Also the words of the locals inside fused sequences.
    VMQ_PUSH_LOCAL = 0x36,     // push.v L
    VMQ_POP_LOCAL = 0x37,      // pop.v.T L
    // A call of a script id with a four-byte operand and an argument count
    // in range: the lean call of the sealed loop, with only the checks that
    // depend on the run left. The type byte is the count, the immediate the
    // bytes of its entries.
    VMQ_CALL_SCRIPT = 0x38,    // call S, argc
    // A plain argument0 .. argument15 read by itself (self or no instance;
    // the type byte is the original's). Also the second read of VMQ_ARG_ARG.
    VMQ_PUSH_ARG = 0x39,       // push.v argumentN
    // A built-in variable of self (no index, self or no instance, one with a
    // getter) compared with a constant: the getter, then the comparison, and
    // what follows it as the form's VMQ_BK_* name.
    VMQ_BUILTIN_K = 0x3A,      // push.v B; push K; cmp.K.v [and.b.b] [or.b.b] [bf|bt]   form: compare * 3 + K form
    // A plain read of such a built-in by itself (the type byte is the
    // original's): the instance's field when the table names one.
    VMQ_PUSH_BUILTIN = 0x3B,   // push.v B
    // A plain user variable of self or of no instance (no index), read or
    // stored by itself (the type byte is the original's): the running
    // instance's own node, looked up at each run, so a with-block or another
    // instance running the same code finds its own.
    VMQ_PUSH_SELF = 0x3C,      // push.v V
    VMQ_POP_SELF = 0x3D,       // pop.v.T V
    // A local plus or minus another local's arithmetic with a constant
    // (s + i * 3): one word where the plain push of the first and the
    // VMQ_LOCAL_K_THEN after it were two.
    VMQ_LOCAL_THEN_K = 0x3E,   // push.v L1; push.v L2; push K; op.K.v; add.v.v|sub.v.v   form: arith * 3 + K form
};

// Locals by slot: the copy numbers the plain locals of its code (local
// instance in the word, no index) from 0, in order of first appearance, as
// many as a locals list has slots (VMLocals::kSlots); the others keep their
// plain words and sequences that read them are not fused. The
// immediate of a VMQ_PUSH_LOCAL or VMQ_POP_LOCAL word, and of a fused first
// word that reads a local (push.v L ...), is the local's slot; the operand
// word after it still holds the id. The element word of a fused index whose
// instance is local carries its array's slot + 1 in its immediate (unused
// there: that word takes its instance from the stack), 0 for none.

// Arguments by slot: the immediate of a VMQ_PUSH_ARG word and of a fused
// first word that reads an argument (VMQ_ARG_*, VMQ_TOP_ARG) is N of the
// argumentN its operand's id named when the copy was made (the instance it
// replaces is self or none, which an argument read does not look at). The
// copy is run only while argument0's id is the same (VM_QuickCode).

// Where the constant K comes from: push.e (immediate), push.i, push.d.
enum : uint8_t { VMQ_K_E = 0, VMQ_K_I = 1, VMQ_K_D = 2 };
// VMQ_INDEX2 forms: the index alone, or with the element read (push.v A)
// or write (pop.v.v A) that follows; VMQ_INDEX1 takes the last two.
enum : uint8_t { VMQ_INDEX_ONLY = 0, VMQ_INDEX_READ = 1, VMQ_INDEX_WRITE = 2 };

// VMQ_LOCAL_LOCAL's form adds (op2 + 1) * VMQ_THEN_LOCAL when a third local
// follows with its operation, (L1 op L2) op2 L3, op2 one of mul, add, sub.
enum : uint8_t { VMQ_THEN_LOCAL = 8 };

// VMQ_FOR_LOOP's and VMQ_STEP_TEST's forms add these to the test's: a step
// that subtracts, a test whose branch is bt.
enum : uint8_t { VMQ_FOR_SUB = 0x20, VMQ_FOR_BT = 0x40 };
// VMQ_TEST_BRANCH's, VMQ_TOP_K_TEST's and VMQ_ARG_TEST_BRANCH's forms add
// this when their branch is bt.
enum : uint8_t { VMQ_TEST_BT = VMQ_FOR_BT };

// VMQ_BUILTIN_K's form adds these to the comparison's for the words after
// it taken in the same step (each when present, in this order): the
// conditions of `if (a < 0 && b > 0 || ...)`.
enum : uint8_t { VMQ_BK_AND = 0x20, VMQ_BK_OR = 0x40, VMQ_BK_BRANCH = 0x80 };

// Arithmetic forms number mul div rem mod add sub from 0 (opcode - OP_MUL);
// comparisons slt .. sgt from 0 (opcode - OP_SLT).

// The quickened copy of sealed code, made on first use and freed with the
// buffer; the original data when nothing was fused, or when the copy reads
// arguments by slot and the built-in table has been filled since with
// argument0 at another id (Code_Arguments_Register). Sealed code must not
// change after its first run except through the debugger's patching, which
// runs the original.
const uint8_t* VM_QuickCode(const VMBuffer* code);

// Quickening on or off (Script_State.vm.quicken: off, the sealed loop runs
// the original code). Through here, so the calls' chosen bytes follow.
void VM_SetQuicken(bool on);

// Whether code may name the locals by itself: an instruction whose
// immediate is the local instance (any opcode, so a constant that happens to
// equal it counts too), or code that does not decode. Code that does not can
// reach them only through an instance computed at run time, and a call of it
// takes its locals list when that happens (VM_Frames.h).
bool VM_CodeNamesLocals(const uint8_t* data, int32_t size);
