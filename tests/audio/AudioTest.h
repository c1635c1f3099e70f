// Tests of the sound layers on OpenAL Soft's loopback device: nothing plays
// aloud, and output is mixed only when a test renders it, so sample counts
// and levels are exact. Each test prepares the sound systems as the game
// preparation does and stops the layer; fixtures are the tones made
// at build time (tests/support/make-sound-fixtures).
#pragma once

#include "audio/Audio.h"
#include "audio/Audio_State.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/Console.h"
#include "host/audio/HostAudio.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace audio_test {

constexpr int32_t kRate = 44100;
constexpr int32_t kToneFrames = 22050;  // tone440: 0.5 s

// The device name of the voice's source.
inline uint32_t SourceOfVoice(const CAudioVoice* voice) {
    return Audio_State.engine.sources.at(static_cast<size_t>(voice->sourceIndex));
}

inline std::string& Captured() {
    static std::string text;
    return text;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(std::string(QM_SOUND_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stereo float frames mixed by the loopback device.
inline std::vector<float> Render(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(HostAudio().Render(out.data(), frames));
    return out;
}

// Root mean square of one channel (0 left, 1 right) over [from, to).
inline double Rms(const std::vector<float>& s, int32_t channel, int32_t from, int32_t to) {
    double sum = 0.0;
    for (int32_t i = from; i < to; ++i) sum += double(s[size_t(i) * 2 + size_t(channel)]) * s[size_t(i) * 2 + size_t(channel)];
    return std::sqrt(sum / (to - from));
}

// Frames up to the last one that is not silent.
inline int32_t SoundingFrames(const std::vector<float>& s) {
    for (size_t i = s.size() / 2; i > 0; --i)
        if (s[(i - 1) * 2] != 0.0f || s[(i - 1) * 2 + 1] != 0.0f) return static_cast<int32_t>(i);
    return 0;
}

// Waits (a bounded number of tries) for a condition the streaming thread
// brings about.
inline bool WaitFor(const std::function<bool()>& done) { return test_support::WaitFor(done); }

class AudioTest : public ::testing::Test {
protected:
    // newEngine: the game chose the audio engine, else the legacy layer.
    // device: the loopback device, or the null one a machine without a
    // sound device gets. monoSources: what the context is asked for (a
    // small device keeps tests that fill every source quick).
    void Start(bool newEngine, HostAudioConfig::Mode device = HostAudioConfig::Mode::Loopback,
               int32_t monoSources = HOST_AUDIO_MONO_SOURCES) {
        Captured().clear();
        Console_SetStdoutHook([](const char* text) { Captured() += text; });
        HostAudioConfig config;
        config.mode = device;
        config.frequency = kRate;
        config.monoSources = monoSources;
        Sound_SetDeviceConfig(config);
        Audio_SetWanted(newEngine);
        ASSERT_TRUE(Sound_Prepare());
        ASSERT_EQ(HostAudio().IsNull(), device != HostAudioConfig::Mode::Loopback);
    }
    void SetUp() override { Start(true); }
    // Down before the fixture's sound bytes go: a stream may be reading them.
    void TearDown() override { Audio_Stop(); }
    // A sound of the audio engine from a fixture file (kind as in the game
    // file: 0/101 uncompressed, 102 streamed from memory, 103 decoded).
    int32_t AddSound(const std::string& file, int32_t kind, float gain = 1.0f) {
        m_files.push_back(ReadFixture(file));
        const std::vector<uint8_t>& bytes = m_files.back();
        return Audio_Sounds_Add(file.c_str(), kind, bytes.data(), static_cast<int32_t>(bytes.size()), gain);
    }
    const std::string& Console() const { return Captured(); }

    std::vector<std::vector<uint8_t>> m_files;
};

}  // namespace audio_test
