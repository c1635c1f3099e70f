// The bytecode VM's run loop, in two forms made from the instructions'
// definition (VM_Instructions.def, by VM_Generate.py): the sealed form runs
// sealed code (see VMBuffer) with no end check per instruction, dispatching
// on the opcode and type byte together to the typed forms' and the
// quickened copy's fused handlers; the checked form runs everything else
// (unsealed code, the debugger's steps and breakpoints, the trace) with the
// format's opcodes alone. Hot state (instruction and stack pointers, the
// code's bounds) lives in locals; dispatch is a computed goto; script calls
// switch code in the same loop instead of recursing. Here: the helpers the
// handlers are made of, the macros they are written with, and the choice of
// form; the run itself is VM_Run (VM_Run.cpp).
#include "script/VM.h"

#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "script/Code_Arguments.h"
#include "script/Code_Function.h"
#include "script/Code_World.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "script/VM_Frames.h"
#include "script/VM_Internal.h"
#include "script/VM_Opcodes.gen.h"
#include "script/VM_Operators.h"
#include "script/VM_QuickRecords.gen.h"
#include "script/VM_Quicken.h"
#include "script/VM_Strings.h"
#include "script/Variable_Class.h"
#include "script/Variable_Fields.h"
#include "script/Variable_Main.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

ScriptVMRuns& Runs() { return Script_State.vm.runs; }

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
// A variable entry moved whole, read before it is written: the two may overlap.
inline void MoveEntry(const uint8_t* from, uint8_t* to) {
    typedef uint64_t Pair16 __attribute__((vector_size(16), aligned(8)));
    Pair16 head;
    memcpy(&head, from, sizeof head);
    const uint64_t tail = VM_Load<uint64_t>(from + sizeof head);
    memcpy(to, &head, sizeof head);
    VM_Store<uint64_t>(to + sizeof head, tail);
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

// RealArith with a constant of the code as its right operand (the variant
// the quickener chose for it, VMQuickArithK). The quickener fuses div, mod
// and rem by a constant only when the constant is no zero divisor, and an
// integer one of mod and rem only when it is not -1 either: none of those
// tests runs here. An integer constant's remainders and quotients of whole
// dividends within 32 bits are integer ones; any other dividend of rem goes
// to the general path.
template <int V>
__attribute__((always_inline)) inline bool QuickArithK(double l, double k, int32_t kInt, double& res) {
    if constexpr (V == VMQK_MUL) {
        res = l * k;
    } else if constexpr (V == VMQK_DIV) {
        res = l / k;
    } else if constexpr (V == VMQK_REMI) {
        const int32_t a = Convert_RealToInt32(l);
        if (static_cast<double>(a) != l) return false;
        res = VM_QuotientByConstant(a, kInt);
    } else if constexpr (V == VMQK_REMR) {
        return RealArith<OP_REM>(l, k, res);
    } else if constexpr (V == VMQK_MODI) {
        res = VM_RealModByInt(l, kInt);
    } else if constexpr (V == VMQK_MODR) {
        res = VM_RealMod(l, k);
    } else if constexpr (V == VMQK_ADD) {
        res = l + k;
    } else {
        static_assert(V == VMQK_SUB);
        res = l - k;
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

// A plain read (no index, instance in the word): a local, a user variable
// of self (or of no instance: self's unless a declared global) or of the
// globals, or argumentK of self or no instance (the current window's slot,
// as its getter reads it). Null when the general read must decide. A call
// of code that names no locals has none (the general path takes them).
__attribute__((always_inline)) inline const CValue* PlainRead(const VMContext* ctx, const VMLocals* locals,
                                                              int32_t instance, uint32_t id) {
    if (instance == INST_LOCAL && locals) {
        if (const CVariableNode* node = locals->Find(static_cast<int32_t>(id))) return &node->value;
    }
    if (id >= uint32_t{VM_USER_VARIABLE_BASE}) {
        if (const CVariableList* list = ListOf(ctx, instance, static_cast<int32_t>(id))) {
            if (const CVariableNode* node = list->Find(static_cast<int32_t>(id))) return &node->value;
        }
    }
    if (instance == INST_NOT_SPECIFIED || instance == INST_SELF) {
        const uint32_t k = Code_Arguments_SlotOf(id);
        if (k < static_cast<uint32_t>(kArgumentWindow)) return Code_Arguments_Read(k);
    }
    return nullptr;
}

// The node a plain store of a local or a user variable of self (or of the
// globals) lands on when it exists, else null.
__attribute__((always_inline)) inline CVariableNode* PlainNode(const VMContext* ctx, VMLocals* locals,
                                                              int32_t instance, uint32_t id) {
    if (instance == INST_LOCAL && locals) {
        if (CVariableNode* node = locals->Find(static_cast<int32_t>(id))) return node;
    }
    if (id >= uint32_t{VM_USER_VARIABLE_BASE}) {
        if (CVariableList* list = ListOf(ctx, instance, static_cast<int32_t>(id))) return list->Find(static_cast<int32_t>(id));
    }
    return nullptr;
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

// Whether a movable entry holds a text or an array.
inline bool HoldsReference(uint8_t t, const uint8_t* sp) {
    return t == VMT_STRING || (t == VMT_VAR && !IsRealV(sp));
}

// push.v and pop of a variable word in the form the loop reads inline: the
// id, index (-1 for none) and instance, and where the value lies beneath
// them (at). False when the word or the stack is not of that form.
struct VariableRef {
    int32_t id;
    int32_t index;
    int32_t instance;
    uint8_t* at;
};
__attribute__((always_inline)) inline bool DecodeRef(uint32_t word, uint32_t varWord, uint8_t* sp,
                                                     const uint8_t* floor, int64_t valueBytes, VariableRef& ref) {
    if (varWord & VM_VAR_INSTANCE_PLUS_100000) return false;
    const int64_t refBytes = ((varWord & VM_VAR_NO_INDEX) ? 0 : 8) + ((varWord & VM_VAR_INSTANCE_IMMEDIATE) ? 0 : 8);
    if (floor - sp < refBytes + valueBytes) return false;
    ref.id = static_cast<int32_t>(varWord & VM_VAR_ID_MASK);
    ref.index = -1;
    uint8_t* at = sp;
    if (!(varWord & VM_VAR_NO_INDEX)) {
        ref.index = VM_GetI(at);
        at += 8;
    }
    if (varWord & VM_VAR_INSTANCE_IMMEDIATE) {
        ref.instance = VM_Immediate(word);
    } else {
        ref.instance = VM_GetI(at);
        at += 8;
    }
    ref.at = at;
    return true;
}

// The value a read of a user variable of locals, self or the globals finds
// (an element in range when indexed), or null.
__attribute__((always_inline)) inline const CValue* ListedValue(const VMContext* ctx, const VariableRef& ref) {
    const CVariableList* list = ListOf(ctx, ref.instance, ref.id);
    const CVariableNode* node = list ? list->Find(ref.id) : nullptr;
    if (!node) return nullptr;
    const CValue* v = &node->value;
    if (ref.index != -1 && v->Kind() == VALUE_ARRAY) v = ElementAt(*v, ref.index);
    return v;
}

// A built-in of self (or of no instance) with a getter, as the read takes it.
inline bool SelfBuiltin(const VariableRef& ref) {
    return (ref.instance == INST_NOT_SPECIFIED || ref.instance == INST_SELF) && ref.id >= 0 &&
           ref.id < Script_State.tables.builtInCount && ref.id < kFirstListVariableId &&
           Script_State.tables.builtIns[ref.id].getter;
}

// A built-in's getter, as the general read calls it, and the value pushed
// in place of the reference; the failed read's error. The caller has saved.
__attribute__((noinline)) uint8_t* ReadBuiltin(VMContext* ctx, const VariableRef& ref) {
    CValue value;
    const bool ok = CallGetter(Script_State.tables.builtIns[ref.id].getter, ctx->self, ref.index, &value);
    uint8_t* sp = ref.at;
    if (VM_UNLIKELY(!ok)) VM_PushVariableError(ctx, ref.instance, ref.id, ref.index);
    sp = VM_PushV(sp, value);
    ctx->sp = sp;
    return sp;
}

// Where a store of a movable entry into a user variable of locals or self
// lands: the variable (made when missing), or an element of an array there
// in range and unshared; null when the general store must decide.
__attribute__((always_inline)) inline CValue* ListedTarget(const VMContext* ctx, const VariableRef& ref, uint8_t t) {
    CVariableList* list = ListOf(ctx, ref.instance, ref.id);
    if (!list) return nullptr;
    if (ref.index == -1) {
        CVariableNode* node = list->Find(ref.id);
        if (VM_UNLIKELY(!node)) node = list->FindOrAdd(ref.id);
        return &node->value;
    }
    CVariableNode* node = list->Find(ref.id);
    if (!node || node->value.Kind() != VALUE_ARRAY || !node->value.array || node->value.array->refCount != 1)
        return nullptr;
    if (HoldsReference(t, ref.at)) node->value.array->onlyReals = false;
    return ElementForWrite(node->value, ref.index);
}

// A number stored into a writable built-in of self: its setter, as the
// general store calls it, and its error. The caller has saved.
inline bool SettableBuiltin(const VMContext* ctx, const VariableRef& ref, uint8_t t) {
    return (ref.instance == INST_NOT_SPECIFIED || ref.instance == INST_SELF) && ref.id >= 0 &&
           ref.id < Script_State.tables.builtInCount && ref.id < kFirstListVariableId && ctx->self &&
           Script_State.tables.builtIns[ref.id].canSet && Script_State.tables.builtIns[ref.id].setter &&
           (t != VMT_VAR || IsRealV(ref.at)) && t != VMT_STRING;
}
__attribute__((noinline)) uint8_t* WriteBuiltin(VMContext* ctx, const VariableRef& ref, uint8_t t) {
    CValue value;
    VM_TakeValue(ref.at, t, &value);
    Script_State.run.arrayError.failed = false;
    const bool ok = Script_State.tables.builtIns[ref.id].setter(ctx->self, ref.index, &value);
    uint8_t* sp = ref.at + VM_EntrySize(t);
    if (VM_UNLIKELY(!ok || Script_State.run.arrayError.failed)) VM_PopVariableError(ctx, ref.id);
    ctx->sp = sp;
    return sp;
}

// ---- the quickened copy's fused words (VM_Quicken) ----

// A fused word's record, found from the word's place alone (VM_Quicken.h):
// the loads of its fields do not wait for the word.
template <typename R>
__attribute__((always_inline)) inline const R* QuickRecord(const uint8_t* code0, const uint8_t* fused) {
    return reinterpret_cast<const R*>(VM_QuickRecordAt(code0, fused, sizeof(R)));
}
static_assert(VM_QUICK_SLOT_ID_BYTES == 4 * VMLocals::kSlots);

inline int32_t LocalId(const uint8_t* varWordAt) { return static_cast<int32_t>(Load32(varWordAt) & VM_VAR_ID_MASK); }

inline bool IsReal(const CVariableNode* node) { return node && node->value.Kind() == VALUE_REAL; }

// The running code's locals as the quickened words reach them: the list
// (code with quickened local words always runs with one) and the copy's
// code end, after whose guard words lies the table of the locals' ids by
// slot (null in RunChain, which leaves a local not found yet to the loop).
// The table's place is computed only where a slot is not filled yet: the
// handlers that find their locals pay nothing for it.
struct LocalsView {
    VMLocals* list;
    const uint8_t* codeEnd;
};

// A slot not filled yet: the local found by its id (null while it does not
// exist), kept in the slot.
__attribute__((noinline)) CVariableNode* ResolveSlot(VMLocals* list, const uint8_t* codeEnd, uint32_t s) {
    return codeEnd ? list->Resolve(s, VM_Load<int32_t>(codeEnd + VM_GUARD_BYTES + 4 * s)) : nullptr;
}
__attribute__((noinline)) CVariableNode* ResolveLocal(VMLocals* list, uint32_t s, int32_t id, bool add) {
    return add ? list->ResolveOrAdd(s, id) : list->Resolve(s, id);
}

// The node of the local in slot s, null while the local does not exist.
__attribute__((always_inline)) inline CVariableNode* QuickLocal(const LocalsView& locals, uint32_t s) {
    if (CVariableNode* node = locals.list->slots[s]; VM_LIKELY(node != nullptr)) return node;
    return ResolveSlot(locals.list, locals.codeEnd, s);
}

// The node of the array a fused element access names: a local by its slot
// (array: slot + 1, 0 for none), else through its list; null when missing.
__attribute__((always_inline)) inline CVariableNode* ElementNode(const VMContext* ctx, const LocalsView& locals,
                                                                 int32_t instance, uint32_t array,
                                                                 const uint8_t* elementAt) {
    // The copy gives a slot to local arrays alone (VM_Quicken).
    if (array != 0) return QuickLocal(locals, array - 1);
    const int32_t id = LocalId(elementAt + 4);
    const CVariableList* list = ListOf(ctx, instance, id);
    return list ? list->Find(id) : nullptr;
}

// The element a fused write stores into: the array local or variable the
// element word names, held by this reference alone (a shared one is copied
// first, by the general path), at index. Null leaves it to the general path.
// A store of a text or an array says so (reference), for the array's release.
__attribute__((always_inline)) inline CValue* WriteTarget(const VMContext* ctx, const LocalsView& locals,
                                                          int32_t instance, uint32_t array, const uint8_t* elementAt,
                                                          Place place, bool reference = false) {
    CVariableNode* node = ElementNode(ctx, locals, instance, array, elementAt);
    if (!node || node->value.Kind() != VALUE_ARRAY || !node->value.array || node->value.array->refCount != 1)
        return nullptr;
    if (reference) node->value.array->onlyReals = false;
    return ElementForWrite(node->value, place);
}

// A real stored over a node that holds a real: only the number changes (a
// real's pointer is already null, as every store of a real and Free leave
// it, and its kind word already reads real).
inline void SetNodeReal(CVariableNode* node, double r) { node->value.real = r; }

// push.v argumentN of a quickened word, N fixed when the copy was made (the
// copy runs only while the ids still name the slots they named then,
// VM_QuickCode): its slot while it holds a real, else null. A slot past the
// arguments passed (it reads real 0) goes to the general path too, which
// keeps the zero's address out of the fast one.
__attribute__((always_inline)) inline const CValue* QuickArgument(uint32_t k) {
    if (VM_UNLIKELY(!Code_Arguments_Has(k))) return nullptr;
    const CValue* slot = Code_Arguments_Slot(k);
    return slot->Kind() == VALUE_REAL ? slot : nullptr;
}

// The table entry of a built-in a quickened call runs straight away: an
// id in the table, an entry taking argc arguments and not one that waits
// (a debugger's evaluation must be able to refuse it); else null, and the
// plain call decides.
__attribute__((always_inline)) inline const BuiltinFunction* QuickBuiltin(uint32_t id, int32_t argc) {
    if (VM_UNLIKELY(id >= static_cast<uint32_t>(Script_State.tables.functionCount))) return nullptr;
    const BuiltinFunction* function = &Script_State.tables.functions[id];
    if (VM_UNLIKELY((function->argCount != argc && function->argCount >= 0) || !function->handler ||
                    (function->flags & BUILTIN_WAITS)))
        return nullptr;
    return function;
}

// Whether the table still holds a fused call's built-in (its entry checked
// when the copy was made, its handler kept) at its index.
__attribute__((always_inline)) inline bool QuickEntryHolds(int32_t id, uint64_t entry) {
    const ScriptTables& t = Script_State.tables;
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(t.functionCount) &&
           reinterpret_cast<uint64_t>(t.functions[id].handler) == entry;
}

// The first of a fused call's arguments, listed below its record (the
// others below it in order).
template <typename R>
__attribute__((always_inline)) inline const VMQuickArg* QuickArgs(const R* rec) {
    return reinterpret_cast<const VMQuickArg*>(rec) - 1;
}

// A user variable of self a fused call reads; with no instance named, a
// declared global is the globals' (declared after the copy was made), and
// null leaves it to the plain read, as does a variable not made yet.
__attribute__((noinline)) const CValue* QuickSelfVariable(const VMContext* ctx, const VMQuickArg& arg) {
    if (!ctx->self || (arg.kind == VMQA_SELF_OR_GLOBAL && Variable_Global_IsDeclared(arg.place))) return nullptr;
    const CVariableList* vars = Instance_Head(ctx->self)->variables;
    const CVariableNode* node = vars ? vars->Find(arg.place) : nullptr;
    return node ? &node->value : nullptr;
}

// Releases the first n entries at args (their copies of texts and arrays).
__attribute__((noinline)) void ReleaseEntries(uint8_t* args, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        CValue* v = reinterpret_cast<CValue*>(args + int64_t{i} * VM_VAR_BYTES);
        if (v->Kind() != VALUE_REAL) CValue::Free(v);
    }
}

// Argument a of a fused call, of the given kind, read as its plain push
// reads it and written as the entry it would leave at at; false, with
// nothing written, when the plain words must run (a local or variable that
// does not exist yet, an argument past those passed, a declared global, no
// field to read). A constant kind folds the choice away.
__attribute__((always_inline)) inline bool QuickReadArgument(uint8_t kind, const VMContext* ctx,
                                                             const LocalsView& locals, CGameInstance* self,
                                                             const VMQuickArg& a, uint8_t* at) {
    const CValue* v = nullptr;
    switch (kind) {
        case VMQA_LOCAL: {
            const CVariableNode* node = QuickLocal(locals, static_cast<uint32_t>(a.place));
            if (VM_UNLIKELY(!node)) return false;
            v = &node->value;
            break;
        }
        case VMQA_BUILTIN: {
            const int32_t field = Variable_BuiltIn_FloatField(a.place);
            if (VM_UNLIKELY(field < 0 || !self)) return false;
            StoreRealV(at, FloatFieldOf(self, field));
            return true;
        }
        case VMQA_CONSTANT:
            StoreRealV(at, a.k);
            return true;
        case VMQA_ARGUMENT:
            if (VM_UNLIKELY(!Code_Arguments_Has(static_cast<uint32_t>(a.place)))) return false;
            v = Code_Arguments_Slot(static_cast<uint32_t>(a.place));
            break;
        default:
            if (VM_UNLIKELY(!(v = QuickSelfVariable(ctx, a)))) return false;
            break;
    }
    PushCopy(at + VM_VAR_BYTES, *v);
    return true;
}

// A fused call's N arguments written in place (argument i at i entries
// below sp, from args up): how many were, N when all. B, when not 0, is
// the list's shape (locals and built-ins, known here); 0 reads each by its
// kind.
template <int N, unsigned B>
__attribute__((always_inline)) inline int32_t QuickReadArguments(const VMContext* ctx, const LocalsView& locals,
                                                                 CGameInstance* self, const VMQuickArg* arg,
                                                                 uint8_t* args) {
#pragma GCC unroll 8
    for (int32_t i = 0; i < N; ++i) {
        const uint8_t kind = B == 0 ? arg[-i].kind : uint8_t{((B - 1) >> i) & 1 ? VMQA_BUILTIN : VMQA_LOCAL};
        if (VM_UNLIKELY(!QuickReadArgument(kind, ctx, locals, self, arg[-i], args + int64_t{i} * VM_VAR_BYTES)))
            return i;
    }
    return N;
}

// The same by the shape the copy found, one body for each.
template <int N>
__attribute__((always_inline)) inline int32_t QuickReadShaped(const VMContext* ctx, const LocalsView& locals,
                                                              CGameInstance* self, const VMQuickArg* arg,
                                                              uint8_t* args) {
#define QM_SHAPE(b)                                                                          \
    case b:                                                                                 \
        if constexpr (N <= kVMQuickShapedMax && (b - 1) < (1u << N))                        \
            return QuickReadArguments<N, b>(ctx, locals, self, arg, args);                  \
        break;
    switch (arg->shape) {
        QM_SHAPE(1) QM_SHAPE(2) QM_SHAPE(3) QM_SHAPE(4) QM_SHAPE(5) QM_SHAPE(6) QM_SHAPE(7) QM_SHAPE(8)
        QM_SHAPE(9) QM_SHAPE(10) QM_SHAPE(11) QM_SHAPE(12) QM_SHAPE(13) QM_SHAPE(14) QM_SHAPE(15) QM_SHAPE(16)
        default: break;
    }
#undef QM_SHAPE
    static_assert(kVMQuickShapedMax == 4, "a shape for each list of up to four");
    return QuickReadArguments<N, 0>(ctx, locals, self, arg, args);
}

// A fused built-in call of N simple arguments (CALL_ARGS, CALL_TEST), out
// of the loop so that its registers are its own: the entry the copy found
// (while the table still holds its handler at that index), the arguments
// read and written in place, and the handler run on them as CALL_BUILTIN
// runs it, saved at pc, into result; answers where the arguments start.
// Null, with nothing changed, when the plain words must run: another entry
// at the index, or an argument its plain push must read.
template <int N, typename R>
__attribute__((always_inline)) inline uint8_t* QuickCallInvoke(VMContext* ctx, const R* rec, uint8_t* sp,
                                                               VMLocals* list, const uint8_t* codeEnd, int32_t pc,
                                                               CValue& result) {
    if (VM_UNLIKELY(!QuickEntryHolds(rec->function, rec->entry))) return nullptr;
    // Read once: the arguments' stores may alias anything.
    CGameInstance* const self = ctx->self;
    uint8_t* const args = sp - N * VM_VAR_BYTES;
    const int32_t read = QuickReadShaped<N>(ctx, LocalsView{list, codeEnd}, self, QuickArgs(rec), args);
    if (VM_UNLIKELY(read != N)) {
        ReleaseEntries(args, read);
        return nullptr;
    }
    ctx->pc = pc;
    ctx->sp = args;
    result.kind = VALUE_REAL;
    result.pointer = nullptr;
    result.real = 0.0;
    reinterpret_cast<BuiltinHandler>(rec->entry)(&result, self, ctx->other, N, reinterpret_cast<CValue*>(args));
    return args;
}
// The same with the arguments replaced by the result: the new stack pointer.
template <int N, typename R>
__attribute__((noinline)) uint8_t* QuickCall(VMContext* ctx, const R* rec, uint8_t* sp, VMLocals* list,
                                             const uint8_t* codeEnd, int32_t pc) {
    CValue result;
    uint8_t* const args = QuickCallInvoke<N>(ctx, rec, sp, list, codeEnd, pc, result);
    return args ? VM_ReplaceArguments(args, N, result) : nullptr;
}

// Where a fused call compared with a constant (CALL_TEST) goes on: null sp
// for the plain words; else next, from the fused word, is the branch's
// target with bit 0 set when a leaf's real result was compared (never
// pushed), or the word after the call with the result pushed.
struct QuickTestEnd {
    uint8_t* sp;
    int64_t next;
};
template <int N, uint8_t OP, typename R>
__attribute__((noinline)) QuickTestEnd QuickCallTest(VMContext* ctx, const R* rec, uint8_t* sp, VMLocals* list,
                                                     const uint8_t* codeEnd, int32_t pc) {
    CValue result;
    uint8_t* const args = QuickCallInvoke<N>(ctx, rec, sp, list, codeEnd, pc, result);
    if (VM_UNLIKELY(!args)) return {nullptr, 0};
    VM_ReleaseArguments(args, N);
    if (VM_LIKELY(rec->leaf && result.Kind() == VALUE_REAL))
        return {sp, (VM_CompareReals(OP, result.real, rec->k) ? rec->ifTrue : rec->ifFalse) | 1};
    return {VM_PushV(sp, result), rec->called};
}

// The calls of CALL_ARGS and CALL_TEST by their variants (the type byte:
// the comparison's place in its family, then the count - 1).
template <size_t... V>
constexpr auto QuickCallTable(std::index_sequence<V...>) {
    return std::array<uint8_t* (*)(VMContext*, const VMQR_CALL_ARGS*, uint8_t*, VMLocals*, const uint8_t*, int32_t),
                      sizeof...(V)>{&QuickCall<int(V) + 1, VMQR_CALL_ARGS>...};
}
constexpr uint8_t kQuickTestOps[] = {OP_SLT, OP_SLE, OP_SEQ, OP_SNE, OP_SGE, OP_SGT};
template <size_t... V>
constexpr auto QuickCallTestTable(std::index_sequence<V...>) {
    return std::array<QuickTestEnd (*)(VMContext*, const VMQR_CALL_TEST*, uint8_t*, VMLocals*, const uint8_t*, int32_t),
                      sizeof...(V)>{&QuickCallTest<int(V % 4) + 1, kQuickTestOps[V / 4], VMQR_CALL_TEST>...};
}
constexpr auto kQuickCalls = QuickCallTable(std::make_index_sequence<kVMQuickArgsMax>());
constexpr auto kQuickCallTests = QuickCallTestTable(std::make_index_sequence<4 * std::size(kQuickTestOps)>());
static_assert(kQuickCalls.size() == kVMQuickVariants[VMQ_CALL_ARGS - kVMQuickFirst] &&
              kQuickCallTests.size() == kVMQuickVariants[VMQ_CALL_TEST - kVMQuickFirst]);

// push.e I; push.v Li; conv.v.i; push.i K; mul.i.i; push.v Lj; conv.v.i;
// add.i.i: the index, from two locals holding reals (K the row stride).
__attribute__((always_inline)) inline bool QuickIndex2(const LocalsView& locals, uint32_t si,
                                                       uint32_t sj, int32_t& index) {
    const CVariableNode* i = QuickLocal(locals, si);
    const CVariableNode* j = QuickLocal(locals, sj);
    if (!IsReal(i) || !IsReal(j)) return false;
    index = VM_AddI(VM_MulI(Convert_RealToInt32(i->value.real), kArrayRowStride), Convert_RealToInt32(j->value.real));
    return true;
}

// The same index as a place: a column within a row and a row whose
// elements' indexes stay within 32 bits are the place itself, without the
// product and its split.
__attribute__((always_inline)) inline bool QuickPlace2(const LocalsView& locals, uint32_t si,
                                                       uint32_t sj, Place& p) {
    const CVariableNode* i = QuickLocal(locals, si);
    const CVariableNode* j = QuickLocal(locals, sj);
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
__attribute__((always_inline)) inline bool QuickPlace1(const LocalsView& locals, uint32_t si, Place& p) {
    const CVariableNode* i = QuickLocal(locals, si);
    if (!IsReal(i)) return false;
    return SplitIndex(Convert_RealToInt32(i->value.real), p);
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

// Why a loop form returned: the run ended, or the code or the debugger's
// wishes call for the other form (kLoopChecked: the checked form, whatever
// the code, to run the breakpoint it stopped on).
enum LoopExit { kLoopDone, kLoopSwitch, kLoopChecked };

// Sealed code (see VMBuffer) runs without an end check per instruction:
// falling off the end reads the guard word. Other code, and any code while
// the debugger wants to stop between instructions, runs in the checked
// form (ip against a limit). The trace switch, which reports each script
// call, sends the loop to the checked form too: the sealed form's calls
// then need not test it.
inline bool UseSealed(const VMContext* ctx) {
    return ctx->info->code && ctx->info->code->sealed && !TrapWanted() && !Script_State.vm.trace;
}

// The code the loop runs: the sealed form runs the quickened copy, unless
// quickening is off or the debugger's breakpoint patching (which writes into
// the original) is installed.
template <bool kSealed>
inline const uint8_t* LoopCode(const VMContext* ctx) {
    if constexpr (kSealed) {
        if (Script_State.vm.quicken && !Runs().disarm && !Runs().arm) {
            const VMBuffer* code = ctx->info->code;
            return VM_LIKELY(code->quick != nullptr && code->quickArgumentsId == Script_State.vm.args.firstId)
                       ? code->quick
                       : VM_QuickCode(code);
        }
    }
    return ctx->info->data;
}

// How a run of fused words on a value handed on in a register ended: the
// value stored on top of the stack, or stored into a local (its slot
// popped).
enum ChainEnd : uint32_t { kChainOnTop, kChainStored };
struct ChainStep {
    const uint8_t* ip;
    uint64_t end;
};

// ---- the handlers' vocabulary ----------------------------------------------------

#define LOOP_LOCALS()           \
    const uint8_t* code0;       \
    const uint8_t* codeEnd;     \
    const uint8_t* ip;          \
    const uint8_t* limit;       \
    uint8_t* sp;                \
    uint8_t* floor;             \
    uint8_t* stackLimit;        \
    [[maybe_unused]] VMLocals* locals;      \
    uint32_t word;                          \
    const VMResolvedScript* enterScript;    \
    int32_t enterArgc;                      \
    int64_t enterBytes;                     \
    const VMFrame* resumeFrame;             \
    const uint8_t* resumeRunning;           \
    const uint8_t* resumeFrom;              \
    [[maybe_unused]] double chainValue;     \
    [[maybe_unused]] int64_t quickNext;     \
    uint32_t branchLeft
#define SAVE() (ctx->pc = static_cast<int32_t>(ip - code0), ctx->sp = sp, Script_State.vm.branchCount = branchLeft)
// The running code's locals list.
#define SET_LOCALS(list) (locals = static_cast<VMLocals*>(list))
// The checked form stops before the next word while the debugger wants it.
#define UPDATE_TRAP() (limit = TrapWanted() ? code0 : codeEnd)
#define TRAP_NEXT() (limit = code0)
#define RELOAD()                                             \
    do {                                                     \
        code0 = LoopCode<kSealed>(ctx);                      \
        codeEnd = code0 + (ctx->info->size & ~3);            \
        ip = code0 + ctx->pc;                                \
        sp = ctx->sp;                                        \
        floor = ctx->floor;                                  \
        stackLimit = VM_StackBase(ctx) + VM_STACK_MARGIN;    \
        SET_LOCALS(ctx->locals);                             \
        UPDATE_TRAP();                                       \
        branchLeft = Script_State.vm.branchCount;            \
    } while (0)
#define NEXT()                                                   \
    do {                                                         \
        if (!kSealed && VM_UNLIKELY(ip >= limit)) goto L_SLOW;   \
        word = Load32(ip);                                       \
        ip += 4;                                                 \
        DISPATCH();                                              \
    } while (0)
// A sealed script's call and a return to a caller this loop called from,
// each one shared label (L_ENTER, L_RESUME) with its operands in locals.
#define ENTER_SCRIPT(script, argc, bytes) \
    do {                                  \
        enterScript = (script);           \
        enterArgc = (argc);               \
        enterBytes = (bytes);             \
        goto L_ENTER;                     \
    } while (0)
#define RESUME_CALLER(frame, running, entry) \
    do {                                     \
        resumeFrame = (frame);               \
        resumeRunning = (running);           \
        resumeFrom = (entry);                \
        goto L_RESUME;                       \
    } while (0)
// A fused word's real result that belongs on top of the stack, its slot
// reserved at sp: handed on when the next word takes the top (RunChain, from
// L_CHAIN), else stored, and the next word dispatched from the word's own
// handler (one shared dispatch would predict worse).
#define CHAIN(value)                     \
    do {                                 \
        chainValue = (value);            \
        if (VM_QuickTakesTop(Load32(ip))) { \
            goto L_CHAIN;                \
        }                                \
        StoreRealV(sp, chainValue);      \
        NEXT();                          \
    } while (0)
// CHAIN for a fused word whose next word the copy fixed: the quickener has
// said in the word's type byte whether that word takes the real.
#define CHAIN_KNOWN(value)                                                        \
    do {                                                                          \
        chainValue = (value);                                                     \
        if (word & (uint32_t{1} << (16 + kVMQuickChainShift))) goto L_CHAIN;      \
        StoreRealV(sp, chainValue);                                               \
        NEXT();                                                                   \
    } while (0)
#define CHECK_ABORT() \
    if (VM_UNLIKELY(ctx->aborted)) goto L_DONE
#define NEED(bytes) \
    if (VM_UNLIKELY(floor - sp < (bytes))) goto L_UNDERFLOW
#define OPERAND(n) \
    if (VM_UNLIKELY(codeEnd - ip < (n))) goto L_MALFORMED
// Before the word has changed anything, ip just past it: a grown stack
// runs it again (L_GROW).
#define CHECK_STACK() \
    if (VM_UNLIKELY(sp < stackLimit)) goto L_GROW
// Stored byte offset of the target; the branch is relative to its own word.
// A branch to the very end ends the code at once: sealed code has no guard
// word there that the loop could read.
#define JUMP()                                                                                        \
    do {                                                                                              \
        const int64_t target = (ip - code0) - 4 + int64_t{VM_BranchOffset(word)} * 4;                 \
        if (VM_UNLIKELY(static_cast<uint64_t>(target) >= static_cast<uint64_t>(codeEnd - code0))) {   \
            if (target != codeEnd - code0) goto L_BADBRANCH;                                          \
            ip = codeEnd;                                                                             \
            goto L_END;                                                                               \
        }                                                                                             \
        ip = code0 + target;                                                                          \
    } while (0)
// At a point where ctx (once saved) is the whole state: change loop forms.
#define SWITCH_CHECK()                  \
    if (UseSealed(ctx) != kSealed) {    \
        SAVE();                         \
        return kLoopSwitch;             \
    }
// After the branch has moved ip, so a change of loop form resumes there.
// Every branch counts, taken or not, so a loop (its backward branch) and a
// recursion that ends (the test that picks its last level) reach the pump.
// The count goes down to 0: one subtraction from memory and its flags. A
// fatal error raised while pumping ends the run there (when the exit
// returns), or a loop of branches alone would never end. PUMP_BY counts a
// number of branches the word's record holds (0 or 1).
#define PUMP() \
    if (VM_UNLIKELY(--branchLeft == 0)) goto L_PUMP
#define PUMP_BY(n) \
    if (VM_UNLIKELY((branchLeft -= (n)) == 0)) goto L_PUMP
#define PUMP_SLOW()                                            \
    do {                                                       \
        branchLeft = kBranchesPerPump;                         \
        SAVE();                                                \
        Quillmere_ProcessMessages();                           \
        CHECK_ABORT();                                         \
        UPDATE_TRAP();                                         \
        SWITCH_CHECK();                                        \
        NEXT();                                                \
    } while (0)
#define GENERAL(call)                                 \
    do {                                              \
        SAVE();                                       \
        sp = (call);                                  \
        ctx->sp = sp;                                 \
        SET_LOCALS(ctx->locals);                      \
        CHECK_ABORT();                                \
    } while (0)
#define ARITH(OP)                                                                      \
    do {                                                                               \
        if (FastArith<OP>(VM_TypeByte(word), sp, floor)) NEXT();                       \
        NEED(VM_EntrySize(VM_Type1(word)) + VM_EntrySize(VM_Type2(word)));             \
        GENERAL(VM_DoBinary(ctx, OP, VM_Type1(word), VM_Type2(word), sp));             \
        NEXT();                                                                        \
    } while (0)
// A fused word's fast conditions failed: its original runs (QUICK_ORIGINAL).
#define FALLBACK() goto L_QUICK_ORIGINAL
#define QUICK_RECORD(R) QuickRecord<R>(code0, fused)
#define QUICK_NEXT VM_QuickNext(word)
#define QUICK_LOCALS (LocalsView{locals, codeEnd})
// The element write after a fused index: the element word at fused + ELEM,
// the sequence's end at fused + END, the place in `place`. A real variable
// entry over a real element (the loops' case) is decided first and stored
// field by field; every other entry and element takes the general checks
// and MoveInto.
#define ELEMENT_WRITE(ELEM, END)                                                                       \
    do {                                                                                               \
        const uint8_t t = VM_Type2(Load32(fused + (ELEM)));                                            \
        if (VM_LIKELY(t == VMT_VAR && floor - sp >= VM_VAR_BYTES && IsRealV(sp))) {                    \
            CValue* dst = WriteTarget(ctx, QUICK_LOCALS, rec->instance, rec->array, fused + (ELEM), place); \
            if (!dst) FALLBACK();                                                                      \
            ip = fused + (END);                                                                        \
            if (VM_LIKELY(dst->Kind() == VALUE_REAL)) {                                                \
                dst->kind = Load32(sp);                                                                \
                dst->pointer = nullptr;                                                                \
                dst->real = RealV(sp);                                                                 \
            } else {                                                                                   \
                MoveInto(dst, VMT_VAR, sp);                                                            \
            }                                                                                          \
            sp += VM_VAR_BYTES;                                                                        \
            NEXT();                                                                                    \
        }                                                                                              \
        if (floor - sp < VM_EntrySize(t) || !Movable(t, sp)) FALLBACK();                               \
        CValue* dst = WriteTarget(ctx, QUICK_LOCALS, rec->instance, rec->array, fused + (ELEM), place, \
                                  HoldsReference(t, sp));                                              \
        if (!dst) FALLBACK();                                                                          \
        ip = fused + (END);                                                                            \
        MoveInto(dst, t, sp);                                                                          \
        sp += VM_EntrySize(t);                                                                         \
        NEXT();                                                                                        \
    } while (0)

// A built-in's handler run on the argc arguments at sp, ip past the call:
// they are replaced by its result. A leaf changes nothing the loop holds,
// so nothing is looked at again after it.
#define CALL_HANDLER(handler, isLeaf, argc)                                                    \
    do {                                                                                       \
        SAVE();                                                                                \
        const bool leaf = (isLeaf);                                                            \
        CValue result;                                                                         \
        result.kind = VALUE_REAL;                                                              \
        result.pointer = nullptr;                                                              \
        result.real = 0.0;                                                                     \
        (handler)(&result, ctx->self, ctx->other, (argc), reinterpret_cast<CValue*>(sp));      \
        sp = VM_ReplaceArguments(sp, (argc), result);                                          \
        AFTER_CALL(leaf);                                                                      \
    } while (0)
// After a built-in's handler, sp at its result: a leaf's next word at once,
// any other built-in's through the checks of the run's state (L_CALLED).
#define AFTER_CALL(leaf)             \
    do {                             \
        if (VM_LIKELY(leaf)) NEXT(); \
        goto L_CALLED;               \
    } while (0)

// The chained forms are defined after the sealed form, which calls them.
ChainStep RunChain(double top, const uint8_t* ip, uint8_t* sp, VMLocals* locals, const uint8_t* code0);

#include "script/VM_Loops.gen.inc"

#undef LOOP_LOCALS
#undef SAVE
#undef UPDATE_TRAP
#undef TRAP_NEXT
#undef RELOAD
#undef NEXT
#undef ENTER_SCRIPT
#undef RESUME_CALLER
#undef CHAIN
#undef CHAIN_KNOWN
#undef CHECK_ABORT
#undef NEED
#undef OPERAND
#undef CHECK_STACK
#undef JUMP
#undef SWITCH_CHECK
#undef PUMP
#undef PUMP_BY
#undef PUMP_SLOW
#undef GENERAL
#undef ARITH
#undef FALLBACK
#undef QUICK_RECORD
#undef QUICK_NEXT
#undef QUICK_LOCALS
#undef SET_LOCALS
#undef ELEMENT_WRITE
#undef CALL_HANDLER
#undef AFTER_CALL

}  // namespace

void VM_Execute(VMContext* ctx) {
    bool checked = false;
    for (;;) {
        const LoopExit exit = !checked && UseSealed(ctx) ? RunSealed(ctx) : RunChecked(ctx);
        if (exit == kLoopDone) return;
        checked = exit == kLoopChecked;
    }
}
