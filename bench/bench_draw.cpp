// Sprite drawing on the engine side alone: 10,000 sprites of one texture
// drawn per frame through CSprite (the calls room drawing makes), the
// batcher and the textured quads, into a device that does no GPU work. The
// device is the recording one with two changes made here: vertex buffers are
// plain memory (the recording ones clear themselves on every discarding
// lock), and draws are counted instead of logged (the log would copy every
// vertex). So the figure is the engine's CPU time before the device.
#include "base/Console.h"
#include "graphics/Graphics_State.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Graphics_Window.h"
#include "world/Room_Draw.h"

#include "CountingDevice.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using bench::CCountingDevice;
using bench::CMemoryVertexBuffer;

constexpr int32_t kSprites = 10000;
constexpr int32_t kScreenWidth = 1280, kScreenHeight = 720;
// 10,000 quads of four vertices in 16,384-vertex pool buffers.
constexpr int32_t kExpectedDrawCalls = 3;

void Quiet(const char*) {}

// The device started on the recording backend at 1280 x 720 with the
// batcher installed, the counting device in front of it, and one 32 x 32
// run-time sprite (its frame texture is the page every sprite draws from).
struct Scene {
    IGpuDevice* recording = nullptr;
    CCountingDevice* device = nullptr;
    CSprite* sprite = nullptr;
    bool ok = false;

    Scene() {
        Console_SetStdoutHook(Quiet);
        if (!bench::StartCountingDevice(kScreenWidth, kScreenHeight, &recording, &device)) return;
        GR_3D_Reset();
        Graphics_State.textureDraw = {255, false};
        Room_DrawingRegion = {0, 0, kScreenWidth, kScreenHeight};
        Room_ViewSurfaceTarget = nullptr;
        Sprite_Init();
        std::vector<uint32_t> px(32 * 32, 0xFF40C080u);
        sprite = Sprite_Get(Sprite_AddEmpty());
        ok = sprite && sprite->LoadFromImage(px.data(), 32, 32, 1, false, false, false, 16, 16, true) &&
             sprite->GetTPE(0) != nullptr;
        Graphics::FlushBatch();
    }
    ~Scene() {
        Graphics::FlushBatch();
        Sprite_Free();
        bench::StopCountingDevice(recording, device);
        Console_SetStdoutHook(nullptr);
    }
};

struct Placement {
    float x, y;
};

// Positions spread over the screen, all inside it, as moving sprites are.
std::vector<Placement> Placements(int32_t frame) {
    std::vector<Placement> at(kSprites);
    for (int32_t i = 0; i < kSprites; i++)
        at[size_t(i)] = {float((i * 37 + frame * 3) % (kScreenWidth - 32) + 16),
                         float((i * 91 + frame * 2) % (kScreenHeight - 32) + 16)};
    return at;
}

// Draws one frame's sprites and closes the frame's batches the way the end
// of a frame does; the draw calls the device saw.
template <class DrawOne> int32_t DrawFrame(Scene& scene, const std::vector<Placement>& at, DrawOne draw) {
    const int32_t before = scene.device->drawCalls;
    for (const Placement& p : at) draw(p);
    Graphics::FlushBatch();
    Graphics::EndFrameBuffers();
    return scene.device->drawCalls - before;
}

// state.range(0): 0 draws as room drawing draws an instance with default
// transform (CSprite::Draw); 1 with scale, angle, blend and alpha
// (CSprite::DrawExt).
void BM_Draw10kSprites(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the device or the sprite could not be made");
        return;
    }
    const bool ext = state.range(0) != 0;
    CSprite* sprite = scene.sprite;
    const std::vector<Placement> frames[2] = {Placements(0), Placements(1)};
    auto draw = [&](const Placement& p) {
        if (ext) sprite->DrawExt(0, p.x, p.y, 1.25f, 0.75f, 30.0f, 0xC0FFC0u, 0.5f);
        else sprite->Draw(0, p.x, p.y);
    };
    // The pool fills over the first frames (buffers rest before reuse).
    for (int32_t i = 0; i < 8; i++) DrawFrame(scene, frames[i & 1], draw);
    const int64_t primitivesBefore = scene.device->primitives;
    int64_t frameCount = 0;
    int32_t calls = 0;
    for (auto _ : state) {
        calls = DrawFrame(scene, frames[frameCount & 1], draw);
        frameCount++;
        if (calls != kExpectedDrawCalls) {
            state.SkipWithError("a frame of 10,000 sprites did not take exactly 3 draw calls");
            break;
        }
    }
    if (calls != kExpectedDrawCalls) return;
    benchmark::DoNotOptimize(scene.device->lastFirstByte);
    const int64_t quads = (scene.device->primitives - primitivesBefore) / 2;
    if (quads != frameCount * kSprites) {
        state.SkipWithError("not every sprite was drawn");
        return;
    }
    state.counters["draw_calls"] = benchmark::Counter(double(calls));
    state.counters["ns_per_sprite"] =
        benchmark::Counter(double(kSprites), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}
BENCHMARK(BM_Draw10kSprites)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
