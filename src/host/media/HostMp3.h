// MP3 files decoded whole to 16-bit PCM with libmpg123.
#pragma once

#include <cstdint>
#include <vector>

struct HostMp3Pcm {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// False when the file cannot be opened or decoded, or decodes to nothing or
// to more than the cap (music files, not hours of audio).
bool HostMp3_Decode(const char* path, HostMp3Pcm* out);
