// The quickening pass: decodes sealed code once, finds the sequences the
// sealed loop has fused handlers for (the patterns VM_Generate.py writes from
// VM_Instructions.def), decodes each one's operands into its record and
// writes the first words with an internal opcode into a private copy kept
// with the buffer; then rewrites single words.
#include "script/VM_Quicken.h"

#include "script/Code_Arguments.h"
#include "script/Code_Function.h"

#include "base/MemoryManager.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"
#include "script/Script_State.h"
#include "script/VM_Internal.h"
#include "script/VM_Operators.h"
#include "script/VM_QuickRecords.gen.h"
#include "script/Variable_Fields.h"
#include "script/Variable_Main.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
        // read as quickened words in the copy.
        if (op >= kVMQuickFirst && op <= kVMQuickLast) return false;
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

// What a pattern found, before it becomes the form's record: its locals
// and arguments by their names' numbers (L0, A1, ...), its constant, branch
// targets and end as offsets from the sequence's first word, its optional
// words and marks by their place in the pattern, and the handler among the
// form's variants.
struct QuickBind {
    size_t count = 0;     // instructions the sequence takes
    int32_t origin = 0;   // offset of its first instruction
    int32_t local[4] = {-1, -1, -1, -1};
    uint8_t slot[4] = {};
    int32_t arg[2] = {-1, -1};
    double k = 0.0;
    uint8_t kType = VMT_INT;  // the constant's entry: VMT_INT (push.e, push.i) or VMT_DOUBLE
    int32_t kBytes = 0;       // its push's length: 4, 8 or 12
    int32_t kInt = 0;
    double step = 0.0;
    double sign = 1.0;
    int32_t ifTrue = 0, ifFalse = 0, next = 0, resume = 0;
    uint32_t branches = 0;
    bool jumped = false;  // an optional b was taken: next is its target
    int16_t instance = 0;
    int32_t arrayId = -1;  // the element access's array
    uint8_t arraySlot = 0;  // its slot + 1 when a local, else 0
    uint8_t with[4] = {};
    int32_t mark[2] = {};
    int32_t argc = 0;
    int32_t function = -1;  // a built-in call's table index, handler and leaf mark
    uint64_t entry = 0;
    uint8_t leaf = 0;
    // A fused call's arguments in order (VMQuickArg; a local's place its
    // slot once slotted) and each local's id (-1 for the others).
    VMQuickArg list[kVMQuickArgsMax] = {};
    int32_t listLocal[kVMQuickArgsMax] = {};
    int32_t listed = 0;
    int variant[2] = {0, 0};
    int handler = 0;

    // Whether the copy reads an argument by its number here.
    bool ReadsArguments() const {
        if (arg[0] >= 0 || arg[1] >= 0) return true;
        for (int32_t i = 0; i < listed; ++i)
            if (list[i].kind == VMQA_ARGUMENT) return true;
        return false;
    }

    // Binds local n to id; a name bound already must name the same local.
    bool BindLocal(int n, int32_t id) {
        if (id < 0) return false;
        if (local[n] >= 0) return local[n] == id;
        local[n] = id;
        return true;
    }
};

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
    // The offset just past instruction k.
    int32_t End(size_t k) const {
        return Offset(k) + 4 + (VM_HasOperand(VM_Op(Word(k))) ? VM_OperandSize(VM_Type1(Word(k))) : 0);
    }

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
    // A branch lands on instruction k.
    bool IsTarget(size_t k) const {
        return m_first + k < m_d.starts.size() && m_d.isTarget[static_cast<size_t>(m_d.starts[m_first + k] / 4)];
    }
    // No branch lands on instructions 1 .. count-1.
    bool Closed(size_t count) const {
        for (size_t k = 1; k < count; ++k)
            if (IsTarget(k)) return false;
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
    // push.v of a built-in variable, not an argument, in the form the plain
    // read calls its getter for (no index, self or no instance).
    bool Builtin(size_t k) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_Op(w) != OP_PUSH || VM_Type1(w) != VMT_VAR) return false;
        if (VM_Immediate(w) != INST_NOT_SPECIFIED && VM_Immediate(w) != INST_SELF) return false;
        const uint32_t var = Operand(k);
        if ((var & ~VM_VAR_ID_MASK) != (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE)) return false;
        if (Argument(k) >= 0) return false;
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
    // A constant push (push.e, push.i, push.d), decoded into b.
    bool Constant(size_t k, QuickBind& b) const {
        if (IsPush(k, VMT_NONE)) {
            b.kInt = VM_Immediate(Word(k));
            b.kBytes = 4;
        } else if (IsPush(k, VMT_INT)) {
            b.kInt = static_cast<int32_t>(Operand(k));
            b.kBytes = 8;
        } else if (IsPush(k, VMT_DOUBLE)) {
            memcpy(&b.k, m_data + Offset(k) + 4, 8);
            b.kType = VMT_DOUBLE;
            b.kBytes = 12;
            return true;
        } else {
            return false;
        }
        b.k = b.kInt;
        b.kType = VMT_INT;
        return true;
    }
    bool Is(size_t k, uint8_t op, uint8_t typeByte) const {
        const uint32_t w = Word(k);
        return w != ~0u && VM_Op(w) == op && VM_TypeByte(w) == typeByte;
    }
    // One of the opcodes with the types: its place in the list, or -1.
    int Member(size_t k, uint8_t typeByte, std::initializer_list<uint8_t> ops) const {
        const uint32_t w = Word(k);
        if (w == ~0u || VM_TypeByte(w) != typeByte) return -1;
        int i = 0;
        for (uint8_t op : ops) {
            if (VM_Op(w) == op) return i;
            ++i;
        }
        return -1;
    }
    // An arithmetic on the constant b holds (the word before): its variant,
    // or -1, also for a divisor the fused handlers do not test
    // (QuickArithK): a zero one of div and mod, and 0 or -1 as the integer
    // divisor of rem and mod. Those run unfused, on the general path.
    int ArithK(size_t k, const QuickBind& b) const {
        const int arith = Member(k, TypeByte(VMT_VAR, b.kType), {OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_ADD, OP_SUB});
        const bool whole = b.kType == VMT_INT;
        switch (arith) {
            case 0: return VMQK_MUL;
            case 1: return VM_RealDivisorIsZero(b.k) ? -1 : VMQK_DIV;
            case 2: return !whole ? VMQK_REMR : b.kInt == 0 || b.kInt == -1 ? -1 : VMQK_REMI;
            case 3:
                if (!whole) return VM_RealDivisorIsZero(b.k) ? -1 : VMQK_MODR;
                return b.kInt == 0 || b.kInt == -1 ? -1 : VMQK_MODI;
            case 4: return VMQK_ADD;
            case 5: return VMQK_SUB;
            default: return -1;
        }
    }
    // From instruction k on, the arguments a call pushes (the last first),
    // as many as are simple, up to most: each a local, a script argument, a
    // built-in of self read from its field, a user variable of self, or a
    // constant converted to a variable entry. b.list holds them in
    // argument order, b.argc how many; answers the instructions taken.
    size_t Arguments(size_t k, int32_t most, QuickBind& b) const {
        VMQuickArg run[kVMQuickArgsMax];
        int32_t locals[kVMQuickArgsMax];
        int32_t n = 0;
        size_t at = k;
        while (n < most && n < kVMQuickArgsMax) {
            VMQuickArg a{};
            int32_t local = Local(at, OP_PUSH);
            const uint32_t w = Word(at);
            size_t words = 1;
            if (local >= 0) {
                a.kind = VMQA_LOCAL;
            } else if ((a.place = Argument(at)) >= 0) {
                a.kind = VMQA_ARGUMENT;
            } else if (Builtin(at) && Variable_BuiltIn_FloatField(static_cast<int32_t>(Operand(at) & VM_VAR_ID_MASK)) >= 0) {
                a.kind = VMQA_BUILTIN;
                a.place = static_cast<int32_t>(Operand(at) & VM_VAR_ID_MASK);
            } else if (SelfVariable(at, OP_PUSH)) {
                a.kind = VM_Immediate(w) == INST_SELF ? VMQA_SELF : VMQA_SELF_OR_GLOBAL;
                a.place = static_cast<int32_t>(Operand(at) & VM_VAR_ID_MASK);
            } else {
                QuickBind k2;
                if (!Constant(at, k2) || !Is(at + 1, OP_CONV, TypeByte(VMT_VAR, k2.kType))) break;
                a.kind = VMQA_CONSTANT;
                a.k = k2.k;
                words = 2;
            }
            run[n] = a;
            locals[n] = local;
            ++n;
            at += words;
        }
        uint8_t builtins = 0;
        bool shaped = n <= kVMQuickShapedMax;
        for (int32_t i = 0; i < n; ++i) {
            b.list[i] = run[n - 1 - i];
            b.listLocal[i] = locals[n - 1 - i];
            if (b.list[i].kind == VMQA_BUILTIN) builtins |= static_cast<uint8_t>(1u << i);
            else if (b.list[i].kind != VMQA_LOCAL) shaped = false;
        }
        if (n > 0) b.list[0].shape = shaped ? static_cast<uint8_t>(1 + builtins) : 0;
        b.listed = b.argc = n;
        return at - k;
    }
    // popenv at k back into the code (a block's step) within an immediate's
    // reach, not leaving early.
    bool WithStep(size_t k) const {
        const uint32_t w = Word(k);
        return w != ~0u && VM_Op(w) == OP_POPENV && VM_TypeByte(w) != VM_POPENV_EXIT_TYPES && InCode(k) &&
               Target(k) < m_d.size && VM_BranchOffset(w) >= INT16_MIN && VM_BranchOffset(w) <= 0;
    }
    // The target of the branch at k.
    int32_t Target(size_t k) const { return Offset(k) + VM_BranchOffset(Word(k)) * 4; }
    // The branch at k lands on an instruction (Decode saw to it that every
    // target inside the code is one) or exactly at the code's end, where the
    // copy's guard word ends the run: its fused handler jumps unchecked.
    bool InCode(size_t k) const {
        const int64_t target = int64_t{Offset(k)} + int64_t{VM_BranchOffset(Word(k))} * 4;
        return target >= 0 && target <= m_d.size;
    }
    // bf|bt at k into the code: where control goes when the test is true
    // and when it is false, from the sequence's first word.
    bool Branch(size_t k, QuickBind& b) const {
        const uint32_t w = Word(k);
        if (w == ~0u || (VM_Op(w) != OP_BF && VM_Op(w) != OP_BT) || !InCode(k)) return false;
        const int32_t target = Target(k) - b.origin, after = End(k) - b.origin;
        b.ifTrue = VM_Op(w) == OP_BT ? target : after;
        b.ifFalse = VM_Op(w) == OP_BT ? after : target;
        return true;
    }
    // b at k into the code.
    bool Jump(size_t k) const {
        const uint32_t w = Word(k);
        return w != ~0u && VM_Op(w) == OP_B && InCode(k);
    }

private:
    const uint8_t* m_data;
    const Decoded& m_d;
    size_t m_first;
};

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

// call S with a script id and a count a script call can take: what the
// lean call need not check again.
bool IsScriptCall(const Matcher& m, size_t k) {
    const uint32_t w = m.Word(k);
    if (w == ~0u || VM_Op(w) != OP_CALL || VM_OperandSize(VM_Type1(w)) != 4) return false;
    const auto id = static_cast<int32_t>(m.Operand(k));
    return id >= VM_SCRIPT_ID_BASE && id < VM_EXTENSION_ID_BASE && VM_Immediate(w) >= 0 &&
           VM_Immediate(w) <= VM_MAX_ARGUMENTS;
}

// call B at k: a built-in called with the b.argc arguments before it, by an
// entry that takes that count and does not wait (a debugger's evaluation
// must be able to refuse one that does); its index, handler and leaf mark
// into b.
bool IsBuiltinCall(const Matcher& m, size_t k, QuickBind& b) {
    const uint32_t w = m.Word(k);
    if (w == ~0u || VM_Op(w) != OP_CALL || VM_TypeByte(w) != TypeByte(VMT_DOUBLE, VMT_INT) || VM_Immediate(w) != b.argc)
        return false;
    const BuiltinFunction* function = Code_Function_Get(static_cast<int32_t>(m.Operand(k)));
    if (!function || !function->handler || (function->argCount != b.argc && function->argCount >= 0) ||
        (function->flags & BUILTIN_WAITS))
        return false;
    b.function = static_cast<int32_t>(m.Operand(k));
    b.entry = reinterpret_cast<uint64_t>(function->handler);
    b.leaf = (function->flags & BUILTIN_LEAF) ? 1 : 0;
    return true;
}

struct QuickForm {
    uint8_t op;
    bool (*match)(const Matcher&, QuickBind&);
    void (*write)(const QuickBind&, uint8_t*);
    int32_t recordBytes;  // a multiple of 8
    int32_t itemBytes;    // of each argument its list holds below the record
};
struct QuickSingle {
    uint8_t op;
    bool (*match)(const Matcher&, QuickBind&);
    uint32_t (*word)(const QuickBind&, uint32_t);
};

#include "script/VM_Patterns.gen.inc"

// The first fused form that matches at m, filling b; null for none.
const QuickForm* MatchFused(const Matcher& m, int32_t origin, QuickBind& b) {
    for (const QuickForm& form : kQuickForms) {
        b = QuickBind{};
        b.origin = origin;
        if (form.match(m, b)) return &form;
    }
    return nullptr;
}

// Builds the copy's block: records, the original with rewritten words, its
// guard words, the locals' ids by slot; *fixedArguments whether it names any
// argument by number, *code where its code starts. Null when nothing was
// rewritten.
uint8_t* Quicken(const VMBuffer* code, bool* fixedArguments, const uint8_t** start) {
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
        QuickBind b;
        if (MatchFused(m, d.starts[i], b) && b.arrayId >= 0 && b.instance == INST_LOCAL)
            slotOf.try_emplace(b.arrayId, static_cast<uint32_t>(slotOf.size()));
    }
    // Locals past the list's slots keep their plain words.
    for (auto it = slotOf.begin(); it != slotOf.end();) it = it->second >= uint32_t{VMLocals::kSlots} ? slotOf.erase(it) : std::next(it);
    // A binding's locals by slot; false when one has none.
    auto slotted = [&](QuickBind& b) {
        for (int n = 0; n < 4; ++n) {
            if (b.local[n] < 0) continue;
            const auto it = slotOf.find(b.local[n]);
            if (it == slotOf.end()) return false;
            b.slot[n] = static_cast<uint8_t>(it->second);
        }
        if (b.arrayId >= 0 && b.instance == INST_LOCAL) {
            const auto it = slotOf.find(b.arrayId);
            b.arraySlot = it != slotOf.end() ? static_cast<uint8_t>(it->second + 1) : 0;
        }
        for (int32_t i = 0; i < b.listed; ++i) {
            if (b.list[i].kind != VMQA_LOCAL) continue;
            const auto it = slotOf.find(b.listLocal[i]);
            if (it == slotOf.end()) return false;
            b.list[i].place = static_cast<int32_t>(it->second);
        }
        return true;
    };
    std::vector<std::pair<size_t, uint32_t>> words;  // (instruction, new word)
    struct Fused {
        size_t instruction;
        const QuickForm* form;
        QuickBind bind;  // what its record holds
    };
    std::vector<Fused> fused;
    std::vector<uint8_t> fusedFirst(d.starts.size(), 0);
    const auto endOf = [&](size_t i) { return i < d.starts.size() ? d.starts[i] : code->size; };
    for (size_t i = 0; i < d.starts.size();) {
        const Matcher m(code->data, d, i);
        QuickBind b;
        const QuickForm* form = MatchFused(m, d.starts[i], b);
        // The record lives in the mirror of the sequence's own bytes, and the
        // next word must be within the immediate's reach.
        if (!form || !m.Closed(b.count) || !slotted(b) ||
            form->recordBytes + form->itemBytes * b.listed > 2 * (endOf(i + b.count) - d.starts[i]) ||
            b.next / 4 < INT16_MIN || b.next / 4 > INT16_MAX) {
            ++i;
            continue;
        }
        words.emplace_back(i, uint32_t{form->op} << 24 | static_cast<uint32_t>(b.handler) << 16 |
                                  (static_cast<uint32_t>(b.next / 4) & 0xFFFFu));
        fused.push_back({i, form, b});
        if (b.ReadsArguments()) *fixedArguments = true;
        fusedFirst[i] = 1;
        i += b.count;
    }
    // Every other instruction that stands alone: by its single word.
    for (size_t i = 0; i < d.starts.size(); ++i) {
        if (fusedFirst[i]) continue;
        const Matcher m(code->data, d, i);
        for (const QuickSingle& single : kQuickSingles) {
            QuickBind b;
            b.origin = d.starts[i];
            if (!single.match(m, b) || !slotted(b)) continue;
            words.emplace_back(i, single.word(b, m.Word(0)));
            if (b.ReadsArguments()) *fixedArguments = true;
            break;
        }
    }
    if (words.empty()) return nullptr;
    const size_t size = static_cast<size_t>(code->size), mirror = 2 * size;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(mirror + size + VM_GUARD_BYTES + VM_QUICK_SLOT_ID_BYTES, false));
    uint8_t* copy = block + mirror;
    memset(block, 0, mirror);
    for (const Fused& f : fused)
        f.form->write(f.bind, VM_QuickRecordAt(copy, copy + d.starts[f.instruction], size_t(f.form->recordBytes)));
    memcpy(copy, code->data, size);
    for (int32_t g = 0; g < VM_GUARD_BYTES; g += 4) memcpy(copy + code->size + g, &VM_GUARD_WORD, 4);
    for (const auto& [index, w] : words) memcpy(copy + d.starts[index], &w, 4);
    // A fused word that hands its real on says whether the word it hands to
    // (after the sequence, or the guard word at the code's end) takes it: a
    // chained form. Its handler then tests a bit of its own word.
    for (const Fused& f : fused) {
        if (!kVMQuickChainBit[f.form->op - kVMQuickFirst]) continue;
        uint8_t* at = copy + d.starts[f.instruction];
        const int64_t next = int64_t{d.starts[f.instruction]} + f.bind.next;
        uint32_t w, taker;
        memcpy(&w, at, 4);
        memcpy(&taker, copy + next, 4);
        if (VM_QuickTakesTop(taker)) {
            w |= uint32_t{1} << (16 + kVMQuickChainShift);
            memcpy(at, &w, 4);
        }
    }
    // The locals' ids by slot, after the guard words.
    uint8_t* ids = copy + code->size + VM_GUARD_BYTES;
    memset(ids, 0, VM_QUICK_SLOT_ID_BYTES);
    for (const auto& [id, slot] : slotOf) memcpy(ids + 4 * slot, &id, 4);
    *start = copy;
    return block;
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
        const uint8_t* start = nullptr;
        uint8_t* block = code->sealed && code->data && code->size > 0 ? Quicken(code, &fixedArguments, &start) : nullptr;
        code->quickCopy = block;
        code->quick = block ? start : code->data;
        code->quickFixesArguments = fixedArguments;
        code->quickArgumentsId = firstId;
    } else if (code->quickArgumentsId != firstId) {
        // The built-in table was refilled since the copy was made. A copy
        // that reads no argument by number is as good as before; one that
        // does would read the slots of ids that may now name other
        // variables: the original runs instead, whose reads find the slot
        // by id.
        if (code->quickFixesArguments) return code->data;
        code->quickArgumentsId = firstId;
    }
    return code->quick;
}
