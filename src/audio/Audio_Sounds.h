// The audio engine's sound table: one CAudioSound per sound of the game file
// (null where the file has none), filled by the "SOND" and "AUDO" readers
// and prepared once the game is loaded.
#pragma once

#include "audio/Audio_Types.h"

#include <cstdint>

// Empties the table and gives it count absent sounds.
void Audio_Sounds_Reset(int32_t count);
// Entry i from the chunk: its file name, kind, gain and audio data index.
void Audio_Sounds_Set(int32_t index, const char* fileName, int32_t kind, float gain, int32_t dataIndex);
// Gives every sound whose data index lies in 0..count-1 that entry's bytes.
// entry(i, &size) answers null for an entry that is absent or damaged.
void Audio_Sounds_BindData(int32_t count, const uint8_t* (*entry)(int32_t index, int32_t* size));
// How both sound tables (this one and the legacy layer's) bind: every record
// points at its entry of the game file's sound data, none when its data
// index is outside 0 .. count - 1 or the entry is empty.
template <class Records>
void Audio_BindSoundData(Records& records, int32_t count, const uint8_t* (*entry)(int32_t index, int32_t* size)) {
    for (auto& s : records) {
        if (!s) continue;
        s->data = nullptr;
        s->dataSize = 0;
        if (s->dataIndex < 0 || s->dataIndex >= count) continue;
        s->data = entry(s->dataIndex, &s->dataSize);
        if (s->data == nullptr) s->dataSize = 0;
    }
}
int32_t Audio_Sounds_Count();
CAudioSound* Audio_Sounds_Get(int32_t index);
// Whether the index names a loaded sound.
bool Audio_Sounds_Exists(int32_t index);
// Prepares every sound: buffers for uncompressed and decoded ones.
bool Audio_Prepare();
// The first sound whose file name is the text followed by an extension.
int32_t Audio_Find(const char* name);
// Deletes every sound with its buffer.
void Audio_Sounds_Free();
// Adds a sound (tests and tools); its index.
int32_t Audio_Sounds_Add(const char* fileName, int32_t kind, const uint8_t* data, int32_t size, float gain = 1.0f);
