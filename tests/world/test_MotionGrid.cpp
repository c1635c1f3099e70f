// Motion-planning grids (sizes, cells, rectangles, instances, the route
// search) and the straight and potential step planners.
#include "game/Path.h"
#include "world/Motion.h"
#include "world/Motion_Grid.h"
#include "world/Motion_Planner.h"
#include "world/Run_Query.h"

#include "world/test_WorldQuery_Fixture.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

using Points = std::vector<std::pair<float, float>>;

// Drops the speed of each point, so that a route can be compared with a plain list of coordinates
// in one step.
Points PointsOf(const CPath* path) {
    Points points;
    for (int32_t k = 0; k < path->GetNumber(); ++k) points.emplace_back(path->GetPoint(k).x, path->GetPoint(k).y);
    return points;
}

class MotionGrid : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // Made after the base SetUp, and owned by the path table, not by the fixture. The planners
        // replace its points on success, so tests can use it for several routes in a row.
        m_path = Path_Get(Path_Add());
    }
    // No cell is left holding a search count.
    static bool OnlyFreeOrBlocked(const CGrid* grid) {
        // A search writes its distance counts into the cells themselves, so a cell with any other
        // value means that the search did not clean up after itself.
        for (int32_t c = 0; c < grid->Columns(); ++c)
            for (int32_t r = 0; r < grid->Rows(); ++r)
                if (grid->GetCell(c, r) != GRID_CELL_FREE && grid->GetCell(c, r) != GRID_CELL_BLOCKED) return false;
        return true;
    }
    // Each comparison adds 0 or 1, so a leftover search count is not mistaken for a blocked cell.
    static int32_t BlockedCount(const CGrid* grid) {
        int32_t n = 0;
        for (int32_t c = 0; c < grid->Columns(); ++c)
            for (int32_t r = 0; r < grid->Rows(); ++r) n += grid->GetCell(c, r) == GRID_CELL_BLOCKED;
        return n;
    }
    CPath* m_path = nullptr;
};

// Columns, rows and cell sizes must all be above 0. 5000 x 5000 is refused for its 25 million
// cells, and INT32_MAX x 2 would overflow if multiplied in 32 bits.
TEST_F(MotionGrid, CreateRefusesUnusableSizesAndReusesTheLowestFreeSlot) {
    struct Case {
        int32_t columns, rows, cw, ch;
        bool made;
    };
    const Case cases[] = {
        {10, 10, 32, 32, true},  {0, 10, 32, 32, false},     {10, -1, 32, 32, false},
        {10, 10, 0, 32, false},  {10, 10, 32, -5, false},    {5000, 5000, 1, 1, false},
        {1, 1, 1, 1, true},      {INT32_MAX, 2, 1, 1, false},
    };
    for (const Case& c : cases) {
        const int32_t id = Motion_Grid_Create(0, 0, c.columns, c.rows, c.cw, c.ch);
        EXPECT_EQ(id >= 0, c.made) << c.columns << " x " << c.rows << " of " << c.cw << " x " << c.ch;
        // A refused create hands its negative id to this call too, which must do nothing. The
        // grids that were made are freed here, so that the ids checked below begin at 0.
        Motion_Grid_Destroy(id);
    }
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 0);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 2);
    Motion_Grid_Destroy(1);
    Motion_Grid_Destroy(0);
    Motion_Grid_Destroy(0);  // already gone
    Motion_Grid_Destroy(-1);
    Motion_Grid_Destroy(9);
    EXPECT_EQ(Motion_Grid_Get(0), nullptr);
    // Slots 0 and 1 are free and 2 is still taken, so the next three grids get 0, 1 and then 3.
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 0);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 2, 2, 8, 8), 3);
}

TEST_F(MotionGrid, CellAndRectangleOperationsStayInsideTheGrid) {
    CGrid* grid = Motion_Grid_Get(Motion_Grid_Create(0, 0, 10, 10, 32, 32));
    // Two of the six cells are inside; the other four each lie one step over a different edge and
    // must be ignored.
    for (auto [c, r] : {std::pair{0, 0}, {9, 9}, {-1, 0}, {10, 0}, {0, -1}, {0, 10}}) grid->AddCell(c, r);
    EXPECT_EQ(BlockedCount(grid), 2);
    EXPECT_EQ(grid->GetCell(9, 9), GRID_CELL_BLOCKED);
    grid->ClearCell(9, 9);
    grid->ClearCell(10, 9);
    EXPECT_EQ(BlockedCount(grid), 1);
    grid->Clear();
    EXPECT_EQ(BlockedCount(grid), 0);

    struct Case {
        const char* what;
        int32_t x1, y1, x2, y2;
        int32_t blocked;
    };
    const Case cases[] = {
        {"one cell", 40, 40, 50, 50, 1},
        {"corners given in any order", 95, 0, 32, 31, 2},
        {"just left of the grid still marks column 0", -20, 0, -1, 0, 1},
        {"more than a cell left marks nothing", -40, 0, -33, 0, 0},
        {"everything", -1000, -1000, 5000, 5000, 100},
        {"past the far side", 1000, 1000, 2000, 2000, 0},
    };
    // Pixels become cells by whole division by 32, with the corners sorted first: x from 95 down
    // to 32 covers columns 1 and 2. Division cuts towards zero, so -20 / 32 is column 0 while -33
    // / 32 is column -1, which explains the two cases left of the grid.
    for (const Case& c : cases) {
        grid->Clear();
        grid->AddRectangle(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(BlockedCount(grid), c.blocked) << c.what;
    }
    grid->AddRectangle(0, 0, 319, 319);
    // Both ends count: x 0..63 covers columns 0 and 1, y 0..31 covers row 0, so two of the 100
    // cells are cleared.
    grid->ClearRectangle(0, 0, 63, 31);
    EXPECT_EQ(BlockedCount(grid), 98);
}

TEST_F(MotionGrid, InstancesBlockTheirBoxOrOnlyWhatTheirShapeMeets) {
    CGameInstance* ring = Make(kMarker, 8, 8);  // 32 x 32, 4-pixel rim, empty middle
    ring->SetSprite(m_ring);
    CGrid* grid = Motion_Grid_Get(Motion_Grid_Create(0, 0, 8, 8, 8, 8));
    // The box covers pixels 8..39, which is cells 1..4 both ways, 16 in all.
    grid->AddInstance(ring, false);
    EXPECT_EQ(BlockedCount(grid), 16);
    grid->Clear();
    // With the shape tested, the rim meets the 12 outer cells of that square. The four in the
    // middle cover pixels 16..31, inside the hole that runs from 12 to 35, and stay free.
    grid->AddInstance(ring, true);
    EXPECT_EQ(BlockedCount(grid), 12);
    EXPECT_EQ(grid->GetCell(2, 2), GRID_CELL_FREE);  // pixels 16..23: inside the hole
    EXPECT_EQ(grid->GetCell(1, 1), GRID_CELL_BLOCKED);
}

TEST_F(MotionGrid, RouteRunsFromTheStartThroughCellCentresToTheGoal) {
    CGrid* grid = Motion_Grid_Get(Motion_Grid_Create(0, 0, 10, 10, 32, 32));
    ASSERT_TRUE(grid->FindPath(m_path, 16, 16, 304, 16, false));
    Points expected = {{16, 16}};
    // The start and goal are added as given, and the eight cells between them contribute their
    // centres, 48 up to 272, for ten points in all.
    for (float x = 48; x <= 272; x += 32) expected.emplace_back(x, 16);
    expected.emplace_back(304, 16);
    EXPECT_EQ(PointsOf(m_path), expected);
    EXPECT_EQ(m_path->GetKind(), PATH_KIND_STRAIGHT);
    EXPECT_FALSE(m_path->GetClosed());
    EXPECT_TRUE(OnlyFreeOrBlocked(grid));

    CGrid* small = Motion_Grid_Get(Motion_Grid_Create(0, 0, 3, 3, 32, 32));
    ASSERT_TRUE(small->FindPath(m_path, 16, 16, 80, 80, true));
    EXPECT_EQ(PointsOf(m_path), (Points{{16, 16}, {48, 48}, {80, 80}}));
    ASSERT_TRUE(small->FindPath(m_path, 16, 16, 80, 80, false));
    // Several routes of five points exist here. The expected one goes down first and then right,
    // so this also fixes which of the equally short routes is chosen; a change in the order in
    // which neighbours are tried would show up here.
    EXPECT_EQ(PointsOf(m_path), (Points{{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}));
    // A diagonal step needs both sides free.
    small->AddCell(1, 0);
    // With cell (1, 0) blocked, the step from (0, 0) to (1, 1) would cut its corner, so the route
    // goes down and then right even though diagonals are allowed.
    ASSERT_TRUE(small->FindPath(m_path, 16, 16, 48, 48, true));
    EXPECT_EQ(PointsOf(m_path), (Points{{16, 16}, {16, 48}, {48, 48}}));
    EXPECT_TRUE(OnlyFreeOrBlocked(small));
}

TEST_F(MotionGrid, NoRouteLeavesThePathAlone) {
    CGrid* grid = Motion_Grid_Get(Motion_Grid_Create(10, 10, 5, 5, 10, 10));  // x and y 10..59
    grid->AddCell(0, 0);
    grid->AddCell(4, 4);
    // The wall fills the whole of column 2, so it leaves no gap even for diagonal steps.
    for (int32_t r = 0; r < 5; ++r) grid->AddCell(2, r);  // a wall across
    // A known point put in beforehand shows whether a failed search cleared or changed the path.
    m_path->AddPoint(1, 2, 3);
    struct Case {
        const char* what;
        int32_t xs, ys, xg, yg;
    };
    const Case cases[] = {
        {"blocked start", 12, 12, 35, 55},  {"blocked goal", 12, 55, 55, 55}, {"start left of the grid", 9, 30, 15, 30},
        {"goal past the grid", 15, 30, 60, 30}, {"goal above the grid", 15, 30, 15, 9},
        {"wall in between", 15, 30, 55, 30},
    };
    for (const Case& c : cases) {
        // The bounds are checked on the pixels themselves: x 9 is one pixel left of the grid, but
        // (9 - 10) / 10 cuts to 0 and would pass as column 0.
        EXPECT_FALSE(grid->FindPath(m_path, c.xs, c.ys, c.xg, c.yg, true)) << c.what;
        EXPECT_EQ(PointsOf(m_path), (Points{{1, 2}})) << c.what;
        EXPECT_TRUE(OnlyFreeOrBlocked(grid)) << c.what;
    }
    // Five wall cells and two single ones: no search has freed or added a blocked cell.
    EXPECT_EQ(BlockedCount(grid), 7);
}

TEST_F(MotionGrid, WideSearchesGrowTheQueueWithoutLosingOrder) {
    // From the middle of 2101 x 2101 cells the queue outgrows its first 4096
    // entries many times over: the route must still be a shortest one, and
    // every cell the search marked is cleared again.
    CGrid* grid = Motion_Grid_Get(Motion_Grid_Create(0, 0, 2101, 2101, 1, 1));
    ASSERT_TRUE(grid->FindPath(m_path, 1050, 1050, 0, 0, false));
    const Points points = PointsOf(m_path);
    // The corner is 1050 columns and 1050 rows away, so the shortest route without diagonals has
    // 2100 steps and 2101 points. Together with the check below that neighbouring points are
    // exactly one pixel apart, this size proves the route is a shortest one.
    ASSERT_EQ(points.size(), 2101u);
    EXPECT_EQ(points.front(), (std::pair{1050.0f, 1050.0f}));
    EXPECT_EQ(points.back(), (std::pair{0.0f, 0.0f}));
    for (size_t k = 1; k < points.size(); ++k) {
        const float dx = std::abs(points[k].first - points[k - 1].first);
        const float dy = std::abs(points[k].second - points[k - 1].second);
        EXPECT_EQ(dx + dy, 1.0f) << k;
    }
    EXPECT_TRUE(OnlyFreeOrBlocked(grid));
}

// ---- step planners ------------------------------------------------------------------

TEST_F(MotionGrid, PotentialSettingsStoreNumbersOfAtLeastOne) {
    // Each of the three numbers is raised to 1 when it is given as 0, while the flag is stored as
    // it comes.
    MP_PotentialSettings(0, 0, 0, false);
    const MotionPotentialSettings s = World_State.motion.potential;
    EXPECT_EQ(s.maxRotation, 1.0f);
    EXPECT_EQ(s.rotationStep, 1.0f);
    EXPECT_EQ(s.ahead, 1.0f);
    EXPECT_FALSE(s.onSpot);
    MP_PotentialSettings(45, 5, 2.5f, true);
    EXPECT_EQ(World_State.motion.potential.maxRotation, 45.0f);
    EXPECT_EQ(World_State.motion.potential.ahead, 2.5f);
}

TEST_F(MotionGrid, LinearStepMovesTowardsTheGoalWhenFree) {
    CGameInstance* self = Make(kMover, 0, 0);  // 16 x 16
    Make(kWall, 100, 0);                       // 100..131
    // A speed of its own is given so that the loop can check that the step planner moves and turns
    // the instance without changing it.
    Motion_SetSpeed(self, 2);
    struct Case {
        const char* what;
        float x, y, xgoal, ygoal, step;
        bool answer;
        float ex, ey, direction;
    };
    const Case cases[] = {
        {"on the goal", 5, 5, 5, 5, 4, true, 5, 5, 0},
        {"one step right", 0, 0, 50, 0, 10, false, 10, 0, 0},
        {"one step up", 0, 50, 0, 0, 10, false, 0, 40, 90},
        {"goal within the step", 0, 0, 6, 8, 10, true, 6, 8, 360 - 53.130102f},
        {"goal within the step but blocked", 80, 0, 90, 0, 20, true, 80, 0, 0},
        {"next step blocked", 80, 0, 200, 0, 10, false, 80, 0, 0},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        Motion_SetDirection(self, 0);
        // The answer tells whether the goal was within the step, not whether the instance got
        // there: from 80 to 90 with step 20 it is true although the wall keeps the instance at 80.
        // A distance equal to the step counts as within, as with (6, 8) and step 10.
        EXPECT_EQ(MP_LinearStep(self, c.xgoal, c.ygoal, c.step, kQueryAll, false), c.answer) << c.what;
        EXPECT_NEAR(self->i_x, c.ex, 1e-4) << c.what;
        EXPECT_NEAR(self->i_y, c.ey, 1e-4) << c.what;
        EXPECT_NEAR(self->i_direction, c.direction, 1e-3) << c.what;
        EXPECT_FLOAT_EQ(self->i_speed, 2) << c.what;
    }
    // Against one object only: the wall does not count for markers.
    self->SetPosition(80, 0);
    // The same move that was blocked above goes through, from 80 to 90, because the wall is not
    // one of the objects asked about.
    EXPECT_FALSE(MP_LinearStep(self, 200, 0, 10, kMarker, true));
    EXPECT_EQ(self->i_x, 90.0f);
}

TEST_F(MotionGrid, LinearPathRecordsTheStepsAndPutsTheInstanceBack) {
    CGameInstance* self = Make(kMover, 0, 0);
    // An odd direction, so that the check below can tell a restored value from one the planner
    // left behind.
    Motion_SetDirection(self, 123);
    ASSERT_TRUE(MP_LinearPath(self, m_path, 50, 0, 20, kQueryAll, false));
    EXPECT_EQ(PointsOf(m_path), (Points{{0, 0}, {20, 0}, {40, 0}, {50, 0}}));
    EXPECT_FALSE(m_path->GetClosed());
    EXPECT_EQ(self->i_x, 0.0f);
    EXPECT_FLOAT_EQ(self->i_direction, 123);

    Make(kWall, 60, 0);  // in the way from x = 44
    // The instance is 16 wide, so it fits at x = 40 but not at 60, where it would overlap the
    // wall. The planner fails there, yet the steps recorded so far stay in the path.
    EXPECT_FALSE(MP_LinearPath(self, m_path, 200, 0, 20, kQueryAll, false));
    EXPECT_EQ(PointsOf(m_path), (Points{{0, 0}, {20, 0}, {40, 0}}));
    EXPECT_EQ(self->i_x, 0.0f);
    EXPECT_FALSE(MP_LinearPath(self, m_path, 200, 0, 0, kQueryAll, false));
    EXPECT_FALSE(MP_LinearPath(self, nullptr, 200, 0, 20, kQueryAll, false));
}

// A goal far out walks until single precision stalls every step (tens of
// millions of points) and NaN never compares equal: both planners stop.
TEST_F(MotionGrid, RecordingPlannersStopOnFarOrNonFiniteGoals) {
    CGameInstance* self = Make(kMover, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float x0, xgoal, ygoal;
    } cases[] = {
        {"far goal", 0, 1e30f, 0},
        {"NaN goal", 0, nan, 0},
        {"NaN position", nan, 50, 0},
        {"infinite goal", 0, std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x0, 0);
        // With a step of 1 the walk would stall at 16777216, where adding 1 to a float gives the
        // same float again, so without a limit on steps it would not end.
        EXPECT_FALSE(MP_LinearPath(self, m_path, c.xgoal, c.ygoal, 1, kQueryAll, false)) << c.what;
        // The limit is on steps, and the start is a point as well, hence one more. The potential
        // planner below is allowed two more.
        EXPECT_LE(m_path->GetNumber(), kPlannerMaxSteps + 1) << c.what;
        EXPECT_FALSE(MP_PotentialPath(self, m_path, c.xgoal, c.ygoal, 1, 2, kQueryAll, false)) << c.what;
        EXPECT_LE(m_path->GetNumber(), kPlannerMaxSteps + 2) << c.what;
    }
    // An ordinary goal must still be reached after the failures; the position is reset because the
    // last cases left from other places, one of them NaN.
    self->SetPosition(0, 0);
    EXPECT_TRUE(MP_LinearPath(self, m_path, 50, 0, 20, kQueryAll, false));
}

TEST_F(MotionGrid, PotentialStepTurnsAsideFromAnObstacle) {
    CGameInstance* self = Make(kMover, 0, 100);
    Make(kWall, 40, 100);  // straight ahead
    Motion_SetDirection(self, 0);
    EXPECT_FALSE(MP_PotentialStep(self, 200, 108, 4, kQueryAll, false));
    EXPECT_NE(self->i_direction, 0.0f);
    // A turn the other way wraps to just under 360, so values above 329 are measured from 360: 350
    // counts as 10. Either way the turn may not exceed 30 degrees.
    EXPECT_LE(std::fabs(self->i_direction - 360) < 31 ? 360 - self->i_direction : self->i_direction, 30.0f);
    EXPECT_TRUE(Run_PlaceFree(self, self->i_x, self->i_y));
    EXPECT_GT(self->i_x, 0.0f);

    // Goal within the step: placed there when free.
    self->SetPosition(300, 300);
    EXPECT_TRUE(MP_PotentialStep(self, 303, 304, 5, kQueryAll, false));
    EXPECT_EQ(self->i_x, 303.0f);
    EXPECT_EQ(self->i_y, 304.0f);
}

TEST_F(MotionGrid, PotentialStepTurnsOnTheSpotOnlyWhenAllowed) {
    CGameInstance* self = Make(kMover, 100, 100);  // 100..115, walled in on four sides
    for (auto [x, y] : {std::pair{68, 100}, {116, 100}, {100, 68}, {100, 116}, {68, 68}, {116, 116}, {68, 116},
                        {116, 68}})
        Make(kWall, float(x), float(y));
    Motion_SetDirection(self, 10);
    EXPECT_FALSE(MP_PotentialStep(self, 300, 100, 4, kQueryAll, false));
    // No direction is free, so the instance stays where it is and turns by 30, from 10 to 40.
    EXPECT_FLOAT_EQ(self->i_direction, 40);
    EXPECT_EQ(self->i_x, 100.0f);
    // The last argument forbids turning on the spot, so the second call must leave the direction
    // at the 40 reached above.
    MP_PotentialSettings(30, 10, 3, false);
    EXPECT_FALSE(MP_PotentialStep(self, 300, 100, 4, kQueryAll, false));
    EXPECT_FLOAT_EQ(self->i_direction, 40);
}

TEST_F(MotionGrid, PotentialPathReachesOpenGoalsAndGivesUpWhenStuck) {
    CGameInstance* self = Make(kMover, 0, 0);
    ASSERT_TRUE(MP_PotentialPath(self, m_path, 30, 0, 10, 2, kQueryAll, false));
    EXPECT_EQ(PointsOf(m_path), (Points{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    EXPECT_EQ(self->i_x, 0.0f);
    // The 0.5 in place of 2 and the step of -1 are each refused by themselves, since the run above
    // shows that the goal can be reached.
    EXPECT_FALSE(MP_PotentialPath(self, m_path, 30, 0, 10, 0.5f, kQueryAll, false));
    EXPECT_FALSE(MP_PotentialPath(self, m_path, 30, 0, -1, 2, kQueryAll, false));

    // Walled in: no step ever moves, so the length never grows; the search
    // must still end, with the instance back where it was.
    self->SetPosition(100, 100);
    for (auto [x, y] : {std::pair{68, 100}, {116, 100}, {100, 68}, {100, 116}, {68, 68}, {116, 116}, {68, 116},
                        {116, 68}})
        Make(kWall, float(x), float(y));
    Motion_SetDirection(self, 10);
    // With turning on the spot allowed, each step changes the direction without moving, so neither
    // the path's length nor the position can end the search. Without it, nothing changes at all.
    // Both must end and put back position and direction.
    for (bool onSpot : {true, false}) {
        MP_PotentialSettings(30, 10, 3, onSpot);
        // A search that never ended would run into the test's time limit.
        EXPECT_FALSE(MP_PotentialPath(self, m_path, 400, 100, 4, 10, kQueryAll, false));
        EXPECT_EQ(self->i_x, 100.0f);
        EXPECT_FLOAT_EQ(self->i_direction, 10);
        EXPECT_GE(m_path->GetNumber(), 2);
    }
}

}  // namespace
