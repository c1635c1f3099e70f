// The quickening pass: decodes sealed code once, finds the sequences the
// sealed loop has fused handlers for, and writes their first words with an
// internal opcode into a private copy kept with the buffer.
#include "script/VM_Quicken.h"

#include "script/Code_Arguments.h"

#include "base/MemoryManager.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"
#include "script/Script_State.h"
#include "script/VM_Internal.h"
#include "script/VM_Operators.h"
#include "script/Variable_Main.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>


namespace {

struct Decoded {
    std::vector<int32_t> starts;     // instruction offsets in order
    std::vector<uint8_t> isStart;    // by word index
    std::vector<uint8_t> isTarget;   // by word index: a branch lands here
    int32_t size = 0;                // bytes
};

bool IsBranch(uint8_t op) {
    return op == OP_B || op == OP_BT || op == OP_BF || op == OP_PUSHENV || op == OP_POPENV;
}

// Linear decode. False when a branch lands on a word that is not an
// instruction start (control could then read a rewritten first word as an
// operand) or the code holds an internal opcode: such code is left as it is.
bool Decode(const uint8_t* data, int32_t size, Decoded* d) {
    const int32_t words = size / 4;
    d->size = size;
    d->isStart.assign(static_cast<size_t>(words), 0);
    d->isTarget.assign(static_cast<size_t>(words), 0);
    std::vector<int32_t> targets;
    int32_t at = 0;
    while (at + 4 <= size) {
        uint32_t w;
        memcpy(&w, data + at, 4);
        const uint8_t op = VM_Op(w);
        const int32_t length = 4 + (VM_HasOperand(op) ? VM_OperandSize(VM_Type1(w)) : 0);
        if (at + length > size) break;  // a cut-off operand: never fused
        // Opcodes of the internal range in the original (no-ops there) would
        // read as fused handlers in the copy.
        if (op >= 0x20 && op <= 0x3F) return false;
        d->starts.push_back(at);
        d->isStart[static_cast<size_t>(at / 4)] = 1;
        if (IsBranch(op)) {
            const int64_t target = int64_t{at} + int64_t{VM_BranchOffset(w)} * 4;
            if (target >= 0 && target < size) targets.push_back(static_cast<int32_t>(target));
        }
        at += length;
    }
    for (int32_t t : targets) {
        if (!d->isStart[static_cast<size_t>(t / 4)]) return false;
        d->isTarget[static_cast<size_t>(t / 4)] = 1;
    }
    return true;
}

constexpr uint8_t TypeByte(uint8_t left, uint8_t right) { return static_cast<uint8_t>(left << 4 | right); }

uint8_t KTypeByte(int kForm) { return TypeByte(VMT_VAR, kForm == VMQ_K_D ? VMT_DOUBLE : VMT_INT); }

class Matcher {
public:
    Matcher(const uint8_t* data, const Decoded& d, size_t first) : m_data(data), m_d(d), m_first(first) {}

    // A matcher at the instruction that starts at offset, if any.
    bool At(int32_t offset, size_t* index) const {
        const auto it = std::lower_bound(m_d.starts.begin(), m_d.starts.end(), offset);
        if (it == m_d.starts.end() || *it != offset) return false;
        *index = static_cast<size_t>(it - m_d.starts.begin());
        return true;
    }
    const uint8_t* Data() const { return m_data; }
    const Decoded& Code() const { return m_d; }
    int32_t Offset(size_t k) const { return m_d.starts[m_first + k]; }

    // Instruction k of the candidate (0 = the first), or ~0u past the code.
    uint32_t Word(size_t k) const {
        if (m_first + k >= m_d.starts.size()) return ~0u;
        uint32_t w;
        memcpy(&w, m_data + m_d.starts[m_first + k], 4);
        return w;
    }
    uint32_t Operand(size_t k) const {
        uint32_t w;
        memcpy(&w, m_data + m_d.starts[m_first + k] + 4, 4);
        return w;
    }
    // No branch lands on instructions 1 .. count-1.
    bool Closed(size_t count) const {
        for (size_t k = 1; k < count; ++k)
            if (m_d.isTarget[static_cast<size_t>(m_d.starts[m_first + k] / 4)]) return false;
        return true;
    }

    bool IsPush(size_t k, uint8_t type) const {
        const uint32_t w = Word(k);
        return w != ~0u && VM_Op(w) == OP_PUSH && VM_Type1(w) == type;
    }
    // push.v / pop of a local by its simple form; the local's id or -1.
    // anyPop: a pop of any value type (else only pop.v.v).
    int32_t Local(size_t k, uint8_t op, bool anyPop = false) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) != op || VM_Type1(w) != VMT_VAR || VM_Immediate(w) != INST_LOCAL) return -1;
        if (op == OP_POP && !anyPop && VM_Type2(w) != VMT_VAR) return -1;
        const uint32_t var = Operand(k);
        if ((var & ~VM_VAR_ID_MASK) != (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE)) return -1;
        return static_cast<int32_t>(var & VM_VAR_ID_MASK);
    }
    // push.v of a script argument slot in the form its fast read takes (no
    // index, self or no instance); the slot or -1.
    int32_t Argument(size_t k) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) != OP_PUSH || VM_Type1(w) != VMT_VAR) return -1;
        if (VM_Immediate(w) != INST_NOT_SPECIFIED && VM_Immediate(w) != INST_SELF) return -1;
        const uint32_t var = Operand(k);
        if ((var & ~VM_VAR_ID_MASK) != (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE)) return -1;
        const uint32_t slot = Code_Arguments_SlotOf(var & VM_VAR_ID_MASK);
        return slot < static_cast<uint32_t>(kArgumentWindow) ? static_cast<int32_t>(slot) : -1;
    }
    // push.v of a built-in variable in the form the plain read calls its
    // getter for (no index, self or no instance).
    bool Builtin(size_t k) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) != OP_PUSH || VM_Type1(w) != VMT_VAR) return false;
        if (VM_Immediate(w) != INST_NOT_SPECIFIED && VM_Immediate(w) != INST_SELF) return false;
        const uint32_t var = Operand(k);
        if ((var & ~VM_VAR_ID_MASK) != (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE)) return false;
        const auto id = static_cast<int32_t>(var & VM_VAR_ID_MASK);
        return id < Script_State.tables.builtInCount && id < kFirstListVariableId && Script_State.tables.builtIns[id].getter != nullptr;
    }
    // push.v / pop of a user variable of self or of no instance (no index).
    bool SelfVariable(size_t k, uint8_t op) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) != op || VM_Type1(w) != VMT_VAR) return false;
        if (VM_Immediate(w) != INST_NOT_SPECIFIED && VM_Immediate(w) != INST_SELF) return false;
        const uint32_t var = Operand(k);
        return (var & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
               (var & VM_VAR_ID_MASK) >= uint32_t{VM_USER_VARIABLE_BASE};
    }
    // A constant push: its K form, or -1.
    int K(size_t k) const {
        if (IsPush(k, VMT_NONE)) return VMQ_K_E;
        if (IsPush(k, VMT_INT)) return VMQ_K_I;
        if (IsPush(k, VMT_DOUBLE)) return VMQ_K_D;
        return -1;
    }
    bool Is(size_t k, uint8_t op, uint8_t typeByte) const {
        const uint32_t w = Word(k);
        return w != ~0u && VM_Op(w) == op && VM_TypeByte(w) == typeByte;
    }
    // An arithmetic of the given types: its number (opcode - OP_MUL), or -1.
    int Arith(size_t k, uint8_t typeByte) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) < OP_MUL || VM_Op(w) > OP_SUB || VM_TypeByte(w) != typeByte) return -1;
        return VM_Op(w) - OP_MUL;
    }
    // cmp.K.v at k followed by bf|bt whose target is in the code: the
    // comparison's number, or -1.
    int CompareBranch(size_t k, int kForm) const {
        const int cmp = Compare(k, KTypeByte(kForm));
        const uint32_t branch = Word(k + 1);
        return cmp >= 0 && branch != ~0u && (VM_Op(branch) == OP_BF || VM_Op(branch) == OP_BT) && InCode(k + 1)
                   ? cmp
                   : -1;
    }
    // The branch at k lands on an instruction (Decode saw to it that every
    // target inside the code is one) or exactly at the code's end, where
    // the copy's guard word ends the run: its fused handler jumps unchecked.
    bool InCode(size_t k) const {
        const int64_t target = int64_t{Offset(k)} + int64_t{VM_BranchOffset(Word(k))} * 4;
        return target >= 0 && target <= m_d.size;
    }
    // An arithmetic at k on the constant push at k - 1 of form kForm: its
    // number, or -1, also for a divisor the fused handlers do not test (see
    // RealArithK): a zero one of div and mod, and 0 or -1 as the integer
    // divisor of rem and mod. Those run unfused, on the general path.
    int ArithK(size_t k, int kForm) const {
        const int arith = Arith(k, KTypeByte(kForm));
        if (arith != OP_DIV - OP_MUL && arith != OP_MOD - OP_MUL && arith != OP_REM - OP_MUL) return arith;
        if (kForm == VMQ_K_D) {
            double divisor;
            memcpy(&divisor, m_data + Offset(k - 1) + 4, 8);
            return arith != OP_REM - OP_MUL && VM_RealDivisorIsZero(divisor) ? -1 : arith;
        }
        const int32_t divisor = kForm == VMQ_K_E ? VM_Immediate(Word(k - 1)) : static_cast<int32_t>(Operand(k - 1));
        return divisor == 0 || (divisor == -1 && arith != OP_DIV - OP_MUL) ? -1 : arith;
    }
    int Compare(size_t k, uint8_t typeByte) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) < OP_SLT || VM_Op(w) > OP_SGT || VM_TypeByte(w) != typeByte) return -1;
        return VM_Op(w) - OP_SLT;
    }

private:
    const uint8_t* m_data;
    const Decoded& m_d;
    size_t m_first;
};

// The fused opcode and form for the sequence at m, and its instruction count;
// count 0 when none applies.
struct Fusion {
    uint8_t op = 0;
    uint8_t form = 0;
    size_t count = 0;
    // The instruction of the pushed instance and of the element word of a
    // fused element access, when there is one.
    int instance = -1;
    int element = -1;
    // The local a fused step tests at its branch's target, or -1.
    int32_t tested = -1;
};

// Fused sequences whose first word reads a local (push.v L): that word's
// immediate becomes the local's slot.
bool LocalFirst(uint8_t op) {
    switch (op) {
        case VMQ_LOCAL_K: case VMQ_LOCAL_K_STORE: case VMQ_LOCAL_LOCAL: case VMQ_TEST_BRANCH: case VMQ_APPEND:
        case VMQ_LOCAL_K_LOOP: case VMQ_TOP_LOCAL: case VMQ_LOCAL_ELEMENT: case VMQ_FOR_LOOP:
        case VMQ_LOCAL_K_THEN: case VMQ_STEP_TEST: case VMQ_LOCAL_ELEMENT1: case VMQ_LOCAL_THEN_K:
            return true;
        default:
            return false;
    }
}

// Fused sequences whose first word reads a script argument (push.v
// argumentN ...): that word's immediate becomes N.
bool ArgumentFirst(uint8_t op) {
    return op == VMQ_ARG_K || op == VMQ_ARG_TEST_BRANCH || op == VMQ_ARG_ARG || op == VMQ_TOP_ARG;
}

// push.e I; push.v Li; conv.v.i; push.i K; mul.i.i; push.v Lj; conv.v.i;
// add.i.i from instruction k on: the 2-D index of locals, K the row stride
// (the handlers take a row and column below it as the element's place).
bool IsIndex2(const Matcher& m, size_t k) {
    return m.IsPush(k, VMT_NONE) && m.Local(k + 1, OP_PUSH) >= 0 && m.Is(k + 2, OP_CONV, TypeByte(VMT_INT, VMT_VAR)) &&
           m.IsPush(k + 3, VMT_INT) && m.Operand(k + 3) == uint32_t{kArrayRowStride} &&
           m.Is(k + 4, OP_MUL, TypeByte(VMT_INT, VMT_INT)) && m.Local(k + 5, OP_PUSH) >= 0 &&
           m.Is(k + 6, OP_CONV, TypeByte(VMT_INT, VMT_VAR)) && m.Is(k + 7, OP_ADD, TypeByte(VMT_INT, VMT_INT));
}

// push.e I; push.v i; conv.v.i: a one-dimensional index of a local.
bool IsIndex1(const Matcher& m, size_t k) {
    return m.IsPush(k, VMT_NONE) && m.Local(k + 1, OP_PUSH) >= 0 && m.Is(k + 2, OP_CONV, TypeByte(VMT_INT, VMT_VAR));
}

// push.v / pop of a variable whose instance and index are on the stack.
bool IsStacked(const Matcher& m, size_t k, uint8_t op) {
    const uint32_t w = m.Word(k);
    return w != ~0u && VM_Op(w) == op && VM_Type1(w) == VMT_VAR && VM_Immediate(w) == 0 &&
           (m.Operand(k) & ~VM_VAR_ID_MASK) == 0;
}

// push.v L; push K; cmp.K.v; bf|bt at offset: its compare * 3 + K form, or
// -1; *local is L, *bt whether the branch is bt.
int LoopTest(const Matcher& m, int32_t offset, int32_t* local, bool* bt) {
    size_t index;
    if (!m.At(offset, &index)) return -1;
    const Matcher t(m.Data(), m.Code(), index);
    const int k = t.K(1);
    *local = t.Local(0, OP_PUSH);
    if (*local < 0 || k < 0) return -1;
    const int cmp = t.CompareBranch(2, k);
    *bt = cmp >= 0 && VM_Op(t.Word(3)) == OP_BT;
    return cmp < 0 ? -1 : cmp * 3 + k;
}

// The form's flag for a fused test whose branch, at k, is bt.
int BtForm(const Matcher& m, size_t k) { return VM_Op(m.Word(k)) == OP_BT ? VMQ_TEST_BT : 0; }

Fusion Match(const Matcher& m) {
    Fusion f;
    auto set = [&f](uint8_t op, int form, size_t count) {
        f.op = op;
        f.form = static_cast<uint8_t>(form);
        f.count = count;
    };
    // The two-dimensional index, with the element access after it.
    if (IsIndex2(m, 0)) {
        if (IsStacked(m, 8, OP_PUSH)) set(VMQ_INDEX2, VMQ_INDEX_READ, 9);
        else if (IsStacked(m, 8, OP_POP)) set(VMQ_INDEX2, VMQ_INDEX_WRITE, 9);
        else set(VMQ_INDEX2, VMQ_INDEX_ONLY, 8);
        if (f.count == 9) f.instance = 0, f.element = 8;
        return f;
    }
    if (IsIndex1(m, 0)) {
        if (IsStacked(m, 3, OP_PUSH)) set(VMQ_INDEX1, VMQ_INDEX_READ, 4);
        else if (IsStacked(m, 3, OP_POP)) set(VMQ_INDEX1, VMQ_INDEX_WRITE, 4);
        if (f.count != 0) {
            f.instance = 0, f.element = 3;
            return f;
        }
    }
    const int32_t local = m.Local(0, OP_PUSH);
    if (local >= 0) {
        // L = L op A[i, j]
        if (IsIndex2(m, 1) && IsStacked(m, 9, OP_PUSH) && m.Local(11, OP_POP) == local) {
            const int arith = m.Arith(10, TypeByte(VMT_VAR, VMT_VAR));
            if (arith >= 0) {
                set(VMQ_LOCAL_ELEMENT, arith, 12);
                f.instance = 1, f.element = 9;
                return f;
            }
        }
        // L = L op A[i]
        if (IsIndex1(m, 1) && IsStacked(m, 4, OP_PUSH) && m.Local(6, OP_POP) == local) {
            const int arith = m.Arith(5, TypeByte(VMT_VAR, VMT_VAR));
            if (arith >= 0) {
                set(VMQ_LOCAL_ELEMENT1, arith, 7);
                f.instance = 1, f.element = 4;
                return f;
            }
        }
        const int k = m.K(1);
        if (k >= 0) {
            const int cmp = m.CompareBranch(2, k);
            if (cmp >= 0) {
                set(VMQ_TEST_BRANCH, (cmp * 3 + k) | BtForm(m, 3), 4);
                return f;
            }
            const int arith = m.ArithK(2, k);
            if (arith >= 0) {
                const uint32_t after = m.Word(4);
                const int then = m.Arith(3, TypeByte(VMT_VAR, VMT_VAR));
                if (then == OP_ADD - OP_MUL || then == OP_SUB - OP_MUL) {
                    set(VMQ_LOCAL_K_THEN, arith * 3 + k, 4);
                } else if (m.Local(3, OP_POP) != local) {
                    set(VMQ_LOCAL_K, arith * 3 + k, 3);
                } else if (after != ~0u && VM_Op(after) == OP_B && m.InCode(4)) {
                    int32_t tested = -1;
                    bool bt = false;
                    const int test = k == VMQ_K_E && (arith == OP_ADD - OP_MUL || arith == OP_SUB - OP_MUL)
                                         ? LoopTest(m, m.Offset(4) + VM_BranchOffset(after) * 4, &tested, &bt)
                                         : -1;
                    if (test >= 0 && tested == local) {
                        set(VMQ_FOR_LOOP, test | (arith == OP_SUB - OP_MUL ? VMQ_FOR_SUB : 0) | (bt ? VMQ_FOR_BT : 0), 5);
                        f.tested = tested;
                    } else if (test >= 0) {
                        set(VMQ_STEP_TEST, test | (arith == OP_SUB - OP_MUL ? VMQ_FOR_SUB : 0) | (bt ? VMQ_FOR_BT : 0), 5);
                        f.tested = tested;
                    } else {
                        set(VMQ_LOCAL_K_LOOP, arith * 3 + k, 5);
                    }
                } else {
                    set(VMQ_LOCAL_K_STORE, arith * 3 + k, 4);
                }
                return f;
            }
        }
        if (m.IsPush(1, VMT_STRING) && m.Is(2, OP_ADD, TypeByte(VMT_VAR, VMT_STRING)) && m.Local(3, OP_POP) == local) {
            set(VMQ_APPEND, 0, 4);
            return f;
        }
        if (m.Local(1, OP_PUSH) >= 0) {
            // L1 + L2 op K, L1 - L2 op K
            const int k2 = m.K(2);
            if (k2 >= 0) {
                const int inner = m.ArithK(3, k2);
                const int then = m.Arith(4, TypeByte(VMT_VAR, VMT_VAR));
                if (inner >= 0 && (then == OP_ADD - OP_MUL || then == OP_SUB - OP_MUL)) {
                    set(VMQ_LOCAL_THEN_K, inner * 3 + k2, 5);
                    return f;
                }
            }
            const int arith = m.Arith(2, TypeByte(VMT_VAR, VMT_VAR));
            if (arith < 0) return f;
            // (L1 op L2) op2 L3
            const int then = m.Local(3, OP_PUSH) >= 0 ? m.Arith(4, TypeByte(VMT_VAR, VMT_VAR)) : -1;
            if (then == OP_MUL - OP_MUL || then == OP_ADD - OP_MUL || then == OP_SUB - OP_MUL)
                set(VMQ_LOCAL_LOCAL, arith + (then + 1) * VMQ_THEN_LOCAL, 5);
            else
                set(VMQ_LOCAL_LOCAL, arith, 3);
            return f;
        }
        const int arith = m.Arith(1, TypeByte(VMT_VAR, VMT_VAR));
        if (arith >= 0) set(VMQ_TOP_LOCAL, arith, 2);
        return f;
    }
    if (m.Argument(0) >= 0) {
        const int k = m.K(1);
        if (k < 0) {
            const bool pair = m.Argument(1) >= 0;
            const int arith = m.Arith(pair ? 2 : 1, TypeByte(VMT_VAR, VMT_VAR));
            if (arith >= 0) set(pair ? VMQ_ARG_ARG : VMQ_TOP_ARG, arith, pair ? 3 : 2);
            return f;
        }
        const int cmp = m.CompareBranch(2, k);
        if (cmp >= 0) {
            set(VMQ_ARG_TEST_BRANCH, (cmp * 3 + k) | BtForm(m, 3), 4);
            return f;
        }
        const int arith = m.ArithK(2, k);
        if (arith >= 0) set(VMQ_ARG_K, arith * 3 + k, 3);
        return f;
    }
    if (m.Builtin(0)) {
        const int k = m.K(1);
        const int cmp = k >= 0 ? m.Compare(2, KTypeByte(k)) : -1;
        if (cmp < 0) return f;
        size_t n = 3;
        int then = 0;
        // Each word taken only where no branch lands on it.
        if (m.Is(n, OP_AND, TypeByte(VMT_BOOL, VMT_BOOL)) && m.Closed(n + 1)) then |= VMQ_BK_AND, ++n;
        if (m.Is(n, OP_OR, TypeByte(VMT_BOOL, VMT_BOOL)) && m.Closed(n + 1)) then |= VMQ_BK_OR, ++n;
        const uint32_t branch = m.Word(n);
        if (branch != ~0u && (VM_Op(branch) == OP_BF || VM_Op(branch) == OP_BT) && m.InCode(n) && m.Closed(n + 1))
            then |= VMQ_BK_BRANCH, ++n;
        set(VMQ_BUILTIN_K, (cmp * 3 + k) | then, n);
        return f;
    }
    const int k = m.K(0);
    if (k >= 0) {
        const int cmp = m.CompareBranch(1, k);
        if (cmp >= 0) {
            set(VMQ_TOP_K_TEST, (cmp * 3 + k) | BtForm(m, 2), 3);
            return f;
        }
        const int arith = m.ArithK(1, k);
        if (arith >= 0 && m.Local(2, OP_POP) >= 0) set(VMQ_TOP_K_STORE, arith * 3 + k, 3);
        else if (arith >= 0) set(VMQ_TOP_K, arith * 3 + k, 2);
        return f;
    }
    const int arith = m.Arith(0, TypeByte(VMT_VAR, VMT_VAR));
    if (arith >= 0 && m.Local(1, OP_POP) >= 0) set(VMQ_OP_STORE, arith, 2);
    return f;
}

// call S with a script id and a count a script call can take: what the
// lean call need not check again.
bool IsScriptCall(const Matcher& m) {
    const uint32_t w = m.Word(0);
    if (w == ~0u || VM_Op(w) != OP_CALL || VM_OperandSize(VM_Type1(w)) != 4) return false;
    const auto id = static_cast<int32_t>(m.Operand(0));
    return id >= VM_SCRIPT_ID_BASE && id < VM_EXTENSION_ID_BASE && VM_Immediate(w) >= 0 &&
           VM_Immediate(w) <= VM_MAX_ARGUMENTS;
}

// Builds the copy: the original with rewritten first words, locals and
// arguments by slot and guard words after it; *fixedArguments whether it
// names any argument by slot. Null when nothing was rewritten.
uint8_t* Quicken(const VMBuffer* code, bool* fixedArguments) {
    Decoded d;
    if (!Decode(code->data, code->size, &d)) return nullptr;
    // Slots in order of first appearance.
    std::unordered_map<int32_t, uint32_t> slotOf;
    for (size_t i = 0; i < d.starts.size(); ++i) {
        const Matcher m(code->data, d, i);
        int32_t id = m.Local(0, OP_PUSH);
        if (id < 0) id = m.Local(0, OP_POP, true);
        if (id >= 0) slotOf.try_emplace(id, static_cast<uint32_t>(slotOf.size()));
    }
    // Then the local arrays of fused element accesses.
    for (size_t i = 0; i < d.starts.size(); ++i) {
        const Matcher m(code->data, d, i);
        const Fusion f = Match(m);
        if (f.element >= 0 && VM_Immediate(m.Word(static_cast<size_t>(f.instance))) == INST_LOCAL)
            slotOf.try_emplace(static_cast<int32_t>(m.Operand(static_cast<size_t>(f.element)) & VM_VAR_ID_MASK),
                               static_cast<uint32_t>(slotOf.size()));
    }
    // Locals past the list's slots keep their plain words.
    for (auto it = slotOf.begin(); it != slotOf.end();) it = it->second >= uint32_t{VMLocals::kSlots} ? slotOf.erase(it) : std::next(it);
    auto slotted = [&](int32_t id) { return slotOf.count(id) != 0; };
    // Every local a fused sequence reads by slot must have one.
    auto allSlotted = [&](const Matcher& m, const Fusion& f) {
        for (size_t k = 0; k < f.count; ++k) {
            int32_t id = m.Local(k, OP_PUSH);
            if (id < 0) id = m.Local(k, OP_POP, true);
            if (id >= 0 && !slotted(id)) return false;
        }
        return f.tested < 0 || slotted(f.tested);
    };
    uint8_t* copy = nullptr;
    auto ensureCopy = [&]() {
        if (copy) return;
        copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(code->size) + VM_GUARD_BYTES, false));
        memcpy(copy, code->data, static_cast<size_t>(code->size));
        for (int32_t g = 0; g < VM_GUARD_BYTES; g += 4) memcpy(copy + code->size + g, &VM_GUARD_WORD, 4);
    };
    auto put = [&](size_t index, uint32_t w) { memcpy(copy + d.starts[index], &w, 4); };
    std::vector<uint8_t> fusedFirst(d.starts.size(), 0);
    for (size_t i = 0; i < d.starts.size();) {
        const Matcher m(code->data, d, i);
        const Fusion f = Match(m);
        if (f.count == 0 || !m.Closed(f.count) || !allSlotted(m, f)) {
            ++i;
            continue;
        }
        ensureCopy();
        uint32_t immediate = m.Word(0) & 0xFFFFu;
        if (LocalFirst(f.op)) immediate = slotOf.at(m.Local(0, OP_PUSH));
        if (ArgumentFirst(f.op)) immediate = static_cast<uint32_t>(m.Argument(0)), *fixedArguments = true;
        put(i, (uint32_t{f.op} << 24) | (uint32_t{f.form} << 16) | immediate);
        fusedFirst[i] = 1;
        if (f.element >= 0 && VM_Immediate(m.Word(static_cast<size_t>(f.instance))) == INST_LOCAL) {
            const size_t e = static_cast<size_t>(f.element);
            // The original's immediate there is unused, not necessarily 0.
            const auto slot = slotOf.find(static_cast<int32_t>(m.Operand(e) & VM_VAR_ID_MASK));
            put(i + e, (m.Word(e) & ~0xFFFFu) | (slot != slotOf.end() ? slot->second + 1 : 0));
        }
        i += f.count;
    }
    // Every other plain local read or store: by slot.
    for (size_t i = 0; i < d.starts.size(); ++i) {
        if (fusedFirst[i]) continue;
        const Matcher m(code->data, d, i);
        const uint32_t w = m.Word(0);
        if (IsScriptCall(m)) {
            ensureCopy();
            // The count in the type byte and its entries' bytes as the
            // immediate: what the sealed loop's call tests and pushes with,
            // ready. The operand stays the id: the original word, when the
            // call's fast conditions fail, reads it there.
            const auto argc = static_cast<uint32_t>(VM_Immediate(w));
            put(i, (uint32_t{VMQ_CALL_SCRIPT} << 24) | argc << 16 | argc * VM_VAR_BYTES);
            continue;
        }
        if (const int32_t slot = m.Argument(0); slot >= 0) {
            ensureCopy();
            put(i, (uint32_t{VMQ_PUSH_ARG} << 24) | (w & 0x00FF0000u) | static_cast<uint32_t>(slot));
            *fixedArguments = true;
            continue;
        }
        if (m.Builtin(0)) {
            ensureCopy();
            put(i, (uint32_t{VMQ_PUSH_BUILTIN} << 24) | (w & 0x00FFFFFFu));
            continue;
        }
        if (m.SelfVariable(0, OP_PUSH) || m.SelfVariable(0, OP_POP)) {
            ensureCopy();
            put(i, (uint32_t{VM_Op(w) == OP_PUSH ? VMQ_PUSH_SELF : VMQ_POP_SELF} << 24) | (w & 0x00FFFFFFu));
            continue;
        }
        int32_t id = m.Local(0, OP_PUSH);
        uint8_t op = VMQ_PUSH_LOCAL;
        if (id < 0) {
            id = m.Local(0, OP_POP, true);
            op = VMQ_POP_LOCAL;
        }
        if (id < 0 || !slotted(id)) continue;
        ensureCopy();
        put(i, (uint32_t{op} << 24) | (w & 0x00FF0000u) | slotOf.at(id));
    }
    return copy;
}

}  // namespace

bool VM_CodeNamesLocals(const uint8_t* data, int32_t size) {
    Decoded d;
    if (!data || size <= 0) return false;
    if (!Decode(data, size, &d)) return true;
    for (int32_t at : d.starts) {
        uint32_t w;
        memcpy(&w, data + at, 4);
        if (VM_Immediate(w) == INST_LOCAL) return true;
    }
    return false;
}

const uint8_t* VM_QuickCode(const VMBuffer* code) {
    const int32_t firstId = Script_State.vm.args.firstId;
    if (!code->quick) {
        bool fixedArguments = false;
        uint8_t* copy = code->sealed && code->data && code->size > 0 ? Quicken(code, &fixedArguments) : nullptr;
        code->quickCopy = copy;
        code->quick = copy ? copy : code->data;
        code->quickFixesArguments = fixedArguments;
        code->quickArgumentsId = firstId;
    } else if (code->quickArgumentsId != firstId) {
        // The built-in table was refilled since the copy was made. A copy
        // that reads no argument by slot is as good as before; one that does
        // would read the slots of ids that may now name other variables:
        // the original runs instead, whose reads find the slot by id.
        if (code->quickFixesArguments) return code->data;
        code->quickArgumentsId = firstId;
    }
    return code->quick;
}
