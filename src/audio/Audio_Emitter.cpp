// Emitters, the listener, positional plays and the distance model. The
// device does the attenuation; the engine keeps the parameters and hands
// them to the sources.
#include "audio/Audio.h"

#include "audio/Audio_Internal.h"
#include "audio/Audio_Sounds.h"
#include "base/Console.h"
#include "host/audio/HostAudio.h"

namespace {

// Keeps a table of emitter records, addressed by index, and the listener, and copies their values
// to device sources. A positional play takes a voice from Audio_BeginPlay, sets up its source and
// only then starts it; a play on an emitter also enters the voice in that emitter's list. Voice
// and emitter point at each other, so both links have to be kept in step. Position and velocity
// setters only store, and Audio_EmitterPass carries the values to the voices and drops finished
// ones.
AudioEngineState& State() { return Audio_State.engine; }

// How many slots a full table gains at once; their records are made later, when
// Audio_CreateEmitter reaches them.
constexpr int32_t kEmitterGrowth = 8;

// Setters act on any existing record, in use or not.
CAudioEmitter* Settable(int32_t e) {
    if (!State().enabled || e < 0 || e >= static_cast<int32_t>(State().emitters.size())) return nullptr;
    // Null as well for a slot whose record was never made, so callers must test the answer even
    // when the index is in range.
    return State().emitters[static_cast<size_t>(e)].get();
}

// Accepts null because emitter lists have empty slots.
bool HasSource(const CAudioVoice* v) { return v != nullptr && v->active && v->sourceIndex >= 0; }

void Check(const char* text) {
    if (HostAudio().TakeError()) DebugConsole->Failure("%s", text);
}

}  // namespace

void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    voice->emitter = this;
    // Takes the first slot that is empty, holds an inactive voice or already holds this one, so
    // the list grows only when every slot is busy.
    for (CAudioVoice*& slot : voices) {
        if (slot == nullptr || !slot->active || slot == voice) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    // Slots are emptied, not erased: the others keep their places and AddVoice can fill the gap.
    // Whoever walks the list must therefore expect null.
    for (CAudioVoice*& slot : voices)
        if (slot == voice) slot = nullptr;
    // The voice may already belong to another emitter, whose link must stay.
    if (voice->emitter == this) voice->emitter = nullptr;
}

void CAudioListener::Apply() {
    CHostAudio& audio = HostAudio();
    // The setters below only fill in the fields; the device learns of them here, and not before it
    // has a context.
    if (!audio.HasContext()) return;
    audio.SetListenerVector(HostVector::Position, position[0], position[1], position[2]);
    // The error is taken after each call so that the message names the call that failed; the
    // remaining values are still sent.
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error setting listener position %d\n", e);
    audio.SetListenerVector(HostVector::Velocity, velocity[0], velocity[1], velocity[2]);
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error setting listener velocity %d\n", e);
    audio.SetListenerOrientation(orientation);
    if (int32_t e = audio.TakeError()) DebugConsole->Failure("Error setting listener orientation %d\n", e);
}

CAudioListener* Audio_Listener() { return State().listener.get(); }

void Audio_SetListenerPosition(float x, float y, float z) {
    if (!State().listener) return;
    State().listener->position[0] = x, State().listener->position[1] = y, State().listener->position[2] = z;
}

void Audio_SetListenerVelocity(float x, float y, float z) {
    if (!State().listener) return;
    State().listener->velocity[0] = x, State().listener->velocity[1] = y, State().listener->velocity[2] = z;
}

void Audio_SetListenerOrientation(float ax, float ay, float az, float ux, float uy, float uz) {
    if (!State().listener) return;
    // The six values are kept in argument order, as Apply hands them to the device in one array.
    const float o[6] = {ax, ay, az, ux, uy, uz};
    for (int i = 0; i < 6; ++i) State().listener->orientation[i] = o[i];
}

void Audio_SetMasterGain(float gain) {
    if (State().enabled) HostAudio().SetListenerGain(Audio_DeviceGain(gain));
}

void Audio_SetFalloffModel(int32_t model) {
    if (!State().enabled) return;
    // The number is cast straight to the device's enumeration, so anything outside 0 to 6 has to
    // be stopped here.
    if (model < 0 || model > 6) {
        DebugConsole->Failure("Attempting to set audio falloff to unknown model\n");
        return;
    }
    HostAudio().SetDistanceModel(static_cast<HostDistanceModel>(model));
}

int32_t Audio_CreateEmitter() {
    if (!State().enabled) return -1;
    // The lowest free index wins, whether its slot was never filled or its emitter was freed. From
    // an empty table the first call makes 8 slots and answers 0, the next answers 1, and a ninth
    // with none freed grows the table to 16 and answers 8.
    for (size_t i = 0; i < State().emitters.size(); ++i) {
        if (!State().emitters[i]) State().emitters[i] = std::make_unique<CAudioEmitter>();
        if (!State().emitters[i]->inUse) {
            State().emitters[i]->inUse = true;
            return static_cast<int32_t>(i);
        }
    }
    const size_t first = State().emitters.size();
    // Growing moves only the owning pointers; the records stay where they are, so the emitter
    // pointers held by voices remain valid.
    State().emitters.resize(first + kEmitterGrowth);
    State().emitters[first] = std::make_unique<CAudioEmitter>();
    State().emitters[first]->inUse = true;
    return static_cast<int32_t>(first);
}

CAudioEmitter* Audio_Emitter(int32_t e) {
    if (e < 0 || e >= static_cast<int32_t>(State().emitters.size())) return nullptr;
    return State().emitters[static_cast<size_t>(e)].get();
}

bool Audio_EmitterExists(int32_t e) {
    const CAudioEmitter* emitter = Audio_Emitter(e);
    // A freed emitter keeps its record, so finding one is not enough.
    return emitter != nullptr && emitter->inUse;
}

void Audio_FreeEmitter(int32_t e) {
    CAudioEmitter* emitter = Settable(e);
    if (emitter == nullptr) return;
    // Stopping takes a voice off the list: walk a copy.
    const std::vector<CAudioVoice*> voices = emitter->voices;
    // HasSource is asked again for each voice, as the copy can hold empty slots and voices that
    // are no longer active.
    for (CAudioVoice* v : voices)
        if (HasSource(v)) Audio_StopSound(static_cast<int32_t>(v->id));
    // The record stays in the table, and its index may be handed out again by Audio_CreateEmitter.
    emitter->inUse = false;
}

void Audio_SetEmitterPosition(int32_t e, float x, float y, float z) {
    if (CAudioEmitter* em = Settable(e)) em->position[0] = x, em->position[1] = y, em->position[2] = z;
}

void Audio_SetEmitterVelocity(int32_t e, float x, float y, float z) {
    if (CAudioEmitter* em = Settable(e)) em->velocity[0] = x, em->velocity[1] = y, em->velocity[2] = z;
}

void Audio_SetEmitterGain(int32_t e, float gain) {
    CAudioEmitter* em = Settable(e);
    // Negative values and NaN are ignored. The gain is only stored: Audio_PlaySound reads it for
    // the next play, and voices already playing are not touched here.
    if (em != nullptr && gain >= 0.0f) em->gain = gain;
}

void Audio_SetEmitterPitch(int32_t e, float pitch) {
    CAudioEmitter* em = Settable(e);
    // Written as a negated test so that NaN is refused too; pitch < 0 would let it through.
    if (em == nullptr || !(pitch >= 0.0f)) return;
    em->pitch = pitch;
    for (CAudioVoice* v : em->voices) {
        if (!HasSource(v)) continue;
        const CAudioSound* sound = Audio_SoundOf(v);
        // The same product Audio_PlaySound sets at the start: a sound pitch of 1.5 on an emitter
        // pitch of 2 plays at 3. It replaces a pitch given to the voice itself through
        // Audio_SetPitch.
        HostAudio().SetSourceFloat(Audio_SourceOf(v), HostSourceFloat::Pitch, (sound ? sound->pitch : 1.0f) * pitch);
    }
}

void Audio_SetEmitterFalloff(int32_t e, float reference, float maximum, float factor) {
    CAudioEmitter* em = Settable(e);
    if (em == nullptr) return;
    // Stored for later plays, then sent to the playing voices below, because Audio_EmitterPass
    // renews only position and velocity.
    em->reference = reference, em->maximum = maximum, em->factor = factor;
    CHostAudio& audio = HostAudio();
    for (CAudioVoice* v : em->voices) {
        if (!Audio_VoiceIsPlaying(v)) continue;
        const uint32_t source = Audio_SourceOf(v);
        audio.SetSourceFloat(source, HostSourceFloat::MaxDistance, maximum);
        audio.SetSourceFloat(source, HostSourceFloat::ReferenceDistance, reference);
        audio.SetSourceFloat(source, HostSourceFloat::RolloffFactor, factor);
        Check("Error updating emitter\n");
    }
}

int32_t Audio_PlaySound(int32_t e, int32_t s, int32_t loop, float p) {
    if (!State().enabled) return -1;
    // An error left by earlier calls is reported here under its own text, not blamed on this play.
    Check("Error prior to playing sample 2\n");
    if (!Audio_EmitterExists(e)) {
        DebugConsole->Failure("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
        return -1;
    }
    CAudioSound* sound = nullptr;
    int32_t answer = 0;
    CAudioVoice* v = Audio_BeginPlay(s, loop, p, &sound, &answer);
    // Without a voice, the value Audio_BeginPlay left in answer goes back to the caller, and the
    // emitter is unchanged.
    if (v == nullptr) return answer;
    CAudioEmitter* em = Audio_Emitter(e);
    em->AddVoice(v);
    Check("Error prior to playing sample\n");
    CHostAudio& audio = HostAudio();
    const uint32_t source = Audio_SourceOf(v);
    // Positions are world coordinates, not offsets from the listener.
    audio.SetSourceRelative(source, false);
    audio.SetSourceFloat(source, HostSourceFloat::MaxDistance, em->maximum);
    // Both gains multiply before the device conversion: 0.5 on the emitter and 0.5 on the sound
    // pass 0.25 to Audio_DeviceGain.
    audio.SetSourceFloat(source, HostSourceFloat::Gain, Audio_DeviceGain(em->gain * sound->gain));
    audio.SetSourceFloat(source, HostSourceFloat::Pitch, sound->pitch * em->pitch);
    audio.SetSourceFloat(source, HostSourceFloat::ReferenceDistance, em->reference);
    audio.SetSourceFloat(source, HostSourceFloat::RolloffFactor, em->factor);
    audio.SetSourceVector(source, HostVector::Position, em->position[0], em->position[1], em->position[2]);
    audio.SetSourceVector(source, HostVector::Velocity, em->velocity[0], em->velocity[1], em->velocity[2]);
    // Started last, so that the sound is placed and scaled from its first sample.
    Audio_StartVoice(sound, v);
    Check("Error playing sample\n");
    return static_cast<int32_t>(v->id);
}

// Plays at a fixed point with no emitter: the voice enters no list, so Audio_EmitterPass does not
// move it, and the falloff values serve this play alone.
int32_t Audio_PlaySoundAt(int32_t s, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float p) {
    if (!State().enabled) return -1;
    CAudioSound* sound = nullptr;
    int32_t answer = 0;
    CAudioVoice* v = Audio_BeginPlay(s, loop, p, &sound, &answer);
    if (v == nullptr) return answer;
    Check("Error prior to playing sample\n");
    CHostAudio& audio = HostAudio();
    const uint32_t source = Audio_SourceOf(v);
    audio.SetSourceRelative(source, false);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, Audio_DeviceGain(sound->gain));
    audio.SetSourceFloat(source, HostSourceFloat::Pitch, sound->pitch);
    Check("Error setting sample buffer\n");
    audio.SetSourceFloat(source, HostSourceFloat::MaxDistance, maximum);
    Check("Error playing sample\n");
    audio.SetSourceFloat(source, HostSourceFloat::ReferenceDistance, reference);
    audio.SetSourceFloat(source, HostSourceFloat::RolloffFactor, factor);
    audio.SetSourceVector(source, HostVector::Position, x, y, z);
    // Sources are reused, so the velocity is cleared explicitly; one left from an emitter's play
    // would shift the pitch.
    audio.SetSourceVector(source, HostVector::Velocity, 0, 0, 0);
    Check("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return static_cast<int32_t>(v->id);
}

void Audio_EmitterPass() {
    CHostAudio& audio = HostAudio();
    for (auto& em : State().emitters) {
        if (!em || !em->inUse) continue;
        // Taken by reference, since a finished voice's slot is emptied in place.
        for (CAudioVoice*& v : em->voices) {
            if (v == nullptr) continue;
            const uint32_t source = Audio_SourceOf(v);
            // The device is asked only about active voices; an inactive one counts as stopped and
            // is cleared out below.
            const HostSourceState state = v->active ? audio.GetSourceState(source) : HostSourceState::Stopped;
            // A streamed voice is kept whatever state its source reports, so its end is not
            // decided here.
            if (v->active && (v->streamed || state == HostSourceState::Playing)) {
                audio.SetSourceVector(source, HostVector::Position, em->position[0], em->position[1], em->position[2]);
                audio.SetSourceVector(source, HostVector::Velocity, em->velocity[0], em->velocity[1], em->velocity[2]);
                Check("Error updating emitter\n");
            } else if (v->active && state == HostSourceState::Paused) {
                // A paused voice keeps its slot but gets no updates; it catches up with the
                // emitter on the first pass after it resumes.
                continue;
            } else {
                // The pointer is saved first because v is the slot itself, and the slot is emptied
                // before the release, which also detaches the voice from its emitter.
                CAudioVoice* done = v;
                v = nullptr;
                Audio_ReleaseVoice(done);
            }
        }
    }
}

void Audio_ClearEmitterVoices() {
    for (auto& em : State().emitters)
        if (em) {
            // The links back are cut before the list goes, and only those that still point to this
            // emitter.
            for (CAudioVoice* v : em->voices)
                if (v && v->emitter == em.get()) v->emitter = nullptr;
            em->voices.clear();
        }
}

// Destroys the records, so no voice may still point to one: Audio_ClearEmitterVoices has to cut
// the links of listed voices beforehand. Indexes then start from 0 again.
void Audio_FreeEmitters() { State().emitters.clear(); }
