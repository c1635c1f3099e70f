// What every backend shares: sources made whole or not at all.
#include "host/audio/HostAudio.h"

#include <algorithm>

bool HostAudio_MakeSources(int32_t count, uint32_t* names) {
    CHostAudio& audio = HostAudio();
    std::fill(names, names + count, 0u);
    audio.GenSources(count, names);
    if (audio.TakeError() == 0 && std::count(names, names + count, 0u) == 0) return true;
    // A device refuses a request it cannot meet whole; names it made
    // regardless are given back.
    for (int32_t i = 0; i < count; ++i) {
        if (names[i] != 0) audio.DeleteSources(1, &names[i]);
        names[i] = 0;
    }
    return false;
}
