// Sounds checked while packing, with the decoders the engine will read them
// with, so that a sound the engine cannot play stops the pack (or is made
// playable) instead of playing nothing in the game without a word.
#pragma once

#include "PackDesc.h"

#include <cstdint>
#include <string>
#include <vector>

// Checks one sound for the sound system the game uses (newAudio: the audio
// engine, else the legacy layer). A WAV the WAV reader refuses but whose
// samples are plain PCM (8 to 32-bit integer or 32/64-bit float, in either
// WAV layout, one or two channels) is converted to 16-bit PCM, and a line
// saying so goes to notes. Anything else that would play nothing throws a
// PackError naming the sound's file line.
void Pack_CheckSound(PackSound& sound, bool newAudio, std::vector<std::string>* notes);

// Why the data of a sound file named as one kind ("a WAV file") is not
// one: what it is by its first bytes, and which sound kinds play that.
std::string Pack_SoundFileIsNot(const std::string& fileName, const char* expected, const std::vector<uint8_t>& data);

// The WAV conversion alone: the file image as 16-bit PCM, and what it was
// ("32-bit integer PCM"); false when the samples are not plain PCM of one or
// two channels (*what then says why). fault, when given, says what is wrong
// with the file besides its format (a data chunk cut short), else is empty.
bool Pack_WavTo16Bit(const std::vector<uint8_t>& wav, std::vector<uint8_t>* out, std::string* what,
                     std::string* fault = nullptr);
