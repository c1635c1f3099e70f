// The legacy sound table, its sounds' slots, and the plays by sound index.
#include "audio/Sound_Legacy.h"

#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Audio_State.h"
#include "audio/Sound_Hardware.h"
#include "base/Console.h"
#include "base/File.h"
#include "base/Stream.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Keeps the legacy sounds in a table by index, with a parallel table of names, and passes plays,
// stops and volumes on to the slot each sound loads into. Entries come from the game's table or
// from files added at run time, and a slot is loaded by Sound_Preload or on first use through
// CSound::GetSlot. Sound_Prepare must run before the preload, because it empties the slot table.
// Deleting a sound leaves a gap, so the other indexes stay valid.
SoundLegacyState& State() { return Audio_State.legacy; }

// Compares the first four characters, case included: ".mp3" matches, ".MP3" does not.
bool IsMp3(const std::string& extension) { return extension.compare(0, 4, ".mp3") == 0; }

// A dot counts only after the last separator of either kind: "a.b/boom" gives an empty text,
// "a/boom.x.wav" gives ".wav".
std::string ExtensionOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* base = slash > back ? slash : back;
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr && (base == nullptr || dot > base) ? dot : "";
}

std::string LastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* base = slash > back ? slash : back;
    return base ? base + 1 : path;
}

}  // namespace

CSound::CSound() = default;
// Destroying a record gives its slot back, so the table functions can simply drop or overwrite
// entries.
CSound::~CSound() { Reset(); }

void CSound::Reset() {
    FreeSlot();
    kind = -1;
    extension.clear();
    fileName.clear();
    stream.reset();
    preload = true;
    effects = 0;
    volume = 1.0;
    pan = 0.0;
    data = nullptr;
    dataSize = 0;
    dataIndex = -1;
}

bool CSound::LoadFromFile(const char* path, int32_t newKind, bool newPreload) {
    // Comes first, so after a failed load the record is blank and its old slot is released.
    Reset();
    if (path == nullptr || !File_Exists(path)) return false;
    extension = ExtensionOf(path);
    fileName = LastComponent(path);
    // The bytes stay with the record, so a sound that is not preloaded can fill its slot later
    // without reading the file again.
    stream = std::make_unique<CStream>();
    stream->LoadFromFile(path, 0);
    kind = newKind;
    preload = newPreload;
    if (preload) LoadSlot();
    return true;
}

int32_t CSound::LoadSlot() {
    FreeSlot();
    // An MP3 of a kind other than 0 gets an empty slot, since SoundSlot_Play sends it to the media
    // control by its file name. With kind 0 it goes on to be loaded as a sample.
    if (kind != 0 && IsMp3(extension)) {
        slot = SoundSlot_Alloc(kind);
        return slot;
    }
    if (kind >= 0 && kind <= 2) {
        // Nothing to load from: slot is -1 here, after FreeSlot.
        if (stream == nullptr && data == nullptr) return slot;
        // Bytes from the game file take precedence over a stream.
        slot = data != nullptr ? SoundSlot_LoadImage(data, dataSize, kind, fileName.c_str())
                               : SoundSlot_LoadStream(stream.get(), kind, fileName.c_str());
    } else if (kind == 3) {
        slot = SoundSlot_Alloc(3);
    }
    if (slot >= 0) SoundSlot_SetVolume(slot, static_cast<float>(volume), 0);
    return slot;
}

void CSound::FreeSlot() {
    if (slot >= 0) SoundSlot_Free(slot);
    slot = -1;
}

// Loads on first use. If that yields -1, the next call tries again, and the slot functions ignore
// -1.
int32_t CSound::GetSlot() { return slot >= 0 ? slot : LoadSlot(); }

void Sound_Clear() {
    State().sounds.clear();
    State().names.clear();
}

// Both tables get the same size, which the index checks rely on; a negative count gives empty
// tables.
void Sound_Table_Reset(int32_t count) {
    Sound_Clear();
    State().sounds.resize(static_cast<size_t>(count > 0 ? count : 0));
    State().names.resize(State().sounds.size());
}

void Sound_Table_Set(int32_t i, const char* name, int32_t kind, const char* extension, const char* fileName,
                     int32_t effects, float volume, float pan, bool preload, int32_t dataIndex) {
    if (i < 0 || i >= Sound_Number()) return;
    auto s = std::make_unique<CSound>();
    s->extension = extension ? extension : "";
    s->fileName = fileName ? fileName : "";
    s->kind = kind;
    s->effects = effects;
    s->volume = volume;
    s->pan = pan;
    s->preload = preload;
    s->dataIndex = dataIndex;
    // Replacing an entry destroys the old record, which frees its slot. The new one has no slot
    // until it is preloaded or used.
    State().sounds[static_cast<size_t>(i)] = std::move(s);
    State().names[static_cast<size_t>(i)] = std::make_unique<std::string>(name ? name : "");
}

void Sound_Table_BindData(int32_t count, const uint8_t* (*entry)(int32_t index, int32_t* size)) {
    Audio_BindSoundData(State().sounds, count, entry);
}

int32_t Sound_Number() { return static_cast<int32_t>(State().names.size()); }

bool Sound_Exists(int32_t i) { return Sound_Get(i) != nullptr; }

CSound* Sound_Get(int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(State().sounds.size()) ? State().sounds[static_cast<size_t>(i)].get() : nullptr;
}

const char* Sound_GetName(int32_t i) {
    // The name is checked on its own because a deleted sound that Sound_Replace filled again has a
    // record but no name.
    if (!Sound_Exists(i) || !State().names[static_cast<size_t>(i)]) return "<undefined>";
    return State().names[static_cast<size_t>(i)]->c_str();
}

// Exact match, case included; of duplicate names the lowest index wins, and deleted entries are
// skipped.
int32_t Sound_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < Sound_Number(); ++i)
        if (State().names[static_cast<size_t>(i)] && *State().names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

namespace {

// A sound file that could not be loaded says so on standard error.
void SayNotLoaded(const char* what, const char* file) {
    DebugConsole->Failure("cannot %s from %s: no such file in the save area or the game folder\n", what,
                          file != nullptr ? file : "");
}

}  // namespace

// The new sound goes at the end and is named after its index: with 12 sounds in the table it is
// "__newsound12". A failed load returns -1 but leaves the blank entry, so the next add gets index
// 13.
int32_t Sound_Add(const char* file, int32_t kind, bool preload) {
    const int32_t index = Sound_Number();
    char name[32];
    std::snprintf(name, sizeof name, "__newsound%d", index);
    State().sounds.push_back(std::make_unique<CSound>());
    State().names.push_back(std::make_unique<std::string>(name));
    if (State().sounds.back()->LoadFromFile(file, kind, preload)) return index;
    SayNotLoaded("add a sound", file);
    return -1;
}

bool Sound_Replace(int32_t i, const char* file, int32_t kind, bool preload) {
    if (i < 0 || i >= Sound_Number()) return false;
    // The old record goes before the file is read, so its slot is free for the new sound, and a
    // failed load leaves a blank one. The name is kept.
    State().sounds[static_cast<size_t>(i)] = std::make_unique<CSound>();
    if (State().sounds[static_cast<size_t>(i)]->LoadFromFile(file, kind, preload)) return true;
    char what[48];
    std::snprintf(what, sizeof what, "replace sound %d", i);
    SayNotLoaded(what, file);
    return false;
}

// Empties the entry without shrinking the tables, so Sound_Number stays the same.
bool Sound_Delete(int32_t i) {
    if (!Sound_Exists(i)) return false;
    State().sounds[static_cast<size_t>(i)].reset();
    State().names[static_cast<size_t>(i)].reset();
    return true;
}

void Sound_Free() { Sound_Clear(); }

bool Sound_Prepare() {
    // The hardware starts first, as the audio engine is initialised after the device has been
    // opened.
    SoundHardware_Init();
    SoundSlot_FreeAll();
    Audio_Init(Sound_IsOff());
    return true;
}

bool Sound_Preload() {
    for (auto& s : State().sounds)
        if (s && s->preload) s->LoadSlot();
    return true;
}

bool Sound_Play(int32_t index, bool loop) {
    CSound* s = Sound_Get(index);
    if (s == nullptr) return false;
    const int32_t slot = s->GetSlot();
    SoundSlot_Play(s->fileName.c_str(), slot, loop);
    // Fades back to the stored volume, which undoes an earlier Sound_Fade: stored 1.0 and faded to
    // 0.2, the sound returns to 1.0.
    SoundSlot_SetVolume(slot, static_cast<float>(s->volume), 1);
    return true;
}

bool Sound_Stop(int32_t index) {
    CSound* s = Sound_Get(index);
    if (s == nullptr) return false;
    SoundSlot_Stop(s->fileName.c_str(), s->GetSlot());
    return true;
}

// False both for a missing sound and for a silent one. Asking loads the slot if the sound has none
// yet.
bool Sound_IsPlaying(int32_t index) {
    CSound* s = Sound_Get(index);
    return s != nullptr && SoundSlot_IsPlaying(s->fileName.c_str(), s->GetSlot());
}

bool Sound_SetVolume(int32_t index, double volume) {
    CSound* s = Sound_Get(index);
    if (s == nullptr) return false;
    s->volume = volume;
    SoundSlot_SetVolume(s->GetSlot(), static_cast<float>(volume), 1);
    return true;
}

bool Sound_Fade(int32_t index, double volume, int32_t ms) {
    CSound* s = Sound_Get(index);
    if (s == nullptr) return false;
    SoundSlot_SetVolume(s->GetSlot(), static_cast<float>(volume), ms);
    return true;
}
