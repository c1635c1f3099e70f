// Bounding boxes of instances and the five shape tests every collision
// question ends in: point, rectangle, ellipse, line segment and another
// instance. Each rejects on the integer box first and asks the mask sprite
// for a pixel test only when precise checking is asked and the sprite is
// precise. Depends on the sprite table for masks.
#pragma once

#include "game/Sprite.h"
#include "world/Instance.h"

#include <cstdint>

enum : int32_t { BBOX_LEFT = 0, BBOX_TOP = 1, BBOX_RIGHT = 2, BBOX_BOTTOM = 3 };

// Precise tests whose box overlap covers more pixels than this are answered
// by the boxes: a pixel walk over a huge scaled box would stall the frame.
constexpr int64_t kCollisionPreciseAreaLimit = int64_t{1} << 24;

// The mask sprite (i_maskindex when 0 or more, else i_spriteindex); null when
// it does not exist.
CSprite* Instance_MaskSprite(const CGameInstance* instance);

// Recomputes i_bbox and i_precise and clears the dirty flag. Box values that
// leave the 32-bit range saturate; a NaN value becomes INT32_MIN.
void Instance_ComputeBoundingBox(CGameInstance* instance);
// Recomputes the box only when it is marked dirty.
inline void Instance_RefreshBoundingBox(CGameInstance* instance) {
    if (instance->bboxDirty) Instance_ComputeBoundingBox(instance);
}

bool Instance_CollisionPoint(CGameInstance* instance, float px, float py, bool precise);
bool Instance_CollisionRectangle(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise);
// collision_circle passes the circle's bounding square.
bool Instance_CollisionEllipse(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionLine(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionInstance(CGameInstance* instance, CGameInstance* other, bool precise);

// Whether (px, py) lies in the ellipse inscribed in e; a zero radius holds
// no point.
bool Ellipse_ContainsPoint(const SpriteRect& e, int64_t px, int64_t py);
