// The world layer's record and its start and stop.
#include "world/World_State.h"
#include "base/Record.h"

#include "base/MemoryManager.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Motion_Grid.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Instance.h"
#include "world/Run_Save.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Score.h"
#include "world/Run_Snapshot.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT WorldState World_State;

void World_Start(const WorldHooks& hooks, const WorldSettings& settings) {
    World_State.hooks = hooks;
    Run_Global_Init();
    Run_Score_Init();
    World_ApplySettings(settings);
}

void World_ApplySettings(const WorldSettings& settings) { World_State.run.debugForm = settings.debugForm; }

void World_Stop() {
    RunRoomState& room = World_State.room;
    // The highscore table a run changed is kept in the save area.
    Run_Score_Save();
    // A load asked for and not yet done goes with the changes still queued.
    Run_DropPending();
    Run_Save_Reset();
    Motion_Grid_FreeAll();
    // The rooms' states go before the definitions and the instances: each
    // deletes its own instances and physics world.
    Run_FreeRoomStates();
    Room_Free();
    Instance_FreeTable();
    Run_FreeCarriedInstances();
    Object_Lists_Free();
    Object_FreeAll();
    Event_FreeLibraryCode();
    World_State.pass.outer.Free();
    World_State.pass.inner.Free();
    World_State.pass.draw.Free();
    MEM_FREE(room.captionScore);
    MEM_FREE(room.captionLives);
    MEM_FREE(room.captionHealth);
    World_State.pending.objectChange.Free();
    World_State.pending.depthChange.Free();
    World_State.pending.activation.Free();
    Run_Score_Free();
    World_State = WorldState{};
}
