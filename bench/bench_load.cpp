// Loading a large game file against reading it: a 64 MiB file with many code
// entries, string operands, variable and function chains is written to a
// temporary file; one benchmark only reads it, the other reads it and runs
// both loading passes (every chain walked and checked, every operand bound).
#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "script/Script_State.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/VM_Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kFileSize = 64u << 20;
constexpr uint32_t kStrings = 100000;
constexpr uint32_t kVariables = 2000;
constexpr uint32_t kFunctions = 16;
constexpr uint32_t kGroupsPerEntry = 64;  // push.s, pop.v, call: 24 bytes a group

class Writer {
public:
    std::vector<uint8_t> b;
    uint32_t Here() const { return uint32_t(b.size()); }
    void U32(uint32_t v) {
        const size_t n = b.size();
        b.resize(n + 4);
        memcpy(b.data() + n, &v, 4);
    }
    void Set(uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
    uint32_t Begin(const char* tag) {
        b.insert(b.end(), tag, tag + 4);
        U32(0);
        return Here();
    }
    void End(uint32_t body) { Set(body - 4, Here() - body); }
};

struct Chain {
    uint32_t name = 0, count = 0, first = 0, last = 0;
};

void Link(Writer& w, Chain& c, uint32_t at, uint32_t keepBits) {
    if (c.count == 0) {
        c.first = at;
    } else {
        uint32_t prev;
        memcpy(&prev, w.b.data() + c.last + 4, 4);
        w.Set(c.last + 4, (prev & keepBits) | ((at - c.last) & ~keepBits));
    }
    c.last = at;
    ++c.count;
}

std::vector<uint8_t> MakeGameFile() {
    Writer w;
    w.b.reserve(kFileSize);
    w.b.insert(w.b.end(), {'F', 'O', 'R', 'M'});
    w.U32(0);

    // Strings: the first ones name the variables and functions.
    std::vector<uint32_t> refs(kStrings);
    const uint32_t strg = w.Begin("STRG");
    w.U32(kStrings);
    const uint32_t list = w.Here();
    for (uint32_t i = 0; i < kStrings; ++i) w.U32(0);
    char text[32];
    for (uint32_t i = 0; i < kStrings; ++i) {
        if (i < kVariables)
            snprintf(text, sizeof text, "var_%u", i);
        else if (i < kVariables + kFunctions)
            snprintf(text, sizeof text, "fn_%u", i - kVariables);
        else
            snprintf(text, sizeof text, "string_%06u", i);
        w.Set(list + i * 4, w.Here());
        const uint32_t n = uint32_t(strlen(text));
        w.U32(n);
        refs[i] = w.Here();
        w.b.insert(w.b.end(), text, text + n + 1);
        while (w.b.size() % 4) w.b.push_back(0);
    }
    w.End(strg);

    // Code entries until the file is nearly full.
    const uint32_t entryBytes = 8 + kGroupsPerEntry * 24;
    const uint32_t entries = (kFileSize - w.Here() - 16 - 2 * 12 * (kVariables + kFunctions) - 64) / (entryBytes + 4);
    std::vector<Chain> vars(kVariables), fns(kFunctions);
    const uint32_t code = w.Begin("CODE");
    w.U32(entries);
    const uint32_t codeList = w.Here();
    for (uint32_t i = 0; i < entries; ++i) w.U32(0);
    uint32_t k = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        w.Set(codeList + e * 4, w.Here());
        w.U32(refs[kVariables + kFunctions + e % (kStrings - kVariables - kFunctions)]);
        w.U32(kGroupsPerEntry * 24);
        for (uint32_t g = 0; g < kGroupsPerEntry; ++g, ++k) {
            w.U32(VM_Word(OP_PUSH, VMT_STRING, 0));
            w.U32(k % kStrings);
            const uint32_t pop = w.Here();
            // The text stored into a variable of self, as code the loader
            // checks must hold.
            w.U32(VM_Word(OP_POP, VMT_VAR, VMT_STRING, uint16_t(INST_SELF)));
            w.U32(VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE);
            Link(w, vars[k % kVariables], pop, ~VM_VAR_ID_MASK);
            const uint32_t call = w.Here();
            w.U32(VM_Word(OP_CALL, VMT_INT, 0, 0));
            w.U32(0);
            Link(w, fns[k % kFunctions], call, 0);
        }
    }
    w.End(code);
    const uint32_t vari = w.Begin("VARI");
    for (uint32_t i = 0; i < kVariables; ++i) {
        w.U32(refs[i]);
        w.U32(vars[i].count);
        w.U32(vars[i].first);
    }
    w.End(vari);
    const uint32_t func = w.Begin("FUNC");
    for (uint32_t i = 0; i < kFunctions; ++i) {
        w.U32(refs[kVariables + i]);
        w.U32(fns[i].count);
        w.U32(fns[i].first);
    }
    w.End(func);
    // Fill to the exact size with a chunk the loader skips.
    const uint32_t help = w.Begin("HELP");
    w.b.resize(kFileSize, 0);
    w.End(help);
    w.Set(4, w.Here() - 8);
    return std::move(w.b);
}

void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

const std::string& GameFilePath() {
    static const std::string path = [] {
        Console_SetStdoutHook([](const char*) {});
        // A load error ends the benchmark's load, not the program.
        ScriptHooks hooks = Script_State.hooks;
        hooks.error.exitProgram = [](int) {};
        Script_Start(hooks, ScriptSettings{});
        char name[32];
        for (uint32_t i = 0; i < kFunctions; ++i) {
            snprintf(name, sizeof name, "fn_%u", i);
            Code_Function_Add(name, NoOp, 0);
        }
        char tmpl[] = "/tmp/qm_bench_loadXXXXXX";
        const int fd = mkstemp(tmpl);
        const std::vector<uint8_t> data = MakeGameFile();
        if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) abort();
        close(fd);
        // One untimed read so both benchmarks start from a warm page cache,
        // whichever runs first.
        uint32_t size = 0;
        MEM_FREE(LoadSave_ReadFile(tmpl, &size));
        if (size != kFileSize) abort();
        return std::string(tmpl);
    }();
    return path;
}

// The time to read the file the plain way any program would: open, size,
// allocate, read. The load target compares against this.
void BM_ReadFilePlain(benchmark::State& state) {
    const std::string& path = GameFilePath();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) state.SkipWithError("open failed");
        auto* data = static_cast<uint8_t*>(malloc(size_t(st.st_size) + 1));
        size_t got = 0;
        while (got < size_t(st.st_size)) {
            const ssize_t n = read(fd, data + got, size_t(st.st_size) - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(fd);
        if (got != kFileSize) state.SkipWithError("read failed");
        data[got] = 0;
        benchmark::DoNotOptimize(data);
        state.PauseTiming();
        free(data);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ReadFilePlain)->Unit(benchmark::kMillisecond);

// The engine's own read (large pages, no clearing first).
void BM_ReadFile(benchmark::State& state) {
    const std::string& path = GameFilePath();
    for (auto _ : state) {
        uint32_t size = 0;
        void* data = LoadSave_ReadFile(path.c_str(), &size);
        if (data == nullptr || size != kFileSize) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data);
        // Freeing is left out of both figures alike.
        state.PauseTiming();
        MEM_FREE(data);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_ReadAndLoad(benchmark::State& state) {
    const std::string& path = GameFilePath();
    int64_t extra = 0;
    for (auto _ : state) {
        const int64_t before = MemoryManager::TotalBytes(0);
        uint32_t size = 0;
        auto* data = static_cast<uint8_t*>(LoadSave_ReadFile(path.c_str(), &size));
        const bool ok = data && GameData_FirstPass(data, size) && GameData_ProcessChunks(data, size);
        if (!ok) state.SkipWithError("load failed");
        // The loader only grows its tables, so the total after the passes is
        // its peak; the file block itself is not counted.
        extra = MemoryManager::TotalBytes(0) - before - int64_t(size);
        state.PauseTiming();
        GameData_Reset();
        MEM_FREE(data);
        Code_Variable_Free();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
    state.counters["extra_bytes"] = double(extra);
    state.counters["extra_pct"] = 100.0 * double(extra) / kFileSize;
}
BENCHMARK(BM_ReadAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace
