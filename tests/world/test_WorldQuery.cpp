// World queries (collision searches, counting, nearest and furthest,
// placement), the operations that move or change instances by them, and the
// room and game commands.
#include "game/Header.h"
#include "world/Collision.h"
#include "world/Motion.h"
#include "world/Run_Frame.h"
#include "world/Room_Draw.h"
#include "world/Run_Room.h"
#include "base/String.h"
#include "world/Run_Place.h"
#include "world/Run_Query.h"
#include "world/Run_RoomCommands.h"

#include "world/test_WorldQuery_Fixture.h"

#include <cmath>
#include <string>

namespace {

// Ids of the instances whose destroy event ran, in the order they ran. It is a global that
// outlives each test's fixture, so SetUp has to empty it.
std::vector<int32_t> g_destroyed;

// Called from script code as wq_note_destroy. It logs the id of the instance the event runs for,
// or -1 when there is no self, and leaves the result argument untouched.
void F_NoteDestroy(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_destroyed.push_back(self ? self->i_id : -1);
}

class WorldQuery : public WorldFixture {
protected:
    // The base set-up runs first. The function is then registered before a test body can give an
    // object an event whose code calls it.
    void SetUp() override {
        WorldFixture::SetUp();
        Add("wq_note_destroy", F_NoteDestroy);
        g_destroyed.clear();
    }
};

// ---- collision searches -------------------------------------------------------------

enum class Shape { Point, Rectangle, Ellipse, Line };

// Runs one scene through a table of searches. Self is made before the wall, and that order decides
// the rows where a shape touches both: self is the answer unless notMe leaves it out, and then the
// wall is. A new instance should therefore go at the end and clear of the existing points.
TEST_F(WorldQuery, CollisionSearchesFindTheFirstLiveTargetAndCanLeaveSelfOut) {
    CGameInstance* self = Make(kMover, 100, 100);   // 16 x 16
    CGameInstance* wall = Make(kWall, 200, 100);    // 32 x 32
    CGameInstance* child = Make(kChild, 300, 100);  // a descendant of kParent
    CGameInstance* ring = Make(kMarker, 400, 100);
    ring->SetSprite(m_ring);
    // This and the next instance lie under the points (510, 110) and (610, 110). Only their flags
    // keep them from being found, so the null answers in those rows test the flags and not the
    // positions.
    Make(kMarker, 500, 100)->i_marked = true;
    Make(kMarker, 600, 100)->i_deactivated = true;
    const int32_t selfId = self->i_id;
    struct Case {
        const char* what;
        Shape shape;
        float x1, y1, x2, y2;
        int32_t target;
        bool precise, notMe;
        CGameInstance* expected;
    };
    // Point rows leave x2 and y2 at 0, since the point search takes no second corner. The ring
    // rows come as a pair: (416, 116) is inside the box of the ring at (400, 100) but in its hole,
    // so the box search finds it and the precise one does not. The rectangle from 110 to 201 takes
    // in self (100..115) and the first columns of the wall (from 200). The ellipse is centred on
    // the wall's top left corner at (200, 100).
    const Case cases[] = {
        {"only self at the point, not me", Shape::Point, 105, 105, 0, 0, kQueryAll, false, true, nullptr},
        {"only self at the point", Shape::Point, 105, 105, 0, 0, kQueryAll, false, false, self},
        {"self by id, not me", Shape::Point, 105, 105, 0, 0, selfId, false, true, nullptr},
        {"self by id", Shape::Point, 105, 105, 0, 0, selfId, false, false, self},
        {"wall over all", Shape::Point, 210, 110, 0, 0, kQueryAll, false, true, wall},
        {"wall is not a mover", Shape::Point, 210, 110, 0, 0, kMover, false, false, nullptr},
        {"parent finds its child", Shape::Point, 310, 110, 0, 0, kParent, false, false, child},
        {"child by id", Shape::Point, 310, 110, 0, 0, child->i_id, false, false, child},
        {"ring middle, box only", Shape::Point, 416, 116, 0, 0, kQueryAll, false, false, ring},
        {"ring middle, precise", Shape::Point, 416, 116, 0, 0, kQueryAll, true, false, nullptr},
        {"marked instance skipped", Shape::Point, 510, 110, 0, 0, kQueryAll, false, false, nullptr},
        {"deactivated instance skipped", Shape::Point, 610, 110, 0, 0, kQueryAll, false, false, nullptr},
        {"object without instances", Shape::Point, 210, 110, 0, 0, kMarker + 50, false, false, nullptr},
        {"noone", Shape::Point, 210, 110, 0, 0, kQueryNoone, false, false, nullptr},
        {"rectangle over self and wall, not me", Shape::Rectangle, 110, 110, 201, 111, kQueryAll, false, true, wall},
        {"rectangle over self and wall", Shape::Rectangle, 110, 110, 201, 111, kQueryAll, false, false, self},
        {"ellipse around the wall's corner", Shape::Ellipse, 190, 90, 210, 110, kQueryAll, false, false, wall},
        {"line through the wall", Shape::Line, 150, 120, 250, 120, kQueryAll, false, false, wall},
        {"line through the ring's hole, precise", Shape::Line, 410, 116, 420, 116, kQueryAll, true, false, nullptr},
    };
    for (const Case& c : cases) {
        CGameInstance* found = nullptr;
        switch (c.shape) {
        case Shape::Point: found = Run_CollisionPoint(self, c.x1, c.y1, c.target, c.precise, c.notMe); break;
        case Shape::Rectangle:
            found = Run_CollisionRectangle(self, c.x1, c.y1, c.x2, c.y2, c.target, c.precise, c.notMe);
            break;
        case Shape::Ellipse:
            found = Run_CollisionEllipse(self, c.x1, c.y1, c.x2, c.y2, c.target, c.precise, c.notMe);
            break;
        case Shape::Line: found = Run_CollisionLine(self, c.x1, c.y1, c.x2, c.y2, c.target, c.precise, c.notMe); break;
        }
        // The label names the failing row, since all rows share this one check.
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

// The counts build on each other through the whole test, so the order of the steps matters. At the
// start kParent gives 2, itself and its child, while an instance id gives 1, or 0 when no instance
// has it.
TEST_F(WorldQuery, InstanceNumberCountsLiveFamiliesAndPendingChanges) {
    CGameInstance* wall = Make(kWall, 0, 0);
    Make(kWall, 50, 0);
    CGameInstance* parent = Make(kParent, 100, 0);
    CGameInstance* child = Make(kChild, 150, 0);
    EXPECT_EQ(Run_InstanceNumber(kQueryAll), 4);
    EXPECT_EQ(Run_InstanceNumber(kWall), 2);
    EXPECT_EQ(Run_InstanceNumber(kParent), 2);
    EXPECT_EQ(Run_InstanceNumber(kChild), 1);
    EXPECT_EQ(Run_InstanceNumber(wall->i_id), 1);
    EXPECT_EQ(Run_InstanceNumber(999999), 0);
    EXPECT_EQ(Run_InstanceNumber(kMarker + 50), 0);

    // Changing into an object counts at once; the old family keeps it until
    // the flush.
    Run_ChangeInstance(parent, kWall, false);
    EXPECT_EQ(Run_InstanceNumber(kWall), 3);
    EXPECT_EQ(Run_InstanceNumber(kParent), 2);
    Run_FlushPending();
    EXPECT_EQ(Run_InstanceNumber(kWall), 3);
    EXPECT_EQ(Run_InstanceNumber(kParent), 1);

    // A descendant changing into its ancestor is in the family already: once.
    Run_ChangeInstance(child, kParent, false);
    // Both before and after the flush the child belongs to kParent's family. Counting the pending
    // change on top of the membership would give 2 here.
    EXPECT_EQ(Run_InstanceNumber(kParent), 1);
    Run_FlushPending();

    // By now there are three walls: the two made as such and the former parent. Marking one leaves
    // 2 of them and 3 of the 4 instances overall, without any removal having run.
    wall->i_marked = true;
    EXPECT_EQ(Run_InstanceNumber(kWall), 2);
    EXPECT_EQ(Run_InstanceNumber(wall->i_id), 0);
    EXPECT_EQ(Run_InstanceNumber(kQueryAll), 3);
}

// Distances are compared squared. Ties go to the instance made first, and a target given as an
// instance id finds nothing, even when that instance exists.
TEST_F(WorldQuery, NearestAndFurthestTakeTheFirstOfEqualsAndIgnoreIds) {
    CGameInstance* far = Make(kMarker, 20000, 0);
    EXPECT_EQ(Run_InstanceNearest(0, 0, kQueryAll), nullptr);  // 4e8 is not below 1e8
    EXPECT_EQ(Run_InstanceFurthest(0, 0, kQueryAll), far);
    // Takes the distant marker out of the queries that follow. Left live, it would win every
    // furthest search from the origin.
    far->i_marked = true;
    // a and b are both 100 from the origin, a squared distance of 10000, so a wins both searches
    // by coming first. Seen from (0, 100), a is at 20000, c at 12500 and b at 0, which makes a the
    // furthest without a tie.
    CGameInstance* a = Make(kMarker, 100, 0);
    CGameInstance* b = Make(kMarker, 0, 100);
    EXPECT_EQ(Run_InstanceNearest(0, 0, kMarker), a);
    EXPECT_EQ(Run_InstanceFurthest(0, 0, kMarker), a);
    CGameInstance* c = Make(kWall, 50, 0);
    EXPECT_EQ(Run_InstanceNearest(0, 0, kQueryAll), c);
    EXPECT_EQ(Run_InstanceNearest(0, 0, kMarker), a);
    EXPECT_EQ(Run_InstanceFurthest(0, 100, kQueryAll), a);
    EXPECT_EQ(Run_InstanceNearest(0, 0, b->i_id), nullptr);
    EXPECT_EQ(Run_InstanceFurthest(0, 0, b->i_id), nullptr);
}

// Each probe acts as if self stood at the given place and must leave its position as it was. Free
// looks at solid instances only, empty at every instance, so the marker makes a place not empty
// but still free.
TEST_F(WorldQuery, PlacementTriesSelfElsewhereAndPutsItBack) {
    CGameInstance* self = Make(kMover, 0, 0);
    CGameInstance* wall = Make(kWall, 100, 0);     // solid
    CGameInstance* marker = Make(kMarker, 200, 0);  // not solid
    struct Case {
        float x, y;
        bool free, empty;
        CGameInstance* placeAll;
        CGameInstance* placeMarker;
    };
    // Self is 16 wide. At 90 it covers 90..105 and meets the wall at 100, while at 84 it covers
    // 84..99 and stops one pixel short. At 185 it reaches 200, the marker's first column.
    const Case cases[] = {
        {0, 0, true, true, nullptr, nullptr},  // self alone: never its own answer
        {90, 0, false, false, wall, nullptr},
        {84, 0, true, true, nullptr, nullptr},  // touching is not meeting
        {185, 0, true, false, marker, marker},
        {120, 20, false, false, wall, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run_PlaceFree(self, c.x, c.y), c.free) << c.x;
        EXPECT_EQ(Run_PlaceEmpty(self, c.x, c.y), c.empty) << c.x;
        EXPECT_EQ(Run_InstancePlace(self, c.x, c.y, kQueryAll), c.placeAll) << c.x;
        EXPECT_EQ(Run_PlaceMeeting(self, kMarker, c.x, c.y), c.placeMarker != nullptr) << c.x;
        EXPECT_EQ(self->i_x, 0.0f);
        EXPECT_EQ(self->i_y, 0.0f);
    }
    // The box is worked out again from the restored position before it is read. With 16 pixels
    // from 0, its right edge is 15, as the edges are inclusive.
    Instance_RefreshBoundingBox(self);
    EXPECT_EQ(self->i_bbox[BBOX_RIGHT], 15);
    EXPECT_EQ(Run_InstancePosition(105, 5, kQueryAll), wall);
    EXPECT_TRUE(Run_PositionMeeting(205, 5, kMarker));
    EXPECT_FALSE(Run_PositionMeeting(205, 5, kWall));
}

// instance_place against an object, as specified: the object's family list
// in order, the first eligible member self meets (precise) at the place.
CGameInstance* PlaceByTheFamilyWalk(CGameInstance* self, float x, float y, int32_t object) {
    // The position is kept so that the walk can put self back. The search it is compared with must
    // see the same world, whichever of the two runs first.
    const float ox = self->i_x, oy = self->i_y;
    self->SetPosition(x, y);
    CGameInstance* found = nullptr;
    // The object must exist, as the result of Object_Find is used without a check. The walk ends
    // at the first hit, so the list order decides between several members that self would meet.
    for (auto* n = Object_Find(object)->familyInstances.m_first; n && !found; n = n->next)
        if (Instance_IsEligible(n->data) && Instance_CollisionInstance(self, n->data, true)) found = n->data;
    self->SetPosition(ox, oy);
    return found;
}

TEST_F(WorldQuery, InstancePlaceSeesEveryChangeOfTheFamilyItAsksAbout) {
    CGameInstance* self = Make(kMarker, 0, 0);
    std::vector<CGameInstance*> children;
    // Ten columns and eight rows, 40 apart and starting at (100, 0). Index 12 is column 2 of row
    // 1, which gives (180, 40). The 32 pixel marker at (185, 45) covers 185..216 by 45..76, so it
    // ends before the neighbours at x 220 and y 80.
    for (int32_t k = 0; k < 80; ++k) children.push_back(Make(kChild, float(100 + 40 * (k % 10)), float(40 * (k / 10))));
    CGameInstance* child = children[12];  // at (180, 40)
    EXPECT_EQ(Run_InstancePlace(self, 185, 45, kParent), child);
    // A descendant moves: the ancestor's family answers from where it is now.
    child->SetPosition(900, 900);
    // The old place must be empty at once. An answer kept from before the move would still name
    // the child here.
    EXPECT_EQ(Run_InstancePlace(self, 185, 45, kParent), nullptr);
    EXPECT_EQ(Run_InstancePlace(self, 905, 905, kParent), child);
    child->SetImageXScale(-1);  // now reaching left from 900
    EXPECT_EQ(Run_InstancePlace(self, 880, 905, kParent), child);
    // Earlier members come first, whatever joined or left in between.
    CGameInstance* parent = Make(kParent, 890, 890);
    EXPECT_EQ(Run_InstancePlace(self, 880, 905, kParent), child);
    // Deletes the instance outright instead of marking it, so the family has to forget it at once.
    // The pointer in children[12] dangles from here on and must not be used.
    delete child;
    EXPECT_EQ(Run_InstancePlace(self, 880, 905, kParent), parent);
    // A deactivated instance is passed over though it still exists, so with the child gone nobody
    // is left to find.
    parent->i_deactivated = true;
    EXPECT_EQ(Run_InstancePlace(self, 880, 905, kParent), nullptr);

    // Asking about its own family, an instance is never its own answer and
    // is found where it stands by the next one to ask.
    CGameInstance* a = Make(kMover, 500, 500);
    CGameInstance* b = Make(kMover, 700, 700);
    for (int32_t k = 0; k < 70; ++k) Make(kMover, float(1000 + 20 * k), 0);  // a family with a grid
    EXPECT_EQ(Run_InstancePlace(a, 500, 500, kMover), nullptr);
    // a asks from b's place, and then b asks at a's own place. The second answer is right only if
    // the first probe left a findable at (500, 500).
    EXPECT_EQ(Run_InstancePlace(a, 705, 705, kMover), b);
    EXPECT_EQ(Run_InstancePlace(b, 505, 505, kMover), a);
    // At 1005 a 16 pixel box covers 1005..1020 and meets two members, those at 1000 and 1020. Both
    // askers must settle on the same one.
    EXPECT_EQ(Run_InstancePlace(a, 1005, 5, kMover), Run_InstancePlace(b, 1005, 5, kMover));
    EXPECT_EQ(a->i_x, 500.0f);
    Instance_RefreshBoundingBox(a);
    EXPECT_EQ(a->i_bbox[BBOX_LEFT], 500);
    EXPECT_EQ(a->i_bbox[BBOX_RIGHT], 515);
}

// Compares Run_InstancePlace with the plain family walk over 3000 rounds and makes one change to
// the world after each comparison. A change that the faster search fails to notice shows up as a
// different answer in a later round.
TEST_F(WorldQuery, InstancePlaceAgainstAnObjectAnswersAsTheFamilyWalkWhateverChangesBetween) {
    // Weighted so that the parent's family is large enough for a grid and
    // the wall's is not.
    const int32_t objects[] = {kChild, kChild, kChild, kChild, kParent, kParent, kWall, kWall, kMarker, kMover};
    std::vector<CGameInstance*> all;
    // A fixed seed repeats the same sequence on each run, so a failing round can be reached again.
    uint32_t seed = 11;
    // The multiplication wraps, which is well defined for uint32_t. The upper 16 bits are used
    // because the low bits of such a generator repeat after short periods. n must not be 0.
    auto next = [&seed](uint32_t n) { return ((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    auto any = [&] { return objects[next(10)]; };
    // C++ leaves open in which order these arguments draw their numbers, so another compiler may
    // build a different scene from the same seed.
    for (int32_t k = 0; k < 200; ++k) all.push_back(Make(any(), float(next(400)), float(next(300))));
    for (int32_t round = 0; round < 3000; ++round) {
        CGameInstance* self = all[next(uint32_t(all.size()))];
        // Destroyed instances stay in the list until case 8 clears them out. Such a round is
        // skipped whole, its change included.
        if (self->i_marked) continue;
        const int32_t target = any();
        const float x = float(next(400)), y = float(next(300));
        // An assertion rather than an expectation, since after the first mismatch the later rounds
        // would say little more.
        ASSERT_EQ(Run_InstancePlace(self, x, y, target), PlaceByTheFamilyWalk(self, x, y, target))
            << "round " << round << ", target " << target;
        // Then something changes that the answers depend on.
        CGameInstance* in = all[next(uint32_t(all.size()))];
        switch (next(10)) {
        case 0: in->SetPosition(float(next(400)), float(next(300))); break;
        // Moves by way of the motion code instead of the instance's own setter, so that both
        // routes are covered.
        case 1: Motion_SetPosition(in, in->i_x + 30, in->i_y - 20); break;
        case 2: in->SetImageXScale(in->i_imagescalex == 1 ? 3.0f : 1.0f); break;
        case 3: in->SetImageAngle(float(next(4)) * 30); break;
        case 4: in->SetSprite(next(2) ? m_ring : m_small); break;
        case 5: in->i_deactivated = !in->i_deactivated; break;
        case 6: Run_DestroyInstance(in); break;
        case 7: all.push_back(Make(any(), float(next(400)), float(next(300)))); break;
        case 8:
            // The pointers must leave the list before Run_RemoveMarked, because i_marked cannot be
            // read from an instance that is gone.
            std::erase_if(all, [](CGameInstance* i) { return i->i_marked; });
            Run_RemoveMarked();
            // The list must never be empty, as next(0) would divide by zero.
            if (all.empty()) all.push_back(Make(kWall, 0, 0));
            break;
        case 9: in->SetPosition(in->i_x + 200, in->i_y); break;  // far across the grid
        }
    }
}

// The gap is the straight distance between the nearest edges, and 0 when the boxes overlap. The
// marker is 32 wide: at -36 its right edge is -5, which is 5 from self's left edge at 0. At (18,
// 19) the gaps to 15 are 3 and 4, giving 5.
TEST_F(WorldQuery, BoxDistanceIsTheGapBetweenBoxes) {
    CGameInstance* self = Make(kMover, 0, 0);  // 0..15
    struct Case {
        float x, y;
        float distance;
    };
    const Case cases[] = {{10, 10, 0}, {19, 0, 4}, {-36, 0, 5}, {18, 19, 5}, {0, -34, 3}};
    for (const Case& c : cases) {
        CGameInstance* other = Make(kMarker, c.x, c.y);
        EXPECT_FLOAT_EQ(Instance_BoxDistance(other, self), c.distance) << c.x << ", " << c.y;
        // The same pair is measured again with one of them marked, and the answer turns from a
        // real gap into the far away value. Asking about self or about null gives that value too.
        other->i_marked = true;
        EXPECT_EQ(Instance_BoxDistance(other, self), kQueryFarAway);
    }
    EXPECT_EQ(Instance_BoxDistance(self, self), kQueryFarAway);
    EXPECT_EQ(Instance_BoxDistance(nullptr, self), kQueryFarAway);
}

// ---- changes at a point -------------------------------------------------------------

TEST_F(WorldQuery, PositionDestroyRunsEachDestroyEventOnce) {
    Give(kMarker, EVENT_DESTROY, 0, "wq_note_destroy();");
    CGameInstance* a = Make(kMarker, 0, 0);
    CGameInstance* b = Make(kMarker, 10, 10);
    CGameInstance* away = Make(kMarker, 100, 0);
    // The point lies in both a (0..31) and b (10..41) but not in the one at 100. The destroy
    // events are expected in the order the instances were made.
    Run_PositionDestroy(20, 20);
    EXPECT_EQ(g_destroyed, (std::vector<int32_t>{a->i_id, b->i_id}));
    EXPECT_TRUE(a->i_marked && b->i_marked);
    EXPECT_FALSE(away->i_marked);
    Run_PositionDestroy(20, 20);  // marked: neither found nor destroyed again
    EXPECT_EQ(g_destroyed.size(), 2u);
}

TEST_F(WorldQuery, PositionChangeNeedsAnExistingObject) {
    CGameInstance* a = Make(kMarker, 0, 0);
    Run_PositionChange(5, 5, 77, false);
    EXPECT_TRUE(Reported("Asking to change into non-existing object: 77"));
    EXPECT_EQ(a->i_objindex, kMarker);
    // Clears the first call's error, so that the check below speaks for the second call only.
    ForgetReport();
    Run_PositionChange(5, 5, kWall, false);
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(a->i_objindex, kWall);
    // i_objindex changes at once, but the old object goes on counting the instance until the
    // pending changes are flushed.
    Run_FlushPending();
    EXPECT_EQ(Run_InstanceNumber(kMarker), 0);
}

// ---- snapping, wrapping and heading ------------------------------------------------

TEST_F(WorldQuery, SnapRoundsHalvesToEven) {
    CGameInstance* self = Make(kMover, 0, 0);
    struct Case {
        float x, y, hsnap, vsnap, ex, ey;
    };
    // A step of zero or below leaves its axis alone. On the other axes the coordinate is divided
    // by the step, rounded and multiplied back: 41 / 10 is 4.1, so 4, so 40. A fractional step
    // works the same way, 33.5 / 0.5 being exactly 67.
    const Case cases[] = {
        {24, 7, 16, 0, 32, 7},    // 1.5 -> 2
        {40, 7, 16, 0, 32, 7},    // 2.5 -> 2
        {-24, 7, 16, 0, -32, 7},  // -1.5 -> -2
        {23, 41, 0, 10, 23, 40},
        {23, 41, -5, -10, 23, 41},
        {33.5f, 0, 0.5f, 1, 33.5f, 0},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        Run_Snap(self, c.hsnap, c.vsnap);
        EXPECT_EQ(self->i_x, c.ex) << c.x << " by " << c.hsnap;
        EXPECT_EQ(self->i_y, c.ey) << c.y << " by " << c.vsnap;
    }
}

// An axis wraps only when it is asked for, the instance is past that edge and it is moving further
// out.
TEST_F(WorldQuery, WrapBringsTheInstanceInAtTheOtherSideBySpriteSize) {
    World_State.room.current->width = 640;
    World_State.room.current->height = 480;
    CGameInstance* self = Make(kWall, 0, 0);  // 32 x 32 sprite
    struct Case {
        float x, y, hspeed, vspeed, xscale;
        bool h, v;
        float ex, ey;
    };
    // The shift is the room's size plus the scaled sprite's: -3 + 640 + 32 = 669, and with a scale
    // of 2 it is -3 + 640 + 64 = 701. On the right, 640 already counts as outside and 639 does
    // not: 640 - 640 - 32 = -32. Vertically, 500 - 480 - 32 = -12 and -1 + 480 + 32 = 511.
    const Case cases[] = {
        {-3, 10, -4, 0, 1, true, true, 669, 10},
        {640, 10, 4, 0, 1, true, true, -32, 10},
        {639, 10, 4, 0, 1, true, true, 639, 10},
        {-3, 10, 0, 0, 1, true, true, -3, 10},    // standing still: no wrap
        {-3, 10, -4, 0, 1, false, true, -3, 10},  // horizontal not asked
        {-3, 10, -4, 0, 2, true, false, 701, 10},
        {10, 500, 0, 3, 1, true, true, 10, -12},
        {10, -1, 0, -3, 1, false, true, 10, 511},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        self->i_hspeed = c.hspeed;
        self->i_vspeed = c.vspeed;
        self->i_imagescalex = c.xscale;
        Run_Wrap(self, c.h, c.v);
        EXPECT_EQ(self->i_x, c.ex) << c.x;
        EXPECT_EQ(self->i_y, c.ey) << c.y;
    }
    self->i_spriteindex = -1;  // no sprite: no size
    self->SetPosition(-3, 0);
    self->i_hspeed = -1;
    Run_Wrap(self, true, false);
    EXPECT_EQ(self->i_x, 637.0f);
}

TEST_F(WorldQuery, MoveTowardsPointSetsDirectionAndSpeed) {
    CGameInstance* self = Make(kMover, 10, 10);
    // The way to the target is (30, 40) with length 50, so a speed of 10 splits into 6 and 8.
    // Directions run counter-clockwise while y grows downwards, so heading down and right gives
    // 360 minus 53.13 degrees.
    Run_MoveTowardsPoint(self, 40, 50, 10);
    EXPECT_FLOAT_EQ(self->i_hspeed, 6);
    EXPECT_FLOAT_EQ(self->i_vspeed, 8);
    EXPECT_FLOAT_EQ(self->i_speed, 10);
    EXPECT_NEAR(self->i_direction, 360 - 53.130102, 1e-3);
}

// ---- contact, outside and bounce ----------------------------------------------------

TEST_F(WorldQuery, MoveContactStopsBeforeTheFirstBlockedStep) {
    CGameInstance* self = Make(kMover, 0, 0);  // 16 x 16
    Make(kWall, 100, 0);
    Make(kMarker, -100, 0);  // not solid
    struct Case {
        float startX, direction, max;
        bool all;
        float ex;
    };
    // At 84 self covers 84..99, the last place before the wall at 100. Going left it stops at -68,
    // because the marker covers -100..-69. In the last two rows a float at 16777216 can no longer
    // take a step of 1, as the sum rounds back to the same value, so the walk has to notice that
    // it stands still.
    const Case cases[] = {
        {0, 0, 0, false, 84},        // up to the wall
        {0, 0, 10, false, 10},       // at most 10 steps
        {0, 0, 10.6f, false, 11},    // the maximum is rounded
        {95, 0, 0, false, 95},       // inside a solid: no move
        {0, 180, 50, false, -50},    // the marker does not block solid-only
        {0, 180, 0, true, -68},      // but blocks when every instance counts
        {-500, 180, 0, false, -1500},  // no maximum: 1000 steps
        // Steps lost in the float's precision end the walk; a huge maximum
        // is still a maximum.
        {16777214, 0, 1e10f, false, 16777216},
        {16777216, 0, 1e9f, false, 16777216},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.startX, 0);
        Run_MoveContact(self, c.direction, c.max, c.all);
        EXPECT_NEAR(self->i_x, c.ex, 1e-3) << c.startX << " towards " << c.direction;
        EXPECT_NEAR(self->i_y, 0, 1e-3);
    }
}

TEST_F(WorldQuery, MoveOutsideStepsUntilFreeOrOutOfSteps) {
    CGameInstance* self = Make(kMover, 95, 0);
    Make(kWall, 100, 0);  // 100..131
    // The three calls go on from each other. Five steps from 95 reach 90, which still overlaps the
    // wall, so the answer is false but the steps taken are kept. A maximum of 0 sets no such short
    // limit, and six more steps reach 84.
    EXPECT_FALSE(Run_MoveOutside(self, 180, 5, false));
    EXPECT_FLOAT_EQ(self->i_x, 90);
    EXPECT_TRUE(Run_MoveOutside(self, 180, 0, false));
    EXPECT_FLOAT_EQ(self->i_x, 84);
    EXPECT_TRUE(Run_MoveOutside(self, 180, 0, false));  // already free: stays
    EXPECT_FLOAT_EQ(self->i_x, 84);
}

TEST_F(WorldQuery, CoarseBounceReversesTheBlockedComponents) {
    CGameInstance* self = Make(kMover, 0, 0);
    struct Case {
        const char* what;
        float wallX, wallY, x, y, hspeed, vspeed;
        float eh, ev;
    };
    // Each component is tried alone and then both together. At 80 a step of 5 to the right covers
    // 85..100 and meets the wall, while a step of 2 down does not, so only hspeed turns. In the
    // corner row either step of 6 alone is free, but together they reach (21, 21), so both turn.
    const Case cases[] = {
        {"vertical wall", 100, -8, 80, 0, 5, 2, -5, 2},
        {"horizontal wall", -8, 100, 0, 80, 2, 5, 2, -5},
        {"corner only", 21, 21, 0, 0, 6, 6, -6, -6},
        {"open space", 500, 500, 0, 0, 6, 6, 6, 6},
    };
    for (const Case& c : cases) {
        CGameInstance* wall = Make(kWall, c.wallX, c.wallY);
        self->SetPosition(c.x, c.y);
        Motion_SetHSpeed(self, c.hspeed);
        Motion_SetVSpeed(self, c.vspeed);
        Run_MoveBounce(self, false, false);
        EXPECT_FLOAT_EQ(self->i_hspeed, c.eh) << c.what;
        EXPECT_FLOAT_EQ(self->i_vspeed, c.ev) << c.what;
        // Takes this row's wall out of play. Otherwise it could block self in the rows that
        // follow.
        wall->i_marked = true;
    }
}

TEST_F(WorldQuery, BounceInsideASolidGoesBackToThePreviousPlace) {
    CGameInstance* self = Make(kMover, 90, 0);
    Make(kWall, 100, -8);
    // Set by hand, as no frame has run that would record a previous place. Self starts at 90..105,
    // already inside the wall. Back at 80 the next step would cover 85..100 and meet it again, so
    // hspeed still turns round.
    self->i_xprevious = 80;
    self->i_yprevious = 0;
    Motion_SetHSpeed(self, 5);
    Run_MoveBounce(self, false, false);
    EXPECT_EQ(self->i_x, 80.0f);
    EXPECT_FLOAT_EQ(self->i_hspeed, -5);
}

TEST_F(WorldQuery, PreciseBounceTurnsAwayFromTheWallAndLeavesFreeMotionAlone) {
    CGameInstance* self = Make(kMover, 84, 0);  // touching the wall on its right
    Make(kWall, 100, -8);
    Motion_SetDirection(self, 0);
    Motion_SetSpeed(self, 4);
    Run_MoveBounce(self, true, false);
    EXPECT_NEAR(self->i_direction, 180, 1e-3);
    EXPECT_NEAR(self->i_hspeed, -4, 1e-3);

    // Far below the wall nothing is in the way, so the direction must come through unchanged and
    // not merely close.
    self->SetPosition(0, 300);
    Motion_SetDirection(self, 45);
    Run_MoveBounce(self, true, false);
    EXPECT_FLOAT_EQ(self->i_direction, 45);
}

// ---- room and game commands ---------------------------------------------------------

class RoomCommands : public WorldFixture {
protected:
    // The rooms have to exist before they are put in order. With the order 0, 1, 2, room 1 has a
    // neighbour on both sides, and rooms 0 and 2 serve as the two ends.
    void SetUp() override {
        WorldFixture::SetUp();
        for (int32_t r = 0; r < 3; ++r) Room_Add();
        SetOrder({0, 1, 2});
    }
};

TEST_F(RoomCommands, RoomChangesSetThePendingRoomOrEndTheGame) {
    struct Case {
        const char* what;
        int32_t current;
        // A plain function pointer, so the table takes the commands directly. Rows that need an
        // argument use lambdas without captures, which convert to one.
        void (*command)();
        int32_t pending;
        const char* fatal;  // null: no report
    };
    const Case cases[] = {
        {"next", 1, Run_GotoNextRoom, 2, nullptr},
        {"previous", 1, Run_GotoPreviousRoom, 0, nullptr},
        {"next after the last", 2, Run_GotoNextRoom, RUN_ROOM_FATAL, "Moving to next room after the last room."},
        {"previous before the first", 0, Run_GotoPreviousRoom, RUN_ROOM_FATAL,
         "Moving to previous room before the first room."},
        {"restart", 1, Run_RestartRoom, 1, nullptr},
        {"end", 1, Run_GameEnd, RUN_ROOM_END_GAME, nullptr},
        {"restart the game", 1, Run_GameRestart, RUN_ROOM_RESTART, nullptr},
        {"goto a room without a definition", 1, [] { Run_GotoRoom(7); }, RUN_ROOM_FATAL,
         "Unexisting room number: 7"},
        {"goto", 0, [] { Run_GotoRoom(2); }, 2, nullptr},
    };
    for (const Case& c : cases) {
        ForgetReport();
        // Each row starts with no room pending, so a value left by the row before cannot pass for
        // this one's.
        World_State.run.newRoom = RUN_ROOM_NONE;
        // Any value other than 0 would do here, since a goto is expected to leave the transition
        // at 0.
        World_State.room.transitionKind = 9;
        World_State.room.index = c.current;
        c.command();
        EXPECT_EQ(World_State.run.newRoom, c.pending) << c.what;
        if (c.fatal) {
            EXPECT_TRUE(Reported(c.fatal)) << c.what;
            // A fatal report must also abort the running script, not just record the error.
            EXPECT_TRUE(Script_State.error.aborting) << c.what;
        } else {
            EXPECT_FALSE(Script_State.error.occurred) << c.what;
        }
    }
    World_State.room.index = 1;
    Run_GotoRoom(2);
    EXPECT_EQ(World_State.room.transitionKind, 0);
}

// A drawing layer's screen of two pixels, once there is one.
namespace screen {
bool g_there = false;
std::vector<uint8_t> g_written;
std::string g_name;
int32_t g_width = 0, g_height = 0;
// Stands in for the drawing layer. Without a screen it returns false and leaves the outputs unset,
// so the caller may use them only after true. The pixels are allocated with MEM_ALLOC and handed
// over, which leaves the caller to release them.
bool Read(uint8_t** pixels, int32_t* w, int32_t* h) {
    if (!g_there) return false;
    static const uint8_t kBgra[] = {1, 2, 3, 4, 5, 6, 7, 8};
    *pixels = static_cast<uint8_t*>(MEM_ALLOC(sizeof(kBgra), false));
    memcpy(*pixels, kBgra, sizeof(kBgra));
    *w = 2;
    *h = 1;
    return true;
}
// Records what it was asked to write instead of creating a file. The pixels are copied, at four
// bytes each, because the test looks at them after the call, when the caller's buffer may be gone.
bool Write(const char* name, const uint8_t* pixels, int32_t w, int32_t h) {
    g_name = name;
    g_width = w;
    g_height = h;
    g_written.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    return true;
}
}  // namespace screen

class RoomCommandsScreen : public RoomCommands {
protected:
    const WorldStages* Stages() override {
        // Starts from the program's own stages and replaces just the two that touch the screen and
        // the disk. Being static, it is built once and the returned pointer stays valid across
        // tests.
        static const WorldStages stages = [] {
            WorldStages s = World_ProgramStages();
            s.readScreen = screen::Read;
            s.writePng = screen::Write;
            return s;
        }();
        // Runs each time the stages are asked for, so a screen that an earlier test switched on
        // does not carry over.
        screen::g_there = false;
        return &stages;
    }
};

TEST_F(RoomCommandsScreen, SaveScreenRefusesAnEmptyNameAndWritesRedFirst) {
    EXPECT_FALSE(Run_SaveScreen(""));
    EXPECT_TRUE(Reported("Trying to save screen to empty image file name."));
    ForgetReport();
    EXPECT_FALSE(Run_SaveScreen("shot.png"));  // no drawing layer: nothing written
    EXPECT_FALSE(Script_State.error.occurred);
    screen::g_there = true;
    EXPECT_TRUE(Run_SaveScreen("shot.png"));
    EXPECT_EQ(screen::g_name, "shot.png");
    EXPECT_EQ(screen::g_width, 2);
    EXPECT_EQ(screen::g_height, 1);
    // The first and third byte of each pixel change places while the second and fourth stay: 1, 2,
    // 3, 4 becomes 3, 2, 1, 4.
    EXPECT_EQ(screen::g_written, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST_F(RoomCommands, GlobalInitGivesTheProgramStartValues) {
    // Each field set here gets a value that differs from its start value, so the checks below hold
    // only if Run_Global_Init really writes it. A field added to the reset needs the same
    // treatment.
    World_State.run.running = World_State.run.paused = true;
    World_State.room.transitionKind = 3;
    World_State.room.score = 50;
    World_State.room.lives = 2;
    World_State.frame.frameCounter = 99;
    World_State.room.cursorSprite = 4;
    World_State.frame.autoDraw = false;
    World_State.room.health = 3;
    World_State.room.showScore = false;
    World_State.room.showLives = World_State.room.showHealth = World_State.room.scoreCaptionSet = true;
    String_Assign(&World_State.room.captionScore, "S");
    String_Assign(&World_State.room.captionLives, "L");
    World_State.room.viewCurrent = 2;
    Run_Global_Init();
    EXPECT_FALSE(World_State.run.running);
    EXPECT_FALSE(World_State.run.paused);
    EXPECT_EQ(World_State.room.transitionKind, 0);
    EXPECT_EQ(World_State.room.score, 0);
    // Lives start at -1, not at 0 like the score.
    EXPECT_EQ(World_State.room.lives, -1);
    EXPECT_EQ(World_State.frame.frameCounter, 0);
    EXPECT_EQ(World_State.room.cursorSprite, -1);
    EXPECT_TRUE(World_State.frame.autoDraw);
    EXPECT_EQ(World_State.room.health, 100.0);
    EXPECT_TRUE(World_State.room.showScore);
    EXPECT_FALSE(World_State.room.showLives || World_State.room.showHealth || World_State.room.scoreCaptionSet);
    // The score and lives captions go back to null, while the health caption gets a default text
    // of its own.
    EXPECT_EQ(World_State.room.captionScore, nullptr);
    EXPECT_EQ(World_State.room.captionLives, nullptr);
    // An assertion, so that the text is compared only when there is one.
    ASSERT_NE(World_State.room.captionHealth, nullptr);
    EXPECT_STREQ(World_State.room.captionHealth, "Health: ");
    EXPECT_EQ(World_State.room.viewCurrent, 0);
}

}  // namespace
