// Instance bounding boxes (scaled, mirrored, rotated, degenerate) and the
// point, rectangle, ellipse, line and instance tests, box-only and precise.
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "world/Collision.h"
#include "world/Object.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Builds small sprites from opaque rectangles, places instances that use them, and checks the
// bounding boxes and collision answers against numbers worked out by hand. SetUp loads the shared
// sprites, Make creates instances owned by the fixture, and BoxOf refreshes a box and copies it
// for comparison. Most collision tests are asked both box-only and precise, and the sprite with an
// empty middle is what makes the two answers differ. A box is cached on its instance, so a test
// that moves one after its box was computed must set bboxDirty.
constexpr uint32_t kOpaque = 0xFF204060u;

// All four edges are inclusive: {84, 84, 115, 115} covers 32 x 32 pixels. The same type describes
// the opaque areas handed to AddSprite.
struct Box {
    int32_t l, t, r, b;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.l << ", " << b.t << ", " << b.r << ", " << b.b << ")";
}

class Collision : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // With the origin at (16, 16), an instance at (100, 100) has the box 84..115 on both axes,
        // the base for most numbers below.
        m_full = AddSprite(32, 32, 16, 16, true, {{0, 0, 31, 31}});
        // Opaque only in two 8 x 8 corners: the box is the whole frame, the
        // middle is empty.
        m_corners = AddSprite(32, 32, 0, 0, true, {{0, 0, 7, 7}, {24, 24, 31, 31}});
        // Same pixels as m_corners but loaded as not precise, so a differing answer can only come
        // from that flag.
        m_cornersCoarse = AddSprite(32, 32, 0, 0, false, {{0, 0, 7, 7}, {24, 24, 31, 31}});
        // A valid sprite index with no image loaded, for the case of a mask without frames.
        m_empty = Sprite_AddEmpty();
    }
    void TearDown() override {
        // Instances go before the base class takes the engine down.
        m_instances.clear();
        EngineFixture::TearDown();
    }

    // Starts from an all-zero image and fills each listed rectangle, edges included, so {0, 0, 7,
    // 7} becomes an 8 x 8 square. Rectangles must lie inside w x h, since the pixel index is not
    // checked.
    static int32_t AddSprite(int32_t w, int32_t h, int32_t xo, int32_t yo, bool precise,
                             std::vector<Box> opaque) {
        std::vector<uint32_t> px(size_t(w * h), 0);
        for (const Box& r : opaque)
            for (int32_t y = r.t; y <= r.b; ++y)
                for (int32_t x = r.l; x <= r.r; ++x) px[size_t(y * w + x)] = kOpaque;
        const int32_t index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), w, h, 1, precise, true, false, xo, yo, true));
        return index;
    }

    // The fixture keeps ownership, and because each instance is allocated on its own, returned
    // pointers stay valid while the vector grows. Ids count up from 100000 within a test. A sprite
    // of -1 gives an instance without a mask.
    CGameInstance* Make(float x, float y, int32_t sprite) {
        m_instances.emplace_back(new CGameInstance(x, y, 100000 + int32_t(m_instances.size()), -1));
        CGameInstance* in = m_instances.back().get();
        in->i_spriteindex = sprite;
        return in;
    }

    static Box BoxOf(CGameInstance* in) {
        Instance_RefreshBoundingBox(in);
        return {in->i_bbox[0], in->i_bbox[1], in->i_bbox[2], in->i_bbox[3]};
    }

    int32_t m_full = -1, m_corners = -1, m_cornersCoarse = -1, m_empty = -1;
    std::vector<std::unique_ptr<CGameInstance>> m_instances;
};

// The box is the single pixel holding the position: (10.7, 3.2) gives column 10, row 3. Rectangles
// are tested against that pixel even without a mask, while the point test needs a mask sprite.
TEST_F(Collision, InstanceWithoutMaskHasAOnePixelBox) {
    CGameInstance* in = Make(10.7f, 3.2f, -1);
    EXPECT_EQ(BoxOf(in), (Box{10, 3, 10, 3}));
    EXPECT_FALSE(in->i_precise);
    EXPECT_FALSE(Instance_CollisionPoint(in, 10, 3, false));  // no mask sprite
    EXPECT_TRUE(Instance_CollisionRectangle(in, 9, 2, 11, 4, false));
    EXPECT_TRUE(Instance_CollisionRectangle(in, 9, 2, 11, 4, true));
    EXPECT_FALSE(Instance_CollisionRectangle(in, 11, 2, 12, 4, false));
}

// Unrotated edges match 100 + s * (0 - 16) and 100 + s * (32 - 16) - 1, put in order. Scale 2
// gives 68 and 131; scale -1 gives 116 and 83, so a mirrored box is 34 pixels wide, not 32.
// Rotated rows match turning the pixel offsets -16..15 counter-clockwise and rounding: at 90
// degrees y becomes -x, hence 85..116.
TEST_F(Collision, BoxFollowsScaleMirrorAndRotation) {
    struct Case {
        float sx, sy, angle;
        Box box;
    } cases[] = {
        {1, 1, 0, {84, 84, 115, 115}},   {-1, 1, 0, {83, 84, 116, 115}}, {1, -1, 0, {84, 83, 115, 116}},
        {2, 0.5f, 0, {68, 92, 131, 107}}, {1, 1, 90, {84, 85, 115, 116}}, {1, 1, 45, {77, 78, 121, 122}},
        {1, 1, 180, {85, 85, 116, 116}},  {1, 1, -90, {85, 84, 116, 115}},
    };
    for (const Case& c : cases) {
        CGameInstance* in = Make(100, 100, m_full);
        in->i_imagescalex = c.sx;
        in->i_imagescaley = c.sy;
        in->i_imageangle = c.angle;
        EXPECT_EQ(BoxOf(in), c.box) << "scale " << c.sx << " x " << c.sy << " angle " << c.angle;
        EXPECT_TRUE(in->i_precise);
    }
}

TEST_F(Collision, MaskIndexWinsOverSpriteAndDirtyFlagRefreshes) {
    CGameInstance* in = Make(100, 100, -1);
    in->i_maskindex = m_full;
    EXPECT_EQ(BoxOf(in), (Box{84, 84, 115, 115}));
    EXPECT_FALSE(in->bboxDirty);
    // A direct write to i_x does not touch the cached box, still 84..115. Once the flag is set,
    // the next collision test recomputes it as 184..215, which contains 190.
    in->i_x = 200;
    EXPECT_FALSE(Instance_CollisionPoint(in, 190, 100, false));  // box kept until marked dirty
    in->bboxDirty = true;
    EXPECT_TRUE(Instance_CollisionPoint(in, 190, 100, false));
}

// The box 84..115 accepts coordinates from 84 up to but not including 116, so the whole width of
// the last pixel counts. A NaN coordinate is a miss.
TEST_F(Collision, PointOnTheBoxEdges) {
    CGameInstance* in = Make(100, 100, m_full);
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{84, 84, true},         {115.999f, 100, true}, {116, 100, false}, {83.999f, 100, false},
                 {100, 115.999f, true}, {100, 116, false},     {std::nanf(""), 100, false}};
    for (const Case& c : cases) EXPECT_EQ(Instance_CollisionPoint(in, c.x, c.y, false), c.inside) << c.x << "," << c.y;
}

TEST_F(Collision, PreciseTestsLookAtTheMask) {
    CGameInstance* in = Make(0, 0, m_corners);
    // Later checks rely on the box spanning both squares, so the test stops here if it does not.
    ASSERT_EQ(BoxOf(in), (Box{0, 0, 31, 31}));
    EXPECT_TRUE(Instance_CollisionPoint(in, 16, 16, false));
    EXPECT_FALSE(Instance_CollisionPoint(in, 16, 16, true));
    EXPECT_TRUE(Instance_CollisionPoint(in, 3, 3, true));
    EXPECT_TRUE(Instance_CollisionRectangle(in, 10, 10, 20, 20, false));
    // The rectangle 10..20 lies in the gap between the squares, which end at 7 and resume at 24;
    // 20..26 below reaches into the second one.
    EXPECT_FALSE(Instance_CollisionRectangle(in, 10, 10, 20, 20, true));
    EXPECT_TRUE(Instance_CollisionRectangle(in, 20, 20, 26, 26, true));
    // The anti-diagonal crosses the box but misses both corner squares.
    EXPECT_TRUE(Instance_CollisionLine(in, 0, 31, 31, 0, false));
    EXPECT_FALSE(Instance_CollisionLine(in, 0, 31, 31, 0, true));
    EXPECT_TRUE(Instance_CollisionLine(in, 0, 0, 31, 31, true));
    // A sprite that is not precise answers from the box even when asked.
    CGameInstance* coarse = Make(0, 0, m_cornersCoarse);
    EXPECT_TRUE(Instance_CollisionPoint(coarse, 16, 16, true));
    EXPECT_TRUE(Instance_CollisionRectangle(coarse, 10, 10, 20, 20, true));
}

TEST_F(Collision, InstanceAgainstInstance) {
    CGameInstance* a = Make(0, 0, m_corners);
    // The boxes share columns 16..31 and rows 0..15, where neither sprite has an opaque pixel.
    CGameInstance* b = Make(16, -16, m_corners);  // overlap lies in a's empty middle
    EXPECT_TRUE(Instance_CollisionInstance(a, b, false));
    EXPECT_FALSE(Instance_CollisionInstance(a, b, true));
    b->i_x = 24, b->i_y = 24, b->bboxDirty = true;  // b's top-left square on a's bottom-right one
    EXPECT_TRUE(Instance_CollisionInstance(a, b, true));
    EXPECT_TRUE(Instance_CollisionInstance(b, a, true));
    // An instance does not collide with itself, although its box trivially overlaps.
    EXPECT_FALSE(Instance_CollisionInstance(a, a, false));
    // Precise when either is precise; box answer when neither is.
    CGameInstance* c = Make(16, -16, m_cornersCoarse);
    EXPECT_FALSE(Instance_CollisionInstance(a, c, true));
    CGameInstance* d = Make(16, -16, m_cornersCoarse);
    EXPECT_TRUE(Instance_CollisionInstance(c, d, true));
    // Without a mask or without frames nothing collides.
    CGameInstance* none = Make(10, 10, -1);
    CGameInstance* frameless = Make(10, 10, m_empty);
    EXPECT_FALSE(Instance_CollisionInstance(a, none, false));
    EXPECT_FALSE(Instance_CollisionInstance(a, frameless, false));
    EXPECT_FALSE(Instance_CollisionPoint(frameless, 10, 10, false));
}

// Edges are inclusive, so boxes must share a pixel column or row. At x = 132 the second box starts
// at 116, next to 115, and misses; at 131 it starts at 115 and hits. On the other side 68 ends at
// 83 and 69 ends at 84.
TEST_F(Collision, BoxesTouchingAlongAnEdgeDoNotCollide) {
    CGameInstance* a = Make(100, 100, m_full);  // 84..115
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {{132, 100, false}, {131, 100, true}, {100, 132, false}, {100, 131, true}, {68, 100, false},
                 {69, 100, true}};
    for (const Case& c : cases) {
        CGameInstance* b = Make(c.x, c.y, m_full);
        EXPECT_EQ(Instance_CollisionInstance(a, b, false), c.hit) << c.x << "," << c.y;
    }
}

TEST_F(Collision, MarkedInstancesNeverCollide) {
    CGameInstance* a = Make(100, 100, m_full);
    CGameInstance* b = Make(100, 100, m_full);
    // Every shape below would hit an unmarked instance here, so the flag alone decides, whichever
    // argument carries it.
    a->i_marked = true;
    for (bool precise : {false, true}) {
        EXPECT_FALSE(Instance_CollisionPoint(a, 100, 100, precise));
        EXPECT_FALSE(Instance_CollisionRectangle(a, 90, 90, 110, 110, precise));
        EXPECT_FALSE(Instance_CollisionEllipse(a, 90, 90, 110, 110, precise));
        EXPECT_FALSE(Instance_CollisionLine(a, 90, 90, 110, 110, precise));
        EXPECT_FALSE(Instance_CollisionInstance(a, b, precise));
        EXPECT_FALSE(Instance_CollisionInstance(b, a, precise));
    }
}

// Overlapping extents are not enough; the segment itself must enter the box. From (70, 110) to
// (90, 140) the slope is 1.5, so at the left edge x = 84 it is already at y = 131, below 115. From
// (110, 60) to (140, 90) it is only at y = 65 when it leaves the right edge.
TEST_F(Collision, LineClipsToTheBox) {
    CGameInstance* in = Make(100, 100, m_full);  // 84..115
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
    } cases[] = {
        {100, 90, 100, 110, true},   // vertical, inside
        {100, 60, 100, 83, false},   // vertical, above
        {70, 100, 130, 100, true},   // horizontal, across
        {130, 60, 60, 130, true},    // diagonal through the middle, endpoints reversed
        {70, 110, 90, 140, false},   // extents meet the box, the segment passes below its corner
        {110, 60, 140, 90, false},   // passes above the top-right corner
        {116, 90, 140, 90, false},   // starts at right + 1
        {std::nanf(""), 90, 100, 110, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Instance_CollisionLine(in, c.x1, c.y1, c.x2, c.y2, false), c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

// First row: centre (75, 75), radius 15, so corner (84, 84) gives 0.36 + 0.36 = 0.72, inside.
// Second row: centre 68, radius 18, about 1.58, outside. In the third no corner is inside, but the
// centre's y of 100 falls within rows 84..115. The zero-width row has its centre at y = 125,
// outside those rows, and hits only through the rectangle test.
TEST_F(Collision, EllipseNeedsACornerInsideOrTheCentreInABand) {
    CGameInstance* in = Make(100, 100, m_full);  // 84..115
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
    } cases[] = {
        {60, 60, 90, 90, true},     // corner (84, 84) inside the ellipse
        {50, 50, 86, 86, false},    // rectangle overlaps, ellipse misses the corner
        {60, 90, 90, 110, true},    // centre's y in the box's rows
        {86, 50, 86, 200, true},    // degenerate width: the rectangle test
        {120, 60, 150, 90, false},  // outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(Instance_CollisionEllipse(in, c.x1, c.y1, c.x2, c.y2, false), c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    // Precise: an ellipse over the empty middle of the corner sprite.
    CGameInstance* corners = Make(0, 0, m_corners);
    EXPECT_TRUE(Instance_CollisionEllipse(corners, 10, 10, 22, 22, false));
    EXPECT_FALSE(Instance_CollisionEllipse(corners, 10, 10, 22, 22, true));
}

TEST_F(Collision, EllipseContainsPoint) {
    const SpriteRect e{0, 0, 20, 10};  // centre (10, 5), radii 10 and 5
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 10, 5));
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 20, 5));
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 10, 0));
    EXPECT_FALSE(Ellipse_ContainsPoint(e, 18, 1));
    EXPECT_FALSE(Ellipse_ContainsPoint({5, 0, 6, 10}, 5, 5));  // radius 0
    EXPECT_FALSE(Ellipse_ContainsPoint({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, INT32_MAX, INT32_MAX));
}

TEST_F(Collision, HugeScalesAndNaNAnglesStayDefinedAndQuick) {
    const float inf = std::numeric_limits<float>::infinity();
    CGameInstance* huge = Make(100, 100, m_full);
    huge->i_imagescalex = huge->i_imagescaley = 1e30f;
    EXPECT_EQ(BoxOf(huge), (Box{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));  // saturates
    CGameInstance* big = Make(0, 0, m_corners);
    // The overlap with the next instance is about 64000 x 64000, over four billion pixels.
    big->i_imagescalex = big->i_imagescaley = 2000;  // 64000 pixels square, precise
    CGameInstance* other = Make(10, 10, m_corners);
    other->i_imagescalex = other->i_imagescaley = 2000;
    CGameInstance* nanAngle = Make(100, 100, m_full);
    nanAngle->i_imageangle = std::nanf("");
    CGameInstance* infScale = Make(100, 100, m_full);
    infScale->i_imagescalex = inf;
    infScale->i_imageangle = 30;
    CGameInstance* nanScale = Make(100, 100, m_corners);
    nanScale->i_imagescaley = std::nanf("");
    CGameInstance* plain = Make(100, 100, m_full);

    // Overlaps too large to walk pixel by pixel are answered by the boxes (a
    // walk would not end within the test's time limit).
    EXPECT_TRUE(Instance_CollisionInstance(huge, plain, true));
    EXPECT_TRUE(Instance_CollisionInstance(big, other, true));
    EXPECT_TRUE(Instance_CollisionRectangle(big, -1e9f, -1e9f, 1e9f, 1e9f, true));
    EXPECT_TRUE(Instance_CollisionEllipse(big, -1e9f, -1e9f, 1e9f, 1e9f, true));
    EXPECT_TRUE(Instance_CollisionLine(big, -1e9f, -1e9f, 1e9f, 1e9f, true));
    EXPECT_TRUE(Instance_CollisionPoint(huge, 0, 0, false));
    // A NaN angle leaves every box value at the integer NaN stand-in.
    EXPECT_EQ(BoxOf(nanAngle), (Box{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}));
    // The NaN box has collapsed to the far negative corner, nowhere near 84..115.
    EXPECT_FALSE(Instance_CollisionInstance(nanAngle, plain, true));
    const Box b = BoxOf(infScale);
    // Only the order of the edges is checked, as an infinite scale has no exact box to expect.
    EXPECT_LE(b.l, b.r);
    // Results are dropped on purpose: these calls only have to return, whatever they answer for
    // infinite or NaN scales.
    Instance_CollisionInstance(infScale, plain, true);
    Instance_CollisionPoint(infScale, 100, 100, true);
    Instance_CollisionInstance(nanScale, plain, true);
    Instance_CollisionPoint(nanScale, 100, 100, true);
}

}  // namespace
