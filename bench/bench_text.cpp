// Text drawing and measuring on the engine side alone: 10,000 glyphs of the
// default font drawn per frame through the text layout (the calls
// draw_text makes), and string_width of a 200-character text. The device
// is the recording one with vertex buffers in plain memory and draws
// counted instead of logged, so the figures are the engine's CPU time.
#include "base/Console.h"
#include "graphics/Graphics_State.h"
#include "game/Font.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Text.h"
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
#include <string>
#include <vector>

namespace {

using bench::CCountingDevice;
using bench::CMemoryVertexBuffer;

constexpr int32_t kScreenWidth = 1280, kScreenHeight = 720;

void Quiet(const char*) {}

// The device started on the recording backend at 1280 x 720 with the
// batcher installed, the counting device in front of it, and the default
// font made (its page is the texture every glyph draws from).
struct Scene {
    IGpuDevice* recording = nullptr;
    CCountingDevice* device = nullptr;
    bool ok = false;

    Scene() {
        Console_SetStdoutHook(Quiet);
        if (!bench::StartCountingDevice(kScreenWidth, kScreenHeight, &recording, &device, EmbeddedImages_Install)) return;
        GR_3D_Reset();
        Graphics_State.textureDraw = {255, false};
        GR_Colour_Reset();
        GR_Text_Reset();
        Font_Init();
        const auto* font = static_cast<const CFontQM*>(GR_Text_MakeDefaultFont());
        ok = font && font->GetTPE() && GR_Texture_Exists(font->GetTPE()->tp);
        Graphics::FlushBatch();
    }
    ~Scene() {
        Graphics::FlushBatch();
        GR_Text_FreeDefaultFont();
        bench::StopCountingDevice(recording, device);
        Console_SetStdoutHook(nullptr);
    }
};

constexpr int32_t kGlyphs = 10000;
constexpr int32_t kLineLength = 40;
constexpr int32_t kCalls = kGlyphs / kLineLength;

// Printable characters of the default font, varied per line; no '#',
// which would break the line.
std::string Line(int32_t k) {
    std::string s;
    for (int32_t i = 0; i < kLineLength; i++) {
        const char c = char(33 + (k * 7 + i * 13) % 94);
        s += c == '#' ? 'A' : c;
    }
    return s;
}

// 250 draw_text calls of 40 characters each (a score table, a dialogue
// box, a debug read-out), spread over the screen.
void BM_DrawText10kGlyphs(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the device or the default font could not be made");
        return;
    }
    std::vector<std::string> lines;
    for (int32_t k = 0; k < kCalls; k++) lines.push_back(Line(k));
    auto frame = [&] {
        for (int32_t k = 0; k < kCalls; k++)
            GR_Text_Draw(float(k % 5 * 250), float(k / 5 * 14), lines[size_t(k)].c_str(), -1, -1);
        Graphics::FlushBatch();
        Graphics::EndFrameBuffers();
    };
    // The pool fills over the first frames (buffers rest before reuse).
    for (int32_t i = 0; i < 8; i++) frame();
    const int64_t before = scene.device->primitives;
    for (auto _ : state) frame();
    benchmark::DoNotOptimize(scene.device->lastFirstByte);
    const int64_t glyphs = (scene.device->primitives - before) / 2;
    if (glyphs != int64_t(state.iterations()) * kGlyphs) {
        state.SkipWithError("not every glyph was drawn");
        return;
    }
    state.counters["ns_per_glyph"] = benchmark::Counter(
        double(kGlyphs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_DrawText10kGlyphs)->Unit(benchmark::kMicrosecond);

// string_width of a 200-character text in the default font.
void BM_StringWidth200(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the device or the default font could not be made");
        return;
    }
    const std::string text = Line(1) + Line(2) + Line(3) + Line(4) + Line(5);
    int32_t width = 0;
    for (auto _ : state) {
        width = GR_Text_Width(text.c_str(), -1);
        benchmark::DoNotOptimize(width);
    }
    if (width != 200 * 6) state.SkipWithError("unexpected width");
}
BENCHMARK(BM_StringWidth200)->Unit(benchmark::kNanosecond);

}  // namespace
