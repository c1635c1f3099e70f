// The bytecode check: one pass decodes the code into instructions, a second
// follows every path from the start with the types the stack holds. A
// stack is a run of entries of one type (a count) on a node of a tree
// shared by all the code's stacks (the run's type, and the stack under the
// run), so carrying it along costs nothing, a copy of many entries is one
// step, and each instruction adds at most one node. Each instruction is
// visited once: its stack is the one that first reached it, and any other
// path reaching it must bring the same. Nodes found equal where paths meet
// are merged (union-find), so no pair is compared twice and the whole check
// stays linear in the code's size.
//
// An instruction that the VM always refuses for the types it names (a
// string taken from a number, a conversion to the same type) ends the run
// with an error there; it may stay in the code, as the compiler may leave
// one where it cannot know, but nothing after it is reached through it.
#include "script/VM_Verify.h"

#include "script/VM_Format.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

inline bool Likely(bool x) { return __builtin_expect(x, 1); }
inline bool Unlikely(bool x) { return __builtin_expect(x, 0); }

constexpr uint8_t kWith = 7;      // a with-block's state, kept from pushenv to its popenv
constexpr uint8_t kFails = 0xFF;  // the run ends with an error here
// The deepest a stack may grow, in entries: far deeper than the compiler's
// nesting bound lets its code go, however long the code.
constexpr int32_t kMaxDepth = 1 << 16;

uint32_t Word(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

constexpr bool IsValueType(uint8_t t) { return t <= VMT_STRING; }
bool IsNumber(uint8_t t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; }
bool IsComparable(uint8_t t) { return IsNumber(t) || t == VMT_BOOL; }
// Types that take no room on the stack: an instruction naming one reads
// and leaves nothing there.
bool TakesRoom(uint8_t t) { return IsValueType(t); }

// The operand bytes that follow an instruction, by its first type (VM_OperandSize).
inline uint32_t OperandBytes(uint32_t word) {
    return (word & 0x40000000u) ? kVMOperandBytes[(word >> 16) & 0x0F] : 0;
}

constexpr bool IsKnown(uint8_t op) { return kVMOpcodeKnown[op]; }

constexpr bool IsBinary(uint8_t op) { return (op >= OP_MUL && op <= OP_XOR) || op == OP_SHL || op == OP_SHR; }
constexpr bool IsCompare(uint8_t op) { return op >= OP_SLT && op <= OP_SGT; }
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

// A stack: count entries of one type on top of a node (count 0 only for
// the empty stack, node 0). A node holds the run's type and the stack
// under the run, whose top is of another type, so that equal stacks have
// equal runs all the way down.
struct Stack {
    int32_t node;
    int32_t count;
};
struct Node {
    int32_t below;       // the stack under the run: its node
    int32_t belowCount;  // and its count
    int32_t baseDepth;   // entries under the run
    int32_t same;        // union-find: a node found equal to this one (itself at first)
    uint8_t type;
};
constexpr int32_t kUnreached = -1;

class Verifier {
public:
    bool Run(const uint8_t* code, int32_t size, VMVerifyFailure* failure);

private:
    struct Branch {
        int32_t at;      // the branch
        int32_t target;  // where it leads (inside the code)
    };

    bool Fail(int32_t offset, const char* reason) {
        m_failure->offset = offset;
        m_failure->reason = reason;
        return false;
    }
    // The checks of one instruction's form; its operand bytes in *operand.
    bool Decodes(int32_t pc, uint32_t word, uint32_t* operand);
    bool Follow();
    // Marks the starts of instructions as the code decodes from its first
    // word, up to and past stop (the end at most).
    bool DecodeTo(int32_t stop);
    // Every branch followed leads onto the start of an instruction.
    bool BranchesLand();
    Node* GrowNodes();
    int32_t Find(int32_t node);
    bool Same(Stack a, Stack b);

    const uint8_t* m_code = nullptr;
    int32_t m_size = 0;
    VMVerifyFailure* m_failure = nullptr;
    // Storage for the nodes, grown by doubling, never cleared: a node is
    // written before it is read.
    std::unique_ptr<Node[]> m_nodes;
    size_t m_nodeCapacity = 0;
    std::vector<Stack> m_stack;    // per word: the stack an instruction starting there sees, node -1 unreached
    std::vector<uint8_t> m_starts; // per word: 1 where the decoding from the first word finds an instruction
    int32_t m_decoded = 0;         // where that decoding has come to
    std::vector<int32_t> m_work;   // branch targets still to follow, first in first out
    std::vector<Branch> m_branches;
};

Node* Verifier::GrowNodes() {
    std::unique_ptr<Node[]> grown(new Node[m_nodeCapacity * 2]);
    memcpy(grown.get(), m_nodes.get(), m_nodeCapacity * sizeof(Node));
    m_nodes = std::move(grown);
    m_nodeCapacity *= 2;
    return m_nodes.get();
}

int32_t Verifier::Find(int32_t node) {
    Node* const nodes = m_nodes.get();
    while (nodes[node].same != node) {
        nodes[node].same = nodes[nodes[node].same].same;  // halves the path
        node = nodes[node].same;
    }
    return node;
}

// Run by run from the top. Two nodes whose types match are merged before
// the stacks under them are compared: should those differ, the check fails
// as a whole, and the merge is never used.
bool Verifier::Same(Stack a, Stack b) {
    for (;;) {
        if (a.count != b.count) return false;
        if (a.node == b.node) return true;
        const int32_t x = Find(a.node), y = Find(b.node);
        if (x == y) return true;
        Node& nx = m_nodes[size_t(x)];
        const Node& ny = m_nodes[size_t(y)];
        if (nx.type != ny.type || nx.baseDepth != ny.baseDepth) return false;
        nx.same = y;
        a = Stack{nx.below, nx.belowCount};
        b = Stack{ny.below, ny.belowCount};
    }
}

// What decoding needs to know of an opcode, and which case of the stack's
// it is (dense, so the cases are one table's jump).
enum OpKind : uint8_t { kUnknown, kPlain, kLooked };
enum OpCase : uint8_t {
    cNothing, cPush, cPop, cCall, cConv, cUnary, cDup, cRet, cExit, cPopz, cB, cTest, cPushEnv, cPopEnv, cBreak,
    cBinary, cCompare
};
struct OpKinds {
    uint8_t kind[256];
    uint8_t what[256];
    constexpr OpKinds() : kind(), what() {
        for (int op = 0; op < 256; ++op) {
            kind[op] = !IsKnown(uint8_t(op))                              ? kUnknown
                       : op == OP_BREAK || op == OP_PUSH || op == OP_CALL ? kLooked
                                                                          : kPlain;
            what[op] = IsBinary(uint8_t(op))  ? cBinary
                       : IsCompare(uint8_t(op)) ? cCompare
                                                : cNothing;
        }
        what[OP_PUSH] = cPush;
        what[OP_POP] = cPop;
        what[OP_CALL] = cCall;
        what[OP_CONV] = cConv;
        what[OP_NEG] = what[OP_NOT] = cUnary;
        what[OP_DUP] = cDup;
        what[OP_RET] = cRet;
        what[OP_EXIT] = cExit;
        what[OP_POPZ] = cPopz;
        what[OP_B] = cB;
        what[OP_BT] = what[OP_BF] = cTest;
        what[OP_PUSHENV] = cPushEnv;
        what[OP_POPENV] = cPopEnv;
        what[OP_BREAK] = cBreak;
    }
};
constexpr OpKinds kOpKinds;

inline bool Verifier::Decodes(int32_t pc, uint32_t word, uint32_t* operand) {
    const uint8_t op = VM_Op(word);
    *operand = OperandBytes(word);
    if (kOpKinds.kind[op] != kPlain) {
        const uint8_t t1 = VM_Type1(word);
        if (kOpKinds.kind[op] == kUnknown) return Fail(pc, "an unknown instruction");
        // The break handler skips no operand: a break naming a type of one
        // would be read two ways.
        if (op == OP_BREAK && t1 != VMT_NONE) return Fail(pc, "a break with an operand type");
        if (op == OP_PUSH && !IsValueType(t1) && t1 != VMT_NONE) return Fail(pc, "a push of no type");
        if (op == OP_CALL && (*operand < 4 || uint32_t(VM_Immediate(word)) > uint32_t(VM_MAX_ARGUMENTS)))
            return Fail(pc, "a malformed call");
    }
    if (uint32_t(m_size - pc - 4) < *operand) return Fail(pc, "an operand runs past the end");
    return true;
}

bool Verifier::DecodeTo(int32_t stop) {
    uint8_t* const starts = m_starts.data();
    const Stack* const seenAt = m_stack.data();
    while (m_decoded < m_size && m_decoded <= stop) {
        const int32_t pc = m_decoded;
        const uint32_t word = Word(m_code + pc);
        uint32_t operand;
        // An instruction followed was checked as it was followed.
        if (seenAt[pc >> 2].node != kUnreached) operand = OperandBytes(word);
        else if (!Decodes(pc, word, &operand)) return false;
        starts[pc >> 2] = 1;
        m_decoded = pc + 4 + int32_t(operand);
    }
    return true;
}

bool Verifier::BranchesLand() {
    for (const Branch& b : m_branches) {
        if (!DecodeTo(b.target)) return false;
        if (!m_starts[size_t(b.target) >> 2]) return Fail(b.at, "a branch leads outside the instructions");
    }
    return true;
}

// Every path from the start, straight on while instructions fall through
// to ones not reached before, the branch targets queued. Each instruction
// is checked as it is first reached. The decoding from the first word
// comes along behind the paths (in the common order of code, the paths
// reach each instruction as it gets there); a branch may lead only where it
// finds an instruction, which is made sure of before any fault found on a
// path is told, since a path from a wrong place finds faults of its own.
// The hot state stays in locals.
bool Verifier::Follow() {
    const uint8_t* const code = m_code;
    const int32_t size = m_size;
    Stack* const seenAt = m_stack.data();
    uint8_t* const starts = m_starts.data();
    int32_t pc = 0;
    Stack stack{0, 0};
    // Where the decoding from the first word has come to, kept here while
    // the paths are followed.
    int32_t decoded = 0;
    struct KeepDecoded {
        int32_t& to;
        const int32_t& from;
        ~KeepDecoded() { to = from; }
    } keep{m_decoded, decoded};

    Node* nodes = m_nodes.get();
    int32_t nodeCount = 1;
    auto typeOf = [&](const Stack& s) { return s.count > 0 ? nodes[s.node].type : uint8_t(VMT_NONE); };
    // n entries of type t on top; a node only where the type changes.
    auto push = [&](uint8_t t, int32_t n) {
        const Node& top = nodes[stack.node];
        const int32_t depth = top.baseDepth + stack.count;
        if (Unlikely(depth + n > kMaxDepth)) return Fail(pc, "the stack grows too deep");
        if (stack.count > 0 && top.type == t) {
            stack.count += n;
            return true;
        }
        if (Unlikely(size_t(nodeCount) == m_nodeCapacity)) nodes = GrowNodes();
        nodes[nodeCount] = Node{stack.node, stack.count, depth, nodeCount, t};
        stack = Stack{nodeCount++, n};
        return true;
    };
    // The top entry, whatever it is.
    auto drop = [&](Stack* from) {
        if (--from->count == 0) *from = Stack{nodes[from->node].below, nodes[from->node].belowCount};
    };
    // n entries of type t taken from the top; the empty stack's node has no
    // type a pop takes.
    auto popFrom = [&](Stack* from, uint8_t t, int32_t n) {
        if (!TakesRoom(t) || n == 0) return true;
        const Node& top = nodes[from->node];
        if (Likely(top.type == t && from->count >= n)) {
            from->count -= n;
            if (from->count == 0) *from = Stack{top.below, top.belowCount};
            return true;
        }
        // The first entry from the top that is no t: in this run, or under it.
        const bool empty = top.type == t ? top.belowCount == 0 : from->count == 0;
        return Fail(pc, empty ? "the stack is empty" : "the stack holds another type");
    };
    auto pop = [&](uint8_t t) { return popFrom(&stack, t, 1); };
    auto top = [&] { return typeOf(stack); };
    // An index and an instance taken from the stack for a variable, as its
    // operand word says (the index on top).
    auto reference = [&](uint32_t variable) {
        if (!(variable & VM_VAR_NO_INDEX) && !pop(VMT_INT)) return false;
        return (variable & VM_VAR_INSTANCE_IMMEDIATE) || pop(VMT_INT);
    };
    auto reach = [&](int32_t target, Stack with) {
        if (target == size) return true;  // the end: the code ends there
        if (target < 0 || target > size) return Fail(pc, "a branch leads outside the instructions");
        m_branches.push_back(Branch{pc, target});
        Stack& seen = seenAt[uint32_t(target) >> 2];
        if (seen.node == kUnreached) {
            seen = with;
            m_work.push_back(target);
            return true;
        }
        return Same(seen, with) || Fail(target, "paths meet with different stacks");
    };

    m_work.push_back(0);
    seenAt[0] = stack;
    for (size_t head = 0; head < m_work.size(); ++head) {
        pc = m_work[head];
        stack = seenAt[uint32_t(pc) >> 2];
        for (;;) {
            const uint32_t word = Word(code + pc);
            const uint8_t op = VM_Op(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
            uint32_t operand;
            if (Unlikely(!Decodes(pc, word, &operand))) return false;
            int32_t next = pc + 4 + int32_t(operand);
            if (pc == decoded) {
                starts[uint32_t(pc) >> 2] = 1;
                decoded = next;
            }
            bool ok = true;
            switch (kOpKinds.what[op]) {
                case cPush:
                    if (t1 == VMT_VAR && !reference(Word(code + pc + 4))) return false;
                    ok = push(t1 == VMT_NONE ? uint8_t(VMT_INT) : t1, 1);
                    break;
                case cPop:
                    if (t1 != VMT_VAR && t1 != VMT_INT) next = -1;  // refused at run time
                    else if (t2 > VMT_STRING || t2 == VMT_FLOAT) next = -1;
                    else if (t1 == VMT_VAR) ok = reference(Word(code + pc + 4)) && pop(t2);
                    else ok = pop(t2) && reference(Word(code + pc + 4));
                    break;
                case cCall: ok = popFrom(&stack, VMT_VAR, VM_Immediate(word)) && push(VMT_VAR, 1); break;
                case cConv:
                    ok = pop(t1);
                    if (t1 == t2 || !IsValueType(t1) || !IsValueType(t2)) next = -1;  // always refused at run time
                    else ok = ok && push(t2, 1);
                    break;
                case cUnary: {
                    // In place; a text is refused.
                    Stack below = stack;
                    ok = popFrom(&below, t1, 1);
                    if (t1 == VMT_STRING) next = -1;
                    break;
                }
                case cDup:
                    if (TakesRoom(t1)) {
                        // The top copies entries, all of the type, once more.
                        const int32_t copies = int32_t(uint16_t(VM_Immediate(word))) + 1;
                        Stack below = stack;
                        ok = popFrom(&below, t1, copies) && push(t1, copies);
                    }
                    break;
                case cRet:
                    ok = pop(t1);
                    next = -1;
                    break;
                case cExit: next = -1; break;
                case cPopz: ok = pop(t1); break;
                case cB:
                    ok = reach(pc + VM_BranchOffset(word) * 4, stack);
                    next = -1;
                    break;
                case cTest: ok = pop(VMT_BOOL) && reach(pc + VM_BranchOffset(word) * 4, stack); break;
                case cPushEnv:
                    // The block's state stays on the stack until its popenv,
                    // which the branch reaches when there is no instance.
                    ok = pop(VMT_INT) && push(kWith, 1) && reach(pc + VM_BranchOffset(word) * 4, stack);
                    break;
                case cPopEnv: {
                    if (top() != kWith) return Fail(pc, "a popenv outside a with-block");
                    const Stack inside = stack;
                    drop(&stack);
                    if (VM_TypeByte(word) != VM_POPENV_EXIT_TYPES) ok = reach(pc + VM_BranchOffset(word) * 4, inside);
                    break;
                }
                case cBreak:
                    // -1 checks the index on top (left there); the others stop a debugger.
                    if (VM_Immediate(word) == -1 && top() != VMT_INT)
                        return Fail(pc, "an index check without an index");
                    break;
                case cBinary:
                case cCompare: {
                    ok = pop(t1) && pop(t2);
                    const uint8_t result = kOpKinds.what[op] == cCompare
                                               ? (CompareFails(t2, t1) ? kFails : uint8_t(VMT_BOOL))
                                               : BinaryResult(op, t2, t1);
                    if (result == kFails) next = -1;
                    else ok = ok && push(result, 1);
                    break;
                }
                default: break;  // the no-operations
            }
            if (Unlikely(!ok)) return false;
            if (next < 0 || next == size) break;
            Stack& seen = seenAt[uint32_t(next) >> 2];
            if (seen.node != kUnreached) {
                if (!Same(seen, stack)) return Fail(next, "paths meet with different stacks");
                break;
            }
            seen = stack;
            pc = next;
        }
    }
    return true;
}

bool Verifier::Run(const uint8_t* code, int32_t size, VMVerifyFailure* failure) {
    m_code = code;
    m_size = size;
    m_failure = failure;
    if (size <= 0) return size == 0 || Fail(0, "a negative length");
    if ((size & 3) != 0 || code == nullptr) return Fail(0, "a length that is not whole words");
    const size_t words = size_t(size / 4);
    m_starts.assign(words, 0);
    m_stack.assign(words, Stack{kUnreached, 0});
    m_decoded = 0;
    if (m_nodeCapacity == 0) {
        m_nodeCapacity = 256;
        m_nodes.reset(new Node[m_nodeCapacity]);
    }
    m_nodes[0] = Node{kUnreached, 0, 0, 0, VMT_NONE};  // the empty stack's
    m_work.clear();
    m_branches.clear();
    if (Follow()) return DecodeTo(size) && BranchesLand();
    // A fault on a path from a branch that lands inside an instruction is
    // that branch's: it is what is told, else the fault found.
    const VMVerifyFailure found = *failure;
    if (!DecodeTo(size) || !BranchesLand()) return false;
    *failure = found;
    return false;
}

}  // namespace

bool VM_VerifyCode(const uint8_t* code, int32_t size, VMVerifyFailure* failure) {
    // Scratch buffers kept from one code to the next, one set per loading
    // thread; no content carries over: not run state.
    thread_local Verifier verifier;
    VMVerifyFailure none{};
    return verifier.Run(code, size, failure != nullptr ? failure : &none);
}
