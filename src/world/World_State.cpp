// The world layer's record and its start and stop.
#include "world/World_State.h"
#include "base/Record.h"

#include "base/MemoryManager.h"
#include "world/Event.h"
#include "world/Run_Instance.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Score.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT WorldState World_State;

void World_Start(const WorldHooks& hooks) {
    World_State.hooks = hooks;
    Run_Global_Init();
}

void World_Stop() {
    RunRoomState& room = World_State.room;
    // The kept states delete their own instances and physics worlds.
    Run_FreeRoomStates();
    Run_FreeCarriedInstances();
    Event_FreeLibraryCode();
    MEM_FREE(room.captionScore);
    MEM_FREE(room.captionLives);
    MEM_FREE(room.captionHealth);
    World_State.pending.objectChange.Free();
    World_State.pending.depthChange.Free();
    World_State.pending.activation.Free();
    Run_Score_Free();
    World_State = WorldState{};
}
