// Calls from bytecode: built-in functions by table index, extension
// functions, and script calls, which push a frame and switch the context to
// the script's code so the run loop carries on without recursing. Every id
// and count comes from code that may be damaged, so each is checked here.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Function.h"
#include "script/VM_Debug.h"
#include "script/VM_Quicken.h"
#include "script/VM_Frames.h"
#include "script/VM_Internal.h"
#include "script/VM_Stack.h"
#include "script/Variable_Class.h"

#include <cstring>

// Read-only: a write through a run's frames[-1] faults instead of leaking
// into every later run.
constinit const VMFrame VM_BottomFrame = {};

void VM_ScriptTableChanged() {
    ++Script_State.run.scriptGeneration;
    // The entries stay allocated: the slow path fills them again.
    Script_State.vm.resolved.count = 0;
}

void VM_ResolvedForget() {
    MEM_FREE(Script_State.vm.resolved.entries);
    Script_State.vm.resolved = ScriptVMResolved{};
}

const uint8_t* VM_ResolvedRunning(const VMResolvedScript* script) {
    // The cache's own entry: only the const view reaches the loop.
    auto* entry = const_cast<VMResolvedScript*>(script);
    const bool original = !Script_State.vm.quicken || Script_State.vm.runs.disarm || Script_State.vm.runs.arm;
    entry->running = original ? script->info->data : VM_QuickCode(script->info->code);
    return entry->running;
}

bool VM_ResolvedChoose(int32_t index) {
    const VMResolvedScript* entry = VM_ResolvedEntry(index);
    if (!entry || !entry->sealed || entry->running) return false;
    VM_ResolvedRunning(entry);
    return true;
}

void VM_ResolvedRechoose() {
    ScriptVMResolved& cache = Script_State.vm.resolved;
    for (int32_t i = 0; i < cache.count; ++i) cache.entries[i].running = nullptr;
}

namespace {

bool EnsureFrames(VMContext* ctx) {
    if (ctx->callDepth < ctx->frameCapacity) return true;
    const int64_t capacity = ctx->frameCapacity ? int64_t{ctx->frameCapacity} * 2 : 16;
    const int32_t clamped = static_cast<int32_t>(capacity < VM_MAX_CALL_DEPTH ? capacity : VM_MAX_CALL_DEPTH);
    VMRunSlot* slot = ctx->slot;
    const bool made = slot->frameCapacity > 0;
    auto* block = static_cast<VMFrame*>(
        MEM_REALLOC(slot->frames, sizeof(VMFrame) * (static_cast<size_t>(clamped) + 1)));
    if (!made) memset(static_cast<void*>(block), 0, sizeof(VMFrame));
    slot->frames = block;
    slot->frameCapacity = clamped;
    ctx->frames = VM_FramesOf(block);
    ctx->frameCapacity = clamped;
    return ctx->callDepth < ctx->frameCapacity;
}

const VMResolvedScript kNoCode = {};

// Null (after the error) when the script does not exist; kNoCode when it has
// no bytecode to run.
__attribute__((noinline)) const VMResolvedScript* ResolveSlow(VMContext* ctx, int32_t index) {
    ScriptVMResolved& cache = Script_State.vm.resolved;
    if (cache.generation != Script_State.run.scriptGeneration) {
        if (cache.count > 0) memset(static_cast<void*>(cache.entries), 0, sizeof(VMResolvedScript) * static_cast<size_t>(cache.count));
        cache.generation = Script_State.run.scriptGeneration;
    }
    const CCode* code = nullptr;
    const char* scriptName = nullptr;
    if (!Script_State.hooks.world.scriptCode(index, &code, &scriptName)) {
        VM_Error(ctx, "call to non-existent script\n");
        return nullptr;
    }
    const VMBuffer* bytecode = code ? code->bytecode : nullptr;
    if (!bytecode || !bytecode->data || bytecode->size <= 0) return &kNoCode;
    if (index >= cache.count) {
        const int32_t number = Script_State.hooks.world.scriptCount();
        const int32_t count = number > index ? number : index + 1;
        cache.entries = static_cast<VMResolvedScript*>(
            MEM_REALLOC(cache.entries, sizeof(VMResolvedScript) * static_cast<size_t>(count)));
        memset(static_cast<void*>(cache.entries + cache.count), 0,
               sizeof(VMResolvedScript) * static_cast<size_t>(count - cache.count));
        cache.count = count;
    }
    // Filling the record's info again gives the same values while frames
    // point at it: the record and its code are the same until it changes.
    VMCodeInfo& info = code->vmInfo;
    info.code = bytecode;
    info.data = bytecode->data;
    info.size = bytecode->size;
    info.lineTable = code->lineTable;
    info.source = code->vmSource;
    info.name = code->name ? code->name : scriptName;
    VMResolvedScript* r = &cache.entries[index];
    r->info = &info;
    r->size = bytecode->size;
    r->sealed = bytecode->sealed;
    // Code read while the debugger's break words stand in for some of its
    // words cannot be judged: it takes its locals.
    r->locals = VM_BreakpointCount() > 0 || VM_CodeNamesLocals(bytecode->data, bytecode->size);
    r->tableName = scriptName;
    return r;
}

inline const VMResolvedScript* Resolve(VMContext* ctx, int32_t index) {
    if (const VMResolvedScript* script = VM_ResolvedFind(index)) return script;
    return ResolveSlow(ctx, index);
}

uint8_t* CallScript(VMContext* ctx, int32_t index, int32_t argc, uint8_t* sp, bool* switched) {
    // A call that fails still consumes its arguments: the aborted run's
    // unwinding cannot tell what is left on the stack.
    const VMResolvedScript* script = Resolve(ctx, index);
    if (VM_UNLIKELY(!script)) return VM_ReplaceArguments(sp, argc, CValue::Real(0.0));
    if (VM_UNLIKELY(!script->info)) return VM_ReplaceArguments(sp, argc, CValue::Real(0.0));
    if (VM_UNLIKELY(ctx->callDepth >= ctx->frameCapacity) && (ctx->callDepth >= VM_MAX_CALL_DEPTH || !EnsureFrames(ctx))) {
        VM_Error(ctx, "Stack overflow...");
        return VM_ReplaceArguments(sp, argc, CValue::Real(0.0));
    }
    if (VM_UNLIKELY(Script_State.vm.trace)) DebugConsole->Output("script call = %s\n", script->tableName ? script->tableName : "");

    VM_PushFrame(ctx, script, argc, sp, sp + static_cast<int64_t>(argc) * VM_VAR_BYTES, ctx->pc);
    ctx->pc = 0;
    ctx->sp = sp;
    *switched = true;
    return sp;
}

}  // namespace

uint8_t* VM_Call(VMContext* ctx, int32_t id, int32_t argc, uint8_t* sp, bool* switched) {
    *switched = false;
    if (argc < 0 || argc > VM_MAX_ARGUMENTS) {
        VM_Error(ctx, "call with %d arguments: at most %d are allowed\n", argc, VM_MAX_ARGUMENTS);
        return sp;
    }
    if (!VM_Has(ctx, sp, int64_t{argc} * VM_VAR_BYTES)) {
        VM_Error(ctx, "VM :: Execution Error - Stack underflow\n");
        return sp;
    }
    if (id >= VM_SCRIPT_ID_BASE && id < VM_EXTENSION_ID_BASE)
        return CallScript(ctx, id - VM_SCRIPT_ID_BASE, argc, sp, switched);

    CValue result = CValue::Real(0.0);
    auto* args = reinterpret_cast<CValue*>(sp);
    if (id >= VM_EXTENSION_ID_BASE) {
        // An unknown id, or a function written in QSL, answers false and
        // leaves real 0; nothing is reported.
        Script_State.hooks.world.extensionCall(id - VM_EXTENSION_ID_BASE, argc, args, &result);
        return VM_ReplaceArguments(sp, argc, result);
    }
    const BuiltinFunction* function = Code_Function_Get(id);
    if (!function) {
        VM_Error(ctx, "call to non-existent function %d\n", id);
        return sp;
    }
    // A handler of a fixed count reads that many arguments: fewer on the
    // stack would have it read past them.
    if (function->argCount >= 0 && function->argCount != argc) {
        VM_Error(ctx, "Wrong number of arguments to function %s: %d given, %d expected\n", function->name, argc,
                 function->argCount);
        return sp;
    }
    if (VM_UNLIKELY(Code_Function_Refused(function))) {
        VM_Error(ctx, "%s\n", Script_State.error.text);
        return sp;
    }
    if (Script_State.vm.trace) DebugConsole->Output("func call = %s\n", function->name);
    if (function->handler) function->handler(&result, ctx->self, ctx->other, argc, args);
    return VM_ReplaceArguments(sp, argc, result);
}

uint8_t* VM_CallBuiltin(VMContext* ctx, int32_t id, int32_t argc, uint8_t* sp) {
    // The same tests as VM_Call's, in one place and without its script
    // path's registers: a call that passes them all runs its handler here.
    const BuiltinFunction* function = Code_Function_Get(id);
    if (VM_LIKELY(function && function->handler && static_cast<uint32_t>(argc) <= static_cast<uint32_t>(VM_MAX_ARGUMENTS) &&
                  (function->argCount == argc || function->argCount < 0) &&
                  VM_Has(ctx, sp, int64_t{argc} * VM_VAR_BYTES) && !(function->flags & BUILTIN_WAITS) &&
                  !Script_State.vm.trace)) {
        CValue result = CValue::Real(0.0);
        function->handler(&result, ctx->self, ctx->other, argc, reinterpret_cast<CValue*>(sp));
        return VM_ReplaceArguments(sp, argc, result);
    }
    bool switched = false;
    return VM_Call(ctx, id, argc, sp, &switched);
}

void VM_Return(VMContext* ctx, CValue* value) {
    VM_PopFrame(ctx);
    ctx->sp = VM_PushV(ctx->sp, *value);
}

void VM_Unwind(VMContext* ctx) {
    while (ctx->callDepth > 0) VM_PopFrame(ctx);
}

void VM_FreeCallCache() {
    MEM_FREE(Script_State.vm.resolved.entries);
    Script_State.vm.resolved.entries = nullptr;
    Script_State.vm.resolved.count = 0;
}
