// The bytecode check: one pass decodes the code into instructions, a second
// follows every path from the start with the types the stack holds. A
// stack is a node of a tree shared by all the code's stacks (its top entry,
// and the node below), so carrying it along costs nothing, and two stacks
// are compared only where paths meet, up to the first node they share.
// Each instruction is visited once: its stack is the one that first
// reached it, and any other path reaching it must bring the same.
//
// An instruction that the VM always refuses for the types it names (a
// string taken from a number, a conversion to the same type) ends the run
// with an error there; it may stay in the code, as the compiler may leave
// one where it cannot know, but nothing after it is reached through it.
#include "script/VM_Verify.h"

#include "script/VM_Format.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kWith = 7;      // a with-block's state, kept from pushenv to its popenv
constexpr uint8_t kFails = 0xFF;  // the run ends with an error here
// Deeper than any code the compiler makes; a bound on what a check keeps.
constexpr int32_t kMaxDepth = 1 << 16;

uint32_t Word(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

bool IsValueType(uint8_t t) { return t <= VMT_STRING; }
bool IsNumber(uint8_t t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; }
bool IsComparable(uint8_t t) { return IsNumber(t) || t == VMT_BOOL; }
// Types that take no room on the stack: an instruction naming one reads
// and leaves nothing there.
bool TakesRoom(uint8_t t) { return IsValueType(t); }

bool IsKnown(uint8_t op) {
    if (op <= OP_SGT) return true;  // the no-operations 0x00 to 0x02 and the operators
    switch (op) {
        case OP_POP:
        case OP_DUP:
        case OP_RET:
        case OP_EXIT:
        case OP_POPZ:
        case OP_B:
        case OP_BT:
        case OP_BF:
        case OP_PUSHENV:
        case OP_POPENV:
        case OP_PUSH:
        case OP_CALL:
        case OP_BREAK: return true;
        default: return false;
    }
}

bool IsBinary(uint8_t op) { return (op >= OP_MUL && op <= OP_XOR) || op == OP_SHL || op == OP_SHR; }
bool IsCompare(uint8_t op) { return op >= OP_SLT && op <= OP_SGT; }
bool IsBitwise(uint8_t op) { return op == OP_AND || op == OP_OR || op == OP_XOR; }

// What the VM's binary operators leave for a left and a right entry type:
// a variable entry whenever one takes part; texts join (add) and repeat
// (a number times a text); two truths give a truth for the bit operators;
// numbers give the widest of them (a 32-bit shift keeps the right side's
// kind). Anything else always fails.
uint8_t BinaryResult(uint8_t op, uint8_t left, uint8_t right) {
    if (!IsValueType(left) || !IsValueType(right)) return kFails;
    if (left == VMT_VAR || right == VMT_VAR) return VMT_VAR;
    if (op == OP_ADD && left == VMT_STRING && right == VMT_STRING) return VMT_STRING;
    if (op == OP_MUL && right == VMT_STRING && (left == VMT_DOUBLE || left == VMT_INT)) return VMT_STRING;
    if (left == VMT_STRING || right == VMT_STRING) return kFails;
    if (IsBitwise(op) && left == VMT_BOOL && right == VMT_BOOL) return VMT_BOOL;
    if (!IsNumber(left) || !IsNumber(right)) return kFails;
    if ((op == OP_SHL || op == OP_SHR) && left == VMT_INT && right != VMT_LONG) return right;
    if (left == VMT_DOUBLE || right == VMT_DOUBLE) return VMT_DOUBLE;
    if (left == VMT_LONG || right == VMT_LONG) return VMT_LONG;
    return VMT_INT;
}

bool CompareFails(uint8_t left, uint8_t right) {
    if (!IsValueType(left) || !IsValueType(right)) return true;
    if (left == VMT_VAR || right == VMT_VAR) return false;
    if (left == VMT_STRING || right == VMT_STRING) return left != right;
    return !IsComparable(left) || !IsComparable(right);
}

class Verifier {
public:
    bool Run(const uint8_t* code, int32_t size, VMVerifyFailure* failure);

private:
    struct Node {
        int32_t below;
        int32_t depth;
        uint8_t type;
    };

    bool Fail(int32_t offset, const char* reason) {
        m_failure->offset = offset;
        m_failure->reason = reason;
        return false;
    }
    bool Decode();
    bool Follow(int32_t pc);
    // The stack with one more entry of type t on top.
    bool Push(int32_t* stack, uint8_t t);
    // Takes an entry of type t off the top; types of no room take nothing.
    bool Pop(int32_t* stack, uint8_t t);
    bool Same(int32_t a, int32_t b) const;
    // The stack that reaches target from a branch or the instruction before.
    bool Reach(int32_t target, int32_t stack);
    uint8_t Top(int32_t stack) const { return m_nodes[size_t(stack)].type; }

    const uint8_t* m_code = nullptr;
    int32_t m_size = 0;
    int32_t m_at = 0;  // the instruction being followed
    int32_t m_limit = 0;
    VMVerifyFailure* m_failure = nullptr;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_stack;  // per word: the stack an instruction starting there sees, -1 unreached
    std::vector<uint8_t> m_start;  // per word: 1 where an instruction starts
    std::vector<int32_t> m_work;
};

bool Verifier::Push(int32_t* stack, uint8_t t) {
    const Node& top = m_nodes[size_t(*stack)];
    if (top.depth >= kMaxDepth || int32_t(m_nodes.size()) >= m_limit) return Fail(m_at, "the stack grows too deep");
    m_nodes.push_back(Node{*stack, top.depth + 1, t});
    *stack = int32_t(m_nodes.size()) - 1;
    return true;
}

bool Verifier::Pop(int32_t* stack, uint8_t t) {
    if (!TakesRoom(t)) return true;
    const Node& top = m_nodes[size_t(*stack)];
    if (top.depth == 0) return Fail(m_at, "the stack is empty");
    if (top.type != t) return Fail(m_at, "the stack holds another type");
    *stack = top.below;
    return true;
}

bool Verifier::Same(int32_t a, int32_t b) const {
    while (a != b) {
        const Node& x = m_nodes[size_t(a)];
        const Node& y = m_nodes[size_t(b)];
        if (x.depth != y.depth || x.type != y.type) return false;
        a = x.below;
        b = y.below;
    }
    return true;
}

bool Verifier::Reach(int32_t target, int32_t stack) {
    if (target == m_size) return true;  // the end: the code ends there
    if (target < 0 || target > m_size || (target & 3) != 0 || !m_start[size_t(target / 4)])
        return Fail(m_at, "a branch leads outside the instructions");
    int32_t& seen = m_stack[size_t(target / 4)];
    if (seen < 0) {
        seen = stack;
        m_work.push_back(target);
        return true;
    }
    return Same(seen, stack) || Fail(target, "paths meet with different stacks");
}

bool Verifier::Decode() {
    for (int32_t pc = 0; pc < m_size;) {
        m_at = pc;
        const uint32_t word = Word(m_code + pc);
        const uint8_t op = VM_Op(word), t1 = VM_Type1(word);
        if (!IsKnown(op)) return Fail(pc, "an unknown instruction");
        // The break handler skips no operand: a break naming a type of one
        // would be read two ways.
        if (op == OP_BREAK && t1 != VMT_NONE) return Fail(pc, "a break with an operand type");
        if (op == OP_PUSH && !IsValueType(t1) && t1 != VMT_NONE) return Fail(pc, "a push of no type");
        if (op == OP_CALL && (VM_OperandSize(t1) < 4 || uint32_t(VM_Immediate(word)) > uint32_t(VM_MAX_ARGUMENTS)))
            return Fail(pc, "a malformed call");
        const int32_t operand = VM_HasOperand(op) ? VM_OperandSize(t1) : 0;
        if (m_size - pc - 4 < operand) return Fail(pc, "an operand runs past the end");
        m_start[size_t(pc / 4)] = 1;
        pc += 4 + operand;
    }
    return true;
}

// The stack an instruction leaves, and where it goes.
bool Verifier::Follow(int32_t pc) {
    m_at = pc;
    int32_t stack = m_stack[size_t(pc / 4)];
    const uint32_t word = Word(m_code + pc);
    const uint8_t op = VM_Op(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int32_t next = pc + 4 + (VM_HasOperand(op) ? VM_OperandSize(t1) : 0);
    const int32_t branch = pc + VM_BranchOffset(word) * 4;
    // An index and an instance taken from the stack for a variable, as its
    // operand word says (the index on top).
    auto reference = [&](uint32_t variable) {
        if (!(variable & VM_VAR_NO_INDEX) && !Pop(&stack, VMT_INT)) return false;
        return (variable & VM_VAR_INSTANCE_IMMEDIATE) || Pop(&stack, VMT_INT);
    };
    if (IsBinary(op) || IsCompare(op)) {
        if (!Pop(&stack, t1) || !Pop(&stack, t2)) return false;
        const uint8_t result = IsCompare(op) ? (CompareFails(t2, t1) ? kFails : uint8_t(VMT_BOOL)) : BinaryResult(op, t2, t1);
        return result == kFails || (Push(&stack, result) && Reach(next, stack));
    }
    switch (op) {
        case OP_CONV:
            if (!Pop(&stack, t1)) return false;
            if (t1 == t2 || !IsValueType(t1) || !IsValueType(t2)) return true;  // always refused at run time
            return Push(&stack, t2) && Reach(next, stack);
        case OP_NEG:
        case OP_NOT: {
            // In place; a text is refused.
            int32_t below = stack;
            if (!Pop(&below, t1)) return false;
            return t1 == VMT_STRING || Reach(next, stack);
        }
        case OP_POP: {
            if (t1 != VMT_VAR && t1 != VMT_INT) return true;  // refused at run time
            if (t2 > VMT_STRING || t2 == VMT_FLOAT) return true;
            const uint32_t variable = Word(m_code + pc + 4);
            if (t1 == VMT_VAR) {
                if (!reference(variable) || !Pop(&stack, t2)) return false;
            } else if (!Pop(&stack, t2) || !reference(variable)) {
                return false;
            }
            return Reach(next, stack);
        }
        case OP_DUP: {
            if (!TakesRoom(t1)) return Reach(next, stack);
            const int32_t copies = int32_t(uint16_t(VM_Immediate(word))) + 1;
            int32_t below = stack;
            for (int32_t i = 0; i < copies; ++i)
                if (!Pop(&below, t1)) return false;
            for (int32_t i = 0; i < copies; ++i)
                if (!Push(&stack, t1)) return false;
            return Reach(next, stack);
        }
        case OP_RET: return Pop(&stack, t1);
        case OP_EXIT: return true;
        case OP_POPZ: return Pop(&stack, t1) && Reach(next, stack);
        case OP_B: return Reach(branch, stack);
        case OP_BT:
        case OP_BF: return Pop(&stack, VMT_BOOL) && Reach(branch, stack) && Reach(next, stack);
        case OP_PUSHENV:
            // The block's state stays on the stack until its popenv, which
            // the branch reaches when there is no instance to run it for.
            return Pop(&stack, VMT_INT) && Push(&stack, kWith) && Reach(next, stack) && Reach(branch, stack);
        case OP_POPENV: {
            if (m_nodes[size_t(stack)].depth == 0 || Top(stack) != kWith)
                return Fail(pc, "a popenv outside a with-block");
            const int32_t inside = stack;
            stack = m_nodes[size_t(stack)].below;
            if (VM_TypeByte(word) == VM_POPENV_EXIT_TYPES) return Reach(next, stack);
            return Reach(branch, inside) && Reach(next, stack);
        }
        case OP_PUSH:
            if (t1 == VMT_VAR && !reference(Word(m_code + pc + 4))) return false;
            return Push(&stack, t1 == VMT_NONE ? uint8_t(VMT_INT) : t1) && Reach(next, stack);
        case OP_CALL:
            for (int32_t i = 0; i < VM_Immediate(word); ++i)
                if (!Pop(&stack, VMT_VAR)) return false;
            return Push(&stack, VMT_VAR) && Reach(next, stack);
        case OP_BREAK:
            // -1 checks the index on top (left there); the others stop a debugger.
            if (VM_Immediate(word) == -1 && (m_nodes[size_t(stack)].depth == 0 || Top(stack) != VMT_INT))
                return Fail(pc, "an index check without an index");
            return Reach(next, stack);
        default: return Reach(next, stack);  // the no-operations
    }
}

bool Verifier::Run(const uint8_t* code, int32_t size, VMVerifyFailure* failure) {
    m_code = code;
    m_size = size;
    m_failure = failure;
    m_at = 0;
    if (size <= 0) return size == 0 || Fail(0, "a negative length");
    if ((size & 3) != 0 || code == nullptr) return Fail(0, "a length that is not whole words");
    const size_t words = size_t(size / 4);
    m_start.assign(words, 0);
    m_stack.assign(words, -1);
    m_nodes.clear();
    m_nodes.push_back(Node{-1, 0, VMT_NONE});
    m_work.clear();
    // Every instruction leaves at most a few entries more (dup of many
    // copies aside, bounded by the depth): room for every stack the code
    // can make, not for one that runs away.
    m_limit = int32_t(words < size_t(kMaxDepth) ? words * 4 + 64 : size_t(kMaxDepth) * 4);
    if (!Decode()) return false;
    m_stack[0] = 0;
    m_work.push_back(0);
    while (!m_work.empty()) {
        const int32_t pc = m_work.back();
        m_work.pop_back();
        if (!Follow(pc)) return false;
    }
    return true;
}

}  // namespace

bool VM_VerifyCode(const uint8_t* code, int32_t size, VMVerifyFailure* failure) {
    static Verifier verifier;  // its buffers kept from one code to the next
    VMVerifyFailure none{};
    return verifier.Run(code, size, failure != nullptr ? failure : &none);
}
