// Buffer access through the buffer_ built-ins, as a script's call reaches
// them (handler looked up once, arguments as script values), and digest
// throughput over 64 MiB for comparison with md5sum and sha1sum
// (scripts/bench-digest runs both side by side).
#include "base/MD5.h"
#include "base/SHA1.h"
#include "data/Buffer.h"
#include "bindings/data/Function_Buffer.h"
#include "script/Code_Function.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

BuiltinHandler Handler(const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find("buffer_create", &id)) Function_Buffer_Init();
    Code_Function_Find(name, &id);
    return Code_Function_Get(id)->handler;
}

CValue Real(double x) {
    CValue v = {};
    v.real = x;
    return v;
}

// Writes then reads back one value per iteration pair, wrapping at the end
// of a 64 KiB fixed buffer.
void BM_BufferWriteRead(benchmark::State& state) {
    const int32_t type = static_cast<int32_t>(state.range(0));
    const BuiltinHandler write = Handler("buffer_write");
    const BuiltinHandler read = Handler("buffer_read");
    const BuiltinHandler seek = Handler("buffer_seek");
    const int32_t slot = Buffer_Create(1 << 16, BUFFER_FIXED, 1);
    CValue writeArgs[3] = {Real(slot), Real(type), Real(7)};
    CValue readArgs[2] = {Real(slot), Real(type)};
    CValue seekArgs[3] = {Real(slot), Real(0), Real(0)};
    CValue result = {};
    const int32_t size = IBuffer_SizeOf(type);
    const int32_t perPass = (1 << 16) / size;
    for (auto _ : state) {
        for (int32_t i = 0; i < perPass; ++i) write(&result, nullptr, nullptr, 3, writeArgs);
        seek(&result, nullptr, nullptr, 3, seekArgs);
        for (int32_t i = 0; i < perPass; ++i) read(&result, nullptr, nullptr, 2, readArgs);
        seek(&result, nullptr, nullptr, 3, seekArgs);
    }
    benchmark::DoNotOptimize(result);
    // Items: one write and one read each.
    state.SetItemsProcessed(state.iterations() * perPass * 2);
    Buffer_Delete(slot);
}
BENCHMARK(BM_BufferWriteRead)->Arg(BUFFER_U8)->Arg(BUFFER_S32)->Arg(BUFFER_F64);

std::vector<uint8_t>& Block() {
    static std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(64u << 20);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        return b;
    }();
    return block;
}

void BM_MD5_64MiB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Block();
    for (auto _ : state) {
        MD5Context ctx;
        MD5_Update(&ctx, b.data(), b.size());
        MD5_Final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_MD5_64MiB)->Unit(benchmark::kMillisecond);

void BM_SHA1_64MiB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Block();
    for (auto _ : state) {
        SHA1Context ctx;
        SHA1_Input(&ctx, b.data(), b.size());
        SHA1_Result(&ctx);
        benchmark::DoNotOptimize(ctx.state);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_SHA1_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
