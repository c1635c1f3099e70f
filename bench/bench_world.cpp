// Frame costs of the world without a room: every pair of 500 solid
// instances tested box against box (the collision stage's worst case), and
// the motion stage over 10,000 instances moving with speed and friction.
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "world/Collision.h"
#include "world/Motion.h"
#include "world/Object.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct World {
    std::vector<CGameInstance*> instances;
    InstanceList list;

    World(int32_t count, int32_t sprite) {
        Object_Init();
        for (int32_t i = 0; i < count; ++i) {
            auto* in = new CGameInstance(float((i * 37) % 1024), float((i * 91) % 768), 100000 + i, -1);
            in->i_spriteindex = sprite;
            in->i_solid = true;
            list.Append(in);
            instances.push_back(in);
        }
    }
    ~World() {
        for (CGameInstance* in : instances) {
            list.Remove(in);
            delete in;
        }
        Object_FreeAll();
    }
};

int32_t SolidSprite() {
    Sprite_Init();
    std::vector<uint32_t> px(32 * 32, 0xFF808080u);
    const int32_t index = Sprite_AddEmpty();
    Sprite_Get(index)->LoadFromImage(px.data(), 32, 32, 1, true, true, false, 16, 16, true);
    return index;
}

void BM_SolidPairsPerFrame(benchmark::State& state) {
    World world(500, SolidSprite());
    int64_t hits = 0;
    for (auto _ : state) {
        for (CGameInstance* a : world.instances) {
            a->bboxDirty = true;  // every instance moved this frame
            for (CGameInstance* b : world.instances) hits += Instance_CollisionInstance(a, b, false);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * 500 * 500);
    Sprite_Free();
}
BENCHMARK(BM_SolidPairsPerFrame)->Unit(benchmark::kMillisecond);

void BM_MotionFrame(benchmark::State& state) {
    World world(10000, -1);
    for (CGameInstance* in : world.instances) {
        in->i_friction = 0.001f;
        Motion_SetDirection(in, float(in->i_id % 360));
        Motion_SetSpeed(in, 1000);  // stays moving for the whole run
    }
    for (auto _ : state) Motion_UpdateList(&world.list, 0);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MotionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
