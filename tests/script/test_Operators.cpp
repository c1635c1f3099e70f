// The VM's operators, comparisons and conversions, called directly on a
// hand-built stack: results by type and value, error texts, and the balanced
// stack (one zero result, operands released) a returning error leaves.
#include "script/VM_Operators.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Error.h"
#include "script/VM.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kLongMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A variable kind the operators do not handle; the cases that use it expect the malformed-variable
// errors.
constexpr uint32_t kBadKind = 7;

// A stack entry to push, or the result expected on top.
struct Entry {
    // The type selects which of the other fields count. The rest keep their defaults, so a short
    // initialiser is enough: I(5) is {VMT_INT, 0, 5}.
    uint8_t type;
    double real = 0;             // .d .f and real variables
    int64_t integer = 0;         // .i .l .b
    const char* text = nullptr;  // .s and string variables; null is a missing text
    uint32_t kind = VALUE_REAL;  // variables
};

Entry D(double x) { return {VMT_DOUBLE, x}; }
Entry F(float x) { return {VMT_FLOAT, x}; }
Entry I(int32_t x) { return {VMT_INT, 0, x}; }
Entry L(int64_t x) { return {VMT_LONG, 0, x}; }
Entry B(bool x) { return {VMT_BOOL, 0, x ? 1 : 0}; }
Entry S(const char* t) { return {VMT_STRING, 0, 0, t}; }
Entry VR(double x) { return {VMT_VAR, x}; }
Entry VS(const char* t) { return {VMT_VAR, 0, 0, t, VALUE_STRING}; }
// Carries only the kind; Push makes the array itself.
Entry VA() { return {VMT_VAR, 0, 0, nullptr, VALUE_ARRAY}; }
Entry VK(uint32_t kind) { return {VMT_VAR, 0, 0, nullptr, kind}; }
// Stands for no entry at all: Push leaves the stack pointer where it was.
Entry E() { return {VMT_NONE}; }

// Names an operand in failure messages, such as s("ab") or v(kind 7). The letters are indexed by
// type, so their order must follow the VMT_ numbers from VMT_DOUBLE to VMT_STRING. A missing text
// prints as null, apart from an empty one.
std::string Describe(const Entry& e) {
    static const char* const kNames[] = {"d", "f", "i", "l", "b", "v", "s"};
    std::string s = e.type <= VMT_STRING ? kNames[e.type] : "e";
    if (e.type == VMT_STRING || (e.type == VMT_VAR && e.kind == VALUE_STRING))
        return s + "(" + (e.text ? "\"" + std::string(e.text) + "\"" : "null") + ")";
    if (e.type == VMT_VAR && e.kind != VALUE_REAL) return s + "(kind " + std::to_string(e.kind) + ")";
    if (e.type == VMT_DOUBLE || e.type == VMT_FLOAT || e.type == VMT_VAR) return s + "(" + std::to_string(e.real) + ")";
    return s + "(" + std::to_string(e.integer) + ")";
}

// Texts on the stack are released by the operators with the memory manager, so a literal must not
// be pushed as it is. A null stays null, since a missing text is a case of its own.
char* Copy(const char* text) {
    if (!text) return nullptr;
    auto* block = static_cast<char*>(MEM_ALLOC(strlen(text) + 1, false));
    strcpy(block, text);
    return block;
}

// How the run was to end after each error.
std::vector<int> g_exitCodes;
// Returns instead of ending the process, so the operator that raised the error goes on and leaves
// its zero result for the test to check.
void OnExit(int code) { g_exitCodes.push_back(code); }

std::string LastError() { return Script_State.error.last ? Script_State.error.last : ""; }
// The reports go to the console; keeping them out of the test log.
void QuietConsole(const char*) {}
// The report text outlives the test; dropping it keeps the block count exact.
void ForgetLastError() {
    g_exitCodes.clear();
    MEM_FREE(Script_State.error.last);
    Script_State.error.last = nullptr;
}

class Operators : public ::testing::Test {
protected:
    // The order matters. An earlier test's report is dropped before the block count is taken, or
    // freeing it later would make the count come out too low. The context points to the slot and
    // the slot to the stack area, so both are rebuilt for each test.
    void SetUp() override {
        ForgetLastError();
        g_exitCodes.clear();
        Test_StartScriptExit(OnExit);
        Console_SetStdoutHook(QuietConsole);
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        m_blocks = MemoryManager_Totals.blocks.load();
        m_ctx = VMContext{};
        m_slot = VMRunSlot{.stack = m_area, .size = sizeof m_area};
        m_ctx.slot = &m_slot;
    }
    // The last report is itself an allocated block and goes first. After that the count must be
    // back at the value taken in SetUp: a higher one means that an operator kept an operand's text
    // or array.
    void TearDown() override {
        ForgetLastError();
        EXPECT_EQ(MemoryManager_Totals.blocks.load(), m_blocks) << "a text or array was not released";
    }

    // The stack grows downwards, so an empty one starts one past the last byte of the area.
    uint8_t* Top() { return m_area + sizeof m_area; }

    // Puts one entry on the stack and returns the new stack pointer. Texts and arrays are
    // allocated here and belong to the entry: the operator releases them as operands, and
    // ExpectOnly frees what is left as a result.
    static uint8_t* Push(uint8_t* sp, const Entry& e) {
        switch (e.type) {
            case VMT_DOUBLE: return VM_PushD(sp, e.real);
            case VMT_FLOAT: return VM_PushF(sp, static_cast<float>(e.real));
            case VMT_INT: return VM_PushI(sp, static_cast<int32_t>(e.integer));
            case VMT_LONG: return VM_PushL(sp, e.integer);
            case VMT_BOOL: return VM_PushB(sp, e.integer != 0);
            case VMT_STRING: return VM_PushS(sp, Copy(e.text));
            case VMT_VAR: {
                // Zeroed first, so an entry of an unknown kind carries no stray pointer.
                CValue v{};
                v.kind = e.kind;
                if (e.kind == VALUE_REAL) v.real = e.real;
                if (e.kind == VALUE_STRING) v.text = Copy(e.text);
                // A real array with an element, so that an operator which refuses it but forgets
                // to release it shows up in the block count.
                if (e.kind == VALUE_ARRAY) {
                    v.array = CValueArray::New();
                    CValue one{};
                    one.real = 1;
                    CValue::SetElement(&v, &one, 2);
                }
                return VM_PushV(sp, v);
            }
            default: return sp;
        }
    }

    // Checks that exactly the expected entry is left on the stack, then frees it.
    static void ExpectOnly(uint8_t* top, uint8_t* sp, const Entry& want, const std::string& what) {
        // The distance from the top is the size of what is left, so both a forgotten operand and a
        // missing result show here. The ASSERT leaves just this function, before an entry of the
        // wrong size is read, and the caller's loop goes on with its next case.
        ASSERT_EQ(top - sp, VM_EntrySize(want.type)) << what << ": stack not balanced";
        switch (want.type) {
            case VMT_DOUBLE:
                // NaN is not equal to itself, so an expected NaN needs its own test.
                if (std::isnan(want.real)) {
                    EXPECT_TRUE(std::isnan(VM_GetD(sp))) << what;
                } else {
                    EXPECT_EQ(VM_GetD(sp), want.real) << what;
                }
                break;
            case VMT_FLOAT: EXPECT_EQ(VM_GetF(sp), static_cast<float>(want.real)) << what; break;
            case VMT_INT: EXPECT_EQ(VM_GetI(sp), want.integer) << what; break;
            case VMT_LONG: EXPECT_EQ(VM_GetL(sp), want.integer) << what; break;
            // Reads the whole 32-bit word instead of a bool, since negating true leaves
            // 0xFFFFFFFF, which a truth test could not tell from 1.
            case VMT_BOOL: EXPECT_EQ(VM_Load<uint32_t>(sp), static_cast<uint32_t>(want.integer)) << what; break;
            case VMT_STRING: {
                char* got = VM_GetS(sp);
                if (want.text) {
                    EXPECT_STREQ(got ? got : "(null)", want.text) << what;
                } else {
                    EXPECT_EQ(got, nullptr) << what;
                }
                // The result was handed over by the operator. It is freed here to keep the block
                // count of the test even.
                MEM_FREE(got);
                break;
            }
            case VMT_VAR: {
                CValue got = VM_GetV(sp);
                EXPECT_EQ(got.kind, want.kind) << what;
                if (got.kind == VALUE_REAL) {
                    EXPECT_EQ(got.real, want.real) << what;
                }
                if (got.kind == VALUE_STRING) {
                    if (want.text) {
                        EXPECT_STREQ(got.text ? got.text : "(null)", want.text) << what;
                    } else {
                        EXPECT_EQ(got.text, nullptr) << what;
                    }
                }
                // Releases a text the variable may hold, for the same reason as above.
                CValue::Free(&got);
                break;
            }
            default: break;
        }
    }

    // The error of the last operation: exactly one report with this text, or
    // none when text is null.
    void ExpectError(const char* text, const std::string& what) {
        // Each error goes out through OnExit, so the number of exit codes is the number of reports
        // since the last check.
        if (!text) {
            EXPECT_TRUE(g_exitCodes.empty()) << what << ": unexpected error " << LastError();
            return;
        }
        ASSERT_EQ(g_exitCodes.size(), 1u) << what << ": expected \"" << text << "\"";
        // The report carries the message on lines of its own.
        EXPECT_NE(LastError().find("\n" + std::string(text) + "\n"), std::string::npos)
            << what << ": got " << LastError();
        // Clears the codes and the error state, so that the next case in the table starts without
        // an error.
        g_exitCodes.clear();
        Test_ClearScriptError();
    }

    VMContext m_ctx{};
    VMRunSlot m_slot{};
    // The tests keep at most two operands on the stack at a time, so a small area is enough.
    alignas(16) uint8_t m_area[256];
    uint32_t m_blocks = 0;
};

// The zero result a failed two-operand operation leaves.
Entry ZeroFor(const Entry& left, const Entry& right) {
    // One variable among the operands makes the zero a variable. Otherwise it is a 64-bit zero
    // whatever the operand types: I(5) divided by I(0) leaves L(0), not I(0).
    return left.type == VMT_VAR || right.type == VMT_VAR ? VR(0) : L(0);
}

// ---- binary operations --------------------------------------------------------------

struct BinaryCase {
    uint8_t op;
    Entry left, right;
    Entry result;
    const char* error;  // when set, result is ignored: a zero entry is expected
};

BinaryCase Ok(uint8_t op, Entry left, Entry right, Entry result) { return {op, left, right, result, nullptr}; }
// The result is a placeholder here; the test works out the expected zero from the operand types.
BinaryCase Err(uint8_t op, Entry left, Entry right, const char* error) { return {op, left, right, E(), error}; }

// Messages are compared to the letter, including the blank before the colons, which the general
// error of the same operation does not have.
const char* const kSubString = "DoSub :: Execution Engine - Cannot operate on string type";

// Some results worked out: 65536 * 65536 is 2^32 and wraps to 0. A repeat count is truncated, so
// 2.9 gives two copies, and a negative or NaN count gives the empty text. The smallest integer
// divided by -1 has no positive counterpart and stays as it is. A real divisor of 1e-10 still
// divides while 1e-11 counts as zero. For OP_REM, 1e10 with a 32-bit divisor first becomes
// -2147483648, and a third of that is -715827882; with a 64-bit divisor it stays whole and gives
// 3333333333.
TEST_F(Operators, BinaryOperationsGiveTheirResultOrError) {
    // Shift counts: 33 on a 32-bit value is 33 mod 32 = 1, so 1 becomes 2, and -1 acts as 31,
    // which leaves -8 as -1. On a 64-bit value 256 wraps to 0 and changes nothing, while -1
    // becomes 255 and shifts out everything. Shifting right keeps the sign, so a negative value
    // ends at -1 and a positive one at 0. Reals are truncated to 64 bits first: -1.5 shifted by 70
    // gives -1.
    const BinaryCase cases[] = {
        // add: integers wrap in their width, the widest operand decides the type
        Ok(OP_ADD, I(2), I(3), I(5)),
        Ok(OP_ADD, I(kIntMax), I(1), I(kIntMin)),
        Ok(OP_ADD, L(kLongMax), L(1), L(kLongMin)),
        Ok(OP_ADD, I(2), L(3), L(5)),
        Ok(OP_ADD, D(1.5), I(2), D(3.5)),
        Ok(OP_ADD, L(3), D(0.5), D(3.5)),
        Ok(OP_ADD, VR(1), I(2), VR(3)),
        Ok(OP_ADD, S("a"), S("b"), S("ab")),
        Ok(OP_ADD, S(nullptr), S("b"), S("b")),
        Ok(OP_ADD, S(nullptr), S(nullptr), S("")),
        Ok(OP_ADD, VS("a"), S("b"), VS("ab")),
        Err(OP_ADD, I(1), S("a"), "DoAdd :: Execution Error"),
        Err(OP_ADD, VS("a"), VR(1), "DoAdd :: Execution Error"),
        Err(OP_ADD, B(true), B(true), "DoAdd :: Execution Error"),
        Err(OP_ADD, F(1), D(1), "DoAdd :: Execution Error"),
        Err(OP_ADD, VA(), I(1), "illegal array use"),
        Err(OP_ADD, I(1), VK(kBadKind), "Malformed variable"),
        // sub
        Ok(OP_SUB, D(5), I(7), D(-2)),
        Ok(OP_SUB, I(kIntMin), I(1), I(kIntMax)),
        Err(OP_SUB, S("a"), S("b"), kSubString),
        Err(OP_SUB, VR(1), VS("b"), kSubString),
        Err(OP_SUB, B(true), I(1), "DoSub:: Execution Error"),
        // mul: a number times a text repeats it
        Ok(OP_MUL, I(65536), I(65536), I(0)),
        Ok(OP_MUL, D(1.5), L(4), D(6)),
        Ok(OP_MUL, I(3), S("ab"), S("ababab")),
        Ok(OP_MUL, D(2.9), S("ab"), S("abab")),
        Ok(OP_MUL, I(-1), S("ab"), S("")),
        Ok(OP_MUL, D(kNaN), S("ab"), S("")),
        Ok(OP_MUL, I(3), S(nullptr), S("")),
        Ok(OP_MUL, VR(2), S("xy"), VS("xyxy")),
        Ok(OP_MUL, I(5), VS("abc"), VS("abcabcabcabcabc")),
        Err(OP_MUL, S("ab"), I(3), "DoMul :: Execution Error"),
        Err(OP_MUL, L(3), S("ab"), "DoMul :: Execution Error"),
        Err(OP_MUL, VA(), I(2), "Variable is malformed"),
        Err(OP_MUL, I(2), VK(kBadKind), "Variable is malformed"),
        // div
        Ok(OP_DIV, I(7), I(2), I(3)),
        Ok(OP_DIV, I(-7), I(2), I(-3)),
        Ok(OP_DIV, D(7), I(2), D(3.5)),
        Ok(OP_DIV, I(kIntMin), I(-1), I(kIntMin)),
        Ok(OP_DIV, L(kLongMin), L(-1), L(kLongMin)),
        Ok(OP_DIV, D(5), D(0.000001), D(5 / 0.000001)),
        Ok(OP_DIV, D(1), D(1e-10), D(1e10)),
        Ok(OP_DIV, D(1), D(kNaN), D(kNaN)),
        Err(OP_DIV, D(5), D(0.00000000001), "DoDiv :: Divide by zero"),
        Err(OP_DIV, D(5), D(-0.00000000001), "DoDiv :: Divide by zero"),
        Err(OP_DIV, I(5), I(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, D(5), I(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, L(5), L(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, L(5), I(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, VR(5), L(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, VR(5), VR(0), "DoDiv :: Divide by zero"),
        Err(OP_DIV, S("a"), I(1), "DoDiv :: Execution Engine - Cannot operate on string type"),
        Err(OP_DIV, B(true), B(true), "DoDiv :: Execution Error"),
        // rem (the QSL div): the quotient of the truncated operands
        Ok(OP_REM, I(7), I(2), I(3)),
        Ok(OP_REM, D(7.9), D(2.9), D(3)),
        Ok(OP_REM, VR(-7.9), I(2), VR(-3)),
        Ok(OP_REM, I(kIntMin), I(-1), I(kIntMin)),
        Ok(OP_REM, L(kLongMin), L(-1), L(kLongMin)),
        Ok(OP_REM, D(1e10), I(3), D(-715827882)),  // 1e10 truncates to INT32_MIN in 32 bits
        Ok(OP_REM, D(1e10), L(3), D(3333333333)),
        // a 64-bit operand keeps the quotient in 64 bits
        Ok(OP_REM, L(3000000000), I(1), L(3000000000)),
        Ok(OP_REM, L(kLongMax), I(2), L(kLongMax / 2)),
        Ok(OP_REM, I(7), L(-3000000000), L(0)),
        Err(OP_REM, I(1), D(0.5), "DoRem :: Divide by zero"),
        Err(OP_REM, I(7), L(0), "DoRem :: Divide by zero"),
        Err(OP_REM, L(3000000000), I(0), "DoRem :: Divide by zero"),
        Err(OP_REM, VR(7), L(0), "DoRem :: Divide by zero"),
        Err(OP_REM, S("7"), I(2), "DoRem :: Execution Engine - Cannot operate on string type"),
        Err(OP_REM, I(7), B(true), "DoRem :: Execution Error"),
        // mod: the sign of the left operand
        Ok(OP_MOD, I(-7), I(3), I(-1)),
        Ok(OP_MOD, D(-7), D(3), D(-1)),
        Ok(OP_MOD, D(7.5), I(2), D(1.5)),
        Ok(OP_MOD, I(kIntMin), I(-1), I(0)),
        Ok(OP_MOD, L(kLongMin), L(-1), L(0)),
        Err(OP_MOD, D(5), D(0.00000000001), "DoMod :: Divide by zero"),
        Err(OP_MOD, I(5), I(0), "DoMod :: Divide by zero"),
        Err(OP_MOD, L(5), I(0), "DoMod :: Divide by zero"),
        Err(OP_MOD, I(5), S("2"), "DoMod :: Execution Engine - Cannot operate on string type"),
        // and, or, xor: bitwise on integers, reals through 64 bits, logical on booleans
        Ok(OP_AND, I(12), I(10), I(8)),
        Ok(OP_OR, I(12), I(10), I(14)),
        Ok(OP_XOR, I(12), I(10), I(6)),
        Ok(OP_AND, D(12.7), D(10.2), D(8)),
        Ok(OP_AND, D(-1), L(0xFF), D(255)),
        Ok(OP_OR, VR(6), I(1), VR(7)),
        Ok(OP_AND, B(true), B(false), B(false)),
        Ok(OP_OR, B(false), B(true), B(true)),
        Ok(OP_XOR, B(true), B(true), B(false)),
        Err(OP_AND, B(true), I(1), "DoAnd :: Execution Error"),
        Err(OP_OR, S("a"), I(1), "DoOr :: Execution Engine - Cannot operate on string type"),
        Err(OP_XOR, F(1), I(1), "DoXor :: Execution Error"),
        // shifts: 32-bit counts modulo 32; 64-bit counts modulo 256, 64 and more shift all out
        Ok(OP_SHL, I(1), I(31), I(kIntMin)),
        Ok(OP_SHL, I(1), I(32), I(1)),
        Ok(OP_SHL, I(1), I(33), I(2)),
        Ok(OP_SHR, I(-8), I(1), I(-4)),
        Ok(OP_SHR, I(-8), I(-1), I(-1)),
        Ok(OP_SHL, I(1), D(33.9), D(2)),
        Ok(OP_SHL, L(1), I(63), L(kLongMin)),
        Ok(OP_SHL, L(1), I(64), L(0)),
        Ok(OP_SHR, L(-8), I(64), L(-1)),
        Ok(OP_SHR, L(8), I(100), L(0)),
        Ok(OP_SHL, L(1), I(256), L(1)),
        Ok(OP_SHL, L(1), I(-1), L(0)),
        Ok(OP_SHL, I(1), L(40), L(int64_t{1} << 40)),
        Ok(OP_SHL, D(1), I(40), D(1099511627776.0)),
        Ok(OP_SHR, D(-1.5), I(70), D(-1)),
        Ok(OP_SHL, VR(3), VR(2), VR(12)),
        Err(OP_SHL, S("a"), I(1), "DoShl :: Execution Engine - Cannot operate on string type"),
        Err(OP_SHR, B(true), I(1), "DoShr :: Execution Error"),
    };
    for (const BinaryCase& c : cases) {
        const std::string what = "op " + std::to_string(c.op) + " " + Describe(c.left) + ", " + Describe(c.right);
        // The left operand goes first, so the right one ends on top. The types are passed the
        // other way round, right before left.
        uint8_t* sp = Push(Push(Top(), c.left), c.right);
        sp = VM_DoBinary(&m_ctx, c.op, c.right.type, c.left.type, sp);
        ExpectOnly(Top(), sp, c.error ? ZeroFor(c.left, c.right) : c.result, what);
        ExpectError(c.error, what);
    }
}

// ---- unary operations ---------------------------------------------------------------

TEST_F(Operators, UnaryOperationsWorkInPlace) {
    // Reuses the binary case with its second operand left empty. OP_NOT truncates a real and flips
    // its bits: 5.7 becomes 5, then -6. NaN converts to the smallest 64-bit integer, whose bits
    // flip to the largest. Negating a boolean works on its 32-bit word, while OP_NOT on a boolean
    // is logical.
    const BinaryCase cases[] = {
        // (op, operand, unused, result, error)
        Ok(OP_NEG, D(2.5), E(), D(-2.5)),
        Ok(OP_NEG, F(1.5f), E(), F(-1.5f)),
        Ok(OP_NEG, I(5), E(), I(-5)),
        Ok(OP_NEG, I(kIntMin), E(), I(kIntMin)),
        Ok(OP_NEG, L(kLongMin), E(), L(kLongMin)),
        Ok(OP_NEG, B(true), E(), Entry{VMT_BOOL, 0, 0xFFFFFFFF}),
        Ok(OP_NEG, VR(3), E(), VR(-3)),
        Err(OP_NEG, VS("a"), E(), "DoNeg :: Execution Engine - Cannot operate on string type"),
        Err(OP_NEG, S("a"), E(), "DoNeg :: Execution Engine - Cannot operate on string type"),
        Err(OP_NEG, VA(), E(), "illegal array use"),
        Err(OP_NEG, VK(kBadKind), E(), "Malformed variable"),
        Ok(OP_NOT, D(5.7), E(), D(-6)),
        Ok(OP_NOT, D(kNaN), E(), D(static_cast<double>(kLongMax))),
        Ok(OP_NOT, F(5.7f), E(), F(-6)),
        Ok(OP_NOT, I(0), E(), I(-1)),
        Ok(OP_NOT, L(0), E(), L(-1)),
        Ok(OP_NOT, B(true), E(), B(false)),
        Ok(OP_NOT, B(false), E(), B(true)),
        Ok(OP_NOT, VR(0), E(), VR(-1)),
        Err(OP_NOT, VS("a"), E(), "DoNot :: Execution Engine - Cannot operate on string type"),
        Err(OP_NOT, S(nullptr), E(), "DoNot :: Execution Engine - Cannot operate on string type"),
        Err(OP_NOT, VA(), E(), "illegal array use"),
    };
    for (const BinaryCase& c : cases) {
        const std::string what = "op " + std::to_string(c.op) + " " + Describe(c.left);
        uint8_t* sp = VM_DoUnary(&m_ctx, c.op, c.left.type, Push(Top(), c.left));
        // A failed operation leaves a zero of the operand's own type.
        const Entry zero = c.left.type == VMT_VAR ? VR(0) : S(nullptr);
        // The failing cases have either a variable or a text as operand, so a zero variable or a
        // missing text covers them. Unlike the binary operations, no 64-bit zero takes the
        // operand's place.
        ExpectOnly(Top(), sp, c.error ? zero : c.result, what);
        ExpectError(c.error, what);
    }
}

TEST_F(Operators, NegatingZeroGivesNegativeZero) {
    uint8_t* sp = VM_DoUnary(&m_ctx, OP_NEG, VMT_DOUBLE, VM_PushD(Top(), 0.0));
    // 0.0 and -0.0 compare equal, so only the sign bit shows the difference. Negating as 0 - x
    // would give positive zero.
    EXPECT_TRUE(std::signbit(VM_GetD(sp)));
}

TEST_F(Operators, UnaryLeavesEntrylessTypesAlone) {
    // With no entry on the stack there is nothing to change: the pointer comes back as it was, and
    // no error is raised.
    EXPECT_EQ(VM_DoUnary(&m_ctx, OP_NEG, VMT_NONE, Top()), Top());
    EXPECT_TRUE(g_exitCodes.empty());
}

// ---- comparisons ----------------------------------------------------------------------

struct CompareCase {
    // For a case with an error, result is the boolean that is pushed all the same, which is false.
    uint8_t op;
    Entry left, right;
    bool result;
    const char* error;
};

TEST_F(Operators, ComparisonsPushABoolean) {
    const char* const kInvalid = "DoSet :: Invalid comparison type";
    // The tolerance lies between the first two differences: 0.000001 counts as equal and 0.00002
    // does not. Integers must not be subtracted in 32 bits, where -2147483648 - 1 would wrap to
    // 2147483647 and make the smallest value the greater one. In the text case the byte 0xC3 is
    // 195 and above the 122 of "z", but it would be negative if read as signed.
    const CompareCase cases[] = {
        {OP_SEQ, D(1), D(1.000001), true, nullptr},
        {OP_SEQ, D(1), D(1.00002), false, nullptr},
        {OP_SLT, D(1), D(1.000001), false, nullptr},
        {OP_SLE, D(1.000001), D(1), true, nullptr},
        {OP_SLT, I(2), I(3), true, nullptr},
        {OP_SGE, I(3), I(3), true, nullptr},
        {OP_SNE, I(3), I(3), false, nullptr},
        {OP_SLT, I(kIntMin), I(1), true, nullptr},   // no wrap in the difference
        {OP_SGT, I(kIntMax), I(-1), true, nullptr},
        {OP_SLT, L(kLongMin), I(1), true, nullptr},
        {OP_SGT, I(1), L(kLongMin), true, nullptr},
        {OP_SEQ, L(5000000000), L(5000000000), true, nullptr},
        {OP_SLT, L(5000000000), D(6e9), true, nullptr},
        {OP_SLT, D(5), L(5000000000), true, nullptr},
        {OP_SEQ, I(1), B(true), true, nullptr},
        {OP_SLT, B(false), B(true), true, nullptr},
        {OP_SGT, D(0.5), B(false), true, nullptr},
        {OP_SEQ, VR(3), I(3), true, nullptr},
        {OP_SLT, S("a"), S("b"), true, nullptr},
        {OP_SGT, S("b"), S("a"), true, nullptr},
        {OP_SEQ, S("abc"), VS("abc"), true, nullptr},
        {OP_SLT, S("ab"), S("abc"), true, nullptr},
        {OP_SGT, S("\xC3\xA9"), S("z"), true, nullptr},  // bytes compare unsigned
        {OP_SEQ, S(nullptr), S(""), true, nullptr},
        {OP_SLT, S(nullptr), S("a"), true, nullptr},    // a missing text is the empty text
        {OP_SGT, S("a"), VS(nullptr), true, nullptr},
        {OP_SEQ, S(nullptr), S("a"), false, nullptr},
        {OP_SEQ, S("a"), D(1), false, kInvalid},
        {OP_SNE, VS("a"), VR(1), false, kInvalid},
        {OP_SEQ, F(1), F(1), false, kInvalid},
        {OP_SEQ, I(1), E(), false, kInvalid},
        {OP_SEQ, VA(), I(1), false, "illegal array use"},
        {OP_SEQ, I(1), VK(kBadKind), false, "Malformed variable"},
    };
    for (const CompareCase& c : cases) {
        const std::string what = "op " + std::to_string(c.op) + " " + Describe(c.left) + ", " + Describe(c.right);
        uint8_t* sp = Push(Push(Top(), c.left), c.right);
        sp = VM_DoCompare(&m_ctx, c.op, c.right.type, c.left.type, sp);
        ExpectOnly(Top(), sp, B(c.result), what);
        ExpectError(c.error, what);
    }
}

// Starts from the given top each time and leaves its boolean there, which is harmless since
// booleans own no memory.
bool Compare(VMContext* ctx, uint8_t* top, uint8_t op, double left, double right) {
    return VM_GetB(VM_DoCompare(ctx, op, VMT_DOUBLE, VMT_DOUBLE, VM_PushD(VM_PushD(top, left), right)));
}

TEST_F(Operators, EpsilonBoundsEquality) {
    // The difference between 1 and 1.5 is exactly this tolerance. Equality needs a smaller
    // difference and inequality a larger one, so both fail, while 1.4 is equal and 1.6 is greater.
    Script_State.run.epsilon = 0.5;
    EXPECT_FALSE(Compare(&m_ctx, Top(), OP_SEQ, 1, 1.5));
    EXPECT_FALSE(Compare(&m_ctx, Top(), OP_SNE, 1, 1.5));
    EXPECT_TRUE(Compare(&m_ctx, Top(), OP_SLE, 1, 1.5));
    EXPECT_FALSE(Compare(&m_ctx, Top(), OP_SLT, 1, 1.5));
    EXPECT_TRUE(Compare(&m_ctx, Top(), OP_SGE, 1, 1.5));
    EXPECT_TRUE(Compare(&m_ctx, Top(), OP_SEQ, 1, 1.4));
    EXPECT_TRUE(Compare(&m_ctx, Top(), OP_SLT, 1, 1.6));
    // The tolerance applies to integers too.
    const auto ints = [&](uint8_t op, int32_t a, int32_t b) {
        return VM_GetB(VM_DoCompare(&m_ctx, op, VMT_INT, VMT_INT, VM_PushI(VM_PushI(Top(), a), b)));
    };
    Script_State.run.epsilon = 2;
    // 5 and 6 differ by 1, less than the tolerance of 2, so they are equal and neither is less.
    EXPECT_TRUE(ints(OP_SEQ, 5, 6));
    EXPECT_FALSE(ints(OP_SLT, 5, 6));
    EXPECT_EQ(VM_CompareInts(OP_SEQ, 5, 6), ints(OP_SEQ, 5, 6));
}

// Each comparison at and around the tolerance's edges, through every way in
// (the general handler, the real and int fast tests, the difference alone):
// exactly +-epsilon is neither equal nor unequal, and no test holds for NaN.
TEST_F(Operators, ComparisonsAtTheToleranceEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    struct EdgeCase {
        double epsilon, left, right;
        const char* truths;  // slt sle seq sne sge sgt
    };
    // With d = left - right, the rows follow these rules: slt is d < -epsilon, sle is d <=
    // epsilon, seq is |d| < epsilon, sne is |d| > epsilon, sge is d >= -epsilon and sgt is d >
    // epsilon. For 1 and 1.5 with 0.5, d is -0.5, so just sle and sge hold. A NaN difference makes
    // all six false, and so does infinity minus infinity.
    const EdgeCase cases[] = {
        {0.5, 1, 1.5, "FTFFTF"},     // left - right is exactly -epsilon
        {0.5, 1.5, 1, "FTFFTF"},     // and exactly +epsilon
        {0.5, 1, 1.25, "FTTFTF"},    // inside
        {0.5, 1.25, 1, "FTTFTF"},
        {0.5, 1, 1.75, "TTFTFF"},    // outside
        {0.5, 1.75, 1, "FFFTTT"},
        {0.5, -0.0, 0.0, "FTTFTF"},
        {0.5, inf, 1, "FFFTTT"},
        {0.5, -inf, 1, "TTFTFF"},
        {0.5, inf, inf, "FFFFFF"},   // the difference is NaN
        {0.5, kNaN, 1, "FFFFFF"},
        {0.5, 1, kNaN, "FFFFFF"},
        {0, 1, 1, "FTFFTF"},         // no tolerance: equal is neither
        {0, 1, 2, "TTFTFF"},
        {0, 2, 1, "FFFTTT"},
        {2, 5, 7, "FTFFTF"},         // integers at the edge
        {2, 5, 8, "TTFTFF"},
        {2, 8, 5, "FFFTTT"},
        {0.00001, kIntMin, kIntMax, "TTFTFF"},
        {0.00001, kIntMax, kIntMin, "FFFTTT"},
        {0.00001, 0.1 + 0.2, 0.3, "FTTFTF"},
    };
    for (const EdgeCase& c : cases) {
        Script_State.run.epsilon = c.epsilon;
        // Relies on the six comparison opcodes being consecutive, from OP_SLT to OP_SGT, in the
        // order of the letters in truths.
        for (uint8_t op = OP_SLT; op <= OP_SGT; ++op) {
            const bool want = c.truths[op - OP_SLT] == 'T';
            const std::string what = "op " + std::to_string(op) + " " + std::to_string(c.left) + ", " +
                                     std::to_string(c.right) + " epsilon " + std::to_string(c.epsilon);
            EXPECT_EQ(Compare(&m_ctx, Top(), op, c.left, c.right), want) << what;
            EXPECT_EQ(VM_CompareReals(op, c.left, c.right), want) << what;
            EXPECT_EQ(VM_CompareDiff(op, c.left - c.right), want) << what;
            // The int test gets just the cases that are whole and in range, as casting others to
            // int32_t is undefined. NaN fails the first test, since it equals nothing, and
            // infinity fails the range. The bound is 2147483648 so that the smallest int gets
            // through; no case uses the positive value.
            if (c.left == std::trunc(c.left) && c.right == std::trunc(c.right) && std::fabs(c.left) <= kIntMax + 1.0 &&
                std::fabs(c.right) <= kIntMax + 1.0) {
                EXPECT_EQ(VM_CompareInts(op, static_cast<int32_t>(c.left), static_cast<int32_t>(c.right)), want) << what;
            }
        }
    }
    // The tolerance is shared script state, so it is put back for the tests that follow.
    Script_State.run.epsilon = kCodeEpsilonDefault;
}

TEST_F(Operators, EveryComparisonWithNaNIsFalse) {
    // This includes OP_SNE: a NaN does not even count as unequal, contrary to the != of C++.
    for (uint8_t op = OP_SLT; op <= OP_SGT; ++op) {
        EXPECT_FALSE(Compare(&m_ctx, Top(), op, kNaN, 1)) << int(op);
        EXPECT_FALSE(Compare(&m_ctx, Top(), op, 1, kNaN)) << int(op);
        EXPECT_FALSE(VM_CompareReals(op, kNaN, kNaN)) << int(op);
    }
}

// ---- conversions -----------------------------------------------------------------------

struct ConvCase {
    // Here the target type is a field of its own, because an error case has no result to take it
    // from.
    Entry from;
    uint8_t to;
    Entry result;
    const char* error;
};

// The expected entry also gives the target type, so the two cannot disagree.
ConvCase To(Entry from, Entry result) { return {from, result.type, result, nullptr}; }
ConvCase ConvErr(Entry from, uint8_t to, const char* error) { return {from, to, E(), error}; }

TEST_F(Operators, ConversionsBetweenEveryType) {
    // Shows whether a 64-bit integer becomes a float in one step. Floats near 2^60 are 2^37 apart,
    // so 2^36 lies exactly halfway and the extra 1 rounds it up. Going through a double would
    // first lose that 1, as doubles there are 256 apart, and the remaining tie would round down to
    // 2^60.
    const int64_t kTwoRoundings = (int64_t{1} << 60) + (int64_t{1} << 36) + 1;
    // Reals are true above 0.5 and become the smallest integer when out of range or NaN. As text
    // they keep six digits, so 123456789 turns into 1.23457e+08. A 64-bit integer gives its low
    // half as a 32-bit one (0x100000005 becomes 5), but its truth looks at the whole value, so
    // 0x100000000 is true. Text read as an integer stops at the first character that does not fit
    // and is held to the 32-bit limits, even for a 64-bit target. Only the exact text "true" is
    // true.
    const ConvCase cases[] = {
        // from real
        To(D(2.5), B(true)),
        To(D(0.5), B(false)),
        To(D(0.51), B(true)),
        To(D(-2.7), I(-2)),
        To(D(3e9), I(kIntMin)),
        To(D(kNaN), I(kIntMin)),
        To(D(-2.7), L(-2)),
        To(D(1e19), L(kLongMin)),
        To(D(kNaN), L(kLongMin)),
        To(D(0.1), F(0.1f)),
        To(D(1e39), F(std::numeric_limits<float>::infinity())),
        To(D(-0.25), VR(-0.25)),
        To(D(0.1), S("0.1")),
        To(D(100000), S("100000")),
        To(D(1e6), S("1e+06")),
        To(D(1e20), S("1e+20")),
        To(D(123456789), S("1.23457e+08")),
        To(D(-0.0001), S("-0.0001")),
        To(D(0.00001), S("1e-05")),
        To(D(std::numeric_limits<double>::infinity()), S("inf")),
        // from float
        To(F(2.5f), D(2.5)),
        To(F(2.9f), I(2)),
        To(F(0.1f), S("0.1")),
        To(F(0.75f), B(true)),
        // from 32-bit integer
        To(I(7), D(7)),
        To(I(-5), L(-5)),
        To(I(16777217), F(16777216.0f)),
        To(I(0), B(false)),
        To(I(-1), B(true)),
        To(I(-5), S("-5")),
        To(I(42), VR(42)),
        // from 64-bit integer
        To(L(0x100000005), I(5)),
        To(L(-1), I(-1)),
        To(L(kLongMin), S("-9223372036854775808")),
        To(L(kTwoRoundings), F(static_cast<float>(kTwoRoundings))),
        To(L(5), VR(5)),
        To(L(0x100000000), B(true)),
        // from boolean
        To(B(true), D(1)),
        To(B(true), I(1)),
        To(B(false), L(0)),
        To(B(true), VR(1)),
        To(B(true), S("true")),
        To(B(false), S("false")),
        // from text
        To(S("true"), B(true)),
        To(S("True"), B(false)),
        To(S("true "), B(false)),
        To(S(nullptr), B(false)),
        To(S("  12abc"), I(12)),
        To(S("-42"), I(-42)),
        To(S("+7"), I(7)),
        To(S("abc"), I(0)),
        To(S(nullptr), I(0)),
        To(S("99999999999999999999"), I(kIntMax)),   // saturates at the 32-bit limits
        To(S("-99999999999999999999"), I(kIntMin)),
        To(S("99999999999999999999"), L(kIntMax)),   // a 32-bit read, sign-extended
        To(S("-3000000000"), L(kIntMin)),
        To(S("-2147483648"), I(kIntMin)),
        To(S("2.5"), D(2.5)),
        To(S(" 1e3x"), D(1000)),
        To(S("x"), D(0)),
        To(S(nullptr), D(0)),
        To(S("0.1"), F(0.1f)),
        To(S("hi"), VS("hi")),
        To(S(nullptr), VS(nullptr)),
        // from variables, by their kind
        To(VR(2.5), D(2.5)),
        To(VR(2.5), S("2.5")),
        To(VR(0.6), B(true)),
        To(VS("12"), I(12)),
        To(VS("x"), S("x")),
        To(VS(nullptr), S(nullptr)),
        // same type, types without an entry, kinds that cannot convert
        ConvErr(D(1), VMT_DOUBLE, "DoConv :: Execution Error"),
        ConvErr(S("a"), VMT_STRING, "DoConv :: Execution Error"),
        ConvErr(VR(1), VMT_VAR, "DoConv :: Execution Error"),
        ConvErr(I(1), VMT_NONE, "DoConv :: Execution Error"),
        ConvErr(E(), VMT_INT, "DoConv :: Execution Error"),
        ConvErr(VA(), VMT_INT, "Malformed variable"),
        ConvErr(VK(kBadKind), VMT_DOUBLE, "Malformed variable"),
    };
    for (const ConvCase& c : cases) {
        const std::string what = "conv " + Describe(c.from) + " to " + std::to_string(c.to);
        uint8_t* sp = VM_DoConv(&m_ctx, c.from.type, c.to, Push(Top(), c.from));
        // What a failed conversion leaves depends on the target: a zero variable for a variable,
        // nothing for a type without an entry, and otherwise a 64-bit zero, even when a double was
        // asked for.
        Entry zero = c.to == VMT_VAR ? VR(0) : c.to == VMT_NONE ? E() : L(0);
        ExpectOnly(Top(), sp, c.error ? zero : c.result, what);
        ExpectError(c.error, what);
    }
}

// A locale whose decimal point is a comma: an installed one, or one built
// for the test with localedef (numbers only) in a temporary folder.
class CommaLocale {
public:
    // Tries the installed locales first and builds one only when none can be set. A failed step
    // does not throw; the object just stays inactive, and the test is skipped.
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (setlocale(LC_NUMERIC, name)) {
                m_active = true;
                return;
            }
        // mkdtemp writes the folder's name over the X characters, so this must be an array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/qm_locale_XXXXXX";
        // m_dir is still empty here, which tells the destructor that there is no folder or
        // variable to undo.
        if (!mkdtemp(pattern)) return;
        m_dir = pattern;
        const std::string source = m_dir + "/comma.src";
        if (FILE* f = fopen(source.c_str(), "w")) {
            fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n", f);
            fclose(f);
        }
        const std::string target = m_dir + "/xx_COMMA";
        // With -c the output is written in spite of warnings, which a source holding just the
        // numeric part may cause. The target contains a slash, so localedef writes to that path
        // and not to the system's locale folder.
        const char* argv[] = {"localedef", "-c", "-i", source.c_str(), target.c_str(), nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Sends the child's error output to /dev/null, so its warnings stay out of the test log.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "localedef", &quiet, nullptr, const_cast<char**>(argv), environ) == 0) {
            int status = 0;
            // The locale files must be complete before setlocale looks for them. The exit status
            // is not examined, since whether the locale can be set decides the matter.
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&quiet);
        // The C library looks in this folder for locale names, so it must be set before the
        // setlocale call below.
        setenv("LOCPATH", m_dir.c_str(), 1);
        m_active = setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
    }
    // The process returns to the "C" locale before the folder goes away. LOCPATH is unset only if
    // the constructor got as far as making a folder. The error code form of remove_all is used
    // because a destructor must not throw.
    ~CommaLocale() {
        setlocale(LC_NUMERIC, "C");
        if (m_dir.empty()) return;
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // A copy's destructor would reset the locale and delete the folder while the first object
    // still uses them.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool Active() const { return m_active; }

private:
    bool m_active = false;
    std::string m_dir;
};

TEST_F(Operators, NumbersIgnoreTheProcessLocale) {
    CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma could be had";
    char printed[32];
    snprintf(printed, sizeof printed, "%g", 2.5);
    // Proves that the C library itself now prints a comma. Without this, the checks below would
    // pass even if the conversions did follow the locale.
    ASSERT_STREQ(printed, "2,5") << "the locale is not in force";
    uint8_t* sp = VM_DoConv(&m_ctx, VMT_DOUBLE, VMT_STRING, VM_PushD(Top(), 2.5));
    ExpectOnly(Top(), sp, S("2.5"), "%g under a comma locale");
    // Under this locale a plain atof would stop at the dot and give 2, and the 0.5 below would
    // come out as 0.
    sp = VM_DoConv(&m_ctx, VMT_STRING, VMT_DOUBLE, VM_PushS(Top(), Copy("2.5")));
    ExpectOnly(Top(), sp, D(2.5), "atof under a comma locale");
    sp = VM_DoConv(&m_ctx, VMT_STRING, VMT_FLOAT, VM_PushS(Top(), Copy("0.5")));
    ExpectOnly(Top(), sp, F(0.5f), "atof to float under a comma locale");
}

// ---- the inline fast-path helpers agree with the handlers --------------------------------

TEST_F(Operators, FastPathHelpersMatchTheHandlers) {
    // Both signs, the values around zero and the two limits, so that the pairs include overflowing
    // sums and products as well as the smallest integer divided by -1.
    const int32_t ints[] = {0, 1, -1, 7, -7, 3, kIntMin, kIntMax};
    for (int32_t a : ints)
        for (int32_t b : ints) {
            // Division and modulo by zero raise an error in the handler, so this divisor is left
            // out of the comparison.
            if (b == 0) continue;
            // Each call starts from the empty stack again; the int results own no memory and can
            // be left behind.
            const auto run = [&](uint8_t op) {
                return VM_GetI(VM_DoBinary(&m_ctx, op, VMT_INT, VMT_INT, VM_PushI(VM_PushI(Top(), a), b)));
            };
            EXPECT_EQ(run(OP_ADD), VM_AddI(a, b));
            EXPECT_EQ(run(OP_SUB), VM_SubI(a, b));
            EXPECT_EQ(run(OP_MUL), VM_MulI(a, b));
            EXPECT_EQ(run(OP_DIV), VM_DivI(a, b));
            EXPECT_EQ(run(OP_MOD), VM_RemI(a, b));
            // The negative and very large values of b act as shift counts here, so both sides must
            // reduce the count in the same way.
            EXPECT_EQ(run(OP_SHL), VM_ShlI(a, b));
        }
    // The same bound as in the conversions to boolean: 0.5 itself is false, and so is NaN.
    EXPECT_TRUE(VM_RealTruth(0.51));
    EXPECT_FALSE(VM_RealTruth(0.5));
    EXPECT_FALSE(VM_RealTruth(kNaN));
}

}  // namespace
