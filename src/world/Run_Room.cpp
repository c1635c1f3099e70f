// Game start and end and the change from one room to the next: room states
// built from the room resources or taken up again for persistent rooms, the
// carrying of persistent instances, and the start and end event order.
#include "world/Run_Room.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Timing.h"
#include "game/Options.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "world/Event.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/IO_VirtualKeys.h"
#include "world/Object.h"
#include "world/Room_Draw.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_RoomCommands.h"

namespace {

// This module's part of the world's record.
RunRoomState& State() { return World_State.room; }

// The window's cursor and the virtual keys, as the world was started with
// them.
void SetCursor(int32_t cursor) { World_State.hooks.stages.setCursor(cursor); }
void ClearVirtualKeys() { World_State.hooks.stages.clearVirtualKeys(); }

}  // namespace

void Run_FitScreen(CGameRoom* room) { World_State.hooks.stages.fitScreen(room); }

// Null until the program start gives it its text: tracked blocks are not
// made before main.

void RoomStateSlots::SetLength(int32_t length) {
    if (length == m_count || length < 0) return;
    if (length == 0) {
        for (int32_t i = 0; i < m_count; ++i) {
            CGameRoom* state = m_items[i];
            m_items[i] = nullptr;
            delete state;
        }
        MEM_FREE(m_items);
        m_items = nullptr;
    } else {
        m_items = static_cast<CGameRoom**>(MEM_REALLOC(m_items, sizeof(CGameRoom*) * size_t(length)));
    }
    m_count = length;
}

namespace {

constexpr int32_t kCarryCapacity = 10;
constexpr int32_t kEventGameStart = 2;
constexpr int32_t kEventGameEnd = 3;
constexpr int32_t kEventRoomStart = 4;
constexpr int32_t kEventRoomEnd = 5;

void Carry_Empty(int32_t capacity) {
    for (int32_t i = 0; i < State().carry.count; ++i) delete State().carry.items[i];
    MEM_FREE(State().carry.items);
    State().carry = {};
    if (capacity > 0) {
        State().carry.items =
            static_cast<CGameInstance**>(MEM_ALLOC(sizeof(CGameInstance*) * size_t(capacity), true));
        State().carry.capacity = capacity;
    }
}

void Carry_Add(CGameInstance* copy) {
    if (State().carry.count == State().carry.capacity) {
        const int32_t grown = State().carry.count + 5;
        MEM_SETLENGTH(&State().carry.items, sizeof(CGameInstance*) * size_t(grown));
        State().carry.capacity = grown;
    }
    State().carry.items[State().carry.count++] = copy;
}

// Room states for slots 0 .. count-1 deleted; the array keeps its length.
void States_DeleteAll() {
    for (int32_t i = 0; i < State().states.Count(); ++i) {
        CGameRoom* state = State().states[i];
        State().states[i] = nullptr;
        delete state;  // clears State().current when it is this one
    }
}

void States_Grow(int32_t length) {
    if (State().states.Count() >= length) return;
    const int32_t old = State().states.Count();
    State().states.SetLength(length);
    // Shortened arrays keep their old slots: a regrown slot must read empty.
    for (int32_t i = old; i < length; ++i) State().states[i] = nullptr;
}

// A kept state taken up again: its active instances rejoin their objects'
// lists and the id table.
void Room_Rejoin(CGameRoom* room) {
    for (CGameInstance* i = room->activeList.first; i; i = i->next) {
        if (i->object) i->object->AddInstance(i);
        Instance_Add(i);
    }
}

CGameInstance* FindActive(CGameRoom* room, int32_t id) {
    for (CGameInstance* i = room->activeList.first; i; i = i->next)
        if (i->i_id == id) return i;
    return nullptr;
}

void PutBackCarried(CGameRoom* room) {
    for (int32_t k = 0; k < State().carry.count; ++k) {
        CGameInstance* copy = State().carry.items[k];
        State().carry.items[k] = nullptr;
        CGameInstance* same = FindActive(room, copy->i_id);
        if (same) {
            same->Assign(copy, true);
        } else {
            same = room->AddInstance(copy->i_x, copy->i_y, copy->i_objindex);
            Instance_Remove(same);
            same->Assign(copy, true);
            Instance_Add(same);
            World_State.pending.depthChange.Add(same);
        }
        same->carried = true;
        delete copy;
    }
    State().carry.count = 0;
    Carry_Empty(0);
}

void RunDefinitionCreates(CGameRoom* room) {
    for (int32_t k = 0; k < room->definitionIdCount; ++k) {
        CGameInstance* instance = Instance_Find(room->definitionIds[k]);
        if (!instance) continue;
        if (instance->carried) {
            instance->carried = false;
            continue;
        }
        if (!Instance_IsEligible(instance)) continue;
        PerformEvent(instance, instance, instance->i_objindex, EVENT_CREATE, 0);
        // The Create event may have destroyed or changed it, but not freed it.
        if (instance->creationCode) {
            const CodeErrorCreationScope named(instance->creationCode, Room_GetName(State().index), instance->i_id,
                                               instance->i_objindex);
            CValue result;
            Code_ExecuteReport(instance, instance, instance->creationCode, &result);
        }
        instance->created = true;
    }
    MEM_FREE(room->definitionIds);
    room->definitionIds = nullptr;
    room->definitionIdCount = 0;
}

void RunRoomCreationCode(CGameRoom* room) {
    if (!room->creationCode) return;
    auto* temporary = new CGameInstance(0.0f, 0.0f, 0, 0);
    const CodeErrorCreationScope named(room->creationCode, Room_GetName(State().index));
    CValue result;
    Code_ExecuteReport(temporary, temporary, room->creationCode, &result);
    delete temporary;  // leaves any pending list its code queued it on
}

// Takes the persistent instances out as copies; the instance itself is
// discarded (it leaves every list as it goes).
void TakeOutPersistent(CGameRoom* room) {
    CGameInstance* i = room->activeList.first;
    while (i) {
        CGameInstance* following = i->next;
        if (i->i_persistent && Instance_IsEligible(i)) {
            auto* copy = new CGameInstance(i->i_x, i->i_y, i->i_id, i->i_objindex);
            copy->Assign(i, false);
            Carry_Add(copy);
            Instance_Mark(i);
            room->RemoveInstance(i);
        }
        i = following;
    }
}

void FatalRoom(int32_t index) {
    Code_Error_Report(Run_ErrorText("Unexisting room number: ", index), true);
}

}  // namespace

bool StartGame() {
    DebugConsole->Output("StartGame()\n");
    Timing_Init();
    Object_Lists_Build();
    State().score = 0;
    State().lives = -1;
    State().cursorSprite = -1;
    World_State.frame.frameCounter = 0;
    State().transitionKind = 0;
    World_State.hooks.room.createDebugForm();
    if (!World_State.hooks.room.initializeExtensions()) return false;
    SetCursor(Game_State.options.showCursor ? 0 : -1);
    // Every room state is fresh; copies left from an old run do not come along.
    States_DeleteAll();
    State().states.SetLength(0);
    States_Grow(Room_Number());
    Carry_Empty(0);
    const int32_t first = Room_First();
    if (Room_OrderCount() <= 0 || first < 0) {
        Code_Error_Report("Cannot start the game: the room order is empty.", true);
        return false;
    }
    if (!Room_Exists(first)) {
        FatalRoom(first);
        return false;
    }
    Run_StartRoom(first, true);
    DebugConsole->Output("StartGame() - DONE\n");
    MemoryManager::PrintTotal();
    return true;
}

void Run_StartRoom(int32_t index, bool starting) {
    World_State.run.newRoom = RUN_ROOM_NONE;
    IO_Clear();
    World_State.hooks.room.clearEffects();
    if (!Room_Exists(index)) {
        FatalRoom(index);
        return;
    }
    States_Grow(index + 1);
    State().index = index;
    CGameRoom* room = State().states[index];
    const bool fresh = room == nullptr;
    if (fresh) {
        room = new CGameRoom();
        room->Assign(Room_Get(index), true);
        State().states[index] = room;
    } else {
        Room_Rejoin(room);
    }
    Run_SetCurrentRoom(room);
    Run_FitScreen(room);
    PutBackCarried(room);
    if (fresh) RunDefinitionCreates(room);
    if (starting) PerformEventAll(EVENT_OTHER, kEventGameStart);
    if (fresh && World_State.run.newRoom == RUN_ROOM_NONE) RunRoomCreationCode(room);
    PerformEventAll(EVENT_OTHER, kEventRoomStart);
    if (World_State.run.newRoom == RUN_ROOM_NONE && World_State.frame.autoDraw) Run_Draw();
}

void Run_EndRoom(bool ending) {
    CGameRoom* room = State().current;
    if (!room) return;
    room->RemoveMarked();
    const int32_t pending = World_State.run.newRoom;
    World_State.run.newRoom = RUN_ROOM_NONE;
    PerformEventAll(EVENT_OTHER, kEventRoomEnd);
    if (ending) PerformEventAll(EVENT_OTHER, kEventGameEnd);
    World_State.run.newRoom = pending;
    // What the end events queued is applied while the instances are still
    // here, and what they destroyed goes now: nothing queued may reach an
    // instance after it has left or been freed.
    Run_FlushPending();
    room->RemoveMarked();
    Run_DropPending();
    ClearVirtualKeys();
    Carry_Empty(kCarryCapacity);
    TakeOutPersistent(room);
    const int32_t index = State().index;
    const bool slotted = index >= 0 && index < State().states.Count() && State().states[index] == room;
    if (room->persistent) {
        for (CGameInstance* i = room->activeList.first; i; i = i->next) {
            if (!Instance_IsEligible(i)) continue;
            if (i->registeredObject) i->registeredObject->RemoveInstance(i);
            Instance_Remove(i);
        }
        if (!slotted) delete room;  // a state nobody keeps cannot be taken up again
    } else {
        if (slotted) State().states[index] = nullptr;
        delete room;
    }
    State().current = nullptr;
}

void EndGame() {
    World_State.hooks.room.closeDebugForm();
    Run_EndRoom(true);
    States_DeleteAll();
    State().states.SetLength(0);
    if (World_State.hooks.room.finalizeExtensions()) SetCursor(0);
}

void Run_FreeCarriedInstances() { Carry_Empty(0); }

void Run_FreeRoomStates() {
    States_DeleteAll();
    State().states.SetLength(0);
    State().current = nullptr;
}

bool Run_ChangeRoom() {
    const int32_t code = World_State.run.newRoom;
    if (code == RUN_ROOM_NONE) return true;
    // Between frames no event runs; the room events publish their own.
    const EventNoneScope between;
    if (code == RUN_ROOM_END_GAME || code == RUN_ROOM_FATAL) return false;
    if (code == RUN_ROOM_RESTART) {
        EndGame();
        return StartGame();
    }
    if (code < 0 || !Room_Exists(code)) {
        World_State.run.newRoom = RUN_ROOM_NONE;
        FatalRoom(code);
        return false;
    }
    Run_EndRoom(false);
    Run_StartRoom(code, false);
    return true;
}
