// Index checks of a staged saved game. Negative sprite, mask, path and time
// line indexes mean "none"; an instance always needs its object and the
// running room, like every kept room state, needs a room of the game.
#include "world/Run_SaveCheck.h"

#include "game/Path.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"
#include "world/Run_SaveRooms.h"

#include <initializer_list>

namespace {

// The sign is tested first, so exists is not called with a negative index.
bool NoneOr(int32_t index, bool (*exists)(int32_t)) { return index < 0 || exists(index); }

SaveCheckFault Fault(const char* what, int32_t value) { return SaveCheckFault{what, value}; }

// Stops at the first bad index. A sprite index of -1 passes, while an object index goes straight
// to Object_Exists with no allowance for "none".
SaveCheckFault Instances_Check(const InstanceList& list) {
    for (const CGameInstance* i = list.first; i; i = i->next) {
        if (!Object_Exists(i->i_objindex)) return Fault("object", i->i_objindex);
        if (!NoneOr(i->i_spriteindex, Sprite_Exists)) return Fault("sprite", i->i_spriteindex);
        if (!NoneOr(i->i_maskindex, Sprite_Exists)) return Fault("mask sprite", i->i_maskindex);
        if (!NoneOr(i->i_pathindex, Path_Exists)) return Fault("path", i->i_pathindex);
        if (!NoneOr(i->i_timelineindex, TimeLine_Exists)) return Fault("time line", i->i_timelineindex);
    }
    return {};
}

// RUN_ROOM_FATAL is not among the codes accepted by name. A pending index of 7 passes only if this
// game has a room 7.
bool PendingRoomSound(int32_t code) {
    return code == RUN_ROOM_NONE || code == RUN_ROOM_END_GAME || code == RUN_ROOM_RESTART || Room_Exists(code);
}

}  // namespace

// The caller tells success by a null what, not by value, since 0 can itself be a bad index.
SaveCheckFault SaveCheck_Indexes(int32_t roomIndex, int32_t newRoom, int32_t cursorSprite,
                                 const SaveRoomsStage& rooms) {
    if (!Room_Exists(roomIndex)) return Fault("room", roomIndex);
    if (!PendingRoomSound(newRoom)) return Fault("pending room", newRoom);
    if (!NoneOr(cursorSprite, Sprite_Exists)) return Fault("cursor sprite", cursorSprite);
    for (int32_t s = 0; s < rooms.slotCount; ++s) {
        const CGameRoom* room = rooms.rooms[s];
        // An empty slot holds no room state, so its number need not name a room.
        if (!room) continue;
        if (!Room_Exists(s)) return Fault("room", s);
        // Deactivated instances are checked as well, because they are part of the state that would
        // be adopted.
        for (const InstanceList* list : {&room->activeList, &room->deactivatedList}) {
            const SaveCheckFault fault = Instances_Check(*list);
            if (fault.what) return fault;
        }
    }
    return {};
}
