// The VM's hot paths: a tight loop of arithmetic on locals and a global
// counter, a script call and return, reading and writing an instance
// variable by id, and compiled code whose locals are read by slot. Each reports the time of one pass of its loop body.
#include "../tests/script/Assembler.h"

#include "BenchBase.h"
#include "game/Script.h"
#include "script/Code.h"
#include "script/VM.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kI = 100000;
constexpr int32_t kA = 100001;
constexpr int32_t kCount = 100002;
constexpr int32_t kX = 100003;
constexpr int kPasses = 10000;

// i = 0; while (i < kPasses) { body; i += 1 }
void Loop(Assembler& a, void (*body)(Assembler&)) {
    a.PushE(0).PopVar(kI, INST_LOCAL, VMT_INT);
    a.Label("top").PushVar(kI, INST_LOCAL).PushI(kPasses).Bin(OP_SLT, VMT_INT, VMT_VAR).Bf("end");
    body(a);
    a.PushVar(kI, INST_LOCAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kI, INST_LOCAL, VMT_VAR);
    a.B("top").Label("end");
}

// instructions: executed per pass, when known, for a per-instruction figure.
void RunLoop(benchmark::State& state, VMBuffer* code, CGameInstance* self, int instructions = 0) {
    Bench_StartBase();
    for (auto _ : state) {
        CValue result{};
        VM_Run("bench", self, self, code, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
    state.counters["ns_per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPasses,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (instructions > 0) {
        state.counters["ns_per_instruction"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kPasses * instructions,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

void BM_VMLocalsAndGlobalCounter(benchmark::State& state) {
    Variable_Global_Init();
    Assembler a;
    // a = a + i * 2; global.count += 1
    Loop(a, [](Assembler& b) {
        b.PushVar(kA, INST_LOCAL).PushVar(kI, INST_LOCAL).PushE(2).Bin(OP_MUL, VMT_INT, VMT_VAR).Bin(OP_ADD, VMT_VAR, VMT_VAR);
        b.PopVar(kA, INST_LOCAL, VMT_VAR);
        b.PushVar(kCount, INST_GLOBAL).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kCount, INST_GLOBAL, VMT_VAR);
    });
    VMBuffer* code = a.Finish();
    RunLoop(state, code, nullptr);
    delete code;
}
BENCHMARK(BM_VMLocalsAndGlobalCounter);

int32_t g_script = 0;
void BM_VMScriptCallReturn(benchmark::State& state) {
    Variable_Global_Init();
    Script_Free();
    Assembler s;  // return argument-free constant
    s.PushE(1).Conv(VMT_INT, VMT_VAR).Ret();
    auto* c = new CCode("", false);
    c->bytecode = s.Finish();
    g_script = VM_SCRIPT_ID_BASE + Script_Add("scr", c);
    Assembler a;
    Loop(a, [](Assembler& b) { b.PushE(7).Conv(VMT_INT, VMT_VAR).Call(g_script, 1).Popz(VMT_VAR); });
    VMBuffer* code = a.Finish();
    RunLoop(state, code, nullptr);
    delete code;
    Script_Free();
}
BENCHMARK(BM_VMScriptCallReturn);

void BM_VMInstanceVariable(benchmark::State& state) {
    Variable_Global_Init();
    auto* self = new CGameInstance(0, 0, 100001, -1);
    Assembler a;
    // x = x + 1 on self
    Loop(a, [](Assembler& b) {
        b.PushVar(kX, INST_SELF).PushE(1).Bin(OP_ADD, VMT_INT, VMT_VAR).PopVar(kX, INST_SELF, VMT_VAR);
    });
    VMBuffer* code = a.Finish();
    RunLoop(state, code, self);
    delete code;
    delete self;
}
BENCHMARK(BM_VMInstanceVariable);

// Compiled QSL (sealed, so quickened, its locals by slot): a 2-D array of
// 20 x 20 filled and summed, the shape of the side-by-side array2d program.
// One pass is one element written and read.
void BM_VMLocalSlotsArray2D(benchmark::State& state) {
    Variable_Global_Init();
    CCode code(
        "var a, i, j, s; for (i = 0; i < 20; i += 1) for (j = 0; j < 20; j += 1) a[i, j] = i * j + 1;"
        " s = 0; for (i = 0; i < 20; i += 1) for (j = 0; j < 20; j += 1) s = s + a[i, j]; return s;",
        false);
    if (!code.Compile("bench")) {
        state.SkipWithError("compile failed");
        return;
    }
    Bench_StartBase();
    for (auto _ : state) {
        CValue result{};
        VM_Run("bench", nullptr, nullptr, code.bytecode, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
    }
    state.counters["ns_per_element"] = benchmark::Counter(static_cast<double>(state.iterations()) * 400,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VMLocalSlotsArray2D);

// The empty loop, to subtract from the figures above.
void BM_VMEmptyLoop(benchmark::State& state) {
    Assembler a;
    Loop(a, [](Assembler&) {});
    VMBuffer* code = a.Finish();
    RunLoop(state, code, nullptr, 9);
    delete code;
}
BENCHMARK(BM_VMEmptyLoop);

}  // namespace
