// Step planners: move the calling instance one step towards a goal, either
// straight or by trying directions around the goal direction (the potential
// method), and record the steps into a path without moving the instance.
// `obj` is an object index whose instances block, or -3 with checkall
// choosing every instance (true) or solid ones (false).
#pragma once

#include "world/Instance.h"

#include <cstdint>

class CPath;

// Numbers below 1 are stored as 1.
void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
// Back to 30, 10, 3, true.
void MP_ResetPotentialSettings();

// The recording planners give up after this many steps (a goal at 1e30
// walks until single precision stalls the steps, millions of points), and at
// once on a position, goal or step that is not a finite number.
constexpr int32_t kPlannerMaxSteps = 10000;

bool MP_IsFree(CGameInstance* instance, float x, float y, int32_t obj, bool checkAll);
// The direction from the first point to the second in degrees: 270 straight
// down, 90 straight up.
float MP_PointDirection(float x1, float y1, float x2, float y2);

// True when the goal is within the step (even when it was not free).
bool MP_LinearStep(CGameInstance* instance, float xgoal, float ygoal, float step, int32_t obj, bool checkAll);
// True when the goal was reached; the instance ends where it started.
bool MP_LinearPath(CGameInstance* instance, CPath* path, float xgoal, float ygoal, float step, int32_t obj,
                   bool checkAll);
bool MP_PotentialStep(CGameInstance* instance, float xgoal, float ygoal, float step, int32_t obj, bool checkAll);
// Gives up when the path grows longer than factor times the straight
// distance, or when the instance can make no progress.
bool MP_PotentialPath(CGameInstance* instance, CPath* path, float xgoal, float ygoal, float step, float factor,
                      int32_t obj, bool checkAll);
