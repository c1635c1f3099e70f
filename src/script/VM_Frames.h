// Script call frames: the cache of resolved scripts, pushing a frame for a
// call and popping it at the return. Inline, so the run loop's call and
// return fast paths and the general call handler share one form of each.
// Not for use outside the VM.
#pragma once

#include "script/Code_World.h"
#include "script/VM.h"
#include "script/VMBuffer.h"
#include "script/VM_Internal.h"
#include "script/VM_Stack.h"
#include "script/Variable_Class.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What a call needs of a script, resolved once per script and table
// generation: the table-to-bytecode chain of dependent loads is then one
// indexed load. Only scripts with bytecode are kept (code given later, when
// a script's code is compiled after the call, is found on the slow path);
// a script's bytecode, once made, lives as long as its record, and every
// change of record goes through VM_ScriptTableChanged. The entries
// move when the cache grows: frames point at the record's VMCodeInfo.
struct VMResolvedScript {
    const VMCodeInfo* info;  // the record's (CCode::vmInfo); null: entry not filled
    const char* tableName;  // the script's own, for the trace
    // The bytes the sealed loop runs, chosen once (VM_ResolvedRunning) and
    // for sealed code only: null until a call first enters the script, and
    // again after a switch the choice reads changes.
    const uint8_t* running;
    int32_t size;  // info->size, kept here for the call's code end: one load fewer
    bool sealed;  // the code runs in the loop without end checks
    // The code may name the locals (VM_CodeNamesLocals): a call takes its
    // locals list up front; otherwise only when an instance computed at run
    // time turns out to be the locals (VM_FrameLocals).
    bool locals;
    uint8_t unused[34];
};
// 64 bytes: an entry is then found with a shift.
static_assert(sizeof(VMResolvedScript) == 64);

// The block copied whole at calls and returns, checked against the fields.
constexpr size_t kFrameBlockBytes = offsetof(VMContext, locals) + sizeof(CVariableList*) - offsetof(VMContext, self);
static_assert(offsetof(VMFrame, self) == 0 && offsetof(VMFrame, locals) + sizeof(CVariableList*) == kFrameBlockBytes);
static_assert(offsetof(VMContext, other) - offsetof(VMContext, self) == offsetof(VMFrame, other) &&
              offsetof(VMContext, info) - offsetof(VMContext, self) == offsetof(VMFrame, info) &&
              offsetof(VMContext, locals) - offsetof(VMContext, self) == offsetof(VMFrame, locals));
static_assert(offsetof(VMFrame, argumentsHeld) == offsetof(VMFrame, argumentCount) + sizeof(int32_t) &&
              offsetof(ScriptArguments, held) == offsetof(ScriptArguments, count) + sizeof(int32_t));

// The cache is Script_State.vm.resolved. VM_ResolvedForget frees it. The
// script layer's reset starts the generation again, so a cache kept across
// it could match a new table's generation while naming the old table's
// freed code.
void VM_ResolvedForget();

// The cache's entry of a table index when the cache is current, else null.
inline const VMResolvedScript* VM_ResolvedEntry(int32_t index) {
    const ScriptVMResolved& cache = Script_State.vm.resolved;
    if (VM_LIKELY(cache.generation == Script_State.run.scriptGeneration &&
                  static_cast<uint32_t>(index) < static_cast<uint32_t>(cache.count)))
        return &cache.entries[index];
    return nullptr;
}

// The cached script of a table index, or null (not cached or out of date).
inline const VMResolvedScript* VM_ResolvedFind(int32_t index) {
    const VMResolvedScript* entry = VM_ResolvedEntry(index);
    return entry && entry->info ? entry : nullptr;
}

// Chooses the bytes the sealed loop runs for a cached sealed script, as the
// loop's reload chooses (LoopCode), and keeps them in the entry: its
// quickened form, or the original while quickening is off or the
// debugger's patching is installed.
const uint8_t* VM_ResolvedRunning(const VMResolvedScript* script);
// Forgets every entry's chosen bytes: the switches the choice reads
// changed (VM_SetQuicken, VM_SetBreakpointPatching).
void VM_ResolvedRechoose();
// For the sealed loop's call that found no chosen bytes: chooses them when
// the table index names a current, sealed entry (true: try the call again).
bool VM_ResolvedChoose(int32_t index);

// The sealed loop's calls: the cached script when its code is sealed and
// its running bytes are chosen (only a sealed entry's ever are), else null.
// The one test of the entry is the one its use needs; a change of the table
// empties the cache (VM_ScriptTableChanged), so its count is the only test
// of the cache.
__attribute__((always_inline)) inline const VMResolvedScript* VM_ResolvedFindRunning(uint32_t index) {
    const ScriptVMResolved& cache = Script_State.vm.resolved;
    if (VM_LIKELY(index < static_cast<uint32_t>(cache.count))) {
        const VMResolvedScript* entry = &cache.entries[index];
        if (VM_LIKELY(entry->running != nullptr)) return entry;
    }
    return nullptr;
}

// A frame array keeps one frame below frames[0], all zero: its running is
// null, so the sealed loop's return reads "not a call of mine" there at the
// outermost depth without testing the depth. VMRunSlot::frames is the
// array's block; a run without one yet points past VM_BottomFrame.
// Nothing writes below frames[0], so the shared bottom is constant.
extern const VMFrame VM_BottomFrame;
inline VMFrame* VM_FramesOf(VMFrame* block) {
    return block ? block + 1 : const_cast<VMFrame*>(&VM_BottomFrame) + 1;
}
inline VMFrame* VM_FramesBlock(const VMContext* ctx) { return ctx->frameCapacity > 0 ? ctx->frames - 1 : nullptr; }

// The locals pool's fast paths: the list at the next depth when it exists,
// else the general take (which grows or creates). Lists above the depth are
// empty: every release clears what it gives back.
inline CVariableList* VM_TakeLocalsFast() {
    const int32_t depth = Script_State.vm.locals.depth;
    if (VM_LIKELY(depth < Script_State.vm.locals.capacity)) {
        VMLocals* list = Script_State.vm.locals.pool[depth];
        if (VM_LIKELY(list != nullptr)) {
            Script_State.vm.locals.depth = depth + 1;
            return list;
        }
    }
    return VM_GetLocals();
}

inline void VM_ReleaseLocalsFast() {
    if (VM_UNLIKELY(Script_State.vm.locals.depth <= 0)) return;
    VMLocals* list = Script_State.vm.locals.pool[--Script_State.vm.locals.depth];
    if (list) list->Release();
}

// Pushes the frame of a script call whose checks have passed (a frame free,
// argc in range and on the stack above sp, ending at callerSp; pc the return
// point) and switches ctx to the script: its code, argument window, locals
// and floor. The window is the arguments where the caller pushed them, and
// the callee's stack starts below them (at sp). ctx->pc and ctx->sp are left
// to the caller: the sealed loop keeps both in registers until it next saves
// them. running: the caller's bytes when the sealed loop calls
// (VMFrame::running). Returns the callee's locals.
__attribute__((always_inline)) inline CVariableList* VM_PushFrame(VMContext* ctx, const VMResolvedScript* script,
                                                                  int32_t argc, uint8_t* sp, uint8_t* callerSp,
                                                                  int32_t pc,
                                                                  const uint8_t* running = nullptr) {
    ScriptArguments& args = Script_State.vm.args;
    VMFrame* frame = &ctx->frames[ctx->callDepth];
    memcpy(static_cast<void*>(frame), &ctx->self, kFrameBlockBytes);
    frame->pc = pc;
    // argument_count and the held slots side by side: one move each way.
    memcpy(&frame->argumentCount, &args.count, sizeof(uint64_t));
    // A window on the stack has as many slots as arguments: the slots come
    // back from the count (Code_Arguments_RestoreFrame).
    assert(!(args.held & kArgumentsOnStack) || args.slots == args.count);
    frame->arguments = args.window;
    frame->callerSp = callerSp;
    frame->callerFloor = ctx->floor;
    frame->withMark = VM_WithMark();
    frame->running = running;
    // A stack entry is a CValue's bytes (VM_GetV), eight-byte aligned.
    static_assert(sizeof(CValue) == VM_VAR_BYTES && alignof(CValue) <= VM_SLOT);
    args.window = reinterpret_cast<CValue*>(sp);
    // argument_count and the held slots in one store, as the next call
    // reads them: a load spanning two stores waits for both to retire.
    const uint64_t countHeld = uint64_t{static_cast<uint32_t>(argc)} | uint64_t{kArgumentsOnStack} << 32;
    memcpy(&args.count, &countHeld, sizeof countHeld);
    args.slots = argc;
    ctx->info = script->info;
    CVariableList* locals = script->locals ? VM_TakeLocalsFast() : nullptr;
    ctx->locals = locals;
    ++ctx->callDepth;
    ctx->floor = sp;
    return locals;
}

// Releases the innermost call's argument window: its entries on the stack,
// or the window they moved to (Code_Arguments_Spill), which left them real 0.
__attribute__((always_inline)) inline void VM_ReleaseArguments() {
    ScriptArguments& args = Script_State.vm.args;
    if (VM_UNLIKELY(!(args.held & kArgumentsOnStack))) {
        Code_Arguments_Release();
        return;
    }
    CValue* entries = args.window;
    const int32_t count = args.slots;
    // Reals own nothing: the usual call's entries are all reals, found so
    // by up to four tests in line that call nothing (a loop, which GCC
    // vectorises, costs more for so few, and a branch out of line for each
    // count but one costs the others a jump away and back).
    uint32_t kinds = VALUE_REAL;
    if (count > 0) kinds |= entries[0].Kind();
    if (count > 1) kinds |= entries[1].Kind();
    if (count > 2) kinds |= entries[2].Kind();
    if (count > 3) kinds |= entries[3].Kind();
    if (VM_UNLIKELY(kinds != VALUE_REAL || count > 4))
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].Kind() != VALUE_REAL) CValue::Free(&entries[i]);
}

// Pops the innermost frame (frame, which the caller has at hand): the
// caller's state but its pc (frame->pc, which the sealed loop's return
// reads there), locals and argument window, and its floor. Returns where
// the call's arguments began (the caller's stack pointer once they are
// taken off), which ctx->sp is left to the caller to take.
__attribute__((always_inline)) inline uint8_t* VM_PopFrameAt(VMContext* ctx, const VMFrame* frame) {
    --ctx->callDepth;
    if (ctx->locals) VM_ReleaseLocalsFast();
    memcpy(static_cast<void*>(&ctx->self), frame, kFrameBlockBytes);
    VM_ReleaseArguments();
    ScriptArguments& args = Script_State.vm.args;
    memcpy(&args.count, &frame->argumentCount, sizeof(uint64_t));
    Code_Arguments_RestoreFrame(frame->arguments);
    // Most calls leave the with-blocks as they found them.
    if (VM_UNLIKELY(Script_State.vm.with.top != frame->withMark)) VM_WithRelease(frame->withMark);
    ctx->floor = frame->callerFloor;
    return frame->callerSp;
}

// VM_PopFrameAt for the innermost frame, ctx->pc and ctx->sp included.
__attribute__((always_inline)) inline void VM_PopFrame(VMContext* ctx) {
    const VMFrame* frame = &ctx->frames[ctx->callDepth - 1];
    ctx->pc = frame->pc;
    ctx->sp = VM_PopFrameAt(ctx, frame);
}
