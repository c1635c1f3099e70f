// Tiles: pieces of background images placed in a room at a depth. The room
// keeps them in one array (CGameRoom, Room.h); the operations on it live in
// Tile.cpp.
#pragma once

#include <cstdint>

struct SRoomTile {
    float x, y;
    int32_t background;
    int32_t left, top, width, height;
    float depth;
    int32_t id;
    float xscale, yscale;
    int32_t blend;  // 0x00BBGGRR
    float alpha;
    bool visible;
};
