// Instance life at run time: creation with its Create event, destruction
// with its Destroy event, change of object, the event-pass stamp that keeps
// new instances out of the pass that made them, and the flush that applies
// the queued changes of object, depth and activation after each stage.
#pragma once

#include "world/Instance.h"
#include "world/Run_Frame.h"  // the event-pass counter new instances are stamped with

#include <cstdint>

// instance_create: null (after a non-fatal report) when the object does not
// exist or no room is running.
CGameInstance* Run_CreateInstance(int32_t objectIndex, float x, float y);
// instance_destroy: the Destroy event runs once, then the instance is marked.
void Run_DestroyInstance(CGameInstance* instance);
// instance_change.
void Run_ChangeInstance(CGameInstance* instance, int32_t objectIndex, bool perform);
void Run_SetSprite(CGameInstance* instance, int32_t sprite);

// Applies queued object changes, then depth changes, then activation
// changes, to the running room.
void Run_FlushPending();
// Empties the object-change and depth-change lists.
void Run_ResetPending();
// Drops every queued change: used when instances leave play at a room end.
void Run_DropPending();
// The removal stage: deletes the running room's marked instances.
void Run_RemoveMarked();

// The message with the number appended, in one shared buffer that the next
// call overwrites.
const char* Run_ErrorText(const char* message, int32_t number);
