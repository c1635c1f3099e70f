// The audio layer as tests find it. Every test program that links the audio
// layer runs each test on a freshly started layer (support/AudioReset.cpp),
// with the hooks below; after the test the layer stops, closing the device
// and deleting the sounds the test made, and the device's configuration,
// "-noaudio" and the hooks are as fresh for the next test. A test that
// starts the engine starts audio again with the program's hooks.
#pragma once

#include "audio/Audio_State.h"

// No room runs: fades count frames of 30 a second.
AudioHooks Test_AudioHooks();

// Stops audio and starts it with these hooks and settings, for a test that
// chooses the room speed or "-noaudio".
void Test_RestartAudio(const AudioHooks& hooks, const AudioSettings& settings = {});
