// Platform base hot paths: tracked-heap allocation, CRC-32 throughput and
// hash-table lookups with long chains.
#include "base/Crc32.h"
#include "base/Hash.h"
#include "base/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Each block is freed before the next is requested, so the heap does not grow with the iteration
// count and the figure covers one allocation and one free.
void BM_MemAllocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = MEM_ALLOC(size, false);
        benchmark::DoNotOptimize(p);
        MEM_FREE(p);
    }
}
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(32)->Arg(64);

// The C library alone, for comparison.
void BM_MallocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // Asks for 16 bytes more than the argument: the 16 case requests 32 bytes and the 64 case
        // 80.
        void* p = malloc(size + 16);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(64);

// A container asking for room it already has: the common case.
void BM_MemReAllocLargeEnough(benchmark::State& state) {
    void* p = MEM_ALLOC(256, true);
    for (auto _ : state) {
        // The result is stored back each time, so the final free gets the current pointer even if
        // the block moved.
        p = MEM_REALLOC(p, 128);
        benchmark::DoNotOptimize(p);
    }
    MEM_FREE(p);
}
BENCHMARK(BM_MemReAllocLargeEnough);

// 64 moves of a growing block, 8 to 512 bytes.
void BM_MemReAllocGrowBy8(benchmark::State& state) {
    for (auto _ : state) {
        void* p = nullptr;
        // The first call passes null, so it has no old block to grow. The reported time covers all
        // 64 calls and the free, not one step.
        for (size_t n = 8; n <= 512; n += 8) p = MEM_REALLOC(p, n);
        MEM_FREE(p);
    }
}
BENCHMARK(BM_MemReAllocGrowBy8);

void BM_Crc32Buffer(benchmark::State& state) {
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    // The fixed seed gives every run the same bytes.
    std::mt19937 rng(1);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_Buffer(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Buffer)->Arg(8)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The one-byte table walk the sliced loop replaces.
void BM_Crc32ByteTable(benchmark::State& state) {
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5A);
    const uint32_t* table = Crc32_Table();
    for (auto _ : state) {
        uint32_t v = 0xFFFFFFFFu;
        // Each step needs the previous v, so the bytes are handled strictly one after another.
        // With v at 0xFFFFFFFF and b at 0x5A, the index is 0xA5.
        for (unsigned char b : data) v = (v >> 8) ^ table[(v ^ b) & 0xFF];
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The size matches the 4096 case of BM_Crc32Buffer, so those two rates compare directly.
BENCHMARK(BM_Crc32ByteTable)->Arg(4096);

void BM_Crc32StringKey(benchmark::State& state) {
    const char* key = "player_score_highest";
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_String(key));
}
BENCHMARK(BM_Crc32StringKey);

// 10,000 keys in 512 buckets: chains of about 20, as a busy object table.
void BM_HashFind(benchmark::State& state) {
    constexpr int kKeys = 10000;
    Hash<int> table(512);
    std::vector<int> values(kKeys);
    std::vector<int32_t> keys(kKeys);
    std::mt19937 rng(7);
    for (int i = 0; i < kKeys; ++i) {
        keys[i] = static_cast<int32_t>(rng());
        values[i] = i;
        // The table is given the addresses of elements in values, which is sized up front because
        // growing it would move them.
        table.Insert(keys[i], &values[i]);
    }
    // Lookups then no longer follow insertion order. Keys and values stop matching by index, which
    // is harmless as only the found result is used.
    std::shuffle(keys.begin(), keys.end(), rng);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    // The table is declared before values and so destroyed after it; clearing here empties it
    // while the integers still exist.
    table.Clear();
}
BENCHMARK(BM_HashFind);

}  // namespace
