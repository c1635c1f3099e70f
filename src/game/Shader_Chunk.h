// The "SHDR" chunk: each entry's name and source texts become a shader,
// compiled as it is read (the device exists by then).
#pragma once

#include "game/GameData.h"

bool Shader_LoadChunk(const GameFile& file, const GameChunk& chunk);
void Shader_Register();
