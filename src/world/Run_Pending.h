// Structural changes queued during an event pass (change of object, of
// depth, of activation) and the gathering of the instances a designation
// names, which must see instances waiting in those queues.
#pragma once

#include "base/List.h"
#include "world/Instance.h"
#include "world/World_State.h"

#include <cstdint>

// Drops an instance from every pending list, keeping the others' order.
void Run_Pending_Forget(CGameInstance* instance);

// Neither marked for deletion nor deactivated.
inline bool Instance_IsEligible(const CGameInstance* instance) {
    return !instance->i_marked && !instance->i_deactivated;
}

// Appends the eligible instances of a designation, in visiting order:
// all (-3): the running room's active list;
// object index 0..99999: the object's family list, then the pending object
//   change list and the pending activation list for instances whose object
//   index is exactly the object (each instance once).
// False (nothing appended) for any other designation and for an index that
// names no object; instance ids are the caller's, whose rules differ.
bool Instance_CollectTargets(int32_t designation, InstanceTargets* out);
// The first instance Instance_CollectTargets would give, or null.
CGameInstance* Instance_FirstTarget(int32_t designation);
