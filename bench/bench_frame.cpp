// Whole-frame costs without drawing: 10,000 instances whose Step event runs
// compiled script and whose alarms count down, and 500 solid instances of one
// object with a collision event against itself.
#include "base/Console.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void Quiet(const char*) {}

void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
    auto* event = new CEvent();
    event->SetSource(text);
    Event_CurrentObject = object;
    if (!event->Compile()) std::abort();
    Object_Find(object)->SetEvent(kind, sub, event);
}

// A running room of `count` instances of one new object.
struct Room {
    int32_t object = -1;
    std::vector<int32_t> ids;

    Room() {
        Console_SetStdoutHook(Quiet);
        Code_ShowErrors = false;
        Variable_Global_Init();
        Object_Init();
        Sprite_Init();
        Run_CurrentRoom = new CGameRoom();
        Run_CurrentRoom->width = 4096;
        Run_CurrentRoom->height = 4096;
        Run_NewRoom = RUN_ROOM_NONE;
        Run_FrameHooks = {};
        object = Object_Add();
    }
    void Populate(int32_t count, int32_t sprite, bool solid) {
        for (int32_t i = 0; i < count; ++i) {
            auto* in = new CGameInstance(float((i * 37) % 1024), float((i * 91) % 768), 100001 + i, object, true);
            in->i_spriteindex = sprite;
            in->bboxDirty = true;
            in->i_solid = solid;
            Run_CurrentRoom->activeList.Append(in);
            Instance_Add(in);
            ids.push_back(in->i_id);
        }
    }
    ~Room() {
        delete Run_CurrentRoom;
        Run_CurrentRoom = nullptr;
        Instance_FreeAll();
        Object_FreeAll();
        Object_Lists_Free();
        Sprite_Free();
        Console_SetStdoutHook(nullptr);
    }
};

int32_t SolidSprite() {
    std::vector<uint32_t> px(32 * 32, 0xFF808080u);
    const int32_t index = Sprite_AddEmpty();
    Sprite_Get(index)->LoadFromImage(px.data(), 32, 32, 1, false, true, false, 16, 16, true);
    return index;
}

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

}  // namespace
