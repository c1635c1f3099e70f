// Checks a staged saved game against the game that is to load it: every
// room, object, sprite, path and time line the save names must exist here
// (or be "none"), so that a damaged or foreign save is refused before
// anything changes rather than failing frames later.
#pragma once

#include <cstdint>

struct SaveRoomsStage;

struct SaveCheckFault {
    const char* what = nullptr;  // the kind of index, null when all are sound
    int32_t value = 0;
};

// roomIndex and newRoom: the running room and the pending room code the save
// carries; cursorSprite: its cursor sprite.
SaveCheckFault SaveCheck_Indexes(int32_t roomIndex, int32_t newRoom, int32_t cursorSprite,
                                 const SaveRoomsStage& rooms);
