// Questions about the running room: which instance lies at a point, in a
// shape or at a place, how many there are, which is nearest or furthest, and
// whether a place is free. A target designation is -3 (every instance of the
// active list), an instance id (above 99999) or an object index (the object's
// family, in list order); instances marked for removal or deactivated are
// never targets.
#pragma once

#include "world/Instance.h"
#include "world/Run_Pending.h"

#include <cstdint>

constexpr int32_t kQueryAll = -3;
constexpr int32_t kQueryNoone = -4;
// What distance_to_object answers when nothing is there.
constexpr float kQueryFarAway = 1000000.0f;

// The live targets of a designation, in the order the queries visit them.
void Run_CollectQueryTargets(int32_t target, InstanceTargets* out);

// With notMe, self is never the answer (an id target naming self gives null).
CGameInstance* Run_CollisionPoint(CGameInstance* self, float x, float y, int32_t target, bool precise, bool notMe);
CGameInstance* Run_CollisionRectangle(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe);
CGameInstance* Run_CollisionEllipse(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe);
CGameInstance* Run_CollisionLine(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe);

// All: the live instances of the active list; an id: 1 when it is alive; an
// object: its live family plus the instances waiting to change into exactly
// that object (each counted once).
int32_t Run_InstanceNumber(int32_t target);
// The first target containing the point (precise).
CGameInstance* Run_InstancePosition(float x, float y, int32_t target);
// Smallest squared distance below 1e8, the first of equals; null for an id.
CGameInstance* Run_InstanceNearest(float x, float y, int32_t target);
// Greatest squared distance, the first of equals; null for an id.
CGameInstance* Run_InstanceFurthest(float x, float y, int32_t target);
// Self tried at (x, y) against the targets (precise), then put back.
CGameInstance* Run_InstancePlace(CGameInstance* self, float x, float y, int32_t target);
bool Run_PlaceMeeting(CGameInstance* self, int32_t target, float x, float y);
// Self at (x, y) meets no instance / no solid instance of the active list.
bool Run_PlaceEmpty(CGameInstance* self, float x, float y);
bool Run_PlaceFree(CGameInstance* self, float x, float y);
bool Run_PositionMeeting(float x, float y, int32_t target);

// The gap between the two boxes (0 along an axis where they overlap) as a
// 32-bit float; kQueryFarAway when the target is absent, is self, or is
// marked or deactivated.
float Instance_BoxDistance(CGameInstance* target, CGameInstance* self);
