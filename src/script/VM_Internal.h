// What the VM's own modules share: the out-of-line instruction handlers of
// variable access and with-blocks, calls and returns, stack growth and the
// with-block instance store. Not for use outside the VM.
#pragma once

#include "script/VM.h"
#include "script/Variable_Class.h"

#include <cstdint>
#include <cstring>

#define VM_LIKELY(x) __builtin_expect(!!(x), 1)
#define VM_UNLIKELY(x) __builtin_expect(!!(x), 0)

// A stack that has less than this many bytes left grows before a push.
constexpr int32_t VM_STACK_MARGIN = 1024;
constexpr int32_t VM_STACK_INITIAL = 16384;

// Handlers take the stack pointer and return the new one. After an error
// (ctx->aborted) the returned pointer is still inside the area.

// push.v and pop with their variable operand word.
uint8_t* VM_PushVariable(VMContext* ctx, uint32_t word, uint32_t varWord, uint8_t* sp);
// The error of a failed read (the array error record tells which).
void VM_PushVariableError(VMContext* ctx, int32_t instance, int32_t id, int32_t index);
uint8_t* VM_PopVariable(VMContext* ctx, uint32_t word, uint32_t varWord, uint8_t* sp);
// The error of a store that failed (Script_State.run.arrayError says which).
void VM_PopVariableError(VMContext* ctx, int32_t id);
uint8_t* VM_DupEntry(VMContext* ctx, uint32_t word, uint8_t* sp);
uint8_t* VM_PopzEntry(VMContext* ctx, uint8_t type, uint8_t* sp);
// break -1: the array index on top (not popped) must be in 0 .. 31999.
void VM_CheckArrayIndex(VMContext* ctx, const uint8_t* sp);
// pushenv: *skip is set when the body is to be skipped (jump to the popenv).
uint8_t* VM_PushEnv(VMContext* ctx, uint8_t* sp, bool* skip);
// popenv: *again is set when the body runs once more (jump back).
uint8_t* VM_PopEnv(VMContext* ctx, uint32_t word, uint8_t* sp, bool* again);

// The with-block instance store: one program-wide stack of instance blocks,
// addressed by index so stack words hold no pointers into it. Runs, calls and
// with-blocks give back everything above the mark they took.
// Inline: every script call and return takes and gives back a mark. The
// store is Script_State.vm.with.
inline int32_t VM_WithMark() { return Script_State.vm.with.top; }
inline void VM_WithRelease(int32_t mark) {
    if (mark >= 0 && mark < Script_State.vm.with.top) Script_State.vm.with.top = mark;
}
void VM_WithFree();

// call: a built-in, script or extension function with argc arguments on the
// stack (the first on top). A script call switches the context to the
// script's code (*switched set; the loop reloads its state from ctx).
uint8_t* VM_Call(VMContext* ctx, int32_t id, int32_t argc, uint8_t* sp, bool* switched);
// VM_Call of a built-in id (below the scripts' ids): the handler is run
// straight away when the call is well formed, the rest goes to VM_Call. It
// never switches the context.
uint8_t* VM_CallBuiltin(VMContext* ctx, int32_t id, int32_t argc, uint8_t* sp);
// Leaves the current script with the value (moved in), back to its caller.
void VM_Return(VMContext* ctx, CValue* value);
// After an aborted run: every frame restored, its locals and argument slots
// put back, so the program carries on from a consistent state.
void VM_Unwind(VMContext* ctx);
// Drops the calls' cache of resolved scripts (program end).
void VM_FreeCallCache();

// The locals of one nesting level: the variable list every reader sees (the
// debugger, error reports, the general handlers), plus the quickened code's
// slots, each the node of one local once it exists. A node stays in its list
// until the list is cleared, and clearing goes through Release, which empties
// the slots too, so a filled slot is always a node of this list.
// The slots sit inside the list, so a slot is one load from the list.
class VMLocals : public CVariableList {
public:
    static constexpr int32_t kSlots = 32;
    CVariableNode* slots[kSlots] = {};
    int32_t slotsHigh = 0;  // slots at and above this are empty

    // Empties the list and its slots.
    void Release() {
        if (Count() == 0) return;
        Clear();
        if (slotsHigh > 0) memset(static_cast<void*>(slots), 0, sizeof(CVariableNode*) * static_cast<size_t>(slotsHigh));
        slotsHigh = 0;
    }
    // The node of the local in slot s (id), found in the list and kept in
    // the slot; null when the local does not exist.
    CVariableNode* Resolve(uint32_t s, int32_t id);
    // The same, the local created (real 0) when missing.
    CVariableNode* ResolveOrAdd(uint32_t s, int32_t id);
};

// The locals pool (Script_State.vm.locals: one list per nesting level,
// VM_GetLocals / VM_ReleaseLocals) is reached inline by calls.

// The locals of the running code, taken for a call that started without them
// (a script that does not name them reaching them through a computed
// instance). Taken then, they are the innermost list of the pool: every call
// and run the code made since has given its own back.
inline CVariableList* VM_FrameLocals(VMContext* ctx) {
    if (VM_UNLIKELY(ctx->locals == nullptr)) ctx->locals = VM_GetLocals();
    return ctx->locals;
}

// The lowest address of the run's stack area (its slot's).
inline uint8_t* VM_StackBase(const VMContext* ctx) { return ctx->slot->stack; }

// Runs the context's code in the loop (VM_Loop.cpp) until it ends, its
// state (pc, sp, frames) in ctx.
void VM_Execute(VMContext* ctx);

// Grows the stack so at least the margin is free below sp; returns the moved
// sp, or null after reporting "Stack overflow...".
uint8_t* VM_GrowStack(VMContext* ctx, uint8_t* sp);

// Reads a variable entry into a value (a .v entry is moved, other types are
// converted: numbers to reals, a text handed over). Returns the entry's size.
int VM_TakeValue(const uint8_t* sp, uint8_t type, CValue* out);
// Whether sp has at least bytes of entries above it in the current code.
inline bool VM_Has(const VMContext* ctx, const uint8_t* sp, int64_t bytes) {
    return ctx->floor - sp >= bytes;
}

// Releases the argc arguments on top (left in place).
inline void VM_ReleaseArguments(uint8_t* sp, int32_t argc) {
    auto* args = reinterpret_cast<CValue*>(sp);
    // Reals hold nothing to release: one test for all of them, and no call.
    // Up to four (most calls) without a loop's set-up.
    uint32_t kinds = 0;
    switch (argc) {
        default:
            if (argc < 0) break;
            for (int32_t i = 4; i < argc; ++i) kinds |= args[i].kind;
            [[fallthrough]];
        case 4: kinds |= args[3].kind; [[fallthrough]];
        case 3: kinds |= args[2].kind; [[fallthrough]];
        case 2: kinds |= args[1].kind; [[fallthrough]];
        case 1: kinds |= args[0].kind; [[fallthrough]];
        case 0: break;
    }
    if (VM_UNLIKELY(kinds & kValueKindMask)) {
        for (int32_t i = 0; i < argc; ++i)
            if (args[i].Kind() != VALUE_REAL) CValue::Free(&args[i]);
    }
}

// Releases the argc arguments on top and puts the result in their place.
inline uint8_t* VM_ReplaceArguments(uint8_t* sp, int32_t argc, const CValue& result) {
    VM_ReleaseArguments(sp, argc);
    return VM_PushV(sp + static_cast<int64_t>(argc) * VM_VAR_BYTES, result);
}

// The word on top of a with-block of three or more instances.
constexpr int64_t kVMWithBlockMarker = -1;

// popenv's usual case, taken in the loop without a call: a block of
// instances [marker, cursor, start] on top whose next entry is an instance.
// Self becomes it and the cursor moves back; true when the body runs
// again. Anything else (the block's end, a damaged block, the other forms)
// is VM_PopEnv's. floor is the running code's stack floor as the loop
// holds it. The quickened step (WITH_NEXT) is this alone; the plain popenv
// first leaves early when its type says so (VM_WithNext).
__attribute__((always_inline)) inline bool VM_WithStep(VMContext* ctx, uint8_t* sp, const uint8_t* floor) {
    if (floor - sp < 3 * VM_SLOT || VM_Load<int64_t>(sp) != kVMWithBlockMarker) return false;
    const int64_t cursor = VM_Load<int64_t>(sp + VM_SLOT) - 1;
    const int64_t start = VM_Load<int64_t>(sp + 2 * VM_SLOT);
    const ScriptVMWith& with = Script_State.vm.with;
    // 0 <= start < cursor < top, two unsigned comparisons.
    if (static_cast<uint64_t>(start) >= static_cast<uint64_t>(cursor) ||
        static_cast<uint64_t>(cursor) >= static_cast<uint64_t>(with.top))
        return false;
    CGameInstance* next = with.blocks[cursor];
    if (!next) return false;
    VM_Store<int64_t>(sp + VM_SLOT, cursor);
    ctx->self = next;
    return true;
}
__attribute__((always_inline)) inline bool VM_WithNext(VMContext* ctx, uint32_t word, uint8_t* sp,
                                                       const uint8_t* floor) {
    return VM_TypeByte(word) != VM_POPENV_EXIT_TYPES && VM_WithStep(ctx, sp, floor);
}
