// ds container hot paths: map find and add at 10,000 keys, an empty map
// made and destroyed, a whole iteration by find_next, and the list sort of
// 100,000 random reals (the merge path and, for scale, near-equal values
// that need the insertion sort on a smaller list).
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "base/MemoryManager.h"
#include "base/String.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kKeys = 10000;

std::vector<CValue> StringKeys(int32_t n, const char* prefix) {
    std::vector<CValue> keys(size_t(n), CValue{});
    for (int32_t i = 0; i < n; ++i) {
        keys[size_t(i)].kind = VALUE_STRING;
        keys[size_t(i)].text = String_Duplicate((prefix + std::to_string(i)).c_str());
    }
    return keys;
}

void FreeAll(std::vector<CValue>& values) {
    for (CValue& v : values) CValue::Free(&v);
}

void BM_DSMapFind(benchmark::State& state) {
    std::vector<CValue> keys = StringKeys(kKeys, "key");
    CDS_Map map;
    CValue value{};
    for (CValue& k : keys) map.Add(&k, &value);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(&keys[i]));
        if (++i == keys.size()) i = 0;
    }
    FreeAll(keys);
}
BENCHMARK(BM_DSMapFind);

// Adds into a map that already holds 10,000 keys; each batch of new keys is
// deleted again outside the timing.
void BM_DSMapAdd(benchmark::State& state) {
    std::vector<CValue> keys = StringKeys(kKeys, "key");
    std::vector<CValue> fresh = StringKeys(1000, "new");
    CDS_Map map;
    CValue value{};
    value.real = 1;
    for (CValue& k : keys) map.Add(&k, &value);
    size_t i = 0;
    for (auto _ : state) {
        map.Add(&fresh[i], &value);
        if (++i == fresh.size()) {
            state.PauseTiming();
            for (CValue& k : fresh) map.Delete(&k);
            i = 0;
            state.ResumeTiming();
        }
    }
    FreeAll(keys);
    FreeAll(fresh);
}
BENCHMARK(BM_DSMapAdd);

// ds_map_create and ds_map_destroy of an empty map, through the table.
void BM_DSMapCreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        const int32_t index = DS_Maps().Add(new CDS_Map());
        DS_MapDestroy(index);
    }
}
BENCHMARK(BM_DSMapCreateDestroy);

// Every key visited the way scripts iterate: find_next on the last key.
void BM_DSMapIterate(benchmark::State& state) {
    std::vector<CValue> keys = StringKeys(int32_t(state.range(0)), "key");
    CDS_Map map;
    CValue value{};
    for (CValue& k : keys) map.Add(&k, &value);
    for (auto _ : state) {
        const DSMapNode* n = map.FindFirst();
        int64_t steps = 0;
        while (n) {
            n = map.FindNext(&n->key);
            ++steps;
        }
        benchmark::DoNotOptimize(steps);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    FreeAll(keys);
}
BENCHMARK(BM_DSMapIterate)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_DSListSortRandomReals(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> reals(size_t(state.range(0)));
    for (double& r : reals) r = uniform(rng);
    for (auto _ : state) {
        state.PauseTiming();
        CDS_List list;
        CValue v{};
        for (double r : reals) {
            v.real = r;
            list.Add(&v);
        }
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.GetValue(0));
    }
}
BENCHMARK(BM_DSListSortRandomReals)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reals closer than the precision leave only the insertion sort.
void BM_DSListSortNearTies(benchmark::State& state) {
    std::vector<double> reals(size_t(state.range(0)));
    for (size_t i = 0; i < reals.size(); ++i) reals[i] = double((i * 7919) % 1000) * 1e-9;
    for (auto _ : state) {
        state.PauseTiming();
        CDS_List list;
        CValue v{};
        for (double r : reals) {
            v.real = r;
            list.Add(&v);
        }
        state.ResumeTiming();
        list.Sort(true);
    }
}
BENCHMARK(BM_DSListSortNearTies)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
