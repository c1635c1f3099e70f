// The rooms section of saved games: room states with their tiles and
// instances. Reading builds the states aside (no instance joins the id table
// or an object's lists) so that a damaged section changes nothing; adopting
// swaps them in for the running ones.
#pragma once

#include "script/SaveIO.h"

#include <cstdint>

struct CGameRoom;

struct SaveRoomsStage {
    int32_t slotCount = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    CGameRoom** rooms = nullptr;  // slotCount entries, null for no state
};

void SaveRooms_Write(SaveWriter& out);
// currentIndex: the slot that becomes the running room; it must hold a state.
bool SaveRooms_Read(SaveReader& in, int32_t currentIndex, SaveRoomsStage* stage);
// Replaces every room state (and the running room's instances) with the
// stage's; the stage is left empty.
void SaveRooms_Adopt(SaveRoomsStage* stage, int32_t currentIndex);
void SaveRooms_Discard(SaveRoomsStage* stage);
