// The sound systems as game preparation starts them, on OpenAL's loopback
// device (nothing plays aloud), for the world's sound built-ins; and a short
// WAV tone to load.
#pragma once

#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "host/audio/HostAudio.h"
#include "support/TestAudio.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sound_setup {

// newEngine: the game chose the audio engine, else the legacy layer.
inline void Start(bool newEngine) {
    HostAudioConfig config;
    config.mode = HostAudioConfig::Mode::Loopback;
    Sound_SetDeviceConfig(config);
    Audio_SetWanted(newEngine);
    Sound_Prepare();
}

// Down before the test's sound bytes go, and up again as the next test
// finds the layer.
inline void Stop() { Test_RestartAudio(Test_AudioHooks()); }

// A mono 16-bit WAV of frames samples of a square wave.
inline std::vector<uint8_t> Wav(int32_t frames = 4410) {
    std::vector<uint8_t> b;
    auto u32 = [&b](uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k))); };
    auto u16 = [&b](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
    const uint32_t data = uint32_t(frames) * 2;
    tag("RIFF"), u32(36 + data), tag("WAVE"), tag("fmt "), u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2),
        u16(16), tag("data"), u32(data);
    for (int32_t i = 0; i < frames; ++i) u16(uint16_t((i / 50) % 2 ? 8000 : -8000));
    return b;
}

inline bool WriteWav(const std::string& path) {
    const std::vector<uint8_t> bytes = Wav();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace sound_setup
