// The "SHDR" chunk: each entry's name and source texts become a shader,
// compiled as it is read (the device exists by then).
#pragma once

#include "game/GameData.h"

// For the first pass: a chunk with an entry has the translator's tables
// built on a worker while the window and device are made.
void Shader_PrepareForChunk(const GameFile& file, const GameChunk& chunk);
bool Shader_LoadChunk(const GameFile& file, const GameChunk& chunk);
void Shader_Register();
