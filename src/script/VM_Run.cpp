// A run of bytecode (VM_Run): its context, the nesting level's stack and
// frames, the locals it takes and gives back, and what is left to undo after
// it. Also the run-time error, the locals pool, stack growth and the VM's
// switches. The loop itself is VM_Loop.cpp.
#include "script/VM.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/VMBuffer.h"
#include "script/VM_Frames.h"
#include "script/VM_Internal.h"
#include "script/VM_Quicken.h"
#include "script/VM_Strings.h"
#include "script/Variable_Class.h"

#include <cstdio>
#include <cstring>

namespace {

// The nested runs' slots and the breakpoints' patching (Script_State.vm.runs).
ScriptVMRuns& Runs() { return Script_State.vm.runs; }
using RunSlot = VMRunSlot;
// A grown stack bigger than this is given back when its run ends.
constexpr int64_t kKeepStackBytes = 1 << 20;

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

    if (ctx.entry.size > 0) VM_Execute(&ctx);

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

void VM_SetBreakpointPatching(bool on) {
    Runs().disarm = on;
    Runs().arm = on;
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
