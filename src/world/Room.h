// The running room as far as the script engine reads it: its active and
// deactivated instance lists.
#pragma once

#include "world/Instance.h"

#include <cstddef>

struct CGameRoom {
    InstanceList activeList;       // live instances, ordered by depth
    InstanceList deactivatedList;  // in the order of deactivation

    CGameRoom() = default;
    // Deletes the instances of both lists (each leaves the id table too).
    ~CGameRoom();
    CGameRoom(const CGameRoom&) = delete;
    CGameRoom& operator=(const CGameRoom&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    void DeleteInstances();
};

// The room being played; null outside play.
extern CGameRoom* Run_CurrentRoom;
