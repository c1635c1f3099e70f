// The "SOND" and "AUDO" chunk readers. The same chunks fill the audio
// engine's sound table or the legacy layer's, as the game's options choose
// (the options chunk comes first). Every count, offset and size is checked
// against the chunk and the file before anything is sized from it.
#pragma once

#include <cstdint>

class GameFile;
struct GameChunk;

bool SoundChunk_ReadSounds(const GameFile& file, const GameChunk& chunk);
bool SoundChunk_ReadAudio(const GameFile& file, const GameChunk& chunk);
// Registers both readers, the tables' reset and the sound name finders.
void SoundChunk_Register();
