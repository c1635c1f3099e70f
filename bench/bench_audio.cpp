// The sound engine's costs on the main thread: starting a short sound (the
// voice walk, the source set-up and the play) on the loopback device with
// the mix advanced a frame at a time, and the streaming thread keeping four
// looping Ogg streams fed on OpenAL Soft's null device (a real-time mixer)
// while the main thread is busy 15 ms of every 33 ms frame. The sounds come
// from QM_BENCH_SOUNDS (click.wav, stream1.ogg .. stream4.ogg; scripts/bench-audio
// makes them).
#include "audio/Audio.h"
#include "audio/Audio_Ogg.h"
#include "audio/Audio_Sounds.h"
#include "audio/Audio_State.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/Console.h"
#include "host/audio/HostAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> g_files;

int32_t AddSound(const char* name, int32_t kind) {
    const char* dir = std::getenv("QM_BENCH_SOUNDS");
    std::ifstream in(std::string(dir ? dir : ".") + "/" + name, std::ios::binary);
    g_files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& bytes = g_files.back();
    return Audio_Sounds_Add(name, kind, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool Start(HostAudioConfig::Mode mode) {
    Console_SetStdoutHook([](const char*) {});
    Audio_Start(AudioHooks{.roomSpeed = [] { return 30; }}, AudioSettings{});
    HostAudioConfig config;
    config.mode = mode;
    Sound_SetDeviceConfig(config);
    Audio_SetWanted(true);
    Sound_Prepare();
    return !HostAudio().IsNull();
}

void Stop() {
    Audio_Stop();
    g_files.clear();
    Console_SetStdoutHook(nullptr);
}

// 32 starts a frame, then one frame (1/30 s) of mixing; a click lasts
// 0.05 s, so voices finish and are found again by the walk.
void BM_AudioStartSound(benchmark::State& state) {
    if (!Start(HostAudioConfig::Mode::Loopback)) {
        state.SkipWithError("no loopback device");
        return;
    }
    const int32_t click = AddSound("click.wav", 101);
    std::vector<float> mix(1470 * 2);
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Audio_PlaySimpleSound(click, 1.0f, 0));
        if (++n % 32 == 0) {
            state.PauseTiming();
            HostAudio().Render(mix.data(), 1470);
            Audio_Tick();
            state.ResumeTiming();
        }
    }
    Stop();
}
BENCHMARK(BM_AudioStartSound)->Unit(benchmark::kMicrosecond);

// One iteration is one frame: 15 ms of work, the sound tick, the rest of
// the frame asleep. "underruns" counts refills that came too late.
void BM_AudioStreamsUnderBusyFrames(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    if (!Start(HostAudioConfig::Mode::Device)) {
        state.SkipWithError("no null device");
        return;
    }
    const char* names[] = {"stream1.ogg", "stream2.ogg", "stream3.ogg", "stream4.ogg"};
    for (const char* name : names) Audio_PlaySimpleSound(AddSound(name, 102), 1.0f, 1);
    const int64_t before = OggAudio_Underruns();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto frameStart = Clock::now();
        while (Clock::now() - frameStart < std::chrono::milliseconds(15)) {
        }
        Audio_Tick();
        std::this_thread::sleep_until(frameStart + std::chrono::microseconds(33333));
    }
    state.counters["underruns"] = static_cast<double>(OggAudio_Underruns() - before);
    state.counters["playing"] = Audio_IsPlaying(0) && Audio_IsPlaying(3) ? 1 : 0;
    Stop();
}
BENCHMARK(BM_AudioStreamsUnderBusyFrames)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
