// Moving instances by the rules of the world: destroying or changing what
// lies at a point, snapping and wrapping, heading for a point, moving until
// contact or until free, and bouncing. "Free" is place_empty when every
// instance counts, else place_free (solid instances only).
#pragma once

#include "world/Instance.h"

#include <cstdint>

// Destroy event and removal mark for every live instance at the point
// (precise).
void Run_PositionDestroy(float x, float y);
// Changes every live instance at the point into the object; a non-fatal
// error when the object does not exist.
void Run_PositionChange(float x, float y, int32_t objectIndex, bool perform);

// Each coordinate with a positive snap becomes the nearest multiple (halves
// to even).
void Run_Snap(CGameInstance* self, float hsnap, float vsnap);
// Moving off one side of the room brings the instance in at the other, by
// the sprite's scaled size.
void Run_Wrap(CGameInstance* self, bool horizontal, bool vertical);
void Run_MoveTowardsPoint(CGameInstance* self, float x, float y, float speed);

// One-pixel steps along the direction (degrees), at most maxDistance steps
// (1000 when it is 0 or less), while the next place is free; nothing when
// the current place is not free.
void Run_MoveContact(CGameInstance* self, float direction, float maxDistance, bool all);
// Steps along the direction while the current place is not free; whether it
// ended free.
bool Run_MoveOutside(CGameInstance* self, float direction, float maxDistance, bool all);
void Run_MoveBounce(CGameInstance* self, bool precise, bool all);
