// The device's start and stop, samples and their fades, and the slot table.
#include "audio/Sound_Hardware.h"

#include "audio/Audio.h"
#include "audio/Audio_State.h"
#include "base/Console.h"
#include "base/Stream.h"
#include "host/media/HostMedia.h"

#include <algorithm>
#include <vector>

namespace {

// Runs the sound device for the legacy layer: it opens and closes it, turns sound file images into
// samples, plays them, and keeps them in a table of slots reached by index. SoundHardware_Init
// comes before any load, and SoundHardware_Quit frees the slots while the device is still open.
// Setting a volume only prepares a fade, which the per-frame tick then carries out on the samples
// held in slots. The state is shared through Audio_State.hardware, whose off flag makes the sample
// calls return before they reach the device.
SoundHardwareState& State() { return Audio_State.hardware; }

void ReportErrors() {
    if (int32_t e = HostAudio().TakeError()) DebugConsole->Failure("AL Error : %08x(%d)\n", e, e);
}

}  // namespace

void Sound_SetOff(bool off) { State().off = off; }
bool Sound_IsOff() { return State().off; }
void Sound_SetDeviceConfig(const HostAudioConfig& config) { State().config = config; }
bool SoundHardware_Exists() { return State().hardware; }

void SoundHardware_Init() {
    // Set before the check of the off flag, so SoundHardware_Exists answers true and Sound_Tick
    // calls the hardware tick even in a silent run.
    State().hardware = true;
    State().master = 1.0f;
    if (State().off) return;
    const char* reason = nullptr;
    if (!HostAudio_Open(State().config, &reason))
        DebugConsole->Failure("No sound device (%s): the game runs silently\n", reason ? reason : "");
    // Set even when the open failed, so SoundHardware_Quit still closes the music and frees the
    // slots.
    State().initialised = true;
    SoundHardware_StopMusic();
    ReportErrors();
}

void SoundHardware_Quit() {
    // Only what was opened: "-noaudio" opens nothing.
    if (!State().initialised) return;
    Audio_Quit();
    MediaFile_Close();
    HostMedia_CloseAll();
    // Freeing a sample makes device calls, so the slots must go before the device closes.
    SoundSlot_FreeAll();
    HostAudio_Close();
    State().initialised = false;
}

void SoundHardware_SetMasterVolume(float volume) { State().master = volume; }

// Builds a sample in three steps: buffer, error check, sources. Until the sample is returned
// nobody else owns the buffer, so each failure after the first step deletes it here.
std::unique_ptr<SSoundSample> SoundHardware_Load(const void* data, int32_t size, const char* name) {
    CHostAudio& audio = HostAudio();
    int32_t error = 0;
    const char* text = "";
    const uint32_t buffer = audio.BufferFromFileImage(data, size, &error, &text);
    if (buffer == 0) {
        DebugConsole->FailureAbout(name, "ALUT error on load %08x(%d) : %s\n", error, error, text);
        return nullptr;
    }
    if (int32_t e = audio.TakeError()) {
        DebugConsole->FailureAbout(name, "AL error on load %08x(%d)\n", e, e);
        audio.DeleteBuffers(1, &buffer);
        return nullptr;
    }
    auto sample = std::make_unique<SSoundSample>();
    sample->buffer = buffer;
    if (!HostAudio_MakeSources(SOUND_SAMPLE_SOURCES, sample->sources)) {
        DebugConsole->Failure("No sound sources left for %s (the device gives %d): it will not play\n",
                              name ? name : "", audio.SourceLimit());
        audio.DeleteBuffers(1, &buffer);
        return nullptr;
    }
    // The four sources share one buffer, so overlapping plays cost no further copy of the sound.
    for (uint32_t source : sample->sources) audio.SetSourceBuffer(source, buffer);
    return sample;
}

// Releases the device objects only; the caller still owns the struct. SSoundSample has no
// destructor that does this, so dropping a sample without this call would leak its sources and
// buffer.
void SoundHardware_FreeSample(SSoundSample* sample) {
    if (sample == nullptr || State().off) return;
    CHostAudio& audio = HostAudio();
    for (uint32_t source : sample->sources) {
        audio.Stop(source);
        // OpenAL refuses to delete a buffer that a source still holds, so it is detached first.
        audio.SetSourceBuffer(source, 0);
    }
    audio.DeleteSources(SOUND_SAMPLE_SOURCES, sample->sources);
    audio.DeleteBuffers(1, &sample->buffer);
}

void SoundHardware_Play(SSoundSample* sample, bool loop) {
    if (sample == nullptr || State().off) return;
    CHostAudio& audio = HostAudio();
    const uint32_t source = sample->sources[sample->next];
    // Takes the sources in the order 0, 1, 2, 3, 0. Up to four plays overlap; a fifth takes the
    // first source again and restarts it if it still sounds.
    sample->next = (sample->next + 1) % SOUND_SAMPLE_SOURCES;
    audio.SetSourceFloat(source, HostSourceFloat::Gain, std::max(0.0f, sample->volume * State().master));
    audio.SetSourceLooping(source, loop);
    audio.Play(source);
    ReportErrors();
}

void SoundHardware_Stop(SSoundSample* sample) {
    if (sample == nullptr || State().off) return;
    for (uint32_t source : sample->sources) HostAudio().Stop(source);
    ReportErrors();
}

bool SoundHardware_Playing(SSoundSample* sample) {
    if (sample == nullptr || State().off) return false;
    for (uint32_t source : sample->sources)
        if (HostAudio().GetSourceState(source) == HostSourceState::Playing) return true;
    return false;
}

void SoundHardware_SetSampleVolume(SSoundSample* sample, float volume, int32_t ms) {
    if (sample == nullptr || State().off) return;
    const int32_t frames = Audio_FramesFor(ms);
    sample->step = (volume - sample->volume) / static_cast<float>(frames);
    sample->fadeFrames = frames;
}

void SoundHardware_Tick() {
    if (State().off) return;
    ReportErrors();
    CHostAudio& audio = HostAudio();
    for (SSoundSlot& slot : State().slots) {
        SSoundSample* s = slot.sample.get();
        if (!slot.inUse || s == nullptr || s->fadeFrames <= 0) continue;
        // The clamp holds a sample at full volume when the target lies above 1, unlike the music's
        // fade.
        s->volume = std::clamp(s->volume + s->step, 0.0f, 1.0f);
        --s->fadeFrames;
        for (uint32_t source : s->sources) {
            // Idle sources are skipped because SoundHardware_Play sets the gain from the current
            // volume when it next uses them.
            if (audio.GetSourceState(source) != HostSourceState::Playing) continue;
            audio.SetSourceFloat(source, HostSourceFloat::Gain, std::max(0.0f, s->volume * State().master));
            ReportErrors();
        }
    }
    SoundHardware_MusicTick();
}

// ---- slots ----

int32_t SoundSlot_Alloc(int32_t kind) {
    int32_t index = 0;
    const int32_t n = SoundSlot_Count();
    while (index < n && State().slots[static_cast<size_t>(index)].inUse) ++index;
    // With no free slot the table grows by one; otherwise the lowest free index is used again.
    if (index == n) State().slots.emplace_back();
    SSoundSlot& slot = State().slots[static_cast<size_t>(index)];
    slot.inUse = true;
    // Kind 3 becomes 1, so its volume is sent to the music and SoundSlot_LoadImage gives it no
    // sample.
    slot.kind = kind == 3 ? 1 : kind;
    slot.sample.reset();
    return index;
}

// The index comes back even when the load fails or sound is off; the slot is then in use but holds
// no sample, which the play and stop calls accept.
int32_t SoundSlot_LoadImage(const uint8_t* data, int32_t size, int32_t kind, const char* name) {
    const int32_t index = SoundSlot_Alloc(kind);
    SSoundSlot& slot = State().slots[static_cast<size_t>(index)];
    if (slot.kind != 1 && data != nullptr && !State().off) slot.sample = SoundHardware_Load(data, size, name);
    return index;
}

int32_t SoundSlot_LoadStream(const CStream* stream, int32_t kind, const char* name) {
    const int32_t index = SoundSlot_Alloc(kind);
    if (stream != nullptr && !State().off)
        State().slots[static_cast<size_t>(index)].sample =
            SoundHardware_Load(stream->GetData(), static_cast<int32_t>(stream->GetSize()), name);
    return index;
}

// The entry stays in the table, marked free, so the indexes of other slots do not shift. An index
// out of range is ignored, and freeing a slot twice does nothing more.
void SoundSlot_Free(int32_t index) {
    SSoundSlot* slot = SoundSlot_Get(index);
    if (slot == nullptr) return;
    SoundHardware_FreeSample(slot->sample.get());
    slot->sample.reset();
    slot->inUse = false;
}

// Checks the range only: a slot that has been freed is still returned, with a null sample.
SSoundSlot* SoundSlot_Get(int32_t index) {
    return index >= 0 && index < SoundSlot_Count() ? &State().slots[static_cast<size_t>(index)] : nullptr;
}

int32_t SoundSlot_Count() { return static_cast<int32_t>(State().slots.size()); }

void SoundSlot_FreeAll() {
    for (int32_t i = 0; i < SoundSlot_Count(); ++i) SoundSlot_Free(i);
    State().slots.clear();
}

void SoundSlot_SetVolume(int32_t index, float volume, int32_t ms) {
    SSoundSlot* slot = SoundSlot_Get(index);
    if (slot == nullptr) return;
    // There is one music volume, so setting it through one slot of kind 1 changes it for all of
    // them.
    if (slot->kind == 1) SoundHardware_SetMusicVolume(volume, ms);
    else SoundHardware_SetSampleVolume(slot->sample.get(), volume, ms);
}

void SoundSlot_StopAll() {
    for (SSoundSlot& slot : State().slots) SoundHardware_Stop(slot.sample.get());
    SoundHardware_StopMusic();
}

void Sound_Tick() {
    if (State().hardware) SoundHardware_Tick();
    Audio_Tick();
}

void Sound_Quit() { SoundHardware_Quit(); }

void Sound_SetGlobalVolume(float volume) { SoundHardware_SetMasterVolume(volume); }

void Sound_ResetLayer() {
    SoundHardware_Quit();
    Audio_Reset();
    // SoundHardware_Quit returns early if the device was never opened, so the slots are dropped
    // here for that case; after a full quit the table is already empty.
    SoundSlot_FreeAll();
    SoundHardware_ResetMusic();
    State().hardware = false;
    State().initialised = false;
    State().master = 1.0f;
}
