// Compile speed: a QSL program of about 200 KB in the statement forms games
// use most, compiled whole (lexer to bytecode) each iteration; reported in
// bytes of source per second.
#include "game/Script.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// The program is compiled but never run, so bench_nop only has to be a registered name.
void F_Nothing(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

std::string MakeSource(size_t bytes) {
    std::string s;
    char buf[1024];
    // The size is tested before each whole chunk, so the text ends on a complete statement and may
    // run slightly past the requested bytes.
    for (int i = 0; s.size() < bytes; ++i) {
        // Each %d needs its own i in the list below. For i = 3 the second line begins a3 = x + 3,
        // so every chunk brings new names. A chunk over 1023 characters would be cut off.
        snprintf(buf, sizeof buf,
                 "var a%d, b%d;\n"
                 "a%d = x + %d * (y - 3.5) / 2;\n"
                 "if (a%d > 10 && !(b%d == \"text %d\")) { speed_%d += 1; } else { speed_%d = -1; }\n"
                 "for (b%d = 0; b%d < 10; b%d += 1) { arr[b%d, 2] = arr[b%d, 1] + b%d mod 3; }\n"
                 "with (other) { hp -= 5; if (hp <= 0) { bench_nop(id, hp, \"dead\"); } }\n"
                 "switch (state) { case 0: state = 1; break; case 1: state = 2; break; default: state = 0; }\n"
                 "repeat (3) { count = count + 1; if (count > 100) exit; }\n"
                 "while (a%d < 100) { a%d = a%d * 2 + 1; }\n"
                 "global.score += a%d | 4;\n",
                 i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i);
        s += buf;
    }
    return s;
}

void BM_CompileProgram(benchmark::State& state) {
    // The library may call this function several times while choosing an iteration count, but the
    // registration must happen once.
    static bool ready = false;
    if (!ready) {
        Variable_Global_Init();
        Code_Function_Add("bench_nop", F_Nothing, -1);
        ready = true;
    }
    const std::string source = MakeSource(200 * 1024);
    for (auto _ : state) {
        // A new object each time means its construction and destruction are timed too.
        CCode code(source.c_str(), false);
        if (!code.Compile("Bench")) {
            state.SkipWithError(Script_State.error.text ? Script_State.error.text : "compile failed");
            break;
        }
        benchmark::DoNotOptimize(code.bytecode);
    }
    // Uses the real length, which can exceed 200 * 1024.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CompileProgram)->Unit(benchmark::kMillisecond);

}  // namespace
