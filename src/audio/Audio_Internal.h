// What the audio engine's modules share.
#pragma once

#include "audio/Audio_State.h"
#include "audio/Audio_Types.h"

#include <cstdint>
#include <memory>
#include <vector>

// The source's device name for a voice; 0 for none.
uint32_t Audio_SourceOf(const CAudioVoice* voice);
// The sound a voice plays, or null.
CAudioSound* Audio_SoundOf(const CAudioVoice* voice);
// Gains reach the device clamped at 0.
float Audio_DeviceGain(float gain);
// What every play starts with: sound s (none: a failure line, and the play
// answers 0) and a voice for it at priority p (none free: -1), given a new
// id, the sound's index, loop and priority, full gain and no fade. Null when
// the play cannot go on, *answer then holding what it answers.
CAudioVoice* Audio_BeginPlay(int32_t s, int32_t loop, float p, CAudioSound** sound, int32_t* answer);
