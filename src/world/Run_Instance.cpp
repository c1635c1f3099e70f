// Creation, destruction and change of instances during play, and the flush
// of the changes queued while an event pass walks the room's lists.
#include "world/Run_Instance.h"

#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "world/Event.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"

#include <array>
#include <cstdio>

namespace {

// An instance the running room holds, active or deactivated. Queued entries
// for anything else (a room left behind, a carried copy) are stale.
bool InCurrentRoom(const CGameInstance* instance) {
    const CGameRoom* room = World_State.room.current;
    return room && (instance->ownerList == &room->activeList || instance->ownerList == &room->deactivatedList);
}

// Applies each queued change to instances still held by the running room; stale entries are
// skipped and then dropped with the rest.
void FlushObjectChanges() {
    // No event runs here, so the list cannot change under the walk.
    const int32_t n = World_State.pending.objectChange.m_count;
    for (int32_t k = 0; k < n; ++k) {
        CGameInstance* instance = World_State.pending.objectChange.m_items[k];
        if (InCurrentRoom(instance)) instance->ApplyObjectChange();
    }
    // Only the count goes back to zero; the item array stays for the next changes.
    World_State.pending.objectChange.m_count = 0;
}

void FlushDepthChanges() {
    CGameRoom* room = World_State.room.current;
    const int32_t n = World_State.pending.depthChange.m_count;
    // All leave first, so that equal depths end up in the order queued.
    for (int32_t k = 0; k < n; ++k) {
        CGameInstance* instance = World_State.pending.depthChange.m_items[k];
        // An entry that is deactivated or outside the active list becomes null, so the second loop
        // cannot insert it. With no room every entry becomes null, which is why that loop may use
        // room unchecked.
        if (!instance->i_deactivated && room && instance->ownerList == &room->activeList)
            room->activeList.Remove(instance);
        else World_State.pending.depthChange.m_items[k] = nullptr;
    }
    for (int32_t k = 0; k < n; ++k) {
        CGameInstance* instance = World_State.pending.depthChange.m_items[k];
        if (instance) room->activeList.InsertByDepth(instance);
    }
    World_State.pending.depthChange.m_count = 0;
}

}  // namespace

const char* Run_ErrorText(const char* message, int32_t number) {
    std::array<char, 256>& text = World_State.pass.errorText;
    // A longer text is cut to 255 characters and its terminator; a null message leaves just the
    // number.
    snprintf(text.data(), text.size(), "%s%d", message ? message : "", number);
    return text.data();
}

CGameInstance* Run_CreateInstance(int32_t objectIndex, float x, float y) {
    if (!Object_Exists(objectIndex)) {
        Code_Error_Report(Run_ErrorText("Creating instance for non-existing object: ", objectIndex), false);
        return nullptr;
    }
    if (!World_State.room.current) return nullptr;
    CGameInstance* instance = World_State.room.current->AddInstance(x, y, objectIndex);
    // A pass that took value 7 has moved the counter to 8, so an instance made during it is
    // stamped 8 and left out; the next pass takes 8 and includes it.
    instance->creationStamp = World_State.frame.eventStamp;
    PerformEventInstance(instance, instance, EVENT_CREATE, 0);
    instance->created = true;
    return instance;
}

void Run_DestroyInstance(CGameInstance* instance) {
    if (!instance || instance->destroyed) return;
    // Set before the event, so a destroy call from within the Destroy event returns at the check
    // above instead of running it again.
    instance->destroyed = true;
    PerformEventInstance(instance, instance, EVENT_DESTROY, 0);
    // Marking does not free the instance; it stays in memory until the removal stage, so callers
    // up the stack can still use the pointer.
    Instance_Mark(instance);
}

void Run_ChangeInstance(CGameInstance* instance, int32_t objectIndex, bool perform) {
    if (!instance) return;
    if (!Object_Exists(objectIndex)) {
        Code_Error_Report(Run_ErrorText("Asking to change into non-existing object: ", objectIndex), false);
        return;
    }
    if (objectIndex == instance->i_objindex) return;
    // An instance whose Destroy event has already begun does not get another here. The destroyed
    // flag is not set, so a later Run_DestroyInstance still works on the changed instance.
    if (perform && !instance->destroyed) PerformEventInstance(instance, instance, EVENT_DESTROY, 0);
    instance->ChangeObject(objectIndex);
    if (perform) PerformEventInstance(instance, instance, EVENT_CREATE, 0);
}

void Run_SetSprite(CGameInstance* instance, int32_t sprite) {
    if (!instance) return;
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report(Run_ErrorText("Setting instance to non-existing sprite: ", sprite), false);
        return;
    }
    instance->SetSprite(sprite);
}

void Run_FlushPending() {
    if (World_State.pending.objectChange.m_count) FlushObjectChanges();
    if (World_State.pending.depthChange.m_count) FlushDepthChanges();
    if (World_State.pending.activation.m_count) {
        // Without a room the queued activations are discarded, since the count is cleared either
        // way.
        if (World_State.room.current) World_State.room.current->UpdateActivation();
        World_State.pending.activation.m_count = 0;
    }
}

// Queued activation changes stay; Run_DropPending clears those as well.
void Run_ResetPending() {
    World_State.pending.objectChange.m_count = 0;
    World_State.pending.depthChange.m_count = 0;
}

void Run_DropPending() {
    Run_ResetPending();
    World_State.pending.activation.m_count = 0;
}

void Run_RemoveMarked() {
    if (World_State.room.current) World_State.room.current->RemoveMarked();
}
