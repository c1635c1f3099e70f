// Ogg Vorbis sounds of the audio engine: streaming by one decoding thread
// serving four groups of sources (source i is channel i / 4 of group i % 4),
// and whole decoding of sounds marked for it.
//
// Threads: the main thread posts commands (play, play looping, stop, pause
// mark) under a group's lock and reads back which channels went idle; the
// streaming thread takes every started group's commands, decodes, feeds the
// device's buffer queues and appends console lines to the group's text. A
// lock is never held while decoding or calling the device, and no thread
// holds two.
#pragma once

#include "audio/Audio_Types.h"

#include <cstdint>

constexpr int32_t OGG_GROUPS = 4;
constexpr int32_t OGG_CHUNK_BYTES = 32768;

// Sets up groups for count sources (none started); source names are copied.
void OggAudio_Init(int32_t groups, int32_t count, const uint32_t* sources, int32_t musicSource);
// Posts a play; false for a file-streamed sound without a path, and when the
// streaming thread cannot run (the voice must not wait for it).
bool OggAudio_PlaySound(int32_t source, CAudioSound* sound, bool loop);
void OggAudio_StopSound(int32_t source);
void OggAudio_PauseSound(int32_t source);
void OggAudio_ResumeSound(int32_t source);
// Prints the threads' lines and releases voices whose channels went idle.
void OggAudio_Tick();
// Stops the streaming thread, waits for it and frees the groups. The thread
// is woken, so this takes no longer than one pass of decoding.
void OggAudio_StopAll();
// Decodes the sound's Ogg bytes whole into a new buffer; 0 on failure.
uint32_t OggAudio_Decompress(CAudioSound* sound);

// Passes in which a playing stream's source ran dry before it was refilled.
int64_t OggAudio_Underruns();
