// Particle systems on the engine side alone: one update step of 100,000
// live particles of one shape type with motion, gravity and a two-colour
// blend (the frame's particle stage), and the building of the vertices of
// 10,000 shape particles into the batcher, drawn into a device that does no
// GPU work (bench/CountingDevice.h), so the figure is the engine's CPU time.
#include "app/App_WireParts.h"
#include "base/Base_State.h"
#include "base/Console.h"
#include "base/Random.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/GR_3D.h"
#include "graphics/Graphics_Batch.h"
#include "particles/PartDraw.h"
#include "particles/PartSystem.h"

#include "CountingDevice.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void Quiet(const char*) {}

// One system of count particles of one disk type spread over 1280 x 720.
// Their lives are long enough that none dies while measured.
int32_t MakeSystem(int32_t count) {
    Part_FreeAll();
    Random_SetSeed(1);
    const int32_t type = PartType_Create();
    PartType_Shape(type, 1);
    PartType_Size(type, 0.1f, 0.2f, 0.0f, 0.0f);
    PartType_Speed(type, 0.5f, 2.0f, 0.0f, 0.0f);
    PartType_Direction(type, 0.0f, 360.0f, 0.0f, 0.0f);
    PartType_Gravity(type, 0.05f, 270.0f);
    PartType_Color2(type, 0x00FFFF, 0x0000FF);
    PartType_Alpha2(type, 1.0f, 0.2f);
    PartType_Life(type, 1000000, 1000000);
    const int32_t system = PartSystem_Create();
    const int32_t emitter = PartEmitter_Create(system);
    PartEmitter_Region(system, emitter, 0, 1280, 0, 720, PS_SHAPE_RECTANGLE, PS_DISTR_LINEAR);
    PartEmitter_Burst(system, emitter, type, count);
    return system;
}

void BM_Update100kParticles(benchmark::State& state) {
    constexpr int32_t kParticles = 100000;
    const int32_t system = MakeSystem(kParticles);
    for (auto _ : state) PartSystem_Update(system);
    if (PartParticles_Count(system) != kParticles) state.SkipWithError("particles were lost");
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(kParticles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    Part_FreeAll();
}
BENCHMARK(BM_Update100kParticles)->Unit(benchmark::kMillisecond);

void BM_Vertices10kShapeParticles(benchmark::State& state) {
    constexpr int32_t kParticles = 10000;
    Console_SetStdoutHook(Quiet);
    IGpuDevice* recording = nullptr;
    bench::CCountingDevice* device = nullptr;
    if (!bench::StartCountingDevice(1280, 720, &recording, &device)) {
        state.SkipWithError("the device could not be made");
        return;
    }
    // The shapes' textures come through the base layer's image hook.
    Base_Start(App_BaseHooks(), BaseSettings{});
    GR_3D_Reset();
    EmbeddedImages_Install();
    const int32_t system = MakeSystem(kParticles);
    Part_CreateTextures();
    // The pool fills over the first frames (buffers rest before reuse).
    for (int32_t i = 0; i < 8; i++) {
        PartSystem_Draw(system);
        Graphics::FlushBatch();
        Graphics::EndFrameBuffers();
    }
    const int64_t before = device->primitives;
    int64_t frames = 0;
    for (auto _ : state) {
        PartSystem_Draw(system);
        Graphics::FlushBatch();
        Graphics::EndFrameBuffers();
        frames++;
    }
    if ((device->primitives - before) / 2 != frames * kParticles) state.SkipWithError("not every particle was drawn");
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(kParticles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Part_Shutdown();
    bench::StopCountingDevice(recording, device);
    Base_Stop();
    Console_SetStdoutHook(nullptr);
}
BENCHMARK(BM_Vertices10kShapeParticles)->Unit(benchmark::kMicrosecond);

}  // namespace
