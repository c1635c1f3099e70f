// The legacy sound layer's hardware: the device's start and stop for both
// sound systems, samples of four sources used in turn, per-frame volume
// fades, the slot table that legacy sounds load into, and music files played
// one at a time through the media control (MP3, and MIDI as the MP3 of the
// same name). Main thread only.
#pragma once

#include "host/audio/HostAudio.h"

#include <cstdint>
#include <memory>
#include <string>

class CStream;

constexpr int32_t SOUND_SAMPLE_SOURCES = 4;
constexpr int32_t SOUND_MUSIC_HANDLE = 1;  // SoundHardware_SetVolume's target for the music

struct SSoundSample {
    uint32_t buffer = 0;
    uint32_t sources[SOUND_SAMPLE_SOURCES] = {};
    int32_t next = 0;
    float volume = 1.0f;
    float step = 0.0f;
    int32_t fadeFrames = 0;
};

struct SSoundSlot {
    bool inUse = false;
    int32_t kind = 0;  // kind 3 is kept as 1
    std::unique_ptr<SSoundSample> sample;
    bool operator==(const SSoundSlot&) const = default;
};

// ---- the layer ----
// "-noaudio": nothing below touches the device or the media control.
void Sound_SetOff(bool off);
bool Sound_IsOff();
// The device SoundHardware_Init opens (tests choose the loopback device).
void Sound_SetDeviceConfig(const HostAudioConfig& config);
// Opens the device (when sound is on) and starts freealut.
void SoundHardware_Init();
// Stops the audio engine and the music, frees every sample, closes the
// device.
void SoundHardware_Quit();
bool SoundHardware_Exists();
void SoundHardware_SetMasterVolume(float volume);
// A sample from a sound file image; null (after a console line naming the
// sound) when the device rejects it or has no sources left for it.
std::unique_ptr<SSoundSample> SoundHardware_Load(const void* data, int32_t size, const char* name);
void SoundHardware_FreeSample(SSoundSample* sample);
void SoundHardware_Play(SSoundSample* sample, bool loop);
void SoundHardware_Stop(SSoundSample* sample);
bool SoundHardware_Playing(SSoundSample* sample);
// target: a sample, or null with music true for the music handle.
void SoundHardware_SetSampleVolume(SSoundSample* sample, float volume, int32_t milliseconds);
void SoundHardware_SetMusicVolume(float volume, int32_t milliseconds);
float SoundHardware_MusicVolume();
void SoundHardware_PlayMP3(const char* name, bool loop);
void SoundHardware_PlayMIDI(const char* name, bool loop);
void SoundHardware_StopMusic();
const std::string& SoundHardware_CurrentMusic();
void SoundHardware_Tick();
// The music's fade step (part of the tick) and its reset.
void SoundHardware_MusicTick();
void SoundHardware_ResetMusic();

// ---- slots ----
int32_t SoundSlot_Alloc(int32_t kind);
// data null or kind 1: an empty slot. name: the sound's file name, for the
// console.
int32_t SoundSlot_LoadImage(const uint8_t* data, int32_t size, int32_t kind, const char* name);
int32_t SoundSlot_LoadStream(const CStream* stream, int32_t kind, const char* name);
// Frees the slot's sample and gives the slot back.
void SoundSlot_Free(int32_t slot);
SSoundSlot* SoundSlot_Get(int32_t slot);
int32_t SoundSlot_Count();
void SoundSlot_FreeAll();
void SoundSlot_Play(const char* name, int32_t slot, bool loop);
void SoundSlot_Stop(const char* name, int32_t slot);
bool SoundSlot_IsPlaying(const char* name, int32_t slot);
void SoundSlot_StopAll();
void SoundSlot_SetVolume(int32_t slot, float volume, int32_t milliseconds);

// ---- the media file ----
void MediaFile_Open(const char* name, bool loop);
void MediaFile_Close();
bool MediaFile_IsPlaying();
void MediaFile_SetVolume(float volume);
// The number in the alias of the media file last opened; 0 = none open.
int32_t MediaFile_Number();

// ---- per frame and shutdown ----
// The hardware's tick, then the audio engine's.
void Sound_Tick();
void Sound_Quit();
void Sound_SetGlobalVolume(float volume);
// Back to the state of program start (the engine's stop).
void Sound_ResetLayer();
