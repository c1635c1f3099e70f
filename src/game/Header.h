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

struct GameDataHeader {
    uint32_t bodyOffset = 0;            // the header's place in the file (0: none read)
    uint8_t debuggerOff = 0;
    uint8_t version = 0;
    const char* fileName = nullptr;     // in the loaded file
    const char* configName = nullptr;   // in the loaded file
    const char* gameName = nullptr;     // in the loaded file
    const char* caption = "Quillmere";  // replaced by a version 10 header
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t identifier[16] = {};
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t flags = 2;
    uint64_t word64 = 0;
    uint64_t featureWord = ~uint64_t(0);
    int32_t steamAppId = 0;
    bool restricted = false;            // flag 0x1000 (also "-steam")
    int32_t* roomOrder = nullptr;       // owned, roomOrderCount entries
    int32_t roomOrderCount = 0;
};
extern GameDataHeader Header;

// First pass: names, switches, window, caption, Steam app id.
bool GameDataHeader_FirstPass(const GameFile& file, const GameChunk& chunk);
// Second pass: version, ids, identifier, window again and the room order.
bool GEN8_Load(const GameFile& file, const GameChunk& chunk);
// Back to the defaults (tests, a second load).
void GameDataHeader_Reset();
