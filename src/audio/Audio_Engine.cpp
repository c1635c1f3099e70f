// The audio engine's life and its voices: start, sources, allocation by
// priority, starting and stopping, music, the per-frame tick and the quit.
#include "audio/Audio.h"

#include "audio/Audio_Internal.h"
#include "audio/Audio_Ogg.h"
#include "audio/Audio_Sounds.h"
#include "base/Console.h"
#include "base/LoadSave.h"
#include "host/audio/HostAudio.h"

#include <algorithm>

namespace {

AudioEngineState& State() { return Audio_State.engine; }

// A source that was never played counts as finished, just like one that ran out. A paused source
// does not, so a paused voice keeps its slot.
bool SourceFinished(uint32_t source) {
    const HostSourceState s = HostAudio().GetSourceState(source);
    return s == HostSourceState::Stopped || s == HostSourceState::Initial;
}

// Buffered voices are released at once, but streamed ones only have their stop posted and stay
// active. Both callers go on to OggAudio_StopAll, which joins the streaming thread, before they
// delete the sources.
void StopTableVoices() {
    for (auto& v : State().voices) Audio_StopVoice(v.get());
}

// The pending request goes too; left set, Audio_Tick would start it as soon as the stopped stream
// released the music voice.
void DropMusic() {
    State().pending = false;
    if (State().music) Audio_StopVoice(State().music.get());
}

void DeleteSources() {
    CHostAudio& audio = HostAudio();
    for (uint32_t source : State().sources) audio.SetSourceBuffer(source, 0);
    if (!State().sources.empty()) audio.DeleteSources(static_cast<int32_t>(State().sources.size()), State().sources.data());
    State().sources.clear();
}

// A steal candidate: the lowest priority strictly below p, first one wins.
CAudioVoice* Victim(float p, bool streamedSound) {
    CAudioVoice* best = nullptr;
    for (auto& v : State().voices) {
        // Stopping a streamed voice only posts a command, and the streaming thread keeps the
        // source for a while. A buffered sound could not start there at once; a streamed one can,
        // because its play replaces the posted stop.
        if (v->streamed && !streamedSound) continue;
        // With voices at 0.5, 0.2 and 0.2 and p = 0.5, the second voice is taken. With p = 0.2
        // none is, so equal priorities do not cut each other off.
        if (v->priority < p && (best == nullptr || v->priority < best->priority)) best = v.get();
    }
    return best;
}

void StepFade(float* gain, float step, int32_t* frames) {
    if (*frames <= 0) return;
    *gain = std::clamp(*gain + step, 0.0f, 1.0f);
    --*frames;
}

// Voice, sound and emitter gains multiply, for example 0.5 * 0.8 * 0.5 = 0.2. Working from the
// stored factors each time lets separate fades combine without overwriting each other.
void ApplyVoiceGain(CAudioVoice* v) {
    if (!v->active || v->sourceIndex < 0) return;
    const CAudioSound* sound = Audio_SoundOf(v);
    float gain = v->gain * (sound ? sound->gain : 1.0f);
    if (v->emitter) gain *= v->emitter->gain;
    HostAudio().SetSourceFloat(Audio_SourceOf(v), HostSourceFloat::Gain, Audio_DeviceGain(gain));
}

// A path once found is kept on the sound, but a miss is not remembered, so the next start looks
// again.
void FindFilePath(CAudioSound* sound) {
    if (!sound->streamedFromFile || sound->hasFilePath) return;
    char path[1024];
    LoadSave_GameFolderPath(path, sizeof path, sound->name.c_str());
    if (path[0] != 0 && LoadSave_ExistsInGameFolder(sound->name.c_str())) {
        sound->filePath = path;
        sound->hasFilePath = true;
    }
}

}  // namespace

// The range check matters after DeleteSources: a voice that outlives the list gets 0 instead of
// reading past its end.
uint32_t Audio_SourceOf(const CAudioVoice* voice) {
    if (voice == nullptr || voice->sourceIndex < 0 || voice->sourceIndex >= static_cast<int32_t>(State().sources.size()))
        return 0;
    return State().sources[static_cast<size_t>(voice->sourceIndex)];
}

CAudioSound* Audio_SoundOf(const CAudioVoice* voice) {
    return voice ? Audio_Sounds_Get(voice->soundIndex) : nullptr;
}

float Audio_DeviceGain(float gain) { return gain < 0.0f ? 0.0f : gain; }

void Audio_SetWanted(bool wanted) { State().wanted = wanted; }

bool Audio_IsEnabled() { return State().enabled; }

void Audio_CheckError(const char* label) {
    const int32_t error = HostAudio().TakeError();
    if (error == 0) return;
    if (label) DebugConsole->Failure("OpenAL error: %d (%s)\n", error, label);
    else DebugConsole->Failure("OpenAL error: %d\n", error);
}

void Audio_Init(bool soundOff) {
    State().enabled = State().wanted && !soundOff;
    if (!State().enabled) return;
    if (!State().listener) State().listener = std::make_unique<CAudioListener>();
    // One source more than the table's limit, for the music. If an earlier start got only 16, the
    // limit is 15 and this asks for 16 again.
    Audio_CreateSources(State().voiceLimit + 1);
    CHostAudio& audio = HostAudio();
    audio.SetDistanceModel(HostDistanceModel::Inverse);
    Audio_SetListenerPosition(0, 0, 0);
    Audio_SetListenerOrientation(0, 0, 1, 0, 1, 0);
    State().listener->Apply();
    Audio_CheckError("Audio_Init");
}

void Audio_CreateSources(int32_t n) {
    State().requestedSources = n;
    CHostAudio& audio = HostAudio();
    // One at a time: a device refuses a whole request that it cannot meet,
    // and what it can give is what we use.
    State().sources.clear();
    int32_t error = 0;
    while (static_cast<int32_t>(State().sources.size()) < n) {
        uint32_t source = 0;
        audio.GenSources(1, &source);
        error = audio.TakeError();
        if (error != 0 || source == 0) break;
        State().sources.push_back(source);
    }
    const int32_t made = static_cast<int32_t>(State().sources.size());
    if (made < 2) DebugConsole->Failure("Error creating audio sources %d\n", error);
    else if (made < n) DebugConsole->Output("Audio: the sound device gives %d sources, not %d\n", made, n);
    // Without a source nothing can play: no table voice, and the music
    // voice has none (its plays do nothing).
    State().voiceLimit = std::max(made - 1, 0);
    // The last source is the music's. If 32 are asked for and 16 arrive, the table uses sources 0
    // to 14 and the music 15; with none at all the index is -1.
    const int32_t musicIndex = made - 1;
    if (musicIndex >= 0) {
        const uint32_t music = State().sources[static_cast<size_t>(musicIndex)];
        audio.SetSourceRelative(music, true);
        audio.SetSourceVector(music, HostVector::Position, 0, 0, 0);
        audio.SetSourceVector(music, HostVector::Velocity, 0, 0, 0);
        audio.SetSourceFloat(music, HostSourceFloat::Gain, 1.0f);
    }
    State().music = std::make_unique<CAudioVoice>();
    State().music->id = AUDIO_VOICE_BASE;
    State().music->sourceIndex = musicIndex;
    State().pending = false;
    // Comes after the loop because the streaming side copies the names and sizes its groups from
    // the final count.
    OggAudio_Init(OGG_GROUPS, made, State().sources.data(), musicIndex);
    Audio_CheckError("Audio_CreateSources");
}

void Audio_SetChannelCount(int32_t n) {
    if (!State().enabled) return;
    n = std::max(n, 2);
    // Asking again for a count the device held lower changes nothing.
    if (n == static_cast<int32_t>(State().sources.size()) || n == State().requestedSources) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    // Order matters from here: voices stop, the streaming thread is joined, and only then are the
    // sources it may be using deleted. The voices are destroyed as well, so a CAudioVoice pointer
    // obtained earlier must not be used afterwards.
    StopTableVoices();
    DropMusic();
    OggAudio_StopAll();
    DeleteSources();
    State().music.reset();
    State().voices.clear();
    Audio_ClearEmitterVoices();
    Audio_CreateSources(n);
}

CAudioVoice* Audio_AllocVoice(float p, const CAudioSound* sound) {
    const bool streamedSound = sound != nullptr && sound->streamed;
    for (auto& slot : State().voices) {
        CAudioVoice* v = slot.get();
        if (!v->active) return v;
        // The end of a buffered voice is read from its source. A stream's source can also stop
        // because its data ran late, so for streams the channel decides, in OggAudio_Tick.
        if (!v->streamed && SourceFinished(Audio_SourceOf(v))) {
            Audio_ReleaseVoice(v);
            return v;
        }
        // A stream already stopping can be taken over by another, whose play command replaces the
        // stop. The voice has not passed through Audio_ReleaseVoice, so it is detached from its
        // emitter here.
        if (v->streamed && v->stopRequested && streamedSound) {
            if (v->emitter) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    if (static_cast<int32_t>(State().voices.size()) < State().voiceLimit) {
        auto v = std::make_unique<CAudioVoice>();
        // A voice's place in the table is also its source index, which OggAudio_Tick relies on to
        // find a channel's voice. Removing a single slot would shift the rest and break that.
        v->sourceIndex = static_cast<int32_t>(State().voices.size());
        State().voices.push_back(std::move(v));
        return State().voices.back().get();
    }
    CAudioVoice* victim = Victim(p, streamedSound);
    if (victim) Audio_StopVoice(victim);
    return victim;
}

bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* v) {
    if (sound == nullptr || v == nullptr) return false;
    if (sound->streamed) {
        FindFilePath(sound);
        if (!OggAudio_PlaySound(v->sourceIndex, sound, v->loop)) return false;
        // A voice taken over while stopping still carries the old request; left set,
        // Audio_AllocVoice would offer this new sound's slot to the next stream.
        v->stopRequested = false;
        v->streamed = true;
        v->active = true;
        return true;
    }
    const uint32_t source = Audio_SourceOf(v);
    if (!Audio_Sounds_Exists(v->soundIndex) || sound->buffer == 0 || source == 0) return false;
    CHostAudio& audio = HostAudio();
    audio.SetSourceBuffer(source, sound->buffer);
    if (audio.TakeError()) DebugConsole->Failure("Error setting sample buffer\n");
    audio.SetSourceLooping(source, v->loop);
    audio.Play(source);
    v->stopRequested = false;
    v->streamed = false;
    v->active = true;
    return true;
}

// The slot stays in the table with its old id; clearing active hides it from Audio_FindVoice and
// offers it to Audio_AllocVoice.
void Audio_ReleaseVoice(CAudioVoice* v) {
    v->active = false;
    v->stopRequested = false;
    if (v->emitter) v->emitter->RemoveVoice(v);
}

void Audio_StopVoice(CAudioVoice* v) {
    if (v == nullptr || !v->active) return;
    v->stopRequested = true;
    if (v->streamed) {
        // The voice stays active until OggAudio_Tick finds its channel idle, so after a stop the
        // caller must test active to know whether the source is free.
        OggAudio_StopSound(v->sourceIndex);
        return;
    }
    CHostAudio& audio = HostAudio();
    audio.Stop(Audio_SourceOf(v));
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error stopping sound %d error code %d\n", v->id, e);
    Audio_ReleaseVoice(v);
}

void Audio_PauseVoice(CAudioVoice* v) {
    if (v == nullptr || !v->active || !Audio_Sounds_Exists(v->soundIndex)) return;
    if (v->streamed) return OggAudio_PauseSound(v->sourceIndex);
    CHostAudio& audio = HostAudio();
    const uint32_t source = Audio_SourceOf(v);
    if (audio.GetSourceState(source) == HostSourceState::Playing) audio.Pause(source);
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error pausing sound %d error code %d\n", v->id, e);
}

void Audio_ResumeVoice(CAudioVoice* v) {
    if (v == nullptr || !v->active || !Audio_Sounds_Exists(v->soundIndex)) return;
    if (v->streamed) return OggAudio_ResumeSound(v->sourceIndex);
    CHostAudio& audio = HostAudio();
    const uint32_t source = Audio_SourceOf(v);
    // In OpenAL, playing a source that is already running restarts it from the beginning, hence
    // the test for Paused.
    if (audio.GetSourceState(source) == HostSourceState::Paused) audio.Play(source);
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error resuming sound %d error code %d\n", v->id, e);
}

CAudioVoice* Audio_FindVoice(uint32_t id) {
    for (auto& v : State().voices)
        if (v->active && v->id == id) return v.get();
    return nullptr;
}

bool Audio_VoiceIsPlaying(const CAudioVoice* v) {
    if (v == nullptr || !v->active) return false;
    // A stream counts as playing while its voice is active, even when paused or still stopping; a
    // paused buffered voice does not.
    if (v->streamed) return true;
    return HostAudio().GetSourceState(Audio_SourceOf(v)) == HostSourceState::Playing;
}

int32_t Audio_VoiceCount() { return static_cast<int32_t>(State().voices.size()); }

CAudioVoice* Audio_Voice(int32_t i) {
    return i >= 0 && i < Audio_VoiceCount() ? State().voices[static_cast<size_t>(i)].get() : nullptr;
}

CAudioVoice* Audio_MusicVoice() { return State().music.get(); }


CAudioVoice* Audio_BeginPlay(int32_t s, int32_t loop, float p, CAudioSound** sound, int32_t* answer) {
    *sound = Audio_Sounds_Get(s);
    if (*sound == nullptr) {
        DebugConsole->Failure("Error: no sound exists for soundid %d\n", s);
        *answer = 0;
        return nullptr;
    }
    CAudioVoice* v = Audio_AllocVoice(p, *sound);
    if (v == nullptr) {
        *answer = -1;
        return nullptr;
    }
    // A new id for each play keeps an old handle from reaching the sound that now uses the slot.
    v->id = State().nextId++;
    v->priority = p;
    v->soundIndex = s;
    v->loop = loop > 0;
    v->gain = 1.0f;
    v->fadeFrames = 0;
    return v;
}

int32_t Audio_PlaySimpleSound(int32_t s, float p, int32_t loop) {
    if (!State().enabled) return -1;
    CAudioSound* sound = nullptr;
    int32_t answer = 0;
    CAudioVoice* v = Audio_BeginPlay(s, loop, p, &sound, &answer);
    if (v == nullptr) return answer;
    CHostAudio& audio = HostAudio();
    // Takes any error left by earlier calls, so that the check at the end speaks for this play
    // alone.
    if (audio.TakeError()) DebugConsole->Failure("Error before playing sample\n");
    const uint32_t source = Audio_SourceOf(v);
    audio.SetSourceFloat(source, HostSourceFloat::MaxDistance, 100000.0f);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, Audio_DeviceGain(sound->gain));
    audio.SetSourceFloat(source, HostSourceFloat::Pitch, sound->pitch);
    audio.SetSourceRelative(source, true);
    audio.SetSourceVector(source, HostVector::Position, 0, 0, 0);
    audio.SetSourceVector(source, HostVector::Velocity, 0, 0, 0);
    Audio_StartVoice(sound, v);
    if (audio.TakeError()) DebugConsole->Failure("Error playing simple sound\n");
    return static_cast<int32_t>(v->id);
}

void Audio_PlayMusic(int32_t s, bool loop) {
    if (!State().enabled || !State().music) return;
    CAudioSound* sound = Audio_Sounds_Get(s);
    if (sound == nullptr) {
        DebugConsole->Failure("Error: no sound exists for soundid %d\n", s);
        return;
    }
    CAudioVoice* m = State().music.get();
    if (m->sourceIndex < 0) return;  // the device gave no source at all
    Audio_StopVoice(m);
    // Still active after the stop means a stream is winding down on this source, and a buffered
    // sound started now would be cut by that stop. It waits for Audio_Tick instead; there is one
    // place to wait, so a later buffered request replaces it.
    if (m->active && !sound->streamed) {
        State().pendingSound = s;
        State().pendingLoop = loop;
        State().pending = true;
        return;
    }
    m->loop = loop;
    m->soundIndex = s;
    m->priority = 0.0f;
    CHostAudio& audio = HostAudio();
    const uint32_t source = Audio_SourceOf(m);
    // Unlike a table voice's gain, the music voice's is not reset for a new sound: at 0.5, a sound
    // with gain 0.8 starts at 0.4.
    audio.SetSourceFloat(source, HostSourceFloat::Gain, Audio_DeviceGain(m->gain * sound->gain));
    audio.SetSourceFloat(source, HostSourceFloat::Pitch, sound->pitch);
    Audio_StartVoice(sound, m);
}

void Audio_StopMusic() {
    if (!State().enabled) return;
    DropMusic();
}

void Audio_PauseMusic() {
    if (State().enabled) Audio_PauseVoice(State().music.get());
}

void Audio_ResumeMusic() {
    if (State().enabled) Audio_ResumeVoice(State().music.get());
}

bool Audio_MusicIsPlaying() { return State().enabled && Audio_VoiceIsPlaying(State().music.get()); }

void Audio_Tick() {
    if (!State().enabled) return;
    State().listener->Apply();
    Audio_CheckError("Audio_Tick Start");
    // Runs before the pending test, so that a music voice released here can take the waiting sound
    // in the same tick.
    OggAudio_Tick();
    if (State().pending && !State().music->active) {
        State().pending = false;
        Audio_PlayMusic(State().pendingSound, State().pendingLoop);
    }
    // Sounds step before voices so that the gains applied below use this tick's value. Fading a
    // sound affects all voices playing it.
    for (int32_t i = 0; i < Audio_Sounds_Count(); ++i) {
        CAudioSound* sound = Audio_Sounds_Get(i);
        if (sound) StepFade(&sound->gain, sound->gainStep, &sound->fadeFrames);
    }
    for (auto& v : State().voices) {
        StepFade(&v->gain, v->gainStep, &v->fadeFrames);
        ApplyVoiceGain(v.get());
    }
    StepFade(&State().music->gain, State().music->gainStep, &State().music->fadeFrames);
    ApplyVoiceGain(State().music.get());
    Audio_EmitterPass();
    Audio_CheckError("Audio_Tick End");
}

void Audio_Quit() {
    if (!State().enabled) return;
    StopTableVoices();
    DropMusic();
    OggAudio_StopAll();
    Audio_ClearEmitterVoices();
    // By now the streaming thread is joined, so nothing else uses the sources. They must let go of
    // their buffers before the sounds are freed, because OpenAL refuses to delete a buffer that is
    // still attached.
    DeleteSources();
    Audio_Sounds_Free();
    State().music.reset();
    State().enabled = false;
}

void Audio_Reset() {
    // Audio_Quit returns at once when the engine is not enabled, so the calls after it free what
    // exists without a running engine.
    Audio_Quit();
    OggAudio_StopAll();
    Audio_Sounds_Free();
    Audio_FreeEmitters();
    State().voices.clear();
    State().music.reset();
    State().listener.reset();
    State().sources.clear();
    // Undoes a limit lowered by a device with few sources; the limit and the request below differ
    // by the music's one source.
    State().voiceLimit = AUDIO_START_SOURCES - 1;
    State().requestedSources = AUDIO_START_SOURCES;
    State().nextId = AUDIO_VOICE_BASE + 1;
    State().pending = false;
    State().enabled = false;
    State().wanted = false;
}
