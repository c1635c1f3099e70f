// The audio engine: a pool of device sources handed to playing sounds as
// voices chosen by priority, one more source for music, per-frame gain fades,
// emitters and the listener, and the streaming of Ogg sounds through
// Audio_Ogg. Every operation first asks whether the engine is enabled (the
// game chose it and sound is on) and otherwise does nothing and answers its
// failure value. Main thread only.
//
// Numbers scripts pass name a voice from AUDIO_VOICE_BASE upward (the music
// voice is AUDIO_VOICE_BASE itself), a sound index below it.
#pragma once

#include "audio/Audio_Types.h"

#include <cstdint>

constexpr uint32_t AUDIO_VOICE_BASE = 200000;
constexpr int32_t AUDIO_START_SOURCES = 128;

// ---- engine state ----
// Whether the game asked for this engine (its options); read by Audio_Init.
void Audio_SetWanted(bool wanted);
bool Audio_IsEnabled();
// Starts the engine unless soundOff: the listener, the sources, the model.
void Audio_Init(bool soundOff);
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t count);
// Per frame: listener, streams, pending music, fades, emitters.
void Audio_Tick();
// Stops everything, frees the sources and deletes every sound.
void Audio_Quit();
// Back to the state of program start (the voice ids too); tests and the
// engine's stop.
void Audio_Reset();
// Prints "OpenAL error: ..." when the device reports one.
void Audio_CheckError(const char* label);

// ---- voices ----
CAudioVoice* Audio_AllocVoice(float priority, const CAudioSound* sound);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
CAudioVoice* Audio_FindVoice(uint32_t id);
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
// Marks a voice free: not active, no stop pending, off its emitter.
void Audio_ReleaseVoice(CAudioVoice* voice);
int32_t Audio_VoiceCount();
CAudioVoice* Audio_Voice(int32_t index);
CAudioVoice* Audio_MusicVoice();

// ---- plays and controls (the script built-ins, and the action library) ----
// The voice id; -1 when disabled or no voice is free; 0 for a missing sound.
int32_t Audio_PlaySimpleSound(int32_t sound, float priority, int32_t loop);
void Audio_StopSound(int32_t number);
void Audio_PauseSound(int32_t number);
void Audio_ResumeSound(int32_t number);
void Audio_StopAll();
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_PlayMusic(int32_t sound, bool loop);
void Audio_StopMusic();
void Audio_PauseMusic();
void Audio_ResumeMusic();
bool Audio_MusicIsPlaying();
void Audio_SetMusicGain(float gain, int32_t milliseconds);
void Audio_SetGain(int32_t number, float gain, int32_t milliseconds);
void Audio_SetPitch(int32_t number, float pitch);
bool Audio_IsPlaying(int32_t number);
bool Audio_Exists(int32_t number);
int32_t Audio_GetType(int32_t number);
float Audio_GetSoundLength(int32_t number);

// ---- emitters and the listener ----
CAudioListener* Audio_Listener();
void Audio_SetListenerPosition(float x, float y, float z);
void Audio_SetListenerVelocity(float x, float y, float z);
void Audio_SetListenerOrientation(float ax, float ay, float az, float ux, float uy, float uz);
void Audio_SetMasterGain(float gain);
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t emitter);
bool Audio_EmitterExists(int32_t emitter);
CAudioEmitter* Audio_Emitter(int32_t emitter);
void Audio_SetEmitterPosition(int32_t emitter, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t emitter, float x, float y, float z);
void Audio_SetEmitterGain(int32_t emitter, float gain);
void Audio_SetEmitterPitch(int32_t emitter, float pitch);
void Audio_SetEmitterFalloff(int32_t emitter, float reference, float maximum, float factor);
int32_t Audio_PlaySound(int32_t emitter, int32_t sound, int32_t loop, float priority);
int32_t Audio_PlaySoundAt(int32_t sound, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float priority);
// Step 6 of the tick: emitter positions to their voices, finished voices
// released.
void Audio_EmitterPass();
// Empties every emitter's voice list (the voices are going).
void Audio_ClearEmitterVoices();
// Frees the emitter table (engine stop).
void Audio_FreeEmitters();

// ---- frame time ----
// A time in milliseconds as frames of the current room speed (the roomSpeed
// hook), at least 1.
int32_t Audio_FramesFor(int32_t milliseconds);
