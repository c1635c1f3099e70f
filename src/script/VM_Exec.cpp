// The bytecode VM's run loop: one VM_Run per piece of code handed to the VM,
// an interpreter loop with the hot state (instruction pointer, stack pointer,
// the current code's bounds) in locals, computed-goto dispatch on the opcode
// and type byte together, inline fast paths for the common operand types,
// and script calls that switch code in the same loop instead of recursing.
// The loop has two forms: one for sealed code (see VMBuffer) with no end
// check per instruction, and a checked one that also serves the debugger.
// Also the run-time error, the locals pool and the per-nesting-level stacks.
// Depends on the operators (VM_Operators), the variable and call handlers
// (VM_Variables, VM_Calls).
#include "script/VM.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "script/VM_Frames.h"
#include "script/VM_Internal.h"
#include "script/VM_Operators.h"
#include "script/VM_Quicken.h"
#include "script/VM_Strings.h"
#include "script/Variable_Class.h"
#include "script/Variable_Fields.h"
#include "script/Variable_Main.h"
#include "script/Code_World.h"

#include <cstddef>
#include <cstdio>
#include <cstring>


namespace {

// The nested runs' slots and the breakpoints' patching (Script_State.vm.runs).
ScriptVMRuns& Runs() { return Script_State.vm.runs; }
using RunSlot = VMRunSlot;
// A grown stack bigger than this is given back when its run ends.
constexpr int64_t kKeepStackBytes = 1 << 20;



inline bool TrapWanted() { return Script_State.vm.stepPending || Script_State.vm.stepOverPending || Runs().rearmPending; }

inline uint32_t Load32(const uint8_t* p) { return VM_Load<uint32_t>(p); }

// ---- fast paths: the hottest operand pairs, with the operators' semantics --

// Type byte of an instruction: second type (left) in the high nibble.
constexpr uint8_t Pair(uint8_t left, uint8_t right) { return static_cast<uint8_t>(left << 4 | right); }

constexpr int kRealOffset = static_cast<int>(offsetof(CValue, real));

inline bool IsRealV(const uint8_t* at) { return (VM_Load<uint32_t>(at) & kValueKindMask) == VALUE_REAL; }
inline double RealV(const uint8_t* at) { return VM_Load<double>(at + kRealOffset); }
// Field by field: building a CValue and copying it whole makes the CPU wait
// for small stores to reach a wide load (a store-forwarding stall).
inline void StoreRealV(uint8_t* at, double r) {
    static_assert(VALUE_REAL == 0 && offsetof(CValue, pointer) == 8);
    VM_Store<uint64_t>(at, 0);      // kind word and padding
    VM_Store<uint64_t>(at + 8, 0);  // no pointer
    VM_Store<double>(at + kRealOffset, r);
}

// A built-in's float in the instance record (Variable_BuiltIn_FloatField).
inline double FloatFieldOf(const CGameInstance* self, int32_t field) {
    return VM_Load<float>(reinterpret_cast<const uint8_t*>(self) + field);
}

// A built-in's getter, called as the general read calls it.
inline bool CallGetter(VariableGetter getter, CGameInstance* self, int32_t index, CValue* value) {
    value->kind = VALUE_REAL;
    value->pointer = nullptr;
    value->real = 0.0;
    Script_State.run.arrayError.failed = false;
    return getter(self, index, value);
}

template <uint8_t OP>
inline double RealOp(double a, double b) {
    if constexpr (OP == OP_ADD) return a + b;
    else if constexpr (OP == OP_SUB) return a - b;
    else return a * b;
}
template <uint8_t OP>
inline int32_t IntOp(int32_t a, int32_t b) {
    if constexpr (OP == OP_ADD) return VM_AddI(a, b);
    else if constexpr (OP == OP_SUB) return VM_SubI(a, b);
    else return VM_MulI(a, b);
}

// The operators on two reals (ints converted): false where the general path
// must decide (divisors near 0, rem outside exact 32-bit integers).
template <uint8_t OP>
__attribute__((always_inline)) inline bool RealArith(double l, double r, double& res) {
    if constexpr (OP == OP_DIV) {
        if (VM_RealDivisorIsZero(r)) return false;
        res = l / r;
    } else if constexpr (OP == OP_MOD) {
        if (VM_RealDivisorIsZero(r)) return false;
        res = VM_RealMod(l, r);
    } else if constexpr (OP == OP_REM) {
        // Integral operands within 32 bits truncate to themselves: the
        // quotient of the general path. Anything else goes there.
        if (!(l >= -2147483648.0 && l <= 2147483647.0 && r >= -2147483648.0 && r <= 2147483647.0)) return false;
        const int32_t a = static_cast<int32_t>(l), b = static_cast<int32_t>(r);
        if (a != l || b != r || b == 0) return false;
        res = VM_DivI(a, b);
    } else {
        res = RealOp<OP>(l, r);
    }
    return true;
}

// add sub mul div on reals, ints and variables holding reals. False leaves
// the entries for the general handler (strings, divisors near 0, other pairs).
template <uint8_t OP>
__attribute__((always_inline)) inline bool FastArith(uint8_t pair, uint8_t*& sp, const uint8_t* floor) {
    double l, r;
    int in;  // bytes of the two operands
    bool var = true;
    switch (pair) {
        case Pair(VMT_INT, VMT_INT):
            if constexpr (OP == OP_DIV) return false;
            else {
                if (floor - sp < 16) return false;
                int32_t res;
                if constexpr (OP == OP_MOD || OP == OP_REM) {
                    const int32_t b = VM_GetI(sp);
                    if (b == 0) return false;
                    res = OP == OP_MOD ? VM_RemI(VM_GetI(sp + 8), b) : VM_DivI(VM_GetI(sp + 8), b);
                } else {
                    res = IntOp<OP>(VM_GetI(sp + 8), VM_GetI(sp));
                }
                sp += 8;
                VM_Store(sp, res);
                return true;
            }
        case Pair(VMT_VAR, VMT_INT):
            in = VM_VAR_BYTES + 8;
            if (floor - sp < in || !IsRealV(sp + 8)) return false;
            l = RealV(sp + 8);
            r = VM_GetI(sp);
            break;
        case Pair(VMT_VAR, VMT_DOUBLE):
            in = VM_VAR_BYTES + 8;
            if (floor - sp < in || !IsRealV(sp + 8)) return false;
            l = RealV(sp + 8);
            r = VM_GetD(sp);
            break;
        case Pair(VMT_VAR, VMT_VAR):
            in = 2 * VM_VAR_BYTES;
            if (floor - sp < in || !IsRealV(sp) || !IsRealV(sp + VM_VAR_BYTES)) return false;
            l = RealV(sp + VM_VAR_BYTES);
            r = RealV(sp);
            break;
        case Pair(VMT_INT, VMT_VAR):
            in = VM_VAR_BYTES + 8;
            if (floor - sp < in || !IsRealV(sp)) return false;
            l = VM_GetI(sp + VM_VAR_BYTES);
            r = RealV(sp);
            break;
        case Pair(VMT_DOUBLE, VMT_DOUBLE):
            in = 16;
            if (floor - sp < in) return false;
            l = VM_GetD(sp + 8);
            r = VM_GetD(sp);
            var = false;
            break;
        default:
            return false;
    }
    double res;
    if (!RealArith<OP>(l, r, res)) return false;
    sp += in;
    if (var) {
        sp -= VM_VAR_BYTES;
        StoreRealV(sp, res);
    } else {
        sp = VM_PushD(sp, res);
    }
    return true;
}

// The block of text a, grown to hold b after it. A block that must grow
// gets room for half as much again, so a text built by repeated appends is
// copied a few times, not at every append.
inline char* JoinText(char* a, const char* b) {
    const size_t na = strlen(a), nb = strlen(b), need = na + nb + 1;
    char* block = MemoryManager::GetSize(a) >= need ? a : static_cast<char*>(MEM_REALLOC(a, need + need / 2));
    memcpy(block + na, b, nb + 1);
    return block;
}

// A variable holding a text plus a text entry: the variable's own block
// grows and takes the right text, instead of a third block for the result.
inline bool AppendText(uint8_t* sp) {
    uint8_t* left = sp + VM_SLOT;
    if ((VM_Load<uint32_t>(left) & kValueKindMask) != VALUE_STRING) return false;
    char* a = VM_Load<char*>(left + 8);
    char* b = VM_GetS(sp);
    if (!a || !b || a == b) return false;
    char* block = JoinText(a, b);
    MEM_FREE(b);
    VM_Store<uint64_t>(left, VALUE_STRING);
    VM_Store<char*>(left + 8, block);
    VM_Store<double>(left + kRealOffset, 0.0);
    return true;
}

// A text entry plus a variable holding a text ("k" + string(i)): the
// entry's block grows and takes the right text, and becomes the variable
// entry the general path would push. sp is at the right operand.
inline bool PrependText(uint8_t* sp) {
    if ((VM_Load<uint32_t>(sp) & kValueKindMask) != VALUE_STRING) return false;
    char* b = VM_Load<char*>(sp + 8);
    char* a = VM_GetS(sp + VM_VAR_BYTES);
    if (!a || !b || a == b) return false;
    char* block = JoinText(a, b);
    MEM_FREE(b);
    uint8_t* out = sp + VM_SLOT;
    VM_Store<uint64_t>(out, VALUE_STRING);
    VM_Store<char*>(out + 8, block);
    VM_Store<double>(out + kRealOffset, 0.0);
    return true;
}

// Comparisons of ints and of reals (variables holding reals included).
__attribute__((always_inline)) inline bool FastCompare(uint8_t op, uint8_t pair, uint8_t*& sp, const uint8_t* floor) {
    bool res;
    int in;
    switch (pair) {
        case Pair(VMT_INT, VMT_INT):
            in = 16;
            if (floor - sp < in) return false;
            res = VM_CompareInts(op, VM_GetI(sp + 8), VM_GetI(sp));
            break;
        case Pair(VMT_VAR, VMT_INT):
            in = VM_VAR_BYTES + 8;
            if (floor - sp < in || !IsRealV(sp + 8)) return false;
            res = VM_CompareReals(op, RealV(sp + 8), VM_GetI(sp));
            break;
        case Pair(VMT_VAR, VMT_DOUBLE):
            in = VM_VAR_BYTES + 8;
            if (floor - sp < in || !IsRealV(sp + 8)) return false;
            res = VM_CompareReals(op, RealV(sp + 8), VM_GetD(sp));
            break;
        case Pair(VMT_VAR, VMT_VAR):
            in = 2 * VM_VAR_BYTES;
            if (floor - sp < in || !IsRealV(sp) || !IsRealV(sp + VM_VAR_BYTES)) return false;
            res = VM_CompareReals(op, RealV(sp + VM_VAR_BYTES), RealV(sp));
            break;
        case Pair(VMT_DOUBLE, VMT_DOUBLE):
            in = 16;
            if (floor - sp < in) return false;
            res = VM_CompareReals(op, VM_GetD(sp + 8), VM_GetD(sp));
            break;
        default:
            return false;
    }
    sp = VM_PushB(sp + in, res);
    return true;
}

// Conversions the generator emits around conditions, calls and stores. The
// pair is (destination, source).
__attribute__((always_inline)) inline bool FastConv(uint8_t pair, uint8_t*& sp, const uint8_t* floor) {
    switch (pair) {
        case Pair(VMT_VAR, VMT_INT):
            if (floor - sp < 8) return false;
            sp += 8 - VM_VAR_BYTES;
            StoreRealV(sp, VM_GetI(sp + VM_VAR_BYTES - 8));
            return true;
        case Pair(VMT_VAR, VMT_DOUBLE):
            if (floor - sp < 8) return false;
            sp += 8 - VM_VAR_BYTES;
            StoreRealV(sp, VM_GetD(sp + VM_VAR_BYTES - 8));
            return true;
        case Pair(VMT_VAR, VMT_BOOL):
            if (floor - sp < 8) return false;
            sp += 8 - VM_VAR_BYTES;
            StoreRealV(sp, VM_GetB(sp + VM_VAR_BYTES - 8) ? 1.0 : 0.0);
            return true;
        case Pair(VMT_BOOL, VMT_VAR):
            if (floor - sp < VM_VAR_BYTES || !IsRealV(sp)) return false;
            sp = VM_PushB(sp + VM_VAR_BYTES, VM_RealTruth(RealV(sp)));
            return true;
        case Pair(VMT_INT, VMT_VAR):
            if (floor - sp < VM_VAR_BYTES || !IsRealV(sp)) return false;
            sp = VM_PushI(sp + VM_VAR_BYTES, Convert_RealToInt32(RealV(sp)));
            return true;
        case Pair(VMT_BOOL, VMT_INT):
            if (floor - sp < 8) return false;
            sp = VM_PushB(sp + 8, VM_GetI(sp) != 0);
            return true;
        default:
            return false;
    }
}

// ---- variables: the lists a user variable lives in, read and written inline --

// The list of a user variable of locals, of self or of the globals as push.v /
// pop address it, or null for every other case (left to the general handlers).
inline CVariableList* ListOf(const VMContext* ctx, int32_t instance, int32_t id) {
    if (instance == INST_LOCAL) return ctx->locals;
    if (instance == INST_GLOBAL) return id >= kFirstListVariableId ? Script_State.tables.globals : nullptr;
    if (id < kFirstListVariableId || !ctx->self) return nullptr;
    if (instance == INST_SELF) return Instance_Head(ctx->self)->variables;
    if (instance == INST_NOT_SPECIFIED && id >= VM_USER_VARIABLE_BASE) {
        if (Variable_Global_IsDeclared(id)) return Script_State.tables.globals;
        return Instance_Head(ctx->self)->variables;
    }
    return nullptr;
}

// Pushes a copy of a value as a variable entry (a real without a call).
inline uint8_t* PushCopy(uint8_t* sp, const CValue& v) {
    sp -= VM_VAR_BYTES;
    if (VM_LIKELY(v.Kind() == VALUE_REAL)) {
        VM_Store<uint64_t>(sp, v.kind);  // kind word and padding
        VM_Store<uint64_t>(sp + 8, 0);
        VM_Store<double>(sp + kRealOffset, v.real);
        return sp;
    }
    CValue copy;
    copy.kind = VALUE_REAL;
    copy.pointer = nullptr;
    copy.real = 0.0;
    CValue::Copy(&copy, &v);
    return VM_PushV(sp + VM_VAR_BYTES, copy);
}

// An element's place in an array: its row and column.
struct Place {
    int32_t row;
    int32_t column;
};

// The place of a combined index (row * 32000 + column); false when negative,
// which the general path decides.
__attribute__((always_inline)) inline bool SplitIndex(int32_t index, Place& p) {
    if (index < 0) return false;
    // Not negative here: the row is the top of one 64-bit product (exact
    // for every 31-bit value), where GCC emitted idiv.
    static_assert(kArrayRowStride == 32000);
    const uint32_t u = static_cast<uint32_t>(index);
    p.row = static_cast<int32_t>((uint64_t{u} * 0x10624DD3u) >> 43);
    p.column = static_cast<int32_t>(u - static_cast<uint32_t>(p.row) * 32000u);
    return true;
}

// The element at a place in an array value, or null when the general path
// must decide (not an array, out of range).
__attribute__((always_inline)) inline const CValue* ElementAt(const CValue& v, Place p) {
    if (v.Kind() != VALUE_ARRAY || !v.array) return nullptr;
    const CValueArray* array = v.array;
    if (p.row >= array->rowCount || p.column >= array->rows[p.row].length) return nullptr;
    return &array->rows[p.row].elements[p.column];
}
// The element an index names, as above (also null for the whole value).
__attribute__((always_inline)) inline const CValue* ElementAt(const CValue& v, int32_t index) {
    Place p;
    return SplitIndex(index, p) ? ElementAt(v, p) : nullptr;
}

// The element a write to a place lands on: an existing one, or one appended
// within the row's room, the row growing to it with the slots passed reading
// real 0 as the general write leaves them. Null when the general path must
// decide (not an array, a new row, no room left).
__attribute__((always_inline)) inline CValue* ElementForWrite(CValue& v, Place p) {
    if (v.Kind() != VALUE_ARRAY || !v.array) return nullptr;
    CValueArray* array = v.array;
    if (p.row >= array->rowCount) return nullptr;
    CValueRow& r = array->rows[p.row];
    const int32_t column = p.column;
    if (column >= r.length) {
        if (column >= r.capacity) return nullptr;
        // The room is not cleared: the slots passed and the new one read
        // real 0 from here on. An append (the usual case) is one store, not
        // a call of memset.
        if (column == r.length) r.elements[column] = CValue::Real(0.0);
        else memset(static_cast<void*>(&r.elements[r.length]), 0, sizeof(CValue) * size_t(column + 1 - r.length));
        r.length = column + 1;
    }
    return &r.elements[column];
}
__attribute__((always_inline)) inline CValue* ElementForWrite(CValue& v, int32_t index) {
    Place p;
    return SplitIndex(index, p) ? ElementForWrite(v, p) : nullptr;
}

// Whether an entry of type t at sp can be stored by MoveInto; the others
// (and their errors) are the general handler's.
inline bool Movable(uint8_t t, const uint8_t* sp) {
    if (t > VMT_STRING || t == VMT_FLOAT) return false;
    return t != VMT_VAR || (VM_Load<uint32_t>(sp) & kValueKindMask) <= VALUE_ARRAY;
}

// Moves a movable entry into dst, which gives up what it held: the same end
// state as storing a copy and releasing the entry. Field by field, so the
// next read of dst does not wait on narrow stores (store forwarding).
inline void MoveInto(CValue* dst, uint8_t t, const uint8_t* sp) {
    if (dst->Kind() != VALUE_REAL) CValue::Free(dst);
    uint32_t kind = VALUE_REAL;
    double r;
    switch (t) {
        case VMT_DOUBLE: r = VM_GetD(sp); break;
        case VMT_INT: r = VM_GetI(sp); break;
        case VMT_LONG: r = static_cast<double>(VM_GetL(sp)); break;
        case VMT_BOOL: r = VM_GetB(sp) ? 1.0 : 0.0; break;
        case VMT_STRING:
            dst->kind = VALUE_STRING;
            dst->text = VM_GetS(sp);
            dst->real = 0.0;
            return;
        default:  // VMT_VAR
            kind = VM_Load<uint32_t>(sp);
            if ((kind & kValueKindMask) != VALUE_REAL) {
                dst->kind = kind;
                dst->pointer = VM_Load<void*>(sp + 8);
                dst->real = 0.0;
                return;
            }
            r = RealV(sp);
            break;
    }
    dst->kind = kind;
    dst->pointer = nullptr;
    dst->real = r;
}

// ---- fused sequences of the quickened copy (VM_Quicken) ----
// Each takes `at`, the sequence's first word, and checks what the sequence's
// own instructions would check on their fast paths; false sends the loop
// back to the original first instruction.

// The constant of a push.e / push.i / push.d at `at`, as the operators read
// the entry it pushes, and the bytes that push takes.
template <int KF>
inline double QuickK(const uint8_t* at) {
    if constexpr (KF == VMQ_K_E) return VM_Immediate(Load32(at));
    else if constexpr (KF == VMQ_K_I) return VM_Load<int32_t>(at + 4);
    else return VM_Load<double>(at + 4);
}
// RealArith with the constant at `at` as its right operand. The quickener
// fuses div, mod and rem by a constant only when the constant is no zero
// divisor, and an integer one of mod and rem only when it is not -1 either
// (ArithK in the quickener): none of those tests runs here. An integer constant's
// remainders and quotients of whole dividends within 32 bits are integer
// ones; any other dividend of rem goes to the general path.
template <uint8_t OP, int KF>
__attribute__((always_inline)) inline bool RealArithK(double l, const uint8_t* at, double& res) {
    if constexpr (OP == OP_DIV) {
        res = l / QuickK<KF>(at);
        return true;
    } else if constexpr (KF != VMQ_K_D && (OP == OP_MOD || OP == OP_REM)) {
        const int32_t r = KF == VMQ_K_E ? VM_Immediate(Load32(at)) : VM_Load<int32_t>(at + 4);
        if constexpr (OP == OP_MOD) {
            res = VM_RealModByInt(l, r);
        } else {
            const int32_t a = Convert_RealToInt32(l);
            if (static_cast<double>(a) != l) return false;
            res = VM_QuotientByConstant(a, r);
        }
        return true;
    } else if constexpr (OP == OP_MOD) {
        res = VM_RealMod(l, QuickK<KF>(at));
        return true;
    } else {
        return RealArith<OP>(l, QuickK<KF>(at), res);
    }
}
template <int KF>
constexpr int kQuickKBytes = KF == VMQ_K_E ? 4 : KF == VMQ_K_I ? 8 : 12;

inline int32_t LocalId(const uint8_t* varWordAt) { return static_cast<int32_t>(Load32(varWordAt) & VM_VAR_ID_MASK); }

inline bool IsReal(const CVariableNode* node) { return node && node->value.Kind() == VALUE_REAL; }

// The node of the local a quickened word names by slot (its immediate; the
// operand word after it holds the id), null while the local does not exist.
// The slot is the immediate's low half, which only the quickener writes,
// always below VMLocals::kSlots: read as it is, with no mask on the way.
inline uint32_t SlotOf(const uint8_t* wordAt) { return VM_Load<uint16_t>(wordAt); }
__attribute__((always_inline)) inline CVariableNode* SlotNode(VMLocals* locals, const uint8_t* wordAt) {
    const uint32_t s = SlotOf(wordAt);
    if (CVariableNode* node = locals->slots[s]; VM_LIKELY(node != nullptr)) return node;
    return locals->Resolve(s, LocalId(wordAt + 4));
}

// The node of the array a fused element access names: a local by the slot
// its element word carries, else through its list; null when missing.
__attribute__((always_inline)) inline CVariableNode* ElementNode(const VMContext* ctx, VMLocals* locals,
                                                                 int32_t instance, const uint8_t* elementAt) {
    const uint32_t slot = SlotOf(elementAt);
    const int32_t id = LocalId(elementAt + 4);
    if (instance == INST_LOCAL && slot != 0) {
        const uint32_t s = slot - 1;
        if (CVariableNode* node = locals->slots[s]; VM_LIKELY(node != nullptr)) return node;
        return locals->Resolve(s, id);
    }
    const CVariableList* list = ListOf(ctx, instance, id);
    return list ? list->Find(id) : nullptr;
}

// The element a fused write stores into: the array local or variable the
// element word names, held by this reference alone (a shared one is copied
// first, by the general path), at index. Null leaves it to the general path.
// A store of a text or an array says so (reference), for the array's release.
__attribute__((always_inline)) inline CValue* WriteTarget(const VMContext* ctx, VMLocals* locals, int32_t instance,
                                                          const uint8_t* elementAt, Place place,
                                                          bool reference = false) {
    CVariableNode* node = ElementNode(ctx, locals, instance, elementAt);
    if (!node || node->value.Kind() != VALUE_ARRAY || !node->value.array || node->value.array->refCount != 1)
        return nullptr;
    if (reference) node->value.array->onlyReals = false;
    return ElementForWrite(node->value, place);
}
// Whether a movable entry holds a text or an array.
inline bool HoldsReference(uint8_t t, const uint8_t* sp) {
    return t == VMT_STRING || (t == VMT_VAR && !IsRealV(sp));
}

// A real stored over a node that holds a real: only the number changes (a
// real's pointer is already null, as every store of a real and Free leave
// it, and its kind word already reads real).
inline void SetNodeReal(CVariableNode* node, double r) { node->value.real = r; }

// push.v L; push K; op.K.v: the local's node (its result in res), or null.
template <uint8_t OP, int KF>
__attribute__((always_inline)) inline CVariableNode* QuickLocalK(VMLocals* locals, const uint8_t* at, double& res) {
    CVariableNode* node = SlotNode(locals, at);
    return IsReal(node) && RealArithK<OP, KF>(node->value.real, at + 8, res) ? node : nullptr;
}

// The quickened word of push.v argumentN (a VMQ_PUSH_ARG word or the first
// word of a fused sequence that reads it): N, fixed when the copy was made.
// The copy runs only while the ids still name the slots they named then
// (VM_QuickCode); what is left to check is the window's length.
inline uint32_t ArgumentSlot(uint32_t word) { return word & 0xFFFFu; }

// push.v argumentN of the quickened word: its slot while it holds a real,
// else null. A slot past the arguments passed (it reads real 0) goes to the
// general path too, which keeps the zero's address out of the fast one.
__attribute__((always_inline)) inline const CValue* QuickArgument(uint32_t word) {
    const uint32_t k = ArgumentSlot(word);
    if (VM_UNLIKELY(!Code_Arguments_Has(k))) return nullptr;
    const CValue* slot = Code_Arguments_Slot(k);
    return slot->Kind() == VALUE_REAL ? slot : nullptr;
}

// push.v L1; push.v L2; op.v.v.
template <uint8_t OP>
__attribute__((always_inline)) inline bool QuickLocals(VMLocals* locals, const uint8_t* at, double& res) {
    const CVariableNode* a = SlotNode(locals, at);
    const CVariableNode* b = SlotNode(locals, at + 8);
    return IsReal(a) && IsReal(b) && RealArith<OP>(a->value.real, b->value.real, res);
}

// push.v L; push K; cmp.K.v: the truth, or -1.
template <uint8_t OP, int KF>
__attribute__((always_inline)) inline int QuickTest(VMLocals* locals, const uint8_t* at) {
    const CVariableNode* node = SlotNode(locals, at);
    if (!IsReal(node)) return -1;
    return VM_CompareReals(OP, node->value.real, QuickK<KF>(at + 8)) ? 1 : 0;
}

// push.e I; push.v Li; conv.v.i; push.i K; mul.i.i; push.v Lj; conv.v.i;
// add.i.i: the index, from two locals holding reals.
__attribute__((always_inline)) inline bool QuickIndex2(VMLocals* locals, const uint8_t* at, int32_t& index) {
    const CVariableNode* i = SlotNode(locals, at + 4);
    const CVariableNode* j = SlotNode(locals, at + 28);
    if (!IsReal(i) || !IsReal(j)) return false;
    index = VM_AddI(VM_MulI(Convert_RealToInt32(i->value.real), VM_Load<int32_t>(at + 20)),
                    Convert_RealToInt32(j->value.real));
    return true;
}

// The same index as a place. The pass fuses an element access only where K
// is the row stride, so a column within a row and a row whose elements'
// indexes stay within 32 bits are the place itself, without the product
// and its split.
__attribute__((always_inline)) inline bool QuickPlace2(VMLocals* locals, const uint8_t* at, Place& p) {
    const CVariableNode* i = SlotNode(locals, at + 4);
    const CVariableNode* j = SlotNode(locals, at + 28);
    if (!IsReal(i) || !IsReal(j)) return false;
    const int32_t row = Convert_RealToInt32(i->value.real);
    const int32_t column = Convert_RealToInt32(j->value.real);
    if (VM_LIKELY(static_cast<uint32_t>(column) < uint32_t{kArrayRowStride} && static_cast<uint32_t>(row) < 65536u)) {
        p = {row, column};
        return true;
    }
    return SplitIndex(VM_AddI(VM_MulI(row, kArrayRowStride), column), p);
}

// push.e I; push.v i; conv.v.i: the place of the index i holds, when it is
// a real. One-dimensional indexes often pass the stride, where a test for
// the first row would only add a compare to the split.
__attribute__((always_inline)) inline bool QuickPlace1(VMLocals* locals, const uint8_t* at, Place& p) {
    const CVariableNode* i = SlotNode(locals, at + 4);
    if (!IsReal(i)) return false;
    return SplitIndex(Convert_RealToInt32(i->value.real), p);
}

// push.v L; <index>; push.v A; op.v.v; pop.v.v L, the index of two
// dimensions or one: L's node (the result in res), or null.
template <uint8_t OP, bool TWO>
__attribute__((always_inline)) inline CVariableNode* QuickLocalElement(const VMContext* ctx, VMLocals* locals,
                                                                       const uint8_t* at, double& res) {
    CVariableNode* node = SlotNode(locals, at);
    Place place;
    if (!IsReal(node) || !(TWO ? QuickPlace2(locals, at + 8, place) : QuickPlace1(locals, at + 8, place)))
        return nullptr;
    const CVariableNode* array = ElementNode(ctx, locals, VM_Immediate(Load32(at + 8)), at + (TWO ? 52 : 24));
    const CValue* v = array ? ElementAt(array->value, place) : nullptr;
    if (!v || v->Kind() != VALUE_REAL || !RealArith<OP>(node->value.real, v->real, res)) return nullptr;
    return node;
}

// The natural end of outermost code hands back its value only when what is
// left is exactly one variable entry (expression code).
void TakeEndResult(VMContext* ctx, uint8_t* sp) {
    if (ctx->floor - sp != VM_VAR_BYTES || !ctx->result) return;
    CValue v = VM_GetV(sp);
    if (v.Kind() > VALUE_ARRAY) return;
    CValue::Free(ctx->result);
    *ctx->result = v;
    ctx->sp = ctx->floor;
}

// Line of the running code for the step-over test; -1 when unknown.
int32_t CurrentLine(const VMContext* ctx) {
    return VM_LineNumber(VM_LineTableFind(ctx->info->lineTable, ctx->pc), ctx->info->source);
}

// The typed forms with a handler of their own: (opcode, label suffix, left
// type, right type).
#define VM_ARITH_FORMS(X, OP)                                                                          \
    X(OP, II, VMT_INT, VMT_INT) X(OP, VI, VMT_VAR, VMT_INT) X(OP, VD, VMT_VAR, VMT_DOUBLE)             \
    X(OP, VV, VMT_VAR, VMT_VAR) X(OP, IV, VMT_INT, VMT_VAR) X(OP, DD, VMT_DOUBLE, VMT_DOUBLE)
#define VM_COMPARE_FORMS(X, OP)                                                                        \
    X(OP, II, VMT_INT, VMT_INT) X(OP, VI, VMT_VAR, VMT_INT) X(OP, VD, VMT_VAR, VMT_DOUBLE)             \
    X(OP, VV, VMT_VAR, VMT_VAR) X(OP, DD, VMT_DOUBLE, VMT_DOUBLE)
#define VM_FAST_FORMS(X)                                                                               \
    VM_ARITH_FORMS(X, ADD) VM_ARITH_FORMS(X, SUB) VM_ARITH_FORMS(X, MUL) VM_ARITH_FORMS(X, DIV)        \
    VM_ARITH_FORMS(X, MOD) VM_ARITH_FORMS(X, REM)                                                      \
    VM_COMPARE_FORMS(X, SLT) VM_COMPARE_FORMS(X, SLE) VM_COMPARE_FORMS(X, SEQ)                         \
    VM_COMPARE_FORMS(X, SNE) VM_COMPARE_FORMS(X, SGE) VM_COMPARE_FORMS(X, SGT)                         \
    X(CONV, VI, VMT_VAR, VMT_INT) X(CONV, VD, VMT_VAR, VMT_DOUBLE) X(CONV, VB, VMT_VAR, VMT_BOOL)      \
    X(CONV, BV, VMT_BOOL, VMT_VAR) X(CONV, IV, VMT_INT, VMT_VAR) X(CONV, BI, VMT_BOOL, VMT_INT)

// Why a loop form returned: the run ended, or the code or the debugger's
// wishes call for the other form (kLoopChecked: the checked form, whatever
// the code, to run the breakpoint it stopped on).
enum LoopExit { kLoopDone, kLoopSwitch, kLoopChecked };

// Sealed code (see VMBuffer) runs without an end check per instruction:
// falling off the end reads the guard word. Other code, and any code while the debugger wants to
// stop between instructions, runs in the checked form (ip against a limit).
// The trace switch, which reports each script call, sends the loop to the
// checked form too: the sealed form's calls then need not test it.
inline bool UseGuarded(const VMContext* ctx) {
    return ctx->info->code && ctx->info->code->sealed && !TrapWanted() && !Script_State.vm.trace;
}

// The code the loop runs: the sealed form runs the quickened copy, unless
// quickening is off or the debugger's breakpoint patching (which writes into
// the original) is installed.
template <bool kGuarded>
inline const uint8_t* LoopCode(const VMContext* ctx) {
    if constexpr (kGuarded) {
        if (Script_State.vm.quicken && !Runs().disarm && !Runs().arm) {
            const VMBuffer* code = ctx->info->code;
            return VM_LIKELY(code->quick != nullptr && code->quickArgumentsId == Script_State.vm.args.firstId)
                       ? code->quick
                       : VM_QuickCode(code);
        }
    }
    return ctx->info->data;
}

// The fused forms: arithmetic (with a constant K of form E, I or D), and
// comparisons with K.
#define VM_QUICK_ARITH_K(X)                                                                            \
    X(MUL, E) X(MUL, I) X(MUL, D) X(DIV, E) X(DIV, I) X(DIV, D) X(REM, E) X(REM, I) X(REM, D)          \
    X(MOD, E) X(MOD, I) X(MOD, D) X(ADD, E) X(ADD, I) X(ADD, D) X(SUB, E) X(SUB, I) X(SUB, D)
#define VM_QUICK_ARITH(X) X(MUL) X(DIV) X(REM) X(MOD) X(ADD) X(SUB)
// (L1 op L2) op2 L3: any op, op2 one that cannot fail on reals.
#define VM_QUICK_ARITH_THEN(X, OP) X(OP, MUL) X(OP, ADD) X(OP, SUB)
#define VM_QUICK_ARITH_PAIRS(X)                                                                        \
    VM_QUICK_ARITH_THEN(X, MUL) VM_QUICK_ARITH_THEN(X, DIV) VM_QUICK_ARITH_THEN(X, REM)                \
    VM_QUICK_ARITH_THEN(X, MOD) VM_QUICK_ARITH_THEN(X, ADD) VM_QUICK_ARITH_THEN(X, SUB)
#define VM_QUICK_COMPARE_K(X)                                                                          \
    X(SLT, E) X(SLT, I) X(SLT, D) X(SLE, E) X(SLE, I) X(SLE, D) X(SEQ, E) X(SEQ, I) X(SEQ, D)          \
    X(SNE, E) X(SNE, I) X(SNE, D) X(SGE, E) X(SGE, I) X(SGE, D) X(SGT, E) X(SGT, I) X(SGT, D)

// ---- fused words handing their result on -------------------------------------

// How a run of fused words on a value handed on in a register ended: the
// value stored on top of the stack, or stored into a local (its slot
// popped).
enum ChainEnd : uint32_t { kChainOnTop, kChainStored };
struct ChainStep {
    const uint8_t* ip;
    uint64_t end;
};

// Whether a quickened word takes the real on top as its left operand in
// arithmetic: VMQ_TOP_K, VMQ_TOP_K_STORE, VMQ_TOP_LOCAL, VMQ_LOCAL_K_THEN. A
// comparison that a branch follows is not one: the branch is predicted, so
// the value's way there does not hold up what follows.
inline bool ChainTakesTop(uint32_t word) {
    static_assert(VMQ_TOP_K_STORE == VMQ_TOP_K + 2 && VMQ_TOP_LOCAL == VMQ_TOP_K + 4 &&
                  VMQ_LOCAL_K_THEN == VMQ_TOP_K + 8);
    const uint32_t op = uint32_t{VM_Op(word)} - VMQ_TOP_K;
    return op <= 8 && ((0x115u >> op) & 1) != 0;
}

// The fused words from ip on that take the value on top, run on `top`, the
// value a fused word just made, whose slot at sp is reserved but not
// written: a real stored to the stack and loaded back by the next word
// waits for the store, longer than the arithmetic it carries, and in a
// function of its own the value stays in a register (the run loop keeps
// such a value in memory). Each case is its word's handler with the top
// read from `top`; when its fast conditions fail, or the word is not one of
// these, the value is stored and the loop runs that word as usual.
__attribute__((noinline)) ChainStep RunChain(double top, const uint8_t* ip, uint8_t* sp, VMLocals* locals) {
    for (;;) {
        // One jump on the word's opcode and form together.
        const uint32_t next = Load32(ip);
        const uint32_t op = uint32_t{VM_Op(next)} - VMQ_TOP_K, form = (next >> 16) & 0xFF;
        if (op > 8 || form >= 32) break;
        switch (op << 5 | form) {
#define CASE(QOP, FORM) case (uint32_t{QOP} - VMQ_TOP_K) << 5 | (FORM)
#define CHAIN_K(OP, KF)                                                                   \
    CASE(VMQ_TOP_K, (OP_##OP - OP_MUL) * 3 + VMQ_K_##KF): {                               \
        double res;                                                                       \
        if (!RealArithK<OP_##OP, VMQ_K_##KF>(top, ip, res)) goto store;                   \
        ip += 4 + kQuickKBytes<VMQ_K_##KF>;                                               \
        top = res;                                                                        \
        continue;                                                                         \
    }                                                                                     \
    CASE(VMQ_TOP_K_STORE, (OP_##OP - OP_MUL) * 3 + VMQ_K_##KF): {                         \
        double res;                                                                       \
        if (!RealArithK<OP_##OP, VMQ_K_##KF>(top, ip, res)) goto store;                   \
        CVariableNode* node = SlotNode(locals, ip + 4 + kQuickKBytes<VMQ_K_##KF>);        \
        if (!IsReal(node)) goto store;                                                    \
        SetNodeReal(node, res);                                                           \
        return {ip + 4 + kQuickKBytes<VMQ_K_##KF> + 8, kChainStored};                     \
    }                                                                                     \
    CASE(VMQ_LOCAL_K_THEN, (OP_##OP - OP_MUL) * 3 + VMQ_K_##KF): {                        \
        double right;                                                                     \
        if (!QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip, right)) goto store;             \
        const bool sub = VM_Op(Load32(ip + 4 + kQuickKBytes<VMQ_K_##KF> + 8)) == OP_SUB;  \
        ip += 4 + kQuickKBytes<VMQ_K_##KF> + 12;                                          \
        top = sub ? RealOp<OP_SUB>(top, right) : RealOp<OP_ADD>(top, right);              \
        continue;                                                                         \
    }
            VM_QUICK_ARITH_K(CHAIN_K)
#undef CHAIN_K
#define CHAIN_TL(OP)                                                                      \
    CASE(VMQ_TOP_LOCAL, OP_##OP - OP_MUL): {                                              \
        double res;                                                                       \
        const CVariableNode* node = SlotNode(locals, ip);                                 \
        if (!IsReal(node) || !RealArith<OP_##OP>(top, node->value.real, res)) goto store; \
        ip += 12;                                                                         \
        top = res;                                                                        \
        continue;                                                                         \
    }
            VM_QUICK_ARITH(CHAIN_TL)
#undef CHAIN_TL
#undef CASE
            default:
                break;
        }
        break;
    }
store:
    StoreRealV(sp, top);
    return {ip, kChainOnTop};
}

template <bool kGuarded>  // the sealed form
LoopExit RunLoop(VMContext* ctx) {
    static const void* const kTable[256] = {
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_CONV, &&L_MUL, &&L_DIV, &&L_REM, &&L_MOD, &&L_ADD, &&L_SUB, &&L_AND, &&L_OR, &&L_XOR, &&L_NEG, &&L_NOT, &&L_SHL,  // 0x00
        &&L_SHR, &&L_SLT, &&L_SLE, &&L_SEQ, &&L_SNE, &&L_SGE, &&L_SGT, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,  // 0x10
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,  // 0x20
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,  // 0x30
        &&L_SKIP, &&L_POP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0x40
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0x50
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0x60
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0x70
        &&L_NOP, &&L_NOP, &&L_DUP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,  // 0x80
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_RET, &&L_EXIT, &&L_POPZ,  // 0x90
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP,  // 0xa0
        &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_NOP, &&L_B, &&L_BT, &&L_BF, &&L_NOP, &&L_PUSHENV, &&L_POPENV, &&L_NOP, &&L_NOP, &&L_NOP,  // 0xb0
        &&L_PUSH, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0xc0
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_CALL, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0xd0
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP,  // 0xe0
        &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_SKIP, &&L_BREAK,  // 0xf0
    };

    // Second table, by opcode and type byte: the hottest typed forms get
    // their own handler, so one indirect jump reaches the right fast path.
    // Every other entry is the opcode's handler. Filled once from constants
    // (the handlers' addresses), the same in every run: not run state.
    static const void* wide[65536];
    static const void* quickWide[65536];
    static bool wideReady = false;
    if (VM_UNLIKELY(!wideReady)) {
        for (uint32_t i = 0; i < 65536; ++i) wide[i] = kTable[i >> 8];
        for (uint32_t t2 = 0; t2 < 16; ++t2) {
            const uint32_t push = uint32_t{OP_PUSH} << 8 | t2 << 4;
            wide[push | VMT_NONE] = &&L_PUSH_E;
            wide[push | VMT_INT] = &&L_PUSH_4;
            wide[push | VMT_BOOL] = &&L_PUSH_4;
            wide[push | VMT_FLOAT] = &&L_PUSH_4;
            wide[push | VMT_DOUBLE] = &&L_PUSH_8;
            wide[push | VMT_LONG] = &&L_PUSH_8;
            wide[push | VMT_VAR] = &&L_PUSH_V;
            wide[uint32_t{OP_POP} << 8 | t2 << 4 | VMT_VAR] = &&L_POP_V;
            wide[uint32_t{OP_RET} << 8 | t2 << 4 | VMT_VAR] = &&L_RET_V;
        }
#define FILL(OP, P, L, R) wide[uint32_t{OP_##OP} << 8 | Pair(L, R)] = &&L_##OP##_##P;
        VM_FAST_FORMS(FILL)
#undef FILL
        // The sealed form's table: the same, plus the fused handlers. It runs
        // original and quickened bytes alike: no original code holds these
        // opcodes, as a game file's code passes the verifier when it loads
        // (which refuses unknown opcodes) and the compiler emits none. The
        // checked form keeps them no-ops.
        memcpy(quickWide, wide, sizeof wide);
#define QUICK_AK(OP, KF) (uint32_t{(OP_##OP - OP_MUL) * 3 + VMQ_K_##KF})
// A comparison form, with the branch's sense of a fused test and branch.
#define QUICK_CK(OP, KF, BT) (uint32_t{(OP_##OP - OP_SLT) * 3 + VMQ_K_##KF} | ((BT) ? uint32_t{VMQ_TEST_BT} : 0u))
#define FILL_LK(OP, KF)                                                                   \
    quickWide[uint32_t{VMQ_LOCAL_K} << 8 | QUICK_AK(OP, KF)] = &&L_QLK_##OP##_##KF;        \
    quickWide[uint32_t{VMQ_LOCAL_K_STORE} << 8 | QUICK_AK(OP, KF)] = &&L_QLKS_##OP##_##KF; \
    quickWide[uint32_t{VMQ_TOP_K} << 8 | QUICK_AK(OP, KF)] = &&L_QTK_##OP##_##KF;         \
    quickWide[uint32_t{VMQ_LOCAL_K_LOOP} << 8 | QUICK_AK(OP, KF)] = &&L_QLKB_##OP##_##KF;  \
    quickWide[uint32_t{VMQ_TOP_K_STORE} << 8 | QUICK_AK(OP, KF)] = &&L_QTKS_##OP##_##KF;   \
    quickWide[uint32_t{VMQ_LOCAL_K_THEN} << 8 | QUICK_AK(OP, KF)] = &&L_QLKT_##OP##_##KF;  \
    quickWide[uint32_t{VMQ_ARG_K} << 8 | QUICK_AK(OP, KF)] = &&L_QAK_##OP##_##KF;        \
    quickWide[uint32_t{VMQ_LOCAL_THEN_K} << 8 | QUICK_AK(OP, KF)] = &&L_QLTK_##OP##_##KF;
#define FILL_LL(OP)                                                                  \
    quickWide[uint32_t{VMQ_LOCAL_LOCAL} << 8 | (OP_##OP - OP_MUL)] = &&L_QLL_##OP;   \
    quickWide[uint32_t{VMQ_OP_STORE} << 8 | (OP_##OP - OP_MUL)] = &&L_QOS_##OP;      \
    quickWide[uint32_t{VMQ_TOP_LOCAL} << 8 | (OP_##OP - OP_MUL)] = &&L_QTL_##OP;    \
    quickWide[uint32_t{VMQ_LOCAL_ELEMENT} << 8 | (OP_##OP - OP_MUL)] = &&L_QLE_##OP; \
    quickWide[uint32_t{VMQ_LOCAL_ELEMENT1} << 8 | (OP_##OP - OP_MUL)] = &&L_QLE1_##OP; \
    quickWide[uint32_t{VMQ_ARG_ARG} << 8 | (OP_##OP - OP_MUL)] = &&L_QAA_##OP;      \
    quickWide[uint32_t{VMQ_TOP_ARG} << 8 | (OP_##OP - OP_MUL)] = &&L_QTA_##OP;
#define FILL_TB_BT(OP, KF, BT)                                                                              \
    quickWide[uint32_t{VMQ_TEST_BRANCH} << 8 | QUICK_CK(OP, KF, BT)] = &&L_QTB_##OP##_##KF##_##BT;         \
    quickWide[uint32_t{VMQ_TOP_K_TEST} << 8 | QUICK_CK(OP, KF, BT)] = &&L_QTKB_##OP##_##KF##_##BT;         \
    quickWide[uint32_t{VMQ_ARG_TEST_BRANCH} << 8 | QUICK_CK(OP, KF, BT)] = &&L_QATB_##OP##_##KF##_##BT;    \
    quickWide[uint32_t{VMQ_STEP_TEST} << 8 | QUICK_CK(OP, KF, BT)] = &&L_QSTEP_##OP##_##KF##_0_##BT;       \
    quickWide[uint32_t{VMQ_STEP_TEST} << 8 | QUICK_CK(OP, KF, BT) | VMQ_FOR_SUB] = &&L_QSTEP_##OP##_##KF##_1_##BT;
#define FILL_TB(OP, KF)                                                                                     \
    FILL_TB_BT(OP, KF, 0)                                                                                   \
    FILL_TB_BT(OP, KF, 1)                                                                                   \
    quickWide[uint32_t{VMQ_FOR_LOOP} << 8 | ((OP_##OP - OP_SLT) * 3 + VMQ_K_##KF)] = &&L_QFOR_##OP##_##KF##_0_0; \
    quickWide[uint32_t{VMQ_FOR_LOOP} << 8 | ((OP_##OP - OP_SLT) * 3 + VMQ_K_##KF) | VMQ_FOR_BT] = &&L_QFOR_##OP##_##KF##_0_1; \
    quickWide[uint32_t{VMQ_FOR_LOOP} << 8 | ((OP_##OP - OP_SLT) * 3 + VMQ_K_##KF) | VMQ_FOR_SUB] = &&L_QFOR_##OP##_##KF##_1_0; \
    quickWide[uint32_t{VMQ_FOR_LOOP} << 8 | ((OP_##OP - OP_SLT) * 3 + VMQ_K_##KF) | VMQ_FOR_SUB | VMQ_FOR_BT] = &&L_QFOR_##OP##_##KF##_1_1; \
    /* with any of the VMQ_BK_* words after it */                                                  \
    for (uint32_t then = 0; then < 256; then += VMQ_BK_AND)                                           \
        quickWide[uint32_t{VMQ_BUILTIN_K} << 8 | ((OP_##OP - OP_SLT) * 3 + VMQ_K_##KF) | then] = &&L_QBK_##OP##_##KF;
        VM_QUICK_ARITH_K(FILL_LK)
        VM_QUICK_ARITH(FILL_LL)
#define FILL_LLL(OP, OP2)                                                                              \
    quickWide[uint32_t{VMQ_LOCAL_LOCAL} << 8 | ((OP_##OP - OP_MUL) + (OP_##OP2 - OP_MUL + 1) * VMQ_THEN_LOCAL)] = \
        &&L_QLLL_##OP##_##OP2;
        VM_QUICK_ARITH_PAIRS(FILL_LLL)
#undef FILL_LLL
        VM_QUICK_COMPARE_K(FILL_TB)
#undef FILL_LK
#undef FILL_LL
#undef FILL_TB
#undef FILL_TB_BT
#undef QUICK_CK
        quickWide[uint32_t{VMQ_APPEND} << 8] = &&L_QAPPEND;
        quickWide[uint32_t{VMQ_INDEX2} << 8 | VMQ_INDEX_ONLY] = &&L_QINDEX;
        quickWide[uint32_t{VMQ_INDEX2} << 8 | VMQ_INDEX_READ] = &&L_QINDEX_READ;
        quickWide[uint32_t{VMQ_INDEX2} << 8 | VMQ_INDEX_WRITE] = &&L_QINDEX_WRITE;
        quickWide[uint32_t{VMQ_INDEX1} << 8 | VMQ_INDEX_READ] = &&L_QINDEX1_READ;
        quickWide[uint32_t{VMQ_INDEX1} << 8 | VMQ_INDEX_WRITE] = &&L_QINDEX1_WRITE;
        for (uint32_t t = 0; t < 256; ++t) {
            quickWide[uint32_t{VMQ_PUSH_LOCAL} << 8 | t] = &&L_QPUSH_LOCAL;
            quickWide[uint32_t{VMQ_POP_LOCAL} << 8 | t] = &&L_QPOP_LOCAL;
            quickWide[uint32_t{VMQ_CALL_SCRIPT} << 8 | t] = &&L_QCALL;
            quickWide[uint32_t{VMQ_PUSH_ARG} << 8 | t] = &&L_QPUSH_ARG;
            quickWide[uint32_t{VMQ_PUSH_BUILTIN} << 8 | t] = &&L_QPUSH_BUILTIN;
            quickWide[uint32_t{VMQ_PUSH_SELF} << 8 | t] = &&L_QPUSH_SELF;
            quickWide[uint32_t{VMQ_POP_SELF} << 8 | t] = &&L_QPOP_SELF;
        }
        wideReady = true;
    }

    const uint8_t* code0;
    const uint8_t* codeEnd;
    const uint8_t* ip;
    const uint8_t* limit;
    uint8_t* sp;
    uint8_t* floor;
    uint8_t* stackLimit;
    VMLocals* locals;
    uint32_t word;
    ChainStep chain;

#define SAVE() (ctx->pc = static_cast<int32_t>(ip - code0), ctx->sp = sp)
#define UPDATE_TRAP() (limit = TrapWanted() ? code0 : codeEnd)
#define RELOAD()                                                     \
    do {                                                             \
        code0 = LoopCode<kGuarded>(ctx);                             \
        codeEnd = code0 + (ctx->info->size & ~3);                    \
        ip = code0 + ctx->pc;                                        \
        sp = ctx->sp;                                                \
        floor = ctx->floor;                                          \
        stackLimit = VM_StackBase(ctx) + VM_STACK_MARGIN;               \
        locals = static_cast<VMLocals*>(ctx->locals);                \
        UPDATE_TRAP();                                               \
    } while (0)
// One table per form, a constant: no table to keep or load per word.
#define DISPATCH() goto*(kGuarded ? quickWide : wide)[word >> 16]
// A sealed script's call entered in this loop: its frame pushed (the
// return point kept in it, ctx->pc and ctx->sp left stale until the next
// save), then the bytes its cache entry chose (its quickened form when it
// has one, as RELOAD picks).
#define ENTER_SCRIPT(script, argc, bytes)                                                             \
    do {                                                                                       \
        locals = static_cast<VMLocals*>(VM_PushFrame(ctx, script, argc, sp, sp + (bytes),             \
                                                     static_cast<int32_t>(ip - code0), code0));        \
        code0 = (script)->running;                                                             \
        ip = code0;                                                                            \
        codeEnd = code0 + ((script)->size & ~3);                                               \
        floor = sp; /* the callee's stack starts at its arguments */                          \
        NEXT();                                                                                \
    } while (0)
#define NEXT()                                                  \
    do {                                                        \
        if (!kGuarded && VM_UNLIKELY(ip >= limit)) goto L_SLOW; \
        word = Load32(ip);                             \
        ip += 4;                                       \
        DISPATCH();                                    \
    } while (0)
// A fused word's real result that belongs on top of the stack, its slot
// reserved at sp: handed on when the next word takes the top (RunChain),
// else stored.
#define CHAIN(value)                                                \
    do {                                                            \
        const double chainValue = (value);                          \
        if (kGuarded && ChainTakesTop(Load32(ip))) {                \
            chain = RunChain(chainValue, ip, sp, locals);           \
            goto L_CHAIN_END;                                       \
        }                                                           \
        StoreRealV(sp, chainValue);                                 \
        NEXT();                                                     \
    } while (0)
#define CHECK_ABORT() \
    if (VM_UNLIKELY(ctx->aborted)) goto L_ABORT
#define NEED(bytes) \
    if (VM_UNLIKELY(floor - sp < (bytes))) goto L_UNDERFLOW
#define OPERAND(n) \
    if (VM_UNLIKELY(codeEnd - ip < (n))) goto L_MALFORMED
#define CHECK_STACK()                                    \
    if (VM_UNLIKELY(sp < stackLimit)) {                  \
        SAVE();                                          \
        sp = VM_GrowStack(ctx, sp);                      \
        if (!sp) goto L_ABORT;                           \
        floor = ctx->floor;                              \
        stackLimit = VM_StackBase(ctx) + VM_STACK_MARGIN;   \
    }
    // Stored byte offset of the target; the branch is relative to its own word.
    // A branch to the very end ends the code at once: sealed code has no
    // guard word there that the loop could read.
#define JUMP()                                                                                    \
    do {                                                                                          \
        const int64_t target = (ip - code0) - 4 + int64_t{VM_BranchOffset(word)} * 4;             \
        if (VM_UNLIKELY(static_cast<uint64_t>(target) >= static_cast<uint64_t>(codeEnd - code0))) { \
            if (target != codeEnd - code0) goto L_BADBRANCH;                                      \
            ip = codeEnd;                                                                         \
            goto L_END;                                                                           \
        }                                                                                         \
        ip = code0 + target;                                                                      \
    } while (0)
// At a point where ctx (once saved) is the whole state: change loop forms.
#define SWITCH_CHECK()                     \
    if (UseGuarded(ctx) != kGuarded) {     \
        SAVE();                            \
        return kLoopSwitch;                \
    }
    // After the branch has moved ip, so a change of loop form resumes there.
    // Every branch counts, taken or not, so a loop (its backward branch) and
    // a recursion that ends (the test that picks its last level) reach the
    // pump. The count goes down to 0: one subtraction from memory and its
    // flags, no load, mask and store. A fatal error raised while pumping
    // ends the run here (when the exit returns), or a loop of branches alone
    // would never end.
#define PUMP()                                                       \
    if (VM_UNLIKELY(--Script_State.vm.branchCount == 0)) {           \
        Script_State.vm.branchCount = kBranchesPerPump;              \
        SAVE();                                                      \
        Quillmere_ProcessMessages();                                 \
        CHECK_ABORT();                                               \
        UPDATE_TRAP();                                               \
        SWITCH_CHECK();                                              \
    }
#define GENERAL(call)     \
    do {                  \
        SAVE();           \
        sp = (call);      \
        ctx->sp = sp;     \
        locals = static_cast<VMLocals*>(ctx->locals); \
        CHECK_ABORT();    \
    } while (0)

    RELOAD();
    NEXT();

L_NOP:
    NEXT();
L_SKIP: {
    // Unknown opcodes with an operand still skip it.
    const int n = VM_OperandSize(VM_Type1(word));
    OPERAND(n);
    ip += n;
    NEXT();
}

L_PUSH_E:
    CHECK_STACK();
    sp = VM_PushI(sp, VM_Immediate(word));
    NEXT();
L_PUSH_4:
    CHECK_STACK();
    OPERAND(4);
    sp -= VM_SLOT;
    VM_Store<uint64_t>(sp, Load32(ip));
    ip += 4;
    NEXT();
L_PUSH_8:
    CHECK_STACK();
    OPERAND(8);
    sp -= VM_SLOT;
    memcpy(sp, ip, 8);
    ip += 8;
    NEXT();
L_PUSH_V: {
    // A plain local (no index, instance in the word): straight to its node.
    CHECK_STACK();
    OPERAND(4);
    const uint32_t varWord = Load32(ip);
    // A call of code that names no locals has none (the general path
    // takes them); this is the original word of a debugger's break then.
    if ((varWord & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
        VM_Immediate(word) == INST_LOCAL && locals) {
        if (const CVariableNode* node = locals->Find(static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
            ip += 4;
            sp = PushCopy(sp, node->value);
            NEXT();
        }
    }
    // A plain user variable of self (or of no instance: self's unless a
    // declared global) that exists: straight to its node, as the general
    // push finds it.
    if ((varWord & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
        (varWord & VM_VAR_ID_MASK) >= uint32_t{VM_USER_VARIABLE_BASE}) {
        if (const CVariableList* list = ListOf(ctx, VM_Immediate(word), static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
            if (const CVariableNode* node = list->Find(static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
                ip += 4;
                sp = PushCopy(sp, node->value);
                NEXT();
            }
        }
    }
    // A plain argumentK of self or no instance: the current window's slot,
    // as its getter reads it.
    if ((varWord & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
        (VM_Immediate(word) == INST_NOT_SPECIFIED || VM_Immediate(word) == INST_SELF)) {
        const uint32_t k = Code_Arguments_SlotOf(varWord & VM_VAR_ID_MASK);
        if (k < static_cast<uint32_t>(kArgumentWindow)) {
            ip += 4;
            sp = PushCopy(sp, *Code_Arguments_Read(k));
            NEXT();
        }
    }
    goto L_PUSH;
}

#define BODY(OP, P, L, R) \
    L_##OP##_##P:         \
    if (FAST_##OP(Pair(L, R))) NEXT(); \
    goto L_##OP;
#define FAST_ADD(pair) FastArith<OP_ADD>(pair, sp, floor)
#define FAST_SUB(pair) FastArith<OP_SUB>(pair, sp, floor)
#define FAST_MUL(pair) FastArith<OP_MUL>(pair, sp, floor)
#define FAST_DIV(pair) FastArith<OP_DIV>(pair, sp, floor)
#define FAST_MOD(pair) FastArith<OP_MOD>(pair, sp, floor)
#define FAST_REM(pair) FastArith<OP_REM>(pair, sp, floor)
#define FAST_SLT(pair) FastCompare(OP_SLT, pair, sp, floor)
#define FAST_SLE(pair) FastCompare(OP_SLE, pair, sp, floor)
#define FAST_SEQ(pair) FastCompare(OP_SEQ, pair, sp, floor)
#define FAST_SNE(pair) FastCompare(OP_SNE, pair, sp, floor)
#define FAST_SGE(pair) FastCompare(OP_SGE, pair, sp, floor)
#define FAST_SGT(pair) FastCompare(OP_SGT, pair, sp, floor)
#define FAST_CONV(pair) (sp >= stackLimit && FastConv(pair, sp, floor))
    VM_FAST_FORMS(BODY)
#undef BODY

    // Fused sequences (quickened copy only). ip is past the first word.
    // The branch of a fused sequence, its word in `word` and ip past it: the
    // quickener fuses a branch only where its target is an instruction of
    // the code or the code's very end, where the copy's guard word ends the
    // run, so it needs no bounds check.
#define PROVED_JUMP() (ip += int64_t{VM_BranchOffset(word)} * 4 - 4)
#define QUICK_LK(OP, KF)                                                                    \
    L_QLK_##OP##_##KF: {                                                                    \
        double res;                                                                         \
        if (!QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip - 4, res)) goto L_QUICK_ORIGINAL;  \
        CHECK_STACK();                                                                      \
        ip += kQuickKBytes<VMQ_K_##KF> + 8;                                                 \
        sp -= VM_VAR_BYTES;                                                                 \
        CHAIN(res); \
    }                                                                                       \
    L_QAK_##OP##_##KF: {                                                                    \
        const CValue* argument = QuickArgument(word);                                     \
        double res;                                                                         \
        if (!argument || !RealArithK<OP_##OP, VMQ_K_##KF>(argument->real, ip + 4, res)) \
            goto L_QUICK_ORIGINAL;                                                          \
        CHECK_STACK();                                                                      \
        ip += kQuickKBytes<VMQ_K_##KF> + 8;                                                 \
        sp -= VM_VAR_BYTES;                                                                 \
        CHAIN(res); \
    }                                                                                       \
    L_QLKT_##OP##_##KF: {                                                                   \
        /* The value on top plus or minus the result. */                                    \
        double right;                                                                       \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp) ||                                    \
            !QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip - 4, right))                       \
            goto L_QUICK_ORIGINAL;                                                          \
        const bool sub = VM_Op(Load32(ip + kQuickKBytes<VMQ_K_##KF> + 8)) == OP_SUB;        \
        ip += kQuickKBytes<VMQ_K_##KF> + 12;                                                \
        CHAIN(sub ? RealOp<OP_SUB>(RealV(sp), right) : RealOp<OP_ADD>(RealV(sp), right)); \
    }                                                                                       \
    L_QLTK_##OP##_##KF: {                                                                   \
        /* L1 plus or minus (L2 op K), pushed. */                                           \
        const CVariableNode* left = SlotNode(locals, ip - 4);                               \
        double right;                                                                       \
        if (!IsReal(left) || !QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip + 4, right))      \
            goto L_QUICK_ORIGINAL;                                                          \
        CHECK_STACK();                                                                      \
        const bool sub = VM_Op(Load32(ip + kQuickKBytes<VMQ_K_##KF> + 16)) == OP_SUB;       \
        ip += kQuickKBytes<VMQ_K_##KF> + 20;                                                \
        sp -= VM_VAR_BYTES;                                                                 \
        CHAIN(sub ? RealOp<OP_SUB>(left->value.real, right) : RealOp<OP_ADD>(left->value.real, right)); \
    }                                                                                       \
    L_QLKS_##OP##_##KF: {                                                                   \
        double res;                                                                         \
        CVariableNode* node = QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip - 4, res);        \
        if (!node) goto L_QUICK_ORIGINAL;                                                   \
        ip += kQuickKBytes<VMQ_K_##KF> + 16;                                                \
        SetNodeReal(node, res);                                                             \
        NEXT();                                                                             \
    }                                                                                       \
    L_QLKB_##OP##_##KF: {                                                                   \
        double res;                                                                         \
        CVariableNode* node = QuickLocalK<OP_##OP, VMQ_K_##KF>(locals, ip - 4, res);        \
        if (!node) goto L_QUICK_ORIGINAL;                                                   \
        ip += kQuickKBytes<VMQ_K_##KF> + 20;                                                \
        SetNodeReal(node, res);                                                             \
        word = Load32(ip - 4);                                                              \
        PROVED_JUMP();                                                               \
        PUMP();                                                                             \
        NEXT();                                                                             \
    }                                                                                       \
    L_QTK_##OP##_##KF: {                                                                    \
        double res;                                                                         \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp) ||                                    \
            !RealArithK<OP_##OP, VMQ_K_##KF>(RealV(sp), ip - 4, res))                       \
            goto L_QUICK_ORIGINAL;                                                          \
        ip += kQuickKBytes<VMQ_K_##KF>;                                                     \
        CHAIN(res); \
    }                                                                                       \
    L_QTKS_##OP##_##KF: {                                                                   \
        double res;                                                                         \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp) ||                                    \
            !RealArithK<OP_##OP, VMQ_K_##KF>(RealV(sp), ip - 4, res))                       \
            goto L_QUICK_ORIGINAL;                                                          \
        CVariableNode* node = SlotNode(locals, ip + kQuickKBytes<VMQ_K_##KF>);              \
        if (!IsReal(node)) goto L_QUICK_ORIGINAL;                                           \
        ip += kQuickKBytes<VMQ_K_##KF> + 8;                                                 \
        sp += VM_VAR_BYTES;                                                                 \
        SetNodeReal(node, res);                                                             \
        NEXT();                                                                             \
    }
    VM_QUICK_ARITH_K(QUICK_LK)
#undef QUICK_LK
#define QUICK_LL(OP)                                                       \
    L_QLL_##OP: {                                                          \
        double res;                                                        \
        if (!QuickLocals<OP_##OP>(locals, ip - 4, res)) goto L_QUICK_ORIGINAL; \
        CHECK_STACK();                                                     \
        ip += 16;                                                          \
        sp -= VM_VAR_BYTES;                                                \
        CHAIN(res); \
    }                                                                      \
    L_QOS_##OP: {                                                          \
        double res;                                                        \
        CVariableNode* node = SlotNode(locals, ip);                        \
        if (floor - sp < 2 * VM_VAR_BYTES || !IsRealV(sp) || !IsRealV(sp + VM_VAR_BYTES) || !IsReal(node) || \
            !RealArith<OP_##OP>(RealV(sp + VM_VAR_BYTES), RealV(sp), res)) \
            goto L_QUICK_ORIGINAL;                                         \
        ip += 8;                                                           \
        sp += 2 * VM_VAR_BYTES;                                            \
        SetNodeReal(node, res);                                            \
        NEXT();                                                            \
    }                                                                      \
    L_QTL_##OP: {                                                          \
        double res;                                                        \
        const CVariableNode* node = SlotNode(locals, ip - 4);              \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp) || !IsReal(node) ||  \
            !RealArith<OP_##OP>(RealV(sp), node->value.real, res))         \
            goto L_QUICK_ORIGINAL;                                         \
        ip += 8;                                                           \
        CHAIN(res); \
    }                                                                      \
    L_QAA_##OP: {                                                          \
        const CValue* a = QuickArgument(word);                             \
        const CValue* b = QuickArgument(Load32(ip + 4));                   \
        double res;                                                        \
        if (!a || !b || !RealArith<OP_##OP>(a->real, b->real, res)) goto L_QUICK_ORIGINAL; \
        CHECK_STACK();                                                     \
        ip += 16;                                                          \
        sp -= VM_VAR_BYTES;                                                \
        CHAIN(res); \
    }                                                                      \
    L_QTA_##OP: {                                                          \
        const CValue* argument = QuickArgument(word);                    \
        double res;                                                        \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp) || !argument ||      \
            !RealArith<OP_##OP>(RealV(sp), argument->real, res))           \
            goto L_QUICK_ORIGINAL;                                         \
        ip += 8;                                                           \
        CHAIN(res); \
    }                                                                      \
    L_QLE_##OP: {                                                          \
        double res;                                                        \
        CVariableNode* node = QuickLocalElement<OP_##OP, true>(ctx, locals, ip - 4, res); \
        if (!node) goto L_QUICK_ORIGINAL;                                  \
        ip += 68;                                                          \
        SetNodeReal(node, res);                                            \
        NEXT();                                                            \
    }                                                                      \
    L_QLE1_##OP: {                                                         \
        double res;                                                        \
        CVariableNode* node = QuickLocalElement<OP_##OP, false>(ctx, locals, ip - 4, res); \
        if (!node) goto L_QUICK_ORIGINAL;                                  \
        ip += 40;                                                          \
        SetNodeReal(node, res);                                            \
        NEXT();                                                            \
    }
    VM_QUICK_ARITH(QUICK_LL)
#undef QUICK_LL
// (L1 op L2) op2 L3: the third local's word is at ip + 16, op2 at ip + 24.
#define QUICK_LLL(OP, OP2)                                                 \
    L_QLLL_##OP##_##OP2: {                                                 \
        double first;                                                      \
        const CVariableNode* third = SlotNode(locals, ip + 16);            \
        if (!QuickLocals<OP_##OP>(locals, ip - 4, first) || !IsReal(third)) goto L_QUICK_ORIGINAL; \
        CHECK_STACK();                                                     \
        ip += 28;                                                          \
        sp -= VM_VAR_BYTES;                                                \
        CHAIN(RealOp<OP_##OP2>(first, third->value.real)); \
    }
    VM_QUICK_ARITH_PAIRS(QUICK_LLL)
#undef QUICK_LLL
// The b of a fused loop step: the pass found its target to be the loop's
// test, so it needs no bounds check, and the pass of the loop counts as one
// branch for the message pump (at the test's branch).
#define KNOWN_JUMP() (ip += int64_t{VM_BranchOffset(Load32(ip - 4))} * 4 - 4)
// The branch's sense (BT: the branch is bt) comes in the form
// (VMQ_TEST_BT), as the step's sign of a fused step (SUB): no test of the
// branch's or the step's word at run time.
#define QUICK_TB(OP, KF, BT)                                               \
    L_QTB_##OP##_##KF##_##BT: {                                            \
        const int res = QuickTest<OP_##OP, VMQ_K_##KF>(locals, ip - 4);    \
        if (res < 0) goto L_QUICK_ORIGINAL;                                \
        ip += kQuickKBytes<VMQ_K_##KF> + 12;                               \
        if ((res != 0) == (BT != 0)) {                                     \
            word = Load32(ip - 4);                                         \
            PROVED_JUMP();                                                 \
        }                                                                  \
        PUMP();                                                            \
        NEXT();                                                            \
    }                                                                      \
    L_QATB_##OP##_##KF##_##BT: {                                           \
        const CValue* argument = QuickArgument(word);                      \
        if (!argument) goto L_QUICK_ORIGINAL;                              \
        const bool res = VM_CompareReals(OP_##OP, argument->real, QuickK<VMQ_K_##KF>(ip + 4)); \
        ip += kQuickKBytes<VMQ_K_##KF> + 12;                               \
        if (res == (BT != 0)) {                                            \
            word = Load32(ip - 4);                                         \
            PROVED_JUMP();                                                 \
        }                                                                  \
        PUMP();                                                            \
        NEXT();                                                            \
    }                                                                      \
    L_QTKB_##OP##_##KF##_##BT: {                                           \
        if (floor - sp < VM_VAR_BYTES || !IsRealV(sp)) goto L_QUICK_ORIGINAL; \
        const bool res = VM_CompareReals(OP_##OP, RealV(sp), QuickK<VMQ_K_##KF>(ip - 4)); \
        sp += VM_VAR_BYTES;                                                \
        ip += kQuickKBytes<VMQ_K_##KF> + 4;                                \
        if (res == (BT != 0)) {                                            \
            word = Load32(ip - 4);                                         \
            PROVED_JUMP();                                                 \
        }                                                                  \
        PUMP();                                                            \
        NEXT();                                                            \
    }
#define QUICK_STEP(OP, KF, SUB, BT)                                        \
    L_QSTEP_##OP##_##KF##_##SUB##_##BT: {                                  \
        /* A step and the test on another local: when that one is not a   \
           real, the test runs on its own from there. */                  \
        CVariableNode* node = SlotNode(locals, ip - 4);                    \
        if (!IsReal(node)) goto L_QUICK_ORIGINAL;                          \
        const double step = VM_Immediate(Load32(ip + 4));                  \
        node->value.real = SUB ? RealOp<OP_SUB>(node->value.real, step) : RealOp<OP_ADD>(node->value.real, step); \
        node->value.kind = VALUE_REAL;                                     \
        node->value.pointer = nullptr;                                     \
        ip += 24;                                                          \
        KNOWN_JUMP();                                                      \
        const CVariableNode* tested = SlotNode(locals, ip);                \
        if (!IsReal(tested)) NEXT();                                       \
        const bool test = VM_CompareReals(OP_##OP, tested->value.real, QuickK<VMQ_K_##KF>(ip + 8)); \
        ip += kQuickKBytes<VMQ_K_##KF> + 16;                               \
        if (test == (BT != 0)) {                                           \
            word = Load32(ip - 4);                                         \
            PROVED_JUMP();                                                 \
        }                                                                  \
        PUMP();                                                            \
        NEXT();                                                            \
    }
#define QUICK_TB_FORMS(OP, KF)                                             \
    QUICK_TB(OP, KF, 0) QUICK_TB(OP, KF, 1)                                \
    QUICK_STEP(OP, KF, 0, 0) QUICK_STEP(OP, KF, 0, 1) QUICK_STEP(OP, KF, 1, 0) QUICK_STEP(OP, KF, 1, 1)
    VM_QUICK_COMPARE_K(QUICK_TB_FORMS)
#undef QUICK_TB_FORMS
#undef QUICK_STEP
#undef QUICK_TB
// A built-in of self compared with K, and the words after the comparison
// the form names (VMQ_BK_*): an and.b.b and an or.b.b with the truths below
// it, then a bf|bt on the result. The getter runs once, as the plain read
// runs it; a value that is not a real is pushed as that read pushes it, and
// the push of K and the comparison then run by themselves, as do the words
// after the comparison wherever the fast conditions fail.
#define QUICK_BK(OP, KF)                                                   \
    L_QBK_##OP##_##KF: {                                                   \
        const int32_t id = static_cast<int32_t>(Load32(ip) & VM_VAR_ID_MASK); \
        /* A field is named only beside a getter. */                       \
        const int32_t field = Variable_BuiltIn_FloatField(id);             \
        if (VM_LIKELY(field >= 0 && ctx->self)) {                          \
            CHECK_STACK();                                                 \
            bool res = VM_CompareReals(OP_##OP, FloatFieldOf(ctx->self, field), QuickK<VMQ_K_##KF>(ip + 4)); \
            ip += kQuickKBytes<VMQ_K_##KF> + 8;                            \
            const uint32_t then = word >> 16 & (VMQ_BK_AND | VMQ_BK_OR | VMQ_BK_BRANCH); \
            if (then == 0) {                                               \
                sp = VM_PushB(sp, res);                                    \
                NEXT();                                                    \
            }                                                              \
            const int64_t truths = (then & VMQ_BK_AND ? 1 : 0) + (then & VMQ_BK_OR ? 1 : 0); \
            if (VM_UNLIKELY(floor - sp < truths * VM_SLOT)) {              \
                sp = VM_PushB(sp, res);                                    \
                NEXT();                                                    \
            }                                                              \
            if (then & VMQ_BK_AND) {                                       \
                res = VM_GetB(sp) && res;                                  \
                sp += VM_SLOT;                                             \
                ip += 4;                                                   \
            }                                                              \
            if (then & VMQ_BK_OR) {                                        \
                res = VM_GetB(sp) || res;                                  \
                sp += VM_SLOT;                                             \
                ip += 4;                                                   \
            }                                                              \
            if (then & VMQ_BK_BRANCH) {                                    \
                word = Load32(ip);                                         \
                ip += 4;                                                   \
                if (res == (VM_Op(word) == OP_BT)) PROVED_JUMP();          \
                PUMP();                                                    \
                NEXT();                                                    \
            }                                                              \
            sp = VM_PushB(sp, res);                                        \
            NEXT();                                                        \
        }                                                                  \
        const VariableGetter getter = Script_State.tables.builtIns[id].getter; \
        if (!getter) goto L_QUICK_ORIGINAL;                                \
        CHECK_STACK();                                                     \
        ip += 4;                                                           \
        SAVE();                                                            \
        CValue value;                                                      \
        const bool ok = CallGetter(getter, ctx->self, -1, &value);         \
        if (VM_LIKELY(ok && value.kind == VALUE_REAL)) {                   \
            const bool res = VM_CompareReals(OP_##OP, value.real, QuickK<VMQ_K_##KF>(ip)); \
            ip += kQuickKBytes<VMQ_K_##KF> + 4;                            \
            sp = VM_PushB(sp, res);                                        \
            ctx->sp = sp;                                                  \
            CHECK_ABORT();                                                 \
            NEXT();                                                        \
        }                                                                  \
        if (VM_UNLIKELY(!ok)) VM_PushVariableError(ctx, VM_Immediate(word), id, -1); \
        sp = VM_PushV(sp, value);                                          \
        ctx->sp = sp;                                                      \
        CHECK_ABORT();                                                     \
        NEXT();                                                            \
    }
    VM_QUICK_COMPARE_K(QUICK_BK)
#undef QUICK_BK
// The step, its b, then the test there on the value just stored; the
// step's sign and the branch's sense come in the form (VMQ_FOR_SUB, _BT).
#define QUICK_FOR(OP, KF, SUB, BT)                                         \
    L_QFOR_##OP##_##KF##_##SUB##_##BT: {                                   \
        CVariableNode* node = SlotNode(locals, ip - 4);                    \
        if (!IsReal(node)) goto L_QUICK_ORIGINAL;                          \
        const double step = VM_Immediate(Load32(ip + 4));                  \
        const double value = SUB ? RealOp<OP_SUB>(node->value.real, step) : RealOp<OP_ADD>(node->value.real, step); \
        SetNodeReal(node, value);                                          \
        ip += 24;                                                          \
        KNOWN_JUMP();                                                      \
        const bool test = VM_CompareReals(OP_##OP, value, QuickK<VMQ_K_##KF>(ip + 8)); \
        ip += kQuickKBytes<VMQ_K_##KF> + 16;                               \
        if (test == (BT != 0)) {                                           \
            word = Load32(ip - 4);                                         \
            PROVED_JUMP();                                                 \
        }                                                                  \
        PUMP();                                                            \
        NEXT();                                                            \
    }
#define QUICK_FOR_FORMS(OP, KF) QUICK_FOR(OP, KF, 0, 0) QUICK_FOR(OP, KF, 0, 1) QUICK_FOR(OP, KF, 1, 0) QUICK_FOR(OP, KF, 1, 1)
    VM_QUICK_COMPARE_K(QUICK_FOR_FORMS)
#undef QUICK_FOR_FORMS
#undef QUICK_FOR
#undef KNOWN_JUMP
#undef PROVED_JUMP

L_QAPPEND: {
    // The constant goes onto the end of the local's own text block.
    CVariableNode* node = SlotNode(locals, ip - 4);
    const char* k = VM_StringGet(Load32(ip + 8));
    if (!node || node->value.Kind() != VALUE_STRING || !node->value.text || !k) goto L_QUICK_ORIGINAL;
    ip += 24;
    node->value.kind = VALUE_STRING;
    node->value.text = JoinText(node->value.text, k);
    node->value.real = 0.0;
    NEXT();
}
L_QINDEX: {
    int32_t index;
    if (!QuickIndex2(locals, ip - 4, index)) goto L_QUICK_ORIGINAL;
    CHECK_STACK();
    ip += 40;
    sp = VM_PushI(sp, VM_Immediate(word));
    sp = VM_PushI(sp, index);
    NEXT();
}
// The element read and write after a fused index: the index comes from
// INDEX_OK (false sends the sequence to the original code), the element word
// is at ip + ELEM and the sequence ends at ip + END.
#define QUICK_ELEMENT_READ(INDEX_OK, ELEM, END)                                      \
    {                                                                                \
        Place place;                                                                 \
        if (!(INDEX_OK)) goto L_QUICK_ORIGINAL;                                      \
        const CVariableNode* node = ElementNode(ctx, locals, VM_Immediate(word), ip + (ELEM)); \
        const CValue* v = node ? ElementAt(node->value, place) : nullptr;            \
        if (!v) goto L_QUICK_ORIGINAL;                                               \
        CHECK_STACK();                                                               \
        ip += (END);                                                                 \
        sp = PushCopy(sp, *v);                                                       \
        NEXT();                                                                      \
    }
// A real variable entry over a real element (the loops' case) is decided
// first and stored field by field; every other entry and element takes the
// general checks and MoveInto.
#define QUICK_ELEMENT_WRITE(INDEX_OK, ELEM, END)                                                             \
    {                                                                                                        \
        Place place;                                                                                         \
        if (!(INDEX_OK)) goto L_QUICK_ORIGINAL;                                                              \
        const uint8_t t = VM_Type2(Load32(ip + (ELEM)));                                                     \
        if (VM_LIKELY(t == VMT_VAR && floor - sp >= VM_VAR_BYTES && IsRealV(sp))) {                         \
            CValue* dst = WriteTarget(ctx, locals, VM_Immediate(word), ip + (ELEM), place);                  \
            if (!dst) goto L_QUICK_ORIGINAL;                                                                 \
            ip += (END);                                                                                     \
            if (VM_LIKELY(dst->Kind() == VALUE_REAL)) {                                                      \
                dst->kind = Load32(sp);                                                                      \
                dst->pointer = nullptr;                                                                      \
                dst->real = RealV(sp);                                                                       \
            } else {                                                                                         \
                MoveInto(dst, VMT_VAR, sp);                                                                  \
            }                                                                                                \
            sp += VM_VAR_BYTES;                                                                              \
            NEXT();                                                                                          \
        }                                                                                                    \
        if (floor - sp < VM_EntrySize(t) || !Movable(t, sp)) goto L_QUICK_ORIGINAL;                          \
        const bool reference = HoldsReference(t, sp);                                                        \
        CValue* dst = WriteTarget(ctx, locals, VM_Immediate(word), ip + (ELEM), place, reference);           \
        if (!dst) goto L_QUICK_ORIGINAL;                                                                     \
        ip += (END);                                                                                         \
        MoveInto(dst, t, sp);                                                                                \
        sp += VM_EntrySize(t);                                                                               \
        NEXT();                                                                                              \
    }
L_QINDEX_READ:
    QUICK_ELEMENT_READ(QuickPlace2(locals, ip - 4, place), 40, 48)
L_QINDEX_WRITE:
    QUICK_ELEMENT_WRITE(QuickPlace2(locals, ip - 4, place), 40, 48)
L_QINDEX1_READ:
    QUICK_ELEMENT_READ(QuickPlace1(locals, ip - 4, place), 12, 20)
L_QINDEX1_WRITE:
    QUICK_ELEMENT_WRITE(QuickPlace1(locals, ip - 4, place), 12, 20)
#undef QUICK_ELEMENT_READ
#undef QUICK_ELEMENT_WRITE
L_QPUSH_LOCAL: {
    CHECK_STACK();
    const CVariableNode* node = SlotNode(locals, ip - 4);
    if (VM_UNLIKELY(!node)) goto L_QUICK_ORIGINAL;
    ip += 4;
    sp = PushCopy(sp, node->value);
    NEXT();
}
L_QPOP_LOCAL: {
    const uint8_t t = VM_Type2(word);
    if (VM_UNLIKELY(floor - sp < VM_EntrySize(t) || !Movable(t, sp))) goto L_QUICK_ORIGINAL;
    const uint32_t s = word & 0xFFFFu;
    CVariableNode* node = locals->slots[s];
    if (VM_UNLIKELY(!node)) node = locals->ResolveOrAdd(s, LocalId(ip));
    ip += 4;
    MoveInto(&node->value, t, sp);
    sp += VM_EntrySize(t);
    NEXT();
}
L_QPUSH_ARG: {
    // Past the arguments passed: the general read (real 0).
    if (VM_UNLIKELY(!Code_Arguments_Has(ArgumentSlot(word)))) goto L_QUICK_ORIGINAL;
    CHECK_STACK();
    ip += 4;
    sp = PushCopy(sp, *Code_Arguments_Slot(ArgumentSlot(word)));
    NEXT();
}
L_QPUSH_BUILTIN: {
    // The id was checked when the copy was made; the table may have been
    // refilled since, so the field is looked up now.
    const int32_t field = Variable_BuiltIn_FloatField(static_cast<int32_t>(Load32(ip) & VM_VAR_ID_MASK));
    if (VM_UNLIKELY(field < 0 || !ctx->self)) goto L_QUICK_ORIGINAL;
    CHECK_STACK();
    ip += 4;
    sp -= VM_VAR_BYTES;
    CHAIN(FloatFieldOf(ctx->self, field));
}
L_QPUSH_SELF: {
    // A declared global named without an instance is the globals' (the
    // declaration can come after the copy was made).
    const int32_t id = static_cast<int32_t>(Load32(ip) & VM_VAR_ID_MASK);
    if (VM_UNLIKELY(!ctx->self || (VM_Immediate(word) == INST_NOT_SPECIFIED && Variable_Global_IsDeclared(id))))
        goto L_QUICK_ORIGINAL;
    const CVariableList* list = Instance_Head(ctx->self)->variables;
    const CVariableNode* node = list ? list->Find(id) : nullptr;
    if (VM_UNLIKELY(!node)) goto L_QUICK_ORIGINAL;
    CHECK_STACK();
    ip += 4;
    sp = PushCopy(sp, node->value);
    NEXT();
}
L_QPOP_SELF: {
    const int32_t id = static_cast<int32_t>(Load32(ip) & VM_VAR_ID_MASK);
    const uint8_t t = VM_Type2(word);
    if (VM_UNLIKELY(!ctx->self || floor - sp < VM_EntrySize(t) || !Movable(t, sp) ||
                    (VM_Immediate(word) == INST_NOT_SPECIFIED && Variable_Global_IsDeclared(id))))
        goto L_QUICK_ORIGINAL;
    CVariableList* list = Instance_Head(ctx->self)->variables;
    if (VM_UNLIKELY(!list)) goto L_QUICK_ORIGINAL;
    CVariableNode* node = list->Find(id);
    if (VM_UNLIKELY(!node)) node = list->FindOrAdd(id);
    ip += 4;
    MoveInto(&node->value, t, sp);
    sp += VM_EntrySize(t);
    NEXT();
}
L_QCALL: {
    // The id and count were checked when the copy was made (which left the
    // count and its bytes ready); what is left are the run's own limits and
    // the script's cached code. The callee's own pushes check the stack's
    // room, as its first push would here.
    if (kGuarded) {
        const int64_t bytes = word & 0xFFFFu;
        const uint32_t index = Load32(ip) - uint32_t{VM_SCRIPT_ID_BASE};
        const VMResolvedScript* script;
        if (VM_LIKELY(floor - sp >= bytes && ctx->callDepth < ctx->frameCapacity &&
                      (script = VM_ResolvedFindRunning(index)))) {
            const int32_t argc = ip[-2];
            ip += 4;
            ENTER_SCRIPT(script, argc, bytes);
        }
        // Its bytes not chosen yet: chosen, then the word again.
        if (VM_ResolvedChoose(static_cast<int32_t>(index))) DISPATCH();
    }
    goto L_QUICK_ORIGINAL;
}
L_CHAIN_END:
    ip = chain.ip;
    if (chain.end == kChainStored) sp += VM_VAR_BYTES;
    NEXT();
L_QUICK_ORIGINAL:
    // The fast conditions failed: the original first word runs through its
    // own handler, the rest of the sequence one instruction at a time.
    word = Load32(ctx->info->data + (ip - 4 - code0));
    DISPATCH();

L_PUSH: {
    CHECK_STACK();
    switch (VM_Type1(word)) {
        case VMT_NONE:
            sp = VM_PushI(sp, VM_Immediate(word));
            NEXT();
        case VMT_VAR: {
            OPERAND(4);
            const uint32_t varWord = Load32(ip);
            ip += 4;
            if (VM_LIKELY(!(varWord & VM_VAR_INSTANCE_PLUS_100000))) {
                const int32_t id = static_cast<int32_t>(varWord & VM_VAR_ID_MASK);
                const int64_t need = ((varWord & VM_VAR_NO_INDEX) ? 0 : 8) + ((varWord & VM_VAR_INSTANCE_IMMEDIATE) ? 0 : 8);
                if (floor - sp >= need) {
                    int32_t index = -1;
                    const uint8_t* at = sp;
                    if (!(varWord & VM_VAR_NO_INDEX)) {
                        index = VM_GetI(at);
                        at += 8;
                    }
                    int32_t instance;
                    if (varWord & VM_VAR_INSTANCE_IMMEDIATE) {
                        instance = VM_Immediate(word);
                    } else {
                        instance = VM_GetI(at);
                        at += 8;
                    }
                    if (const CVariableList* list = ListOf(ctx, instance, id)) {
                        if (const CVariableNode* node = list->Find(id)) {
                            const CValue* v = &node->value;
                            if (index != -1 && v->Kind() == VALUE_ARRAY) v = ElementAt(*v, index);
                            if (v) {
                                sp = PushCopy(const_cast<uint8_t*>(at), *v);
                                NEXT();
                            }
                        }
                    } else if ((instance == INST_NOT_SPECIFIED || instance == INST_SELF) && id >= 0 &&
                               id < Script_State.tables.builtInCount && id < kFirstListVariableId && Script_State.tables.builtIns[id].getter) {
                        // A built-in (the argument slots among them): its field, or its getter as the
                        // general path calls it.
                        const int32_t field = Variable_BuiltIn_FloatField(id);
                        if (index == -1 && field >= 0 && ctx->self) {
                            sp = const_cast<uint8_t*>(at) - VM_VAR_BYTES;
                            StoreRealV(sp, FloatFieldOf(ctx->self, field));
                            NEXT();
                        }
                        SAVE();
                        CValue value;
                        const bool ok = CallGetter(Script_State.tables.builtIns[id].getter, ctx->self, index, &value);
                        sp = const_cast<uint8_t*>(at);
                        if (VM_UNLIKELY(!ok)) VM_PushVariableError(ctx, instance, id, index);
                        sp = VM_PushV(sp, value);
                        ctx->sp = sp;
                        CHECK_ABORT();
                        NEXT();
                    }
                }
            }
            GENERAL(VM_PushVariable(ctx, word, varWord, sp));
            NEXT();
        }
        case VMT_INT:
        case VMT_BOOL:
        case VMT_FLOAT:
            OPERAND(4);
            sp -= VM_SLOT;
            VM_Store<uint64_t>(sp, Load32(ip));
            ip += 4;
            NEXT();
        case VMT_DOUBLE:
        case VMT_LONG:
            OPERAND(8);
            sp -= VM_SLOT;
            memcpy(sp, ip, 8);
            ip += 8;
            NEXT();
        case VMT_STRING: {
            OPERAND(4);
            const uint32_t id = Load32(ip);
            ip += 4;
            sp = VM_PushS(sp, VM_StrDup(VM_StringGet(id)));
            NEXT();
        }
        default:
            NEXT();
    }
}

L_POP_V: {
    OPERAND(4);
    const uint32_t varWord = Load32(ip);
    const uint8_t t = VM_Type2(word);
    if ((varWord & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
        VM_Immediate(word) == INST_LOCAL && locals && floor - sp >= VM_EntrySize(t) && Movable(t, sp)) {
        if (CVariableNode* node = locals->Find(static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
            ip += 4;
            MoveInto(&node->value, t, sp);
            sp += VM_EntrySize(t);
            NEXT();
        }
    }
    // The same for an existing user variable of self (or of no instance).
    if ((varWord & ~VM_VAR_ID_MASK) == (VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE) &&
        (varWord & VM_VAR_ID_MASK) >= uint32_t{VM_USER_VARIABLE_BASE} && floor - sp >= VM_EntrySize(t) &&
        Movable(t, sp)) {
        if (CVariableList* list = ListOf(ctx, VM_Immediate(word), static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
            if (CVariableNode* node = list->Find(static_cast<int32_t>(varWord & VM_VAR_ID_MASK))) {
                ip += 4;
                MoveInto(&node->value, t, sp);
                sp += VM_EntrySize(t);
                NEXT();
            }
        }
    }
    goto L_POP;
}
L_POP: {
    const int n = VM_OperandSize(VM_Type1(word));
    OPERAND(n);
    const uint32_t varWord = n >= 4 ? Load32(ip) : 0;
    ip += n;
    // A store into a user variable of locals or self (or an element of an
    // array there, in range and unshared): the value moves in.
    if (VM_Type1(word) == VMT_VAR && !(varWord & VM_VAR_INSTANCE_PLUS_100000)) {
        const int32_t id = static_cast<int32_t>(varWord & VM_VAR_ID_MASK);
        const int64_t refBytes = ((varWord & VM_VAR_NO_INDEX) ? 0 : 8) + ((varWord & VM_VAR_INSTANCE_IMMEDIATE) ? 0 : 8);
        const uint8_t t = VM_Type2(word);
        if (floor - sp >= refBytes + VM_EntrySize(t) && Movable(t, sp + refBytes)) {
            int32_t index = -1;
            const uint8_t* at = sp;
            if (!(varWord & VM_VAR_NO_INDEX)) {
                index = VM_GetI(at);
                at += 8;
            }
            const int32_t instance = (varWord & VM_VAR_INSTANCE_IMMEDIATE) ? VM_Immediate(word) : VM_GetI(at);
            if (!(varWord & VM_VAR_INSTANCE_IMMEDIATE)) at += 8;
            if (CVariableList* list = ListOf(ctx, instance, id)) {
                CValue* dst = nullptr;
                if (index == -1) {
                    CVariableNode* node = list->Find(id);
                    if (VM_UNLIKELY(!node)) node = list->FindOrAdd(id);
                    dst = &node->value;
                } else if (CVariableNode* node = list->Find(id);
                           node && node->value.Kind() == VALUE_ARRAY && node->value.array &&
                           node->value.array->refCount == 1) {
                    if (HoldsReference(t, at)) node->value.array->onlyReals = false;
                    dst = ElementForWrite(node->value, index);
                }
                if (dst) {
                    MoveInto(dst, t, at);
                    sp = const_cast<uint8_t*>(at) + VM_EntrySize(t);
                    NEXT();
                }
            } else if ((instance == INST_NOT_SPECIFIED || instance == INST_SELF) && id >= 0 &&
                       id < Script_State.tables.builtInCount && id < kFirstListVariableId && ctx->self &&
                       Script_State.tables.builtIns[id].canSet && Script_State.tables.builtIns[id].setter &&
                       (t != VMT_VAR || IsRealV(at)) && t != VMT_STRING) {
                // A number into a built-in of self: its setter, as the general store calls it.
                CValue value;
                VM_TakeValue(at, t, &value);
                SAVE();
                Script_State.run.arrayError.failed = false;
                const bool ok = Script_State.tables.builtIns[id].setter(ctx->self, index, &value);
                sp = const_cast<uint8_t*>(at) + VM_EntrySize(t);
                if (VM_UNLIKELY(!ok || Script_State.run.arrayError.failed)) VM_PopVariableError(ctx, id);
                ctx->sp = sp;
                locals = static_cast<VMLocals*>(ctx->locals);
                CHECK_ABORT();
                NEXT();
            }
        }
    }
    GENERAL(VM_PopVariable(ctx, word, varWord, sp));
    NEXT();
}

L_DUP:
    if (VM_LIKELY(VM_Immediate(word) == 0)) {
        const uint8_t t = VM_Type1(word);
        if (t <= VMT_BOOL) {
            CHECK_STACK();
            NEED(8);
            sp -= VM_SLOT;
            memcpy(sp, sp + VM_SLOT, VM_SLOT);
            NEXT();
        }
        if (t == VMT_VAR && floor - sp >= VM_VAR_BYTES && IsRealV(sp)) {
            CHECK_STACK();
            sp -= VM_VAR_BYTES;
            memcpy(sp, sp + VM_VAR_BYTES, VM_VAR_BYTES);
            NEXT();
        }
    }
    GENERAL(VM_DupEntry(ctx, word, sp));
    floor = ctx->floor;
    stackLimit = VM_StackBase(ctx) + VM_STACK_MARGIN;
    NEXT();

L_POPZ: {
    const uint8_t t = VM_Type1(word);
    if (t <= VMT_BOOL) {
        NEED(8);
        sp += VM_SLOT;
        NEXT();
    }
    if (t == VMT_VAR && floor - sp >= VM_VAR_BYTES && IsRealV(sp)) {
        sp += VM_VAR_BYTES;
        NEXT();
    }
    GENERAL(VM_PopzEntry(ctx, t, sp));
    NEXT();
}

L_CONV:
    CHECK_STACK();
    if (FastConv(VM_TypeByte(word), sp, floor)) NEXT();
    NEED(VM_EntrySize(VM_Type1(word)));
    GENERAL(VM_DoConv(ctx, VM_Type1(word), VM_Type2(word), sp));
    NEXT();

#define ARITH(OP)                                                                     \
    if (FastArith<OP>(VM_TypeByte(word), sp, floor)) NEXT();                          \
    NEED(VM_EntrySize(VM_Type1(word)) + VM_EntrySize(VM_Type2(word)));                \
    GENERAL(VM_DoBinary(ctx, OP, VM_Type1(word), VM_Type2(word), sp));                \
    NEXT();
L_ADD:
    if (VM_TypeByte(word) == Pair(VMT_VAR, VMT_STRING) && floor - sp >= VM_VAR_BYTES + VM_SLOT && AppendText(sp)) {
        sp += VM_SLOT;
        NEXT();
    }
    if (VM_TypeByte(word) == Pair(VMT_STRING, VMT_VAR) && floor - sp >= VM_VAR_BYTES + VM_SLOT && PrependText(sp)) {
        sp += VM_SLOT;
        NEXT();
    }
    ARITH(OP_ADD)
L_SUB:
    ARITH(OP_SUB)
L_MUL:
    ARITH(OP_MUL)
L_DIV:
    ARITH(OP_DIV)

L_REM:
    ARITH(OP_REM)
L_MOD:
    ARITH(OP_MOD)
#undef ARITH
L_AND:
L_OR:
L_XOR:
    // Two truths, as the logical operators of conditions give them.
    if (VM_TypeByte(word) == Pair(VMT_BOOL, VMT_BOOL) && floor - sp >= 2 * VM_SLOT) {
        const bool b = VM_GetB(sp), a = VM_GetB(sp + VM_SLOT);
        const uint8_t op = VM_Op(word);
        sp += VM_SLOT;
        VM_Store<uint32_t>(sp, (op == OP_AND ? (a && b) : op == OP_OR ? (a || b) : (a != b)) ? 1u : 0u);
        NEXT();
    }
    goto L_SHL;
L_SHL:
L_SHR:
    NEED(VM_EntrySize(VM_Type1(word)) + VM_EntrySize(VM_Type2(word)));
    GENERAL(VM_DoBinary(ctx, VM_Op(word), VM_Type1(word), VM_Type2(word), sp));
    NEXT();

L_NEG:
L_NOT:
    if (VM_Op(word) == OP_NOT && VM_Type1(word) == VMT_BOOL) {
        NEED(8);
        VM_Store<uint32_t>(sp, VM_GetB(sp) ? 0u : 1u);
        NEXT();
    }
    NEED(VM_EntrySize(VM_Type1(word)));
    GENERAL(VM_DoUnary(ctx, VM_Op(word), VM_Type1(word), sp));
    NEXT();

L_SLT:
L_SLE:
L_SEQ:
L_SNE:
L_SGE:
L_SGT:
    if (FastCompare(VM_Op(word), VM_TypeByte(word), sp, floor)) NEXT();
    NEED(VM_EntrySize(VM_Type1(word)) + VM_EntrySize(VM_Type2(word)));
    GENERAL(VM_DoCompare(ctx, VM_Op(word), VM_Type1(word), VM_Type2(word), sp));
    NEXT();

L_B:
    JUMP();
    PUMP();
    NEXT();
L_BT:
L_BF: {
    NEED(8);
    const bool jump = VM_GetB(sp) == (VM_Op(word) == OP_BT);
    sp += VM_SLOT;
    if (jump) JUMP();
    PUMP();
    NEXT();
}

L_PUSHENV: {
    NEED(8);
    CHECK_STACK();
    bool skip = false;
    GENERAL(VM_PushEnv(ctx, sp, &skip));
    if (skip) JUMP();
    NEXT();
}
L_POPENV: {
    bool again = false;
    GENERAL(VM_PopEnv(ctx, word, sp, &again));
    if (again) JUMP();
    NEXT();
}

L_CALL: {
    const int n = VM_OperandSize(VM_Type1(word));
    if (VM_UNLIKELY(n < 4)) goto L_MALFORMED;
    OPERAND(n);
    const int32_t id = VM_Load<int32_t>(ip);
    ip += n;
    CHECK_STACK();
    if (static_cast<uint32_t>(id) < static_cast<uint32_t>(VM_SCRIPT_ID_BASE)) {
        // A built-in: never a switch of context.
        GENERAL(VM_CallBuiltin(ctx, id, VM_Immediate(word), sp));
        UPDATE_TRAP();
        SWITCH_CHECK();
        NEXT();
    }
    if (kGuarded) {
        // A script whose sealed code is cached: its frame is pushed here.
        const int32_t argc = VM_Immediate(word);
        const VMResolvedScript* script;
        // No debugger wish nor the trace needs checking: either sends the
        // loop to the checked form first.
        if (VM_LIKELY(id >= VM_SCRIPT_ID_BASE && id < VM_EXTENSION_ID_BASE &&
                      static_cast<uint32_t>(argc) <= static_cast<uint32_t>(VM_MAX_ARGUMENTS) &&
                      floor - sp >= int64_t{argc} * VM_VAR_BYTES && ctx->callDepth < ctx->frameCapacity)) {
            if (VM_LIKELY((script = VM_ResolvedFindRunning(static_cast<uint32_t>(id - VM_SCRIPT_ID_BASE))) != nullptr) ||
                (VM_ResolvedChoose(id - VM_SCRIPT_ID_BASE) &&
                 (script = VM_ResolvedFindRunning(static_cast<uint32_t>(id - VM_SCRIPT_ID_BASE))) != nullptr))
                ENTER_SCRIPT(script, argc, int64_t{argc} * VM_VAR_BYTES);
        }
    }
    bool switched = false;
    GENERAL(VM_Call(ctx, id, VM_Immediate(word), sp, &switched));
    if (switched) RELOAD();
    else UPDATE_TRAP();
    SWITCH_CHECK();
    NEXT();
}

// Back in a caller this loop called from: its bytes and end as they
// were, the returned value pushed on its stack (ctx->sp left stale until
// the next save).
#define RESUME_CALLER(frame, running, PUSH)               \
    do {                                                 \
        uint8_t* const callerSp = VM_PopFrameAt(ctx, frame); \
        code0 = (running);                               \
        codeEnd = code0 + ((frame)->info->size & ~3);    \
        ip = code0 + (frame)->pc;                        \
        /* read before the push's stores, which may alias */ \
        floor = ctx->floor;                              \
        locals = static_cast<VMLocals*>(ctx->locals);    \
        PUSH;                                            \
        NEXT();                                          \
    } while (0)
L_RET_V:
    // A variable entry back to a caller the sealed loop called from: the
    // entry's bytes move straight from the callee's stack to the caller's,
    // read after the pop (which leaves the callee's stack as it is), so
    // they are not held across the pop's calls. The caller's slot is at or
    // above the entry: read whole, then written.
    // At the outermost depth the frame below frames[0] has no running bytes.
    if (kGuarded && VM_LIKELY(floor - sp >= VM_VAR_BYTES)) {
        const VMFrame* frame = &ctx->frames[ctx->callDepth - 1];
        if (const uint8_t* running = frame->running) {
            const uint8_t* from = sp;
            RESUME_CALLER(frame, running, {
                typedef uint64_t Pair __attribute__((vector_size(16), aligned(8)));
                Pair head;
                memcpy(&head, from, sizeof head);
                const uint64_t tail = VM_Load<uint64_t>(from + sizeof head);
                sp = callerSp - VM_VAR_BYTES;
                memcpy(sp, &head, sizeof head);
                VM_Store<uint64_t>(sp + sizeof head, tail);
            });
        }
    }
    goto L_RET;
L_RET:
L_EXIT: {
    CValue value;
    value.kind = VALUE_REAL;
    value.pointer = nullptr;
    value.real = 0.0;
    if (VM_Op(word) == OP_RET) {
        const int size = VM_EntrySize(VM_Type1(word));
        NEED(size);
        if (VM_Type1(word) == VMT_VAR) value = VM_GetV(sp);
        else VM_TakeValue(sp, VM_Type1(word), &value);
        sp += size;
    }
    SAVE();
    if (ctx->callDepth == 0) {
        if (VM_Op(word) == OP_RET && ctx->result) {
            CValue::Free(ctx->result);
            *ctx->result = value;
        } else {
            CValue::Free(&value);
        }
        goto L_DONE;
    }
    if (kGuarded) {
        // Back to a caller this form called from: its bytes and form are
        // as they were.
        const VMFrame* frame = &ctx->frames[ctx->callDepth - 1];
        if (const uint8_t* running = frame->running) {
            RESUME_CALLER(frame, running, sp = VM_PushV(callerSp, value));
        }
    }
    VM_PopFrame(ctx);
    ctx->sp = VM_PushV(ctx->sp, value);
    RELOAD();
    SWITCH_CHECK();
    NEXT();
}

L_BREAK:
    if (kGuarded && word == VM_GUARD_WORD && ip - 4 == codeEnd) {
        ip -= 4;
        goto L_END;
    }
    if (VM_Immediate(word) == -1) {
        NEED(8);
        SAVE();
        VM_CheckArrayIndex(ctx, sp);
        CHECK_ABORT();
        NEXT();
    }
    if (VM_Immediate(word) == 0) {
        if (kGuarded) {
            // The checked form runs it and stops after it to re-arm.
            ip -= 4;
            SAVE();
            return kLoopChecked;
        }
        // Run the instruction the breakpoint (or the step) stands on, once,
        // with the breakpoint words taken out.
        ip -= 4;
        SAVE();
        // A watch evaluated while stopped runs code of its own: it never stops.
        if (!Script_State.vm.evaluating) Script_State.hooks.debug.stopInCode();
        if (Runs().disarm) Runs().disarm();
        word = Load32(ip);
        ip += 4;
        if (VM_Op(word) == OP_BREAK && VM_Immediate(word) == 0) NEXT();
        if (Runs().arm) {
            Runs().rearmPending = true;
            limit = code0;
        }
        DISPATCH();
    }
    NEXT();

L_SLOW:
    // Opaque from here: otherwise the compiler computes this path's pc in
    // every instruction that may come here.
    asm("" : "+r"(ip));
    if (ip >= codeEnd) goto L_END;
    SAVE();
    if (Runs().rearmPending) {
        Runs().rearmPending = false;
        if (Runs().arm) Runs().arm();
    }
    if (Script_State.vm.stepOverPending &&
        (ctx->info->source != Script_State.vm.stepOverCode || CurrentLine(ctx) != Script_State.vm.stepOverLine)) {
        Script_State.vm.stepPending = true;
        Script_State.vm.stepOverPending = false;
    }
    word = Load32(ip);
    ip += 4;
    if (Script_State.vm.stepPending) {
        Script_State.vm.stepPending = false;
        word = VM_SINGLESTEP_WORD;
    }
    UPDATE_TRAP();
    DISPATCH();

L_END:
    SAVE();
    if (ctx->callDepth > 0) {
        // A script ran off its end: it returns real 0.
        CValue zero;
        zero.kind = VALUE_REAL;
        zero.pointer = nullptr;
        zero.real = 0.0;
        VM_Return(ctx, &zero);
        RELOAD();
        SWITCH_CHECK();
        NEXT();
    }
    TakeEndResult(ctx, sp);
    goto L_DONE;

L_UNDERFLOW:
    SAVE();
    VM_Error(ctx, "VM :: Execution Error - Stack underflow\n");
    goto L_ABORT;
L_MALFORMED:
    SAVE();
    VM_Error(ctx, "VM :: Execution Error - Instruction malformed\n");
    goto L_ABORT;
L_BADBRANCH:
    SAVE();
    VM_Error(ctx, "VM :: Execution Error - Branch outside the code\n");
    goto L_ABORT;

L_ABORT:
L_DONE:
    if (Runs().rearmPending) {
        Runs().rearmPending = false;
        if (Runs().arm) Runs().arm();
    }
    return kLoopDone;

#undef SAVE
#undef SWITCH_CHECK
#undef UPDATE_TRAP
#undef RELOAD
#undef DISPATCH
#undef NEXT
#undef ENTER_SCRIPT
#undef RESUME_CALLER
#undef CHECK_ABORT
#undef NEED
#undef OPERAND
#undef CHECK_STACK
#undef JUMP
#undef PUMP
#undef GENERAL
}

void Execute(VMContext* ctx) {
    bool checked = false;
    for (;;) {
        const LoopExit exit = !checked && UseGuarded(ctx) ? RunLoop<true>(ctx) : RunLoop<false>(ctx);
        if (exit == kLoopDone) return;
        checked = exit == kLoopChecked;
    }
}

// Lends the run its nesting level's stack area and frame array; the slot
// keeps owning them, and growth updates it (VM_GrowStack, the calls' frames).
void TakeSlot(VMContext* ctx, RunSlot* slot) {
    if (!slot->stack) {
        slot->stack = static_cast<uint8_t*>(MEM_ALLOC(VM_STACK_INITIAL, false));
        slot->size = VM_STACK_INITIAL;
    }
    ctx->slot = slot;
    // The stack starts one variable entry below the top of the area.
    ctx->stackTop = slot->stack + slot->size - VM_VAR_BYTES;
    ctx->sp = ctx->floor = ctx->stackTop;
    ctx->frames = VM_FramesOf(slot->frames);
    ctx->frameCapacity = slot->frameCapacity;
}

// A stack grown past what runs usually need is given back when its run ends.
void TrimSlot(RunSlot* slot) {
    if (slot->size > kKeepStackBytes) {
        MEM_FREE(slot->stack);
        slot->stack = nullptr;
        slot->size = 0;
    }
}

// Whether a run of the code takes its locals list up front. Sealed code
// cannot change after its first run but through the debugger's patching
// (installed while breakpoints exist, and then its words cannot be judged),
// so whether it names the locals is found once; code that does not reaches
// them only through a computed instance, which takes them then
// (VM_FrameLocals), as a call of such a script does.
inline bool RunTakesLocals(const VMBuffer* code) {
    if (!code || !code->sealed || Runs().arm) return true;
    if (VM_UNLIKELY(code->namesLocals < 0))
        code->namesLocals = VM_CodeNamesLocals(code->data, code->size) ? 1 : 0;
    return code->namesLocals != 0;
}

}  // namespace

bool VM_Run(const char* name, CGameInstance* self, CGameInstance* other, const VMBuffer* code, CValue* result,
            const VMBuffer* lineTable, const char* source) {
    if (VM_UNLIKELY(Script_State.vm.trace)) DebugConsole->Output("script = %s\n", name ? name : "");
    VMContext ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.self = self;
    ctx.other = other;
    ctx.entry.code = code;
    ctx.entry.data = code ? code->data : nullptr;
    ctx.entry.size = (code && code->data && code->size > 0) ? code->size : 0;
    ctx.entry.lineTable = lineTable;
    ctx.entry.source = source;
    ctx.entry.name = name;
    ctx.info = &ctx.entry;
    ctx.result = result;

    VMContext* outer = Script_State.vm.context;
    Script_State.vm.context = &ctx;
    if (VM_UNLIKELY(Runs().depth >= VM_MAX_NESTED_RUNS)) {
        VM_Error(&ctx, "Stack overflow...");
        Script_State.vm.context = outer;
        return false;
    }
    RunSlot* slot = &Runs().slots[Runs().depth++];
    TakeSlot(&ctx, slot);
    ScriptArguments& args = Script_State.vm.args;
    const int32_t argumentCount = args.count;
    // The area's level is worked out only when windows are left to close:
    // a grown area keeps the levels.
    const CValue* const argumentArea = args.area;
    const CValue* const argumentTop = args.top;
    const CValue* const argumentsEnd = args.end;
    const CodeArgumentsMark arguments = Code_Arguments_Mark();
    const int32_t localsDepth = Script_State.vm.locals.depth;
    const int32_t withMark = VM_WithMark();
    ctx.locals = RunTakesLocals(code) ? VM_TakeLocalsFast() : nullptr;

    if (ctx.entry.size > 0) Execute(&ctx);

    if (VM_UNLIKELY(ctx.aborted)) VM_Unwind(&ctx);
    args.count = argumentCount;
    // The windows as they were (same top, same area): nothing to close.
    // Else, unless the run moved the entries of the call it ran in into a
    // window of their own (which that call's return releases), the windows
    // it left go and the caller's comes back.
    if (VM_UNLIKELY(args.top != argumentTop || args.end != argumentsEnd)) {
        const bool spilled = (arguments.held & kArgumentsOnStack) && !(args.held & kArgumentsOnStack) &&
                             args.end == argumentsEnd && args.top == argumentTop + kArgumentWindow &&
                             args.window == args.top && !ctx.aborted;
        if (!spilled) {
            Code_Arguments_CloseTo(static_cast<int32_t>((argumentTop - argumentArea) / kArgumentWindow));
            if (arguments.held & kArgumentsOnStack) Code_Arguments_Restore(arguments);
        }
    }
    while (Script_State.vm.locals.depth > localsDepth) VM_ReleaseLocalsFast();
    VM_WithRelease(withMark);
    TrimSlot(slot);
    --Runs().depth;
    Script_State.vm.context = outer;
    return !ctx.aborted;
}

void VM_Error(VMContext* ctx, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ctx) ctx->aborted = true;
    if (Script_State.vm.evaluating) {
        Script_State.error.recorded = true;
        return;
    }
    Code_Error_Report(text, true);
    Code_Exit(-1);
}

char* VM_StrDup(const char* text) {
    if (!text) return nullptr;
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(copy, text, n);
    return copy;
}

CVariableList* VM_GetLocals() {
    ScriptVMLocals& locals = Script_State.vm.locals;
    if (locals.depth == locals.capacity) {
        const int32_t capacity = locals.capacity ? locals.capacity * 2 : 64;
        locals.pool = static_cast<VMLocals**>(MEM_REALLOC(locals.pool, sizeof(VMLocals*) * static_cast<size_t>(capacity)));
        memset(static_cast<void*>(locals.pool + locals.capacity), 0,
               sizeof(VMLocals*) * static_cast<size_t>(capacity - locals.capacity));
        locals.capacity = capacity;
    }
    VMLocals*& list = locals.pool[locals.depth++];
    if (!list) list = new VMLocals();
    else list->Release();
    return list;
}

void VM_ReleaseLocals() {
    ScriptVMLocals& locals = Script_State.vm.locals;
    if (locals.depth <= 0) return;
    VMLocals* list = locals.pool[--locals.depth];
    if (list) list->Release();
}

void VM_FreeLocals() {
    ScriptVMLocals& locals = Script_State.vm.locals;
    for (int32_t i = 0; i < locals.capacity; ++i) delete locals.pool[i];
    MEM_FREE(locals.pool);
    locals = ScriptVMLocals{};
}

CVariableNode* VMLocals::Resolve(uint32_t s, int32_t id) {
    CVariableNode* node = Find(id);
    if (node) {
        slots[s] = node;
        if (static_cast<int32_t>(s) >= slotsHigh) slotsHigh = static_cast<int32_t>(s) + 1;
    }
    return node;
}

CVariableNode* VMLocals::ResolveOrAdd(uint32_t s, int32_t id) {
    CVariableNode* node = FindOrAdd(id);
    slots[s] = node;
    if (static_cast<int32_t>(s) >= slotsHigh) slotsHigh = static_cast<int32_t>(s) + 1;
    return node;
}

void VM_SetBreakpointHooks(VMBreakpointHook disarm, VMBreakpointHook arm) {
    Runs().disarm = disarm;
    Runs().arm = arm;
    VM_ResolvedRechoose();
}

void VM_SetQuicken(bool on) {
    Script_State.vm.quicken = on;
    VM_ResolvedRechoose();
}


uint8_t* VM_GrowStack(VMContext* ctx, uint8_t* sp) {
    RunSlot* slot = ctx->slot;
    uint8_t* oldTop = slot->stack + slot->size;
    const int64_t used = oldTop - sp;
    // Doubling keeps deep recursion linear. The content moves to the new
    // top; the context's and the frames' positions move with it.
    int64_t size = slot->size * 2;
    while (size - used < 2 * VM_STACK_MARGIN) size *= 2;
    if (size > VM_MAX_STACK_BYTES) {
        if (slot->size >= VM_MAX_STACK_BYTES || VM_MAX_STACK_BYTES - used < 2 * VM_STACK_MARGIN) {
            VM_Error(ctx, "Stack overflow...");
            return nullptr;
        }
        size = VM_MAX_STACK_BYTES;
    }
    auto* area = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size), false));
    uint8_t* newTop = area + size;
    memcpy(newTop - used, sp, static_cast<size_t>(used));
    ctx->stackTop = newTop - (oldTop - ctx->stackTop);
    ctx->floor = newTop - (oldTop - ctx->floor);
    // Argument windows that are this stack's entries move too; others (the
    // area's, an outer run's entries) stay.
    auto moved = [&](CValue* window) {
        auto* at = reinterpret_cast<uint8_t*>(window);
        return at >= sp && at < oldTop ? reinterpret_cast<CValue*>(newTop - (oldTop - at)) : window;
    };
    for (int32_t i = 0; i < ctx->callDepth; ++i) {
        VMFrame& frame = ctx->frames[i];
        frame.callerSp = newTop - (oldTop - frame.callerSp);
        frame.callerFloor = newTop - (oldTop - frame.callerFloor);
        if (frame.argumentsHeld & kArgumentsOnStack) frame.arguments = moved(frame.arguments);
    }
    ScriptArguments& args = Script_State.vm.args;
    if (args.held & kArgumentsOnStack) args.window = moved(args.window);
    MEM_FREE(slot->stack);
    slot->stack = area;
    slot->size = size;
    ctx->sp = newTop - used;
    return ctx->sp;
}

void VM_Free() {
    for (RunSlot& slot : Runs().slots) {
        MEM_FREE(slot.stack);
        MEM_FREE(slot.frames);
        slot = RunSlot{};
    }
    VM_FreeLocals();
    VM_WithFree();
    VM_FreeCallCache();
    VM_StringFree();
}
