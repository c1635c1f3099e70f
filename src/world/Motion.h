// Instance motion: the coupled polar (direction, speed) and Cartesian
// (hspeed, vspeed) velocity, friction and gravity, the per-frame motion step
// and path following with its end actions. Every setter here marks the
// instance's box dirty. Depends on the path table.
#pragma once

#include "world/Instance.h"

#include <cstdint>

enum : int32_t {
    PATH_END_STOP = 0,
    PATH_END_RESTART = 1,
    PATH_END_CONTINUE = 2,
    PATH_END_REVERSE = 3,
};

// The event the motion step raises: End of Path is kind 7, sub-event 8.
constexpr int32_t kMotionEventOther = 7;
constexpr int32_t kMotionEventEndOfPath = 8;

// The motion step's event (End of Path) as the program raises it: the
// instance's own object performs it (the world's motionEvent stage).
void Motion_RaiseEvent(CGameInstance* instance, int32_t kind, int32_t sub);

// When either coordinate differs: store both, box dirty.
void Motion_SetPosition(CGameInstance* instance, float x, float y);

void Motion_ComputeHVSpeed(CGameInstance* instance);
void Motion_ComputeDirectionSpeed(CGameInstance* instance);
void Motion_SetDirection(CGameInstance* instance, float direction);
void Motion_SetSpeed(CGameInstance* instance, float speed);
void Motion_SetHSpeed(CGameInstance* instance, float hspeed);
void Motion_SetVSpeed(CGameInstance* instance, float vspeed);
// motion_add and gravity.
void Motion_AddMotion(CGameInstance* instance, float direction, float length);
void Motion_ApplyFrictionGravity(CGameInstance* instance);

// path_start and path_end (path -1). A missing path, one of length 0 or a
// negative scale leaves the instance off any path and where it is.
void Motion_StartPath(CGameInstance* instance, int32_t path, float speed, float scale, float orientation,
                      bool relative, int32_t endAction);
// One path step; true when an end was passed. A step that is not finite
// (zero or NaN scale, infinite speed) leaves the instance where it is.
bool Motion_AdvancePath(CGameInstance* instance);

// The motion stage without a physics world: friction and gravity, the path
// step (End of Path for instances not made during this pass, that is whose
// creation stamp is not above stampBefore) and the position update, over the
// list from first to last. The caller advances the event stamp.
void Motion_UpdateList(InstanceList* list, int64_t stampBefore);
