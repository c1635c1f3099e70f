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

// Every slot to real 0 with plain 16-byte stores: a memset of this size
// becomes rep stos, whose start-up cost was a third of a return.
inline void ClearSlots() {
    static_assert(VALUE_REAL == 0, "real 0 is all zero bits");
    constexpr size_t kBytes = sizeof(CValue) * VM_MAX_ARGUMENTS;
    static_assert(kBytes % 16 == 0);
    auto* at = reinterpret_cast<uint8_t*>(Code_Arguments);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The empty asm keeps the compiler from turning the loop back into memset.
#pragma GCC unroll 24
    for (size_t k = 0; k < kBytes; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + k), zero);
        asm("" : "+r"(at));
    }
#else
    memset(at, 0, kBytes);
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

// What a call needs of a script, resolved once per script and table
// generation: the table-to-bytecode chain of dependent loads is then one
// indexed load. Only scripts with bytecode are kept (code given later, when
// a script's code is compiled after the call, is found on the slow path);
// a script's bytecode, once made, lives as long as its record, and every
// change of record bumps Script_Generation.
struct ResolvedScript {
    const VMBuffer* code;  // null: entry not filled
    const uint8_t* data;
    const VMBuffer* lineTable;
    const char* source;
    const char* name;       // the running code's name
    const char* tableName;  // the script's own, for the trace
    int32_t size;
};

ResolvedScript* g_resolved = nullptr;
int32_t g_resolvedCount = 0;
uint32_t g_resolvedGeneration = 0;
const ResolvedScript kNoCode = {};

// Null (after the error) when the script does not exist; kNoCode when it has
// no bytecode to run.
__attribute__((noinline)) const ResolvedScript* ResolveSlow(VMContext* ctx, int32_t index) {
    if (g_resolvedGeneration != Script_Generation) {
        if (g_resolvedCount > 0) memset(static_cast<void*>(g_resolved), 0, sizeof(ResolvedScript) * static_cast<size_t>(g_resolvedCount));
        g_resolvedGeneration = Script_Generation;
    }
    const CScript* script = Script_Get(index);
    if (!script) {
        VM_Error(ctx, "call to non-existent script\n");
        return nullptr;
    }
    const CCode* code = script->code;
    const VMBuffer* bytecode = code ? code->bytecode : nullptr;
    if (!bytecode || !bytecode->data || bytecode->size <= 0) return &kNoCode;
    if (index >= g_resolvedCount) {
        const int32_t number = Script_Number();
        const int32_t count = number > index ? number : index + 1;
        g_resolved = static_cast<ResolvedScript*>(MEM_REALLOC(g_resolved, sizeof(ResolvedScript) * static_cast<size_t>(count)));
        memset(static_cast<void*>(g_resolved + g_resolvedCount), 0,
               sizeof(ResolvedScript) * static_cast<size_t>(count - g_resolvedCount));
        g_resolvedCount = count;
    }
    ResolvedScript* r = &g_resolved[index];
    r->code = bytecode;
    r->data = bytecode->data;
    r->size = bytecode->size;
    r->lineTable = code->lineTable;
    r->source = code->vmSource;
    r->name = code->name ? code->name : script->name;
    r->tableName = script->name;
    return r;
}

inline const ResolvedScript* Resolve(VMContext* ctx, int32_t index) {
    if (VM_LIKELY(g_resolvedGeneration == Script_Generation &&
                  static_cast<uint32_t>(index) < static_cast<uint32_t>(g_resolvedCount) && g_resolved[index].code))
        return &g_resolved[index];
    return ResolveSlow(ctx, index);
}

// The locals pool's fast paths: the list at the next depth when it exists and
// is empty, else the general take (which grows, creates or clears).
inline CVariableList* TakeLocals() {
    const int32_t depth = VM_LocalsDepth;
    if (VM_LIKELY(depth < VM_LocalsCapacity)) {
        CVariableList* list = VM_LocalsPool[depth];
        if (VM_LIKELY(list && list->Count() == 0)) {
            VM_LocalsDepth = depth + 1;
            return list;
        }
    }
    return VM_GetLocals();
}

inline void ReleaseLocals() {
    if (VM_UNLIKELY(VM_LocalsDepth <= 0)) return;
    CVariableList* list = VM_LocalsPool[--VM_LocalsDepth];
    if (list && list->Count() > 0) list->Clear();
}

uint8_t* CallScript(VMContext* ctx, int32_t index, int32_t argc, uint8_t* sp, bool* switched) {
    const ResolvedScript* script = Resolve(ctx, index);
    if (VM_UNLIKELY(!script)) return sp;
    if (VM_UNLIKELY(!script->code)) return ReplaceArguments(sp, argc, RealValue(0.0));
    if (VM_UNLIKELY(ctx->callDepth >= ctx->frameCapacity) && (ctx->callDepth >= VM_MAX_CALL_DEPTH || !EnsureFrames(ctx))) {
        VM_Error(ctx, "Stack overflow...");
        return sp;
    }
    if (VM_UNLIKELY(VM_Trace)) DebugConsole->Output("script call = %s\n", script->tableName ? script->tableName : "");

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
    // setters may have written any slot, so each is looked at. The slots the
    // arguments fill are overwritten below; the others are cleared.
    const uint32_t mask = UsedSlots();
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const int32_t i = __builtin_ctz(rest);
        memcpy(static_cast<void*>(&frame->savedArguments[i]), &Code_Arguments[i], sizeof(CValue));
    }
    for (uint32_t rest = mask & (~0u << argc); rest; rest &= rest - 1) Code_Arguments[__builtin_ctz(rest)] = RealValue(0.0);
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
    ctx->code = script->code;
    ctx->codeData = script->data;
    ctx->codeSize = script->size;
    ctx->lineTable = script->lineTable;
    ctx->source = script->source;
    ctx->name = script->name;
    ctx->spare = 0;
    Code_ArgumentCount = argc;
    ctx->locals = TakeLocals();
    ++ctx->callDepth;
    ctx->sp = ctx->floor = argEnd;
    *switched = true;
    return argEnd;
}

// Pops the innermost frame: the caller's state, locals and argument slots.
void PopFrame(VMContext* ctx) {
    const VMFrame* frame = &ctx->frames[--ctx->callDepth];
    ReleaseLocals();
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
    // No per-slot choice: release whatever the callee left held (rare; one
    // well-predicted test for all slots), clear every slot, then put the
    // caller's back.
    uint32_t held = 0;
    for (int32_t i = 0; i < VM_MAX_ARGUMENTS; ++i) held |= Code_Arguments[i].Kind();
    if (VM_UNLIKELY(held != VALUE_REAL))
        for (CValue& slot : Code_Arguments)
            if (slot.Kind() != VALUE_REAL) CValue::Free(&slot);
    ClearSlots();
    const uint32_t mask = frame->savedMask;
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const int32_t i = __builtin_ctz(rest);
        memcpy(static_cast<void*>(&Code_Arguments[i]), &frame->savedArguments[i], sizeof(CValue));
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

void VM_FreeCallCache() {
    MEM_FREE(g_resolved);
    g_resolved = nullptr;
    g_resolvedCount = 0;
}
