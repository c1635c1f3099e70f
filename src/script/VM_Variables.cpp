// The VM instructions that touch variables and instances: push.v and pop by
// instance designation, dup and popz of any entry type, the array index
// check, and with-blocks (pushenv / popenv) with their instance store.
#include "base/MemoryManager.h"
#include "script/Code_ErrorHint.h"
#include "script/Code_Variable.h"
#include "script/VM_Internal.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "script/Code_World.h"

#include <cstring>

namespace {

// The with-block instance store (Script_State.vm.with): blocks of instance
// pointers, each starting with a null entry, addressed by index from the
// stack words.

int32_t WithReserve(int32_t count) {
    ScriptVMWith& with = Script_State.vm.with;
    // Capacity doubles until the request fits: with 64 entries, 60 in use and 10 wanted, it
    // becomes 128. The reallocation may move the array, so callers keep the returned index and
    // take pointers only afterwards.
    if (with.top + count > with.capacity) {
        int32_t capacity = with.capacity ? with.capacity : 64;
        while (capacity < with.top + count) capacity *= 2;
        with.blocks = static_cast<CGameInstance**>(MEM_REALLOC(with.blocks, sizeof(CGameInstance*) * static_cast<size_t>(capacity)));
        with.capacity = capacity;
    }
    const int32_t start = with.top;
    with.top += count;
    return start;
}

// With-block words are whole slots: markers, indices and instance pointers.
inline int64_t Word(const uint8_t* at) { return VM_Load<int64_t>(at); }
inline uint8_t* PushWord(uint8_t* sp, int64_t w) {
    sp -= VM_SLOT;
    VM_Store(sp, w);
    return sp;
}
inline int64_t PointerWord(CGameInstance* instance) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(instance)); }
inline CGameInstance* WordPointer(int64_t w) { return reinterpret_cast<CGameInstance*>(static_cast<intptr_t>(w)); }

// The word on top of a with frame tells popenv its form: 0 when no further instance waits, this
// marker for a block in the store, anything else the pointer of a second instance.
constexpr int64_t kBlockMarker = kVMWithBlockMarker;

// Index and instance of push.v / pop (index on top, then the instance).
struct VarRef {
    int32_t id;
    int32_t instance;
    // -1 when the operand word says there is no index.
    int32_t index;
};

// Pops index and instance as the operand word says; false when the stack
// does not hold them.
bool PopRef(const VMContext* ctx, uint32_t word, uint32_t varWord, uint8_t** sp, VarRef* ref) {
    // The whole need is checked before anything is popped, so a failure leaves sp and ref
    // untouched. With neither flag set it is 16 bytes, the index at sp and the instance at sp + 8;
    // with both set it is 0 and the stack is not read.
    const int64_t need = ((varWord & VM_VAR_NO_INDEX) ? 0 : VM_SLOT) + ((varWord & VM_VAR_INSTANCE_IMMEDIATE) ? 0 : VM_SLOT);
    if (!VM_Has(ctx, *sp, need)) return false;
    ref->id = static_cast<int32_t>(varWord & VM_VAR_ID_MASK);
    ref->index = -1;
    if (!(varWord & VM_VAR_NO_INDEX)) {
        ref->index = VM_GetI(*sp);
        *sp += VM_SLOT;
    }
    if (varWord & VM_VAR_INSTANCE_IMMEDIATE) {
        ref->instance = VM_Immediate(word);
    } else {
        ref->instance = VM_GetI(*sp);
        *sp += VM_SLOT;
    }
    // Applied to an immediate and a popped instance alike: 5 becomes 100005.
    if (varWord & VM_VAR_INSTANCE_PLUS_100000) ref->instance += 100000;
    return true;
}

// A read from noone succeeds without touching out, so the caller must have given it a value first.
// An unspecified instance means the global when one of that id is declared, otherwise self.
// Instances without a case of their own go to Variable_GetFromTarget.
bool Read(VMContext* ctx, const VarRef& r, CValue* out) {
    switch (r.instance) {
        case INST_LOCAL: return VM_FrameLocals(ctx)->GetVar(r.id, r.index, out);
        case INST_NOONE: return true;
        case INST_NOT_SPECIFIED:
            if (Variable_Global_IsDeclared(r.id)) return Variable_Global_Get(r.id, r.index, out);
            return Variable_GetValue(ctx->self, r.id, r.index, out);
        case INST_SELF: return Variable_GetValue(ctx->self, r.id, r.index, out);
        case INST_GLOBAL: return Variable_Global_Get(r.id, r.index, out);
        case INST_OTHER: return Variable_GetValue(ctx->other, r.id, r.index, out);
        default: return Variable_GetFromTarget(r.instance, r.id, r.index, out);
    }
}

// Resolves the instance as Read does, so a name reads and writes the same variable. A write to
// noone is dropped and counts as success.
bool Write(VMContext* ctx, const VarRef& r, CValue* value) {
    switch (r.instance) {
        case INST_LOCAL: return VM_FrameLocals(ctx)->SetVar(r.id, r.index, value);
        case INST_NOT_SPECIFIED:
            if (Variable_Global_IsDeclared(r.id)) return Variable_Global_Set(r.id, r.index, value);
            return Variable_SetValue(ctx->self, r.id, r.index, value);
        case INST_GLOBAL: return Variable_Global_Set(r.id, r.index, value);
        case INST_NOONE: return true;
        case INST_OTHER: return Variable_SetValue(ctx->other, r.id, r.index, value);
        case INST_SELF: return Variable_SetValue(ctx->self, r.id, r.index, value);
        default: return Variable_SetToTarget(r.instance, r.id, r.index, value);
    }
}

void Underflow(VMContext* ctx) { VM_Error(ctx, "VM :: Execution Error - Stack underflow\n"); }

// instanceWritten: the code names the instance itself (a constant), rather
// than working it out.
void ReadError(VMContext* ctx, int32_t instance, int32_t id, int32_t index, bool instanceWritten) {
    // The hint is noted before VM_Error, because VM_Error reports the error and then calls
    // Code_Exit.
    Code_ErrorHint_NoteVariableRead(instance, id, index, instanceWritten);
    const CodeArrayErrorRecord& e = Script_State.run.arrayError;
    if (e.failed) {
        VM_Error(ctx, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", e.row,
                 e.column, e.rowCount, e.rowLength, instance, Code_Variable_Name(id), id, index);
    } else {
        VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", instance, Code_Variable_Name(id), id,
                 index);
    }
}

}  // namespace

// Numeric entries all become reals; a long beyond 2^53 can lose low bits on the way. A string's
// pointer is handed over, not duplicated, so a caller that pops the entry must free out. The
// result is the number of bytes to pop, 0 for a type without an entry, which leaves out as real 0.
int VM_TakeValue(const uint8_t* sp, uint8_t type, CValue* out) {
    *out = CValue::Real(0.0);
    switch (type) {
        case VMT_DOUBLE: out->real = VM_GetD(sp); return VM_SLOT;
        case VMT_FLOAT: out->real = VM_GetF(sp); return VM_SLOT;
        case VMT_INT: out->real = VM_GetI(sp); return VM_SLOT;
        case VMT_LONG: out->real = static_cast<double>(VM_GetL(sp)); return VM_SLOT;
        case VMT_BOOL: out->real = VM_GetB(sp) ? 1.0 : 0.0; return VM_SLOT;
        case VMT_STRING:
            out->kind = VALUE_STRING;
            out->text = VM_GetS(sp);
            return VM_SLOT;
        case VMT_VAR: *out = VM_GetV(sp); return VM_VAR_BYTES;
        default: return 0;
    }
}

uint8_t* VM_PushVariable(VMContext* ctx, uint32_t word, uint32_t varWord, uint8_t* sp) {
    VarRef r;
    if (!PopRef(ctx, word, varWord, &sp, &r)) {
        Underflow(ctx);
        return sp;
    }
    // The real 0 is what a read from noone pushes, and it keeps the entry valid when a read fails
    // and VM_Error returns.
    CValue value = CValue::Real(0.0);
    // ReadError picks its message by this flag, so one left from an earlier access must not
    // survive into this read.
    Script_State.run.arrayError.failed = false;
    if (!Read(ctx, r, &value)) ReadError(ctx, r.instance, r.id, r.index, (varWord & VM_VAR_INSTANCE_IMMEDIATE) != 0);
    return VM_PushV(sp, value);
}

void VM_PushVariableError(VMContext* ctx, int32_t instance, int32_t id, int32_t index) {
    ReadError(ctx, instance, id, index, true);
}

// The first type gives the order on the stack: with VMT_VAR the index and instance lie above the
// value, with VMT_INT the value lies on top of them. Both orders end with the value in a local and
// sp past everything popped, so the write itself is shared.
uint8_t* VM_PopVariable(VMContext* ctx, uint32_t word, uint32_t varWord, uint8_t* sp) {
    const uint8_t where = VM_Type1(word);
    const uint8_t type = VM_Type2(word);
    if (where != VMT_VAR && where != VMT_INT) {
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Refused before anything is popped, so the stack stays as it was.
    if (type > VMT_STRING || type == VMT_FLOAT) {
        VM_Error(ctx, "Pop :: Execution Engine");
        return sp;
    }
    const int size = VM_EntrySize(type);
    VarRef r;
    CValue value;
    if (where == VMT_VAR) {
        // The value lies beneath the instance and index.
        if (!PopRef(ctx, word, varWord, &sp, &r) || !VM_Has(ctx, sp, size)) {
            Underflow(ctx);
            return sp;
        }
        sp += VM_TakeValue(sp, type, &value);
    } else {
        if (!VM_Has(ctx, sp, size)) {
            Underflow(ctx);
            return sp;
        }
        // The new position is kept in below until PopRef succeeds; on underflow the returned sp
        // still covers the value, which therefore stays the stack's to free.
        uint8_t* below = sp + VM_TakeValue(sp, type, &value);
        if (!PopRef(ctx, word, varWord, &below, &r)) {
            Underflow(ctx);
            return sp;
        }
        sp = below;
    }
    Script_State.run.arrayError.failed = false;
    const bool ok = Write(ctx, r, &value);
    // The flag is tested besides the result, so an index error counts even when the write answers
    // true.
    if (!ok || Script_State.run.arrayError.failed) VM_PopVariableError(ctx, r.id);
    // The entry has left the stack and value holds what it owned, so it is released here whether
    // or not the write succeeded.
    CValue::Free(&value);
    return sp;
}

void VM_PopVariableError(VMContext* ctx, int32_t id) {
    if (Script_State.run.arrayError.failed) {
        VM_Error(ctx, "Pop :: Execution Error - Variable index out of range %s", Code_Variable_Name(id));
    } else {
        VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", Code_Variable_Name(id));
    }
}

// Copies are first made as raw bytes, then entries that own something get their own copy. Numeric
// entries need only the raw bytes. A type without an entry does nothing.
uint8_t* VM_DupEntry(VMContext* ctx, uint32_t word, uint8_t* sp) {
    const uint8_t type = VM_Type1(word);
    const int size = VM_EntrySize(type);
    if (size == 0) return sp;
    // dup n copies the top n + 1 entries of the type, in their order.
    const int64_t bytes = int64_t{static_cast<uint16_t>(VM_Immediate(word)) + 1} * size;
    if (!VM_Has(ctx, sp, bytes)) {
        Underflow(ctx);
        return sp;
    }
    // Repeats until the copies fit with VM_STACK_MARGIN still free below them. Growth moves the
    // whole stack, so sp must be taken from its result; on null the old area is still in place and
    // ctx->sp is returned.
    while (sp - bytes < VM_StackBase(ctx) + VM_STACK_MARGIN) {
        sp = VM_GrowStack(ctx, sp);
        if (!sp) return ctx->sp;
    }
    uint8_t* to = sp - bytes;
    // The target ends exactly where the source begins, so the two ranges never overlap.
    memcpy(to, sp, static_cast<size_t>(bytes));
    for (int64_t at = 0; at < bytes; at += size) {
        if (type == VMT_STRING) {
            // After the raw copy both entries hold the same pointer; without a text of its own
            // each would free it when popped.
            VM_Store(to + at, VM_StrDup(VM_GetS(to + at)));
        } else if (type == VMT_VAR) {
            // The destination starts as a plain real, so CValue::Copy finds no old content in it.
            // The finished value then overwrites the raw bytes copied above.
            CValue copy = CValue::Real(0.0);
            const CValue src = VM_GetV(sp + at);
            CValue::Copy(&copy, &src);
            VM_Store(to + at, copy);
        }
    }
    return to;
}

// Discards one entry and what it owns: a string's text, or whatever CValue::Free releases for a
// variable. Numeric entries just move sp.
uint8_t* VM_PopzEntry(VMContext* ctx, uint8_t type, uint8_t* sp) {
    const int size = VM_EntrySize(type);
    if (size == 0) return sp;
    if (!VM_Has(ctx, sp, size)) {
        Underflow(ctx);
        return sp;
    }
    if (type == VMT_STRING) {
        MEM_FREE(VM_GetS(sp));
    } else if (type == VMT_VAR) {
        CValue v = VM_GetV(sp);
        CValue::Free(&v);
    }
    return sp + size;
}

// Looks at the index without popping it. Accepted values are 0 to kArrayRowStride - 1.
void VM_CheckArrayIndex(VMContext* ctx, const uint8_t* sp) {
    const int32_t index = VM_GetI(sp);
    if (index < 0) VM_Error(ctx, "Array index must be +'ve");
    else if (index >= kArrayRowStride) VM_Error(ctx, "Array index must be < %d", kArrayRowStride);
}

// ---- with-blocks --------------------------------------------------------------

void VM_WithFree() {
    MEM_FREE(Script_State.vm.with.blocks);
    // Resetting the record also drops the pointer to the freed array, so a later block allocates a
    // new one.
    Script_State.vm.with = ScriptVMWith{};
}

namespace {

// Opens a block on the store's top, a null entry followed by the instances
// the designation names: the world appends them to the store's own array,
// so nothing is collected elsewhere and copied. Answers the start and the
// count (0 when none or the designation names nothing).
int32_t WithCollect(int32_t d, int32_t* start) {
    ScriptVMWith& with = Script_State.vm.with;
    *start = WithReserve(1);
    // The null entry marks the block's lower end for a cursor walking down through it.
    with.blocks[*start] = nullptr;
    InstanceTargets onto;
    onto.items = with.blocks;
    onto.count = with.top;
    onto.capacity = with.capacity;
    const bool named = Script_State.hooks.world.instanceCollect(d, &onto);
    // Both grow by the same reallocation: the array stays the store's.
    with.blocks = onto.items;
    with.capacity = onto.capacity;
    with.top = onto.count;
    onto.items = nullptr;
    // The null entry is not counted: from start 10 with three instances top is 14, and 14 - 10 - 1
    // = 3. When nothing is named the entries stay reserved until the caller releases from start.
    return named ? with.top - *start - 1 : 0;
}

}  // namespace

// Every path leaves the three-word frame on the stack, even when skip is set, and VM_PopEnv takes
// self and other back from it. Two matching instances add one word above it, three or more add
// three words describing a block in the store.
uint8_t* VM_PushEnv(VMContext* ctx, uint8_t* sp, bool* skip) {
    const int32_t d = VM_GetI(sp);
    sp += VM_SLOT;
    // The frame: [saved self, saved other, 0], top last.
    sp = PushWord(sp, PointerWord(ctx->self));
    sp = PushWord(sp, PointerWord(ctx->other));
    sp = PushWord(sp, 0);
    *skip = false;
    if (d == INST_LOCAL || d == INST_GLOBAL) {
        VM_Error(ctx, d == INST_LOCAL ? "Cannot use local in with statement" : "Cannot use global in with statement");
        *skip = true;
        return sp;
    }
    if (d == INST_SELF || d == INST_NOT_SPECIFIED) {
        // Self stays as it is; only other changes, so inside the block both are the same instance.
        ctx->other = ctx->self;
        return sp;
    }
    if (d == INST_OTHER) {
        CGameInstance* t = ctx->self;
        ctx->self = ctx->other;
        ctx->other = t;
        return sp;
    }
    // Ids from this base up name a single instance, so no block is collected. One that is not
    // found or not eligible skips the body with self and other unchanged.
    if (d >= VM_USER_VARIABLE_BASE) {
        CGameInstance* instance = Script_State.hooks.world.instanceFind(d);
        if (!instance || !Script_State.hooks.world.instanceEligible(instance)) {
            *skip = true;
            return sp;
        }
        ctx->other = ctx->self;
        ctx->self = instance;
        return sp;
    }
    if (d != INST_ALL && d < 0) {
        *skip = true;  // noone and anything unknown
        return sp;
    }
    ctx->other = ctx->self;
    int32_t start = 0;
    const int32_t k = WithCollect(d, &start);
    // Taken only after collecting, which may have moved the array; start + 1 steps over the null
    // entry.
    CGameInstance* const* t = &Script_State.vm.with.blocks[start + 1];
    if (k == 0) {
        VM_WithRelease(start);
        *skip = true;
        return sp;
    }
    // One or two instances need no block: the first becomes self, the second waits as a word on
    // the stack, and the store is given back at once.
    if (k <= 2) {
        ctx->self = t[0];
        if (k == 2) sp = PushWord(sp, PointerWord(t[1]));
        VM_WithRelease(start);
        return sp;
    }
    // Null, then the first k - 1; the last runs first (its entry given
    // back) and the cursor walks back from the end.
    ctx->self = t[k - 1];
    // With start 10 and k = 3 the instances sit at 11 to 13. The one at 13 becomes self, top drops
    // to 13, and the words pushed are start 10, cursor 13 and the marker, leaving 12 and 11 to
    // visit.
    Script_State.vm.with.top = start + k;
    sp = PushWord(sp, start);
    sp = PushWord(sp, int64_t{start} + k);
    sp = PushWord(sp, kBlockMarker);
    return sp;
}

uint8_t* VM_PopEnv(VMContext* ctx, uint32_t word, uint8_t* sp, bool* again) {
    // The block's next instance, as the loop takes it; what is left here is
    // its end, leaving early, a damaged block and the other forms.
    *again = VM_WithNext(ctx, word, sp, ctx->floor);
    if (*again) return sp;
    // An early exit visits no further instance but still has to clear the frame and restore self
    // and other.
    const bool leave = VM_TypeByte(word) == VM_POPENV_EXIT_TYPES;
    if (!VM_Has(ctx, sp, VM_SLOT)) {
        Underflow(ctx);
        return sp;
    }
    int64_t top = Word(sp);
    if (top == kBlockMarker) {
        if (!VM_Has(ctx, sp, 3 * VM_SLOT)) {
            Underflow(ctx);
            return sp;
        }
        const int64_t cursor = Word(sp + VM_SLOT);
        const int64_t start = Word(sp + 2 * VM_SLOT);
        // Start must lie below the cursor and the cursor within the store's used part, as
        // VM_PushEnv set them up. The check comes before the release, so a damaged start is not
        // used.
        if (start < 0 || cursor <= start || cursor > Script_State.vm.with.top) {
            VM_Error(ctx, "VM :: Execution Error - with-block state damaged\n");
            return sp;
        }
        VM_WithRelease(static_cast<int32_t>(start));
        sp += 3 * VM_SLOT;
    } else if (top != 0) {
        // The second of two instances. Popping it leaves the 0 on top, so the next popenv ends the
        // block; leaving early drops it and falls through to the restore.
        sp += VM_SLOT;
        if (!leave) {
            ctx->self = WordPointer(top);
            *again = true;
            return sp;
        }
    }
    if (!VM_Has(ctx, sp, 3 * VM_SLOT)) {
        Underflow(ctx);
        return sp;
    }
    // From the top the frame is 0, saved other, saved self, the reverse of the order in which
    // VM_PushEnv pushed them.
    ctx->other = WordPointer(Word(sp + VM_SLOT));
    ctx->self = WordPointer(Word(sp + 2 * VM_SLOT));
    return sp + 3 * VM_SLOT;
}
