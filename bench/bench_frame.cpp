// Whole-frame costs without drawing: 10,000 instances whose Step event runs
// compiled script and whose alarms count down, and 500 solid instances of one
// object with a collision event against itself. And two parts of a game's
// frame on their own: 2,000 instance_place questions against an object of
// 200 instances, and instances made and destroyed in a room of 2,200 where
// the new ones' depth is not the deepest. And guards counting walkers in
// range with a with-block over them and point_distance.
#include "BenchBase.h"

#include "app/App_WireParts.h"
#include "base/Console.h"
#include "bindings/data/Function_Math.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/VM.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Query.h"
#include "world/Variable_BuiltIn.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Quiet(const char*) {}

void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
    auto* event = new CEvent();
    event->SetSource(text);
    Script_State.event.object = object;
    if (!event->Compile()) std::abort();
    Object_Find(object)->SetEvent(kind, sub, event);
}

// A running room of `count` instances of one new object.
struct Room {
    int32_t object = -1;
    std::vector<int32_t> ids;

    Room() {
        World_Start(Hooks(), WorldSettings{});
        Console_SetStdoutHook(Quiet);
        Script_State.error.show = false;
        Variable_Global_Init();
        Object_Init();
        Sprite_Init();
        World_State.room.current = new CGameRoom();
        World_State.room.current->width = 4096;
        World_State.room.current->height = 4096;
        World_State.run.newRoom = RUN_ROOM_NONE;
        object = Object_Add();
    }
    void Populate(int32_t count, int32_t sprite, bool solid) {
        for (int32_t i = 0; i < count; ++i) {
            auto* in = new CGameInstance(float((i * 37) % 1024), float((i * 91) % 768), 100001 + i, object, true);
            in->i_spriteindex = sprite;
            in->bboxDirty = true;
            in->i_solid = solid;
            World_State.room.current->activeList.Append(in);
            Instance_Add(in);
            ids.push_back(in->i_id);
        }
    }
    ~Room() {
        delete World_State.room.current;
        World_State.room.current = nullptr;
        Instance_FreeAll();
        Object_FreeAll();
        Object_Lists_Free();
        Sprite_Free();
        Console_SetStdoutHook(nullptr);
        World_Stop();
    }
    // The program's, but the frame's stages of other layers do nothing,
    // and nor do its drawing, time lines, joystick, asynchronous and scroll
    // stages and its freeze test: the frame is its event passes.
    static WorldHooks Hooks() {
        WorldHooks hooks = App_WorldHooks();
        hooks.frame = RunFrameHooks{
            .platformTick = [] {},
            .services = [] {},
            .physicsStep = [](bool) { return false; },
            .particles = [] {},
            .debugUpdate = [] {},
        };
        hooks.stages.frozen = [] { return false; };
        hooks.stages.timeLines = [] {};
        hooks.stages.joystick = [] {};
        hooks.stages.async = [] {};
        hooks.stages.draw = [] {};
        hooks.stages.scroll = [] {};
        return hooks;
    }
};

int32_t SolidSprite(int32_t size = 32, int32_t origin = 16) {
    std::vector<uint32_t> px(size_t(size) * size_t(size), 0xFF808080u);
    const int32_t index = Sprite_AddEmpty();
    Sprite_Get(index)->LoadFromImage(px.data(), size, size, 1, false, true, false, origin, origin, true);
    return index;
}

// The positions the game benchmark's generator would give: whole numbers
// spread over 1024 x 720.
float Spread(int32_t i, int32_t prime, int32_t range) { return float((int64_t{i} * prime + 17) % range); }

void BM_FrameStepAndAlarms10k(benchmark::State& state) {
    Room room;
    Give(room.object, EVENT_OTHER, 10, "x = 0;");
    Give(room.object, EVENT_STEP, 0, "x += 1;");
    Give(room.object, EVENT_ALARM, 0, "x = 0;");
    Object_Lists_Build();
    room.Populate(10000, -1, false);
    for (int32_t id : room.ids) {
        CGameInstance* in = Instance_Find(id);
        PerformEventInstance(in, in, EVENT_OTHER, 10);
        in->SetAlarm(0, INT32_MAX);  // counts down every frame, never fires here
        in->i_imagespeed = 0;
    }
    for (auto _ : state) Run_DoFrame();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameStepAndAlarms10k)->Unit(benchmark::kMillisecond);

void BM_FrameSolidCollisions500(benchmark::State& state) {
    Room room;
    const int32_t sprite = SolidSprite();
    Give(room.object, EVENT_COLLISION, room.object, "hits = 1;");
    Object_Lists_Build();
    room.Populate(500, sprite, true);
    for (auto _ : state) Run_DoFrame();
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FrameSolidCollisions500)->Unit(benchmark::kMillisecond);

// Every mover asks for the first block it would meet one step on: 200
// blocks of 32 x 32 that never move, 2,000 movers of 16 x 16 that do.
void BM_InstancePlace2000x200(benchmark::State& state) {
    Room room;
    const int32_t blocks = room.object;
    const int32_t movers = Object_Add();
    Object_Find(blocks)->sprite = SolidSprite(32, 0);
    Object_Find(movers)->sprite = SolidSprite(16, 8);
    Object_Lists_Build();
    for (int32_t i = 0; i < 200; ++i) Run_CreateInstance(blocks, Spread(i, 7919, 992), Spread(i, 104729, 688));
    std::vector<CGameInstance*> list;
    for (int32_t i = 0; i < 2000; ++i)
        list.push_back(Run_CreateInstance(movers, 8 + Spread(i, 6007, 1008), 8 + Spread(i, 1009, 704)));
    int64_t hits = 0;
    for (auto _ : state) {
        for (CGameInstance* m : list) {
            hits += Run_InstancePlace(m, m->i_x + 2, m->i_y + 1, blocks) != nullptr;
            // The mover moves on, as the frame's motion would move it.
            m->SetPosition(float(int32_t(m->i_x + 3) % 1016), m->i_y);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_InstancePlace2000x200)->Unit(benchmark::kMicrosecond);

// A frame's worth of replacements: 40 instances destroyed (spread over the
// list) and 40 made, in a room of 2,000 at depth 0 and 200 deeper ones.
void BM_CreateDestroy40of2200(benchmark::State& state) {
    Room room;
    const int32_t blocks = room.object;
    const int32_t movers = Object_Add();
    Object_Find(blocks)->depth = 10;
    Object_Lists_Build();
    for (int32_t i = 0; i < 200; ++i) Run_CreateInstance(blocks, Spread(i, 7919, 992), Spread(i, 104729, 688));
    std::vector<CGameInstance*> list;
    for (int32_t i = 0; i < 2000; ++i) list.push_back(Run_CreateInstance(movers, Spread(i, 6007, 1008), 8));
    size_t turn = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 40; ++k) {
            const size_t at = (turn++ * 7919) % list.size();
            Run_DestroyInstance(list[at]);
            list[at] = Run_CreateInstance(movers, Spread(int32_t(turn), 6007, 1008), 8);
        }
        Run_RemoveMarked();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_CreateDestroy40of2200)->Unit(benchmark::kMicrosecond);

// 10 guards each count the walkers within 200 pixels of it: a with-block
// over 1,500 walkers and a point_distance per walker, 15,000 passes of the
// with-block's body a frame. Under callgrind, collect only RunGuards
// (--toggle-collect='*RunGuards*') and divide by passes_per_run.
constexpr int32_t kGuards = 10;
constexpr int32_t kWalkers = 1500;

__attribute__((noinline)) double RunGuards(const CCode& code, const std::vector<CGameInstance*>& guards) {
    double counted = 0;
    for (CGameInstance* guard : guards) {
        CValue result = CValue::Real(0.0);
        VM_Run("guard", guard, guard, code.bytecode, &result, nullptr, nullptr);
        counted += result.real;
    }
    return counted;
}

void BM_WithPointDistance(benchmark::State& state) {
    Bench_StartBase();  // the VM pumps messages every 4096 branches
    Room room;
    int32_t id = -1;
    if (!Code_Function_Find("point_distance", &id)) Function_Math_Init();
    if (Script_State.tables.builtInCount == 0) Variable_BuiltIn_Init();  // x and y as the game reads them
    const int32_t walkers = Object_Add();
    Object_Lists_Build();
    std::vector<CGameInstance*> guards;
    for (int32_t i = 0; i < kGuards; ++i)
        guards.push_back(Run_CreateInstance(room.object, Spread(i, 7919, 1024), Spread(i, 104729, 720)));
    for (int32_t i = 0; i < kWalkers; ++i) Run_CreateInstance(walkers, Spread(i, 6007, 1024), Spread(i, 1009, 720));
    const std::string text = "var a, b, n; a = x; b = y; n = 0; with (" + std::to_string(walkers) +
                             ") { if (point_distance(x, y, a, b) < 200) n += 1; } return n;";
    CCode code(text.c_str(), false);
    if (!code.Compile("guard")) {
        state.SkipWithError("compile failed");
        return;
    }
    // Once outside RunGuards: the first run quickens the code.
    CValue first = CValue::Real(0.0);
    VM_Run("guard", guards[0], guards[0], code.bytecode, &first, nullptr, nullptr);
    double counted = 0;
    for (auto _ : state) counted += RunGuards(code, guards);
    benchmark::DoNotOptimize(counted);
    state.counters["passes_per_run"] = kGuards * kWalkers;
    state.counters["ns_per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGuards * kWalkers,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WithPointDistance)->Unit(benchmark::kMicrosecond);

}  // namespace
