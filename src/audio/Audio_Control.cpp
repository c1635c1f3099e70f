// Controls and queries by number (a voice id from 200000 up, else a sound
// index): stop, pause, resume, gains and pitch with their fades, whether it
// plays, and sound lengths.
#include "audio/Audio.h"

#include "audio/Audio_Internal.h"
#include "audio/Audio_Ogg.h"
#include "audio/Audio_Sounds.h"
#include "host/audio/HostAudio.h"

namespace {

// Resolves a number to one voice, to the active voices of a sound, or to the sound record itself,
// and acts on what it finds. Stop, pause and resume share ForNumber. Gain changes share Fade,
// which sets the value at once or leaves a step and a frame count for the per-frame tick to work
// off. The state is the one engine record in Audio_State, and its enabled flag guards the
// controls.
AudioEngineState& State() { return Audio_State.engine; }

bool IsVoiceId(int32_t n) { return n >= static_cast<int32_t>(AUDIO_VOICE_BASE); }

// The voice with that id, or every voice of that sound.
template <class Act>
void ForNumber(int32_t n, Act act) {
    // An id that finds no voice is dropped silently. A sound index can match several voices, since
    // each play of a sound has its own.
    if (IsVoiceId(n)) {
        if (CAudioVoice* v = Audio_FindVoice(static_cast<uint32_t>(n))) act(v);
        return;
    }
    for (auto& v : State().voices)
        if (v->active && v->soundIndex == n) act(v.get());
}

void Fade(float* gain, float* step, int32_t* frames, float target, int32_t ms) {
    // Zero must not reach the division below: it means now, and clearing the frame count also
    // cancels a fade still running.
    if (ms == 0) {
        *gain = target;
        *frames = 0;
        return;
    }
    // The step is signed and starts from the present gain, so a new fade takes over smoothly from
    // an unfinished one. From 1.0 to 0.0 in 500 ms at room speed 30: 500 / 33 = 15 frames, about
    // -0.067 each.
    const int32_t n = Audio_FramesFor(ms);
    *step = (target - *gain) / static_cast<float>(n);
    *frames = n;
}

}  // namespace

int32_t Audio_FramesFor(int32_t ms) {
    const int32_t speed = Audio_State.hooks.roomSpeed();
    // Whole milliseconds per frame, rounded down, so fades run slightly long: at speed 60 a frame
    // counts as 16 ms and 1000 ms becomes 62 frames. Without a usable room speed, 30 is assumed.
    int32_t frameTime = speed > 0 ? 1000 / speed : 1000 / 30;
    // A speed above 1000 rounds to 0 ms, which would divide by zero below.
    if (frameTime == 0) frameTime = 1;
    const int32_t frames = ms / frameTime;
    // A time shorter than one frame still takes one, which keeps Fade's divisor from being zero.
    return frames == 0 ? 1 : frames;
}

void Audio_StopSound(int32_t n) {
    if (State().enabled) ForNumber(n, Audio_StopVoice);
}

void Audio_PauseSound(int32_t n) {
    if (State().enabled) ForNumber(n, Audio_PauseVoice);
}

void Audio_ResumeSound(int32_t n) {
    if (State().enabled) ForNumber(n, Audio_ResumeVoice);
}

void Audio_StopAll() {
    if (!State().enabled) return;
    for (auto& v : State().voices) Audio_StopVoice(v.get());
}

void Audio_PauseAll() {
    if (!State().enabled) return;
    for (auto& v : State().voices) Audio_PauseVoice(v.get());
}

void Audio_ResumeAll() {
    if (!State().enabled) return;
    for (auto& v : State().voices) Audio_ResumeVoice(v.get());
}

void Audio_SetMusicGain(float gain, int32_t ms) {
    if (!State().enabled || !State().music) return;
    CAudioVoice* m = State().music.get();
    Fade(&m->gain, &m->gainStep, &m->fadeFrames, gain, ms);
}

void Audio_SetGain(int32_t n, float gain, int32_t ms) {
    if (!State().enabled) return;
    if (IsVoiceId(n)) {
        if (CAudioVoice* v = Audio_FindVoice(static_cast<uint32_t>(n))) Fade(&v->gain, &v->gainStep, &v->fadeFrames, gain, ms);
        return;
    }
    // This fades the sound's own gain, which is kept apart from the gain of each voice.
    if (CAudioSound* sound = Audio_Sounds_Get(n)) Fade(&sound->gain, &sound->gainStep, &sound->fadeFrames, gain, ms);
}

void Audio_SetPitch(int32_t n, float pitch) {
    if (!State().enabled) return;
    if (IsVoiceId(n)) {
        if (CAudioVoice* v = Audio_FindVoice(static_cast<uint32_t>(n))) {
            v->pitch = pitch;
            // A voice's pitch goes to the device right away; for a sound index only the record
            // changes, and a later play reads it from there.
            HostAudio().SetSourceFloat(Audio_SourceOf(v), HostSourceFloat::Pitch, pitch);
        }
        return;
    }
    if (CAudioSound* sound = Audio_Sounds_Get(n)) sound->pitch = pitch;
}

bool Audio_IsPlaying(int32_t n) {
    if (!State().enabled) return false;
    if (IsVoiceId(n)) return Audio_VoiceIsPlaying(Audio_FindVoice(static_cast<uint32_t>(n)));
    for (auto& v : State().voices)
        if (v->active && v->soundIndex == n && Audio_VoiceIsPlaying(v.get())) return true;
    // The music voice is held outside the pool, so the loop above cannot meet it.
    return State().music && State().music->active && State().music->soundIndex == n && Audio_VoiceIsPlaying(State().music.get());
}

bool Audio_Exists(int32_t n) {
    if (IsVoiceId(n)) return Audio_VoiceIsPlaying(Audio_FindVoice(static_cast<uint32_t>(n)));
    return Audio_Sounds_Exists(n);
}

int32_t Audio_GetType(int32_t n) { return !IsVoiceId(n) && Audio_Sounds_Exists(n) ? 0 : -1; }

float Audio_GetSoundLength(int32_t n) {
    if (!State().enabled) return -1.0f;
    CAudioSound* sound = nullptr;
    if (!IsVoiceId(n)) sound = Audio_Sounds_Get(n);
    else if (CAudioVoice* v = Audio_FindVoice(static_cast<uint32_t>(n))) sound = Audio_Sounds_Get(v->soundIndex);
    if (sound == nullptr) return -1.0f;
    // A negative length means not yet worked out; once found, it is answered from the record.
    if (sound->length >= 0.0f) return sound->length;
    if (sound->streamed) return sound->length = 0.0f;
    HostBufferInfo info;
    if (!HostAudio().GetBufferInfo(sound->buffer, &info)) return -1.0f;
    // A buffer that reports no channels, bits or rate has no length to give.
    if (info.channels <= 0 || info.bits < 8 || info.frequency <= 0 || info.size < 0) return -1.0f;
    // Bytes to samples per channel: 176400 bytes in 2 channels of 16 bits are 176400 / 2 / 2 =
    // 44100 samples, which at 44100 Hz last 1.0 second. The checks above keep each divisor from
    // being zero.
    const uint32_t samples = static_cast<uint32_t>(info.size) / static_cast<uint32_t>(info.channels) /
                             static_cast<uint32_t>(info.bits / 8);
    sound->length = static_cast<float>(samples) / static_cast<float>(info.frequency);
    return sound->length;
}
