// Instance bounding boxes and the point, rectangle, ellipse, line and
// instance tests. Box comparisons are made on 32-bit floats of the box
// values, so right + 1 never overflows.
#include "world/Collision.h"

#include "base/Convert.h"
#include "game/Sprite_Main.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Nearest integer, ties to even. Out-of-range values saturate so that a huge
// scale gives a box that covers the room rather than one that wraps.
int32_t RoundBox(double v) {
    // NaN would come through the clamp unchanged, so it gets a fixed value before the conversion.
    if (std::isnan(v)) return INT32_MIN;
    return Convert_RealToInt32(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

// Whole part, saturating like RoundBox.
int32_t TruncBox(double v) {
    // Truncation goes towards zero: 10.7 gives 10 and -3.7 gives -3.
    if (std::isnan(v)) return INT32_MIN;
    return Convert_RealToInt32(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The far edges are exclusive here, while i_bbox holds inclusive pixels: a box from 0 to 31 has
// right1 = 32, so x = 31.5 is inside and 32 is not.
struct FBox {
    float left, top, right1, bottom1;  // right + 1 and bottom + 1
};

FBox Floats(const CGameInstance* i) {
    return {float(i->i_bbox[BBOX_LEFT]), float(i->i_bbox[BBOX_TOP]), float(i->i_bbox[BBOX_RIGHT]) + 1.0f,
            float(i->i_bbox[BBOX_BOTTOM]) + 1.0f};
}

SpriteRect BoxRect(const CGameInstance* i) {
    return {i->i_bbox[BBOX_LEFT], i->i_bbox[BBOX_TOP], i->i_bbox[BBOX_RIGHT], i->i_bbox[BBOX_BOTTOM]};
}

// The box is copied as it stands, so callers refresh it first. The position is rounded with the
// same rule as the box edges.
SpritePlacement Placement(const CGameInstance* i) {
    return {BoxRect(i), RoundBox(i->i_x), RoundBox(i->i_y), i->i_imagescalex, i->i_imagescaley, i->i_imageangle};
}

int32_t Frame(const CGameInstance* i) { return Convert_RealToInt32(i->i_imageindex); }

// Whether the pixel walk over the overlap of a and b stays affordable.
bool WalkAffordable(const SpriteRect& a, const SpriteRect& b) {
    // Both edges are inclusive, hence the + 1: 0..31 against 16..47 overlaps in 31 - 16 + 1 = 16
    // columns. The sums are 64-bit because saturated boxes can span the whole int32 range.
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left) + 1;
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top) + 1;
    // Without an overlap there is nothing to walk, so the pixel test may run.
    if (w <= 0 || h <= 0) return true;
    // Each side is held to the limit before the product is formed, since two sides near 2^32 would
    // overflow even 64 bits.
    return w <= kCollisionPreciseAreaLimit && h <= kCollisionPreciseAreaLimit && w * h <= kCollisionPreciseAreaLimit;
}

// The mask sprite with at least one frame, or null.
const CSprite* FramedMask(const CGameInstance* i) {
    const CSprite* s = Instance_MaskSprite(i);
    return (s && s->FrameCount() > 0) ? s : nullptr;
}

// Step 1 of the rectangle, ellipse and line tests: false when the extents
// miss the box or the instance is marked.
bool ExtentsMeet(CGameInstance* i, float x1, float y1, float x2, float y2) {
    // The box has to be current before it is read, and callers go on using i_bbox and i_precise
    // after this call.
    Instance_RefreshBoundingBox(i);
    const FBox b = Floats(i);
    const float minx = std::min(x1, x2), maxx = std::max(x1, x2);
    const float miny = std::min(y1, y2), maxy = std::max(y1, y2);
    // Touching the left or top edge meets the box, touching right1 or bottom1 does not: for a box
    // 0..31, extents ending at 0 meet it and extents starting at 32 miss.
    if (b.right1 <= minx || b.left > maxx || b.bottom1 <= miny || b.top > maxy) return false;
    return !i->i_marked;
}

// A NaN coordinate would pass every rejection and meet every instance.
bool AnyNaN(float a, float b, float c, float d) {
    return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d);
}

// Corners may come in either order; the result always has left <= right and top <= bottom.
SpriteRect RoundedRect(float x1, float y1, float x2, float y2) {
    return {RoundBox(std::min(x1, x2)), RoundBox(std::min(y1, y2)), RoundBox(std::max(x1, x2)),
            RoundBox(std::max(y1, y2))};
}

void AxisAlignedBox(CGameInstance* in, const CSprite* s) {
    const float sx = in->i_imagescalex, sy = in->i_imagescaley;
    // Sprite offsets are subtracted in 64 bits to avoid overflow. Example: mask columns 0..31,
    // origin 16, scale 2 and x = 100 give left = -16 * 2 + 100 = 68.
    int32_t left = RoundBox(float(int64_t{s->m_bboxLeft} - s->m_xOrigin) * sx + in->i_x);
    // The right edge is built from the rounded left one, so a whole scaled width stays the same
    // wherever x falls between pixels. The example continues with 32 * 2 + 68 - 1 = 131, which is
    // 64 columns.
    int32_t right = RoundBox(float(int64_t{s->m_bboxRight} - s->m_bboxLeft + 1) * sx + float(left) - 1.0f);
    // A negative scale puts the second edge before the first: scale -1 in the same example gives
    // 116 and 83, stored as 83..116.
    if (right < left) std::swap(left, right);
    int32_t top = RoundBox(float(int64_t{s->m_bboxTop} - s->m_yOrigin) * sy + in->i_y);
    int32_t bottom = RoundBox(float(int64_t{s->m_bboxBottom} - s->m_bboxTop + 1) * sy + float(top) - 1.0f);
    if (bottom < top) std::swap(top, bottom);
    in->i_bbox[BBOX_LEFT] = left;
    in->i_bbox[BBOX_TOP] = top;
    in->i_bbox[BBOX_RIGHT] = right;
    in->i_bbox[BBOX_BOTTOM] = bottom;
}

// A point (x, y) relative to the origin turns to (c * x + sn * y, c * y - sn * x). The two terms
// vary independently over the mask, so adding their separate minima or maxima finds the extreme
// corner without visiting all four. A 32 by 32 mask with its origin at 0, placed at (100, 100) and
// turned by 90 degrees, covers 100..131 across and 69..100 down.
void RotatedBox(CGameInstance* in, const CSprite* s) {
    const float sx = in->i_imagescalex, sy = in->i_imagescaley;
    const float a = in->i_imageangle * kPi / 180.0f;
    const float c = std::cos(a), sn = std::sin(a);
    const int64_t l = std::min(s->m_bboxLeft, s->m_bboxRight), r = std::max(s->m_bboxLeft, s->m_bboxRight);
    const int64_t t = std::min(s->m_bboxTop, s->m_bboxBottom), b = std::max(s->m_bboxTop, s->m_bboxBottom);
    // The far edge is the last covered pixel, hence the + 1 before scaling and the - 1 after it:
    // columns 0..31 at scale 2 give 0 and 63. A negative scale reverses the pair, which the min
    // and max below absorb.
    const float x0 = float(l - s->m_xOrigin) * sx, x1 = float(r - s->m_xOrigin + 1) * sx - 1.0f;
    const float y0 = float(t - s->m_yOrigin) * sy, y1 = float(b - s->m_yOrigin + 1) * sy - 1.0f;
    in->i_bbox[BBOX_LEFT] = RoundBox(std::min(c * x0, c * x1) + in->i_x + std::min(sn * y0, sn * y1));
    in->i_bbox[BBOX_RIGHT] = RoundBox(std::max(c * x0, c * x1) + in->i_x + std::max(sn * y0, sn * y1));
    in->i_bbox[BBOX_TOP] = RoundBox(in->i_y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1));
    in->i_bbox[BBOX_BOTTOM] = RoundBox(in->i_y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1));
}

}  // namespace

// A mask index of 0 or more takes precedence over the instance's own sprite. The result can be
// null, and callers check for it.
CSprite* Instance_MaskSprite(const CGameInstance* instance) {
    return Sprite_Get(instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex);
}

void Instance_ComputeBoundingBox(CGameInstance* instance) {
    instance->bboxDirty = false;
    const CSprite* s = Instance_MaskSprite(instance);
    if (!s) {
        // Without a sprite the box is the single pixel under the position, and i_precise is
        // cleared so that the box alone answers. Such an instance can meet a rectangle, ellipse or
        // line, but not a point or another instance, as those tests require a framed mask.
        instance->i_bbox[BBOX_LEFT] = instance->i_bbox[BBOX_RIGHT] = TruncBox(instance->i_x);
        instance->i_bbox[BBOX_TOP] = instance->i_bbox[BBOX_BOTTOM] = TruncBox(instance->i_y);
        instance->i_precise = false;
        return;
    }
    if (instance->i_imageangle == 0) AxisAlignedBox(instance, s);
    else RotatedBox(instance, s);
    instance->i_precise = s->m_precise;
}

bool Instance_CollisionPoint(CGameInstance* instance, float px, float py, bool precise) {
    Instance_RefreshBoundingBox(instance);
    const FBox b = Floats(instance);
    // The comparisons are written so that a NaN coordinate fails them, which is why this test
    // needs no AnyNaN call.
    if (!(b.left <= px && px < b.right1 && b.top <= py && py < b.bottom1) || instance->i_marked) return false;
    const CSprite* s = FramedMask(instance);
    // A mask without frames is never hit, even when only the box was asked for.
    if (!s) return false;
    if (!precise || !s->m_precise) return true;
    return s->CollisionPoint(Frame(instance), Placement(instance), RoundBox(px), RoundBox(py));
}

bool Instance_CollisionRectangle(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise) {
    if (AnyNaN(x1, y1, x2, y2) || !ExtentsMeet(instance, x1, y1, x2, y2)) return false;
    if (!precise || !instance->i_precise) return true;
    const CSprite* s = FramedMask(instance);
    if (!s) return false;
    const SpriteRect rect = RoundedRect(x1, y1, x2, y2);
    // An overlap too large to walk counts as a hit on the strength of the boxes alone.
    if (!WalkAffordable(BoxRect(instance), rect)) return true;
    return s->CollisionRectangle(Frame(instance), Placement(instance), rect);
}

// Centre and radii are whole numbers and the edge counts as inside. For 0..10 on both axes the
// centre is 5 and the radius 5: (0, 5) gives exactly 1.0 and is inside, (1, 1) gives 0.64 + 0.64 =
// 1.28 and is outside.
bool Ellipse_ContainsPoint(const SpriteRect& e, int64_t px, int64_t py) {
    const int64_t cx = (int64_t{e.left} + e.right) / 2, cy = (int64_t{e.top} + e.bottom) / 2;
    const int64_t rx = (int64_t{e.right} - e.left) / 2, ry = (int64_t{e.bottom} - e.top) / 2;
    // An ellipse less than two pixels across between its edges has a zero radius; it contains
    // nothing, and the division below is avoided.
    if (rx == 0 || ry == 0) return false;
    const double dx = double(px - cx) / double(rx), dy = double(py - cy) / double(ry);
    return dx * dx + dy * dy <= 1.0;
}

bool Instance_CollisionEllipse(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise) {
    if (AnyNaN(x1, y1, x2, y2) || !ExtentsMeet(instance, x1, y1, x2, y2)) return false;
    // Extents that round to a single column or row would have a zero radius and contain no corner,
    // so they are tested as a rectangle instead.
    if (RoundBox(x1) == RoundBox(x2) || RoundBox(y1) == RoundBox(y2))
        return Instance_CollisionRectangle(instance, x1, y1, x2, y2, precise);
    const SpriteRect e = RoundedRect(x1, y1, x2, y2);
    const int32_t* box = instance->i_bbox;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // The extents already meet, so a box that spans the centre on either axis reaches the ellipse.
    // Any other box lies in one quadrant, where its nearest corner decides. For an ellipse 0..10,
    // a box 9..20 on both axes misses, as (9, 9) gives 1.28, although the extents overlap.
    const bool centreInBand = (float(box[BBOX_LEFT]) <= cx && cx <= float(box[BBOX_RIGHT])) ||
                              (float(box[BBOX_TOP]) <= cy && cy <= float(box[BBOX_BOTTOM]));
    if (!centreInBand && !Ellipse_ContainsPoint(e, box[BBOX_LEFT], box[BBOX_TOP]) &&
        !Ellipse_ContainsPoint(e, box[BBOX_LEFT], box[BBOX_BOTTOM]) &&
        !Ellipse_ContainsPoint(e, box[BBOX_RIGHT], box[BBOX_TOP]) &&
        !Ellipse_ContainsPoint(e, box[BBOX_RIGHT], box[BBOX_BOTTOM]))
        return false;
    if (!precise || !instance->i_precise) return true;
    const CSprite* s = FramedMask(instance);
    if (!s) return false;
    if (!WalkAffordable(BoxRect(instance), e)) return true;
    return s->CollisionEllipse(Frame(instance), Placement(instance), e);
}

bool Instance_CollisionLine(CGameInstance* instance, float x1, float y1, float x2, float y2, bool precise) {
    if (AnyNaN(x1, y1, x2, y2) || !ExtentsMeet(instance, x1, y1, x2, y2)) return false;
    // The ends are swapped as pairs, which keeps the same line while letting the clipping assume
    // x1 <= x2.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The extents met the box, so the divisions below have x2 > x1.
    const FBox b = Floats(instance);
    // Cuts the line to the box's columns. The y value is worked out first because it needs the old
    // x: from (0, 0) to (20, 20) with the box's left at 10, the start becomes (10, 10).
    if (b.left > x1) {
        y1 = (b.left - x1) * (y2 - y1) / (x2 - x1) + y1;
        x1 = b.left;
    }
    // The start may have moved by now, but it is still on the same line, so the slope is
    // unchanged. With right1 = 15 the end becomes (15, 15).
    if (x2 > b.right1) {
        y2 = (b.right1 - x2) * (y2 - y1) / (x2 - x1) + y2;
        x2 = b.right1;
    }
    // Within the box's columns the line misses only if both ends are above it or both are at or
    // below bottom1; otherwise it enters or crosses the box.
    if ((y1 < b.top && y2 < b.top) || (y1 >= b.bottom1 && y2 >= b.bottom1)) return false;
    if (!precise || !instance->i_precise) return true;
    const CSprite* s = FramedMask(instance);
    if (!s) return false;
    // The walk is judged on the clipped line, so a long line over a small box is still tested by
    // pixels.
    if (!WalkAffordable(BoxRect(instance), RoundedRect(x1, y1, x2, y2))) return true;
    return s->CollisionLine(Frame(instance), Placement(instance), RoundBox(x1), RoundBox(y1), RoundBox(x2),
                            RoundBox(y2));
}

bool Instance_CollisionInstance(CGameInstance* instance, CGameInstance* other, bool precise) {
    if (other == instance || instance->i_marked || other->i_marked) return false;
    Instance_RefreshBoundingBox(instance);
    Instance_RefreshBoundingBox(other);
    const FBox a = Floats(instance), b = Floats(other);
    // Boxes that merely adjoin do not collide: 0..31 and 32..63 compare 32 >= 32 and are apart,
    // while 31..62 shares a column with the first.
    if (b.left >= a.right1 || a.left >= b.right1 || b.top >= a.bottom1 || a.top >= b.bottom1) return false;
    const CSprite* sa = FramedMask(instance);
    const CSprite* sb = FramedMask(other);
    if (!sa || !sb) return false;
    // One precise mask is enough to call for the pixel test; the box answer stands only when
    // neither is precise or the caller did not ask.
    if (!precise || (!instance->i_precise && !other->i_precise)) return true;
    if (!WalkAffordable(BoxRect(instance), BoxRect(other))) return true;
    return sa->CollisionSprite(Frame(instance), Placement(instance), sb, Frame(other), Placement(other));
}
