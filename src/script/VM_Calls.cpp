// Calls from bytecode: built-in functions by table index, extension
// functions, and script calls, which push a frame and switch the context to
// the script's code so the run loop carries on without recursing. Every id
// and count comes from code that may be damaged, so each is checked here.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "extensions/Extension.h"
#include "game/Script.h"
#include "script/Code.h"
#include "script/Code_Function.h"
#include "script/VM_Internal.h"
#include "script/VM_Stack.h"
#include "script/Variable_Class.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline CValue RealValue(double r) {
    CValue v;
    v.kind = VALUE_REAL;
    v.pointer = nullptr;
    v.real = r;
    return v;
}

// Real 0 with nothing held: the state of an unused argument slot.
inline bool IsPlainZero(const CValue& v) {
    uint64_t bits;
    memcpy(&bits, &v.real, sizeof bits);
    return (v.kind | bits | reinterpret_cast<uintptr_t>(v.pointer)) == 0;
}

// Which argument slots hold anything but real 0, without a branch per slot:
// the loops over the slots then visit only those (usually one or two).
inline uint32_t UsedSlots() {
#if defined(__SSE2__)
    // Two slots (48 bytes, three 16-byte loads) at a time: each slot's three
    // fields are ORed into one 64-bit lane, then both lanes tested for zero.
    static_assert(sizeof(CValue) == 24 && VM_MAX_ARGUMENTS % 2 == 0);
    const auto* at = reinterpret_cast<const uint8_t*>(Code_Arguments);
    const __m128i zero = _mm_setzero_si128();
    uint32_t empty = 0;
    for (int32_t i = 0; i < VM_MAX_ARGUMENTS; i += 2, at += 48) {
        const __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(at));
        const __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(at + 16));
        const __m128d c = _mm_loadu_pd(reinterpret_cast<const double*>(at + 32));
        const __m128d v = _mm_or_pd(_mm_or_pd(_mm_shuffle_pd(a, b, 2), _mm_shuffle_pd(a, c, 1)), _mm_shuffle_pd(b, c, 2));
        const __m128i z = _mm_cmpeq_epi32(_mm_castpd_si128(v), zero);
        const __m128i both = _mm_and_si128(z, _mm_shuffle_epi32(z, _MM_SHUFFLE(2, 3, 0, 1)));
        empty |= static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(both))) << i;
    }
    return ~empty & ((1u << VM_MAX_ARGUMENTS) - 1);
#else
    uint32_t mask = 0;
    for (int32_t i = 0; i < VM_MAX_ARGUMENTS; ++i) mask |= uint32_t{!IsPlainZero(Code_Arguments[i])} << i;
    return mask;
#endif
}

// Releases the argc arguments on top and puts the result in their place.
uint8_t* ReplaceArguments(uint8_t* sp, int32_t argc, const CValue& result) {
    auto* args = reinterpret_cast<CValue*>(sp);
    for (int32_t i = 0; i < argc; ++i) CValue::Free(&args[i]);
    return VM_PushV(sp + static_cast<int64_t>(argc) * VM_VAR_BYTES, result);
}

bool EnsureFrames(VMContext* ctx) {
    if (ctx->callDepth < ctx->frameCapacity) return true;
    const int64_t capacity = ctx->frameCapacity ? int64_t{ctx->frameCapacity} * 2 : 16;
    const int32_t clamped = static_cast<int32_t>(capacity < VM_MAX_CALL_DEPTH ? capacity : VM_MAX_CALL_DEPTH);
    ctx->frames = static_cast<VMFrame*>(MEM_REALLOC(ctx->frames, sizeof(VMFrame) * static_cast<size_t>(clamped)));
    ctx->frameCapacity = clamped;
    return ctx->callDepth < ctx->frameCapacity;
}

uint8_t* CallScript(VMContext* ctx, int32_t index, int32_t argc, uint8_t* sp, bool* switched) {
    const CScript* script = Script_Get(index);
    if (!script) {
        VM_Error(ctx, "call to non-existent script\n");
        return sp;
    }
    const CCode* code = script->code;
    const VMBuffer* bytecode = code ? code->bytecode : nullptr;
    if (!bytecode || !bytecode->data || bytecode->size <= 0) return ReplaceArguments(sp, argc, RealValue(0.0));
    if (ctx->callDepth >= VM_MAX_CALL_DEPTH || !EnsureFrames(ctx)) {
        VM_Error(ctx, "Stack overflow...");
        return sp;
    }
    if (VM_Trace) DebugConsole->Output("script call = %s\n", script->name ? script->name : "");

    uint8_t* top = ctx->stackBase + ctx->stackSize;
    uint8_t* argEnd = sp + static_cast<int64_t>(argc) * VM_VAR_BYTES;
    VMFrame* frame = &ctx->frames[ctx->callDepth];
    frame->pc = ctx->pc;
    frame->self = ctx->self;
    frame->other = ctx->other;
    frame->code = ctx->code;
    frame->lineTable = ctx->lineTable;
    frame->source = ctx->source;
    frame->name = ctx->name;
    frame->spare = ctx->spare;
    frame->argumentCount = Code_ArgumentCount;
    frame->argBase = top - argEnd;
    frame->locals = ctx->locals;
    frame->floorDist = top - ctx->floor;
    frame->withMark = VM_WithMark();
    // The slots move into the frame and the arguments into the slots; values
    // change hands without copies.
    // Only slots holding something other than real 0 are saved and cleared:
    // setters may have written any slot, so each is looked at.
    const uint32_t mask = UsedSlots();
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const int32_t i = __builtin_ctz(rest);
        CValue& slot = Code_Arguments[i];
        memcpy(static_cast<void*>(&frame->savedArguments[i]), &slot, sizeof(CValue));
        if (i >= argc) slot = RealValue(0.0);
    }
    frame->savedMask = mask;
    // Eight bytes at a time: the entries were just written that way, and a
    // wider load of them would wait for those stores (store forwarding).
    static_assert(sizeof(CValue) == 3 * sizeof(uint64_t));
    for (int32_t i = 0; i < argc; ++i) {
        auto* dst = reinterpret_cast<uint8_t*>(&Code_Arguments[i]);
        const uint8_t* src = sp + int64_t{i} * VM_VAR_BYTES;
        for (int k = 0; k < 24; k += 8) VM_Store<uint64_t>(dst + k, VM_Load<uint64_t>(src + k));
    }

    ctx->pc = 0;
    ctx->code = bytecode;
    ctx->codeData = bytecode->data;
    ctx->codeSize = bytecode->size;
    ctx->lineTable = code->lineTable;
    ctx->source = code->vmSource;
    ctx->name = code->name ? code->name : script->name;
    ctx->spare = 0;
    Code_ArgumentCount = argc;
    ctx->locals = VM_GetLocals();
    ++ctx->callDepth;
    ctx->sp = ctx->floor = argEnd;
    *switched = true;
    return argEnd;
}

// Pops the innermost frame: the caller's state, locals and argument slots.
void PopFrame(VMContext* ctx) {
    const VMFrame* frame = &ctx->frames[--ctx->callDepth];
    VM_ReleaseLocals();
    ctx->locals = frame->locals;
    ctx->pc = frame->pc;
    ctx->self = frame->self;
    ctx->other = frame->other;
    ctx->code = frame->code;
    ctx->lineTable = frame->lineTable;
    ctx->source = frame->source;
    ctx->name = frame->name;
    ctx->spare = frame->spare;
    ctx->codeData = frame->code ? frame->code->data : nullptr;
    ctx->codeSize = frame->code ? frame->code->size : 0;
    Code_ArgumentCount = frame->argumentCount;
    // Slots holding real 0 that the caller had empty need nothing.
    const uint32_t mask = frame->savedMask;
    for (uint32_t rest = mask | UsedSlots(); rest; rest &= rest - 1) {
        const int32_t i = __builtin_ctz(rest);
        CValue& slot = Code_Arguments[i];
        if (slot.Kind() != VALUE_REAL) CValue::Free(&slot);
        if (mask & (1u << i)) memcpy(static_cast<void*>(&slot), &frame->savedArguments[i], sizeof(CValue));
        else slot = RealValue(0.0);
    }
    VM_WithRelease(frame->withMark);
    uint8_t* top = ctx->stackBase + ctx->stackSize;
    ctx->floor = top - frame->floorDist;
    ctx->sp = top - frame->argBase;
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

    CValue result = RealValue(0.0);
    auto* args = reinterpret_cast<CValue*>(sp);
    if (id >= VM_EXTENSION_ID_BASE) {
        const int32_t index = id - VM_EXTENSION_ID_BASE;
        if (Extension_GetArgCount(index) == BUILTIN_UNKNOWN_COUNT) {
            VM_Error(ctx, "call to non-existent extension function %d\n", index);
            return sp;
        }
        // A function written in QSL answers false and leaves real 0.
        Extension_CallDLL(index, argc, args, &result);
        return ReplaceArguments(sp, argc, result);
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
    if (VM_Trace) DebugConsole->Output("func call = %s\n", function->name);
    if (function->handler) function->handler(&result, ctx->self, ctx->other, argc, args);
    return ReplaceArguments(sp, argc, result);
}

void VM_Return(VMContext* ctx, CValue* value) {
    PopFrame(ctx);
    ctx->sp = VM_PushV(ctx->sp, *value);
}

void VM_Unwind(VMContext* ctx) {
    while (ctx->callDepth > 0) PopFrame(ctx);
}
