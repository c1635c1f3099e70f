// The audio engine's sound table and its preparation.
#include "audio/Audio_Sounds.h"

#include "audio/Audio.h"
#include "audio/Audio_Ogg.h"
#include "audio/Audio_State.h"
#include "base/Console.h"
#include "host/audio/HostAudio.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Keeps one record per sound index in Audio_State.table and readies it for playing. Reset sizes
// the table, Set fills entries, BindData points them at their bytes, and Audio_Prepare then makes
// device buffers or hands the bytes on as Ogg data, so the calls belong in that order. Add runs
// these steps for one appended sound. Slots may be null, so loops over the table test each entry.
std::vector<std::unique_ptr<CAudioSound>>& Sounds() { return Audio_State.table.sounds; }

// Kinds 1 to 100 stream from a file, 102 streams from memory and 103 is decoded whole. Any other
// kind, such as 0 or 101, leaves all three flags false, and Prepare loads it as a plain file
// image.
void SetKind(CAudioSound* s, int32_t kind) {
    s->streamedFromFile = kind >= 1 && kind <= 100;
    s->streamed = s->streamedFromFile || kind == 102;
    s->decompressOnLoad = kind == 103;
}

void Prepare(CAudioSound* s) {
    if (s->data == nullptr) return;
    if (s->streamedFromFile) {
        s->filePath.clear();
        s->hasFilePath = false;
        return;
    }
    if (s->decompressOnLoad || s->streamed) {
        s->oggData = s->data;
        s->oggSize = s->dataSize;
        // The decoder reads oggData and oggSize, so both are set first; a sound that is only
        // streamed gets no buffer here.
        if (s->decompressOnLoad) s->buffer = OggAudio_Decompress(s);
        return;
    }
    int32_t error = 0;
    const char* text = nullptr;
    CHostAudio& audio = HostAudio();
    const uint32_t buffer = audio.BufferFromFileImage(s->data, s->dataSize, &error, &text);
    // Plays of a sound without a buffer start nothing: say why once, here.
    if (buffer == 0) DebugConsole->FailureAbout(s->name.c_str(), "ALUT error on load %08x(%d) : %s\n", error, error, text);
    else if (int32_t e = audio.TakeError()) {
        DebugConsole->FailureAbout(s->name.c_str(), "AL error on load %08x(%d)\n", e, e);
        audio.DeleteBuffers(1, &buffer);
    } else {
        s->buffer = buffer;
    }
}

}  // namespace

void CAudioSound::Release() {
    if (buffer != 0) HostAudio().DeleteBuffers(1, &buffer);
    buffer = 0;
    name.clear();
    filePath.clear();
    hasFilePath = false;
}

void Audio_Sounds_Reset(int32_t count) {
    Audio_Sounds_Free();
    Sounds().resize(static_cast<size_t>(count > 0 ? count : 0));
}

void Audio_Sounds_Set(int32_t index, const char* fileName, int32_t kind, float gain, int32_t dataIndex) {
    if (index < 0 || index >= Audio_Sounds_Count()) return;
    auto s = std::make_unique<CAudioSound>();
    s->name = fileName ? fileName : "";
    s->gain = gain;
    s->dataIndex = dataIndex;
    SetKind(s.get(), kind);
    Sounds()[static_cast<size_t>(index)] = std::move(s);
}

void Audio_Sounds_BindData(int32_t count, const uint8_t* (*entry)(int32_t index, int32_t* size)) {
    Audio_BindSoundData(Sounds(), count, entry);
}

int32_t Audio_Sounds_Count() { return static_cast<int32_t>(Sounds().size()); }

CAudioSound* Audio_Sounds_Get(int32_t i) {
    return i >= 0 && i < Audio_Sounds_Count() ? Sounds()[static_cast<size_t>(i)].get() : nullptr;
}

bool Audio_Sounds_Exists(int32_t i) { return Audio_Sounds_Get(i) != nullptr; }

bool Audio_Prepare() {
    if (!Audio_IsEnabled()) return true;
    for (auto& s : Sounds())
        if (s) Prepare(s.get());
    return true;
}

int32_t Audio_Find(const char* name) {
    if (name == nullptr) return -1;
    const size_t n = std::strlen(name);
    for (int32_t i = 0; i < Audio_Sounds_Count(); ++i) {
        const CAudioSound* s = Sounds()[static_cast<size_t>(i)].get();
        if (s == nullptr || s->name.empty()) continue;
        // "jump" finds "jump.ogg" but neither "jump2.ogg" nor a bare "jump". The size test comes
        // first so that name[n] is a real character.
        if (s->name.size() > n && s->name.compare(0, n, name) == 0 && s->name[n] == '.') return i;
    }
    return -1;
}

void Audio_Sounds_Free() {
    // Destroying a record does not delete its device buffer, so Release has to run before the
    // clear.
    for (auto& s : Sounds())
        if (s) s->Release();
    Sounds().clear();
}

int32_t Audio_Sounds_Add(const char* fileName, int32_t kind, const uint8_t* data, int32_t size, float gain) {
    const int32_t index = Audio_Sounds_Count();
    Sounds().emplace_back();
    // The empty slot must exist by now, since Set ignores an index outside the table. With data
    // index -1, a later BindData would clear the bytes set below.
    Audio_Sounds_Set(index, fileName, kind, gain, -1);
    CAudioSound* s = Audio_Sounds_Get(index);
    s->data = data;
    s->dataSize = data ? size : 0;
    if (Audio_IsEnabled()) Prepare(s);
    return index;
}
