// The game header chunk ("GEN8", or "GEN7" / "GENL"): which game this is, its
// window, display and save-area switches, and the room order. Read once
// before the window exists and again in the second pass.
#pragma once

#include "game/GameData.h"

#include <cstdint>

// Header flags word bits.
enum : uint32_t {
    HEADER_FULLSCREEN = 0x1,
    HEADER_VSYNC = 0x2,
    HEADER_SOFTWARE_VERTEX = 0x4,
    HEADER_INTERPOLATE = 0x8,
    HEADER_KEEP_ASPECT = 0x10,
    HEADER_SHOW_CURSOR = 0x20,
    HEADER_RESIZABLE = 0x40,
    HEADER_RESTRICTED = 0x1000,
    HEADER_ROAMING_SAVE = 0x2000,
};


// First pass: names, switches, window, caption, Steam app id.
bool GameDataHeader_FirstPass(const GameFile& file, const GameChunk& chunk);
// Second pass: version, ids, identifier, window again and the room order.
bool GEN8_Load(const GameFile& file, const GameChunk& chunk);
// Back to the defaults (tests, a second load).
void GameDataHeader_Reset();
