// The "Game.." group: its registration order, and the motion, placement,
// path, planning and collision built-ins called through the group's table
// with self and other.
#include "base/Random.h"
#include "base/String.h"
#include "game/Path.h"
#include "bindings/world/Function_Game.h"
#include "world/Motion.h"
#include "world/Motion_Grid.h"
#include "world/Motion_Planner.h"
#include "world/Run_Query.h"

#include "world/test_WorldQuery_Fixture.h"

#include <cmath>
#include <string>

namespace {

// The names are checked by position as well as by presence, so inserting, dropping or swapping a
// registration shifts the later ones and shows up at the first index that differs. Each row also
// pins the argument count that Fn compares with the number of values it is given.
TEST(FunctionGameOrder, EveryFunctionIsRegisteredInItsPlaceWithItsCount) {
    struct Expected {
        const char* name;
        int32_t count;
    };
    const Expected order[] = {
        {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
        {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact", 1}, {"move_contact_solid", 2},
        {"move_contact_all", 2}, {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_bounce", 1},
        {"move_bounce_solid", 1}, {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2},
        {"distance_to_point", 2}, {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0},
        {"mp_linear_step", 4}, {"mp_linear_path", 5}, {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5},
        {"mp_potential_settings", 4}, {"mp_potential_step", 4}, {"mp_potential_path", 6},
        {"mp_potential_step_object", 4}, {"mp_potential_path_object", 6}, {"mp_grid_create", 6},
        {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1}, {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5},
        {"mp_grid_add_cell", 3}, {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7},
        {"mp_grid_draw", 1}, {"collision_point", 5}, {"collision_rectangle", 7}, {"collision_circle", 6},
        {"collision_ellipse", 7}, {"collision_line", 7}, {"instance_find", 2}, {"instance_exists", 1},
        {"instance_number", 1}, {"instance_position", 3}, {"instance_nearest", 3}, {"instance_furthest", 3},
        {"instance_place", 3}, {"instance_create", 3}, {"instance_copy", 1}, {"instance_change", 2},
        {"instance_destroy", 0}, {"instance_sprite", 1}, {"position_empty", 2}, {"position_meeting", 3},
        {"position_destroy", 2}, {"position_change", 4}, {"instance_deactivate_all", 1},
        {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
        {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1},
        {"room_goto_previous", 0}, {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1},
        {"room_restart", 0}, {"game_end", 0}, {"game_restart", 0}, {"game_load", 1}, {"game_save", 1},
        {"game_save_buffer", 1}, {"game_load_buffer", 1}, {"transition_define", 2}, {"transition_exists", 1},
        {"sleep", 1},
    };
    // Pins the table's length before the loop below reads it with a literal 83, so a missing row
    // stops the test instead of indexing past the end.
    ASSERT_EQ(std::size(order), 83u);
    // Taken before the group registers, because functions may already be in the table. The group's
    // k-th function is then found at base + k.
    const int32_t base = Code_Function_Count();
    Function_Game_Init();
    ASSERT_EQ(Code_Function_Count(), base + 83);
    for (int32_t k = 0; k < 83; ++k) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        // No row expects -2, so a lookup that succeeded without writing the count would still fail
        // the comparison.
        int32_t count = -2;
        ASSERT_TRUE(Code_Function_GetInfo(base + k, &name, &handler, &count));
        EXPECT_STREQ(name, order[k].name) << k;
        EXPECT_EQ(count, order[k].count) << name;
        const BuiltinEntry* entry = Function_Game_FindEntry(order[k].name);
        // Asserted rather than expected because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr) << order[k].name << " has no handler";
        EXPECT_EQ(handler, entry->handler) << name;
    }
    // Two registered names lead to one handler here, so a change to the handler of move_bounce
    // also changes move_bounce_solid.
    EXPECT_EQ(Function_Game_FindEntry("move_bounce")->handler, Function_Game_FindEntry("move_bounce_solid")->handler);
    // Unknown and null names both answer null; Fn relies on the first of these to report a
    // misspelt name without calling anything.
    EXPECT_EQ(Function_Game_FindEntry("no_such_function"), nullptr);
    EXPECT_EQ(Function_Game_FindEntry(nullptr), nullptr);
}

class FunctionGame : public WorldFixture {
protected:
    // The base set-up has to run first, since the current room is dereferenced right after it. The
    // 640 x 480 size is what the expected numbers of the move_wrap and move_random tests are
    // worked out from.
    void SetUp() override {
        WorldFixture::SetUp();
        World_State.room.current->width = 640;
        World_State.room.current->height = 480;
    }
    // Calls a built-in straight through its table entry, with self and other passed as given. The
    // argument count must match the entry, and the result must be a real even where the caller
    // ignores it. The arguments are taken by value and released here after the call, so a caller
    // hands over plain reals and frees nothing itself.
    static double Fn(const char* name, CGameInstance* self, std::vector<CValue> args, CGameInstance* other = nullptr) {
        const BuiltinEntry* entry = Function_Game_FindEntry(name);
        EXPECT_NE(entry, nullptr) << name;
        CValue result = {};
        if (entry) {
            EXPECT_EQ(entry->argCount, int32_t(args.size())) << name;
            entry->handler(&result, self, other, int32_t(args.size()), args.data());
        }
        for (CValue& a : args) CValue::Free(&a);
        EXPECT_EQ(result.kind, VALUE_REAL) << name;
        return result.real;
    }
    // Only the number is set; the kind keeps its zero-initialised value.
    static CValue R(double x) {
        CValue v = {};
        v.real = x;
        return v;
    }
};

// ---- motion and placement ---------------------------------------------------------

TEST_F(FunctionGame, PlaceSnappedAllowsAThousandthAndIgnoresNonPositiveSnaps) {
    CGameInstance* self = Make(kMover, 0, 0);
    struct Case {
        float x, y;
        double hsnap, vsnap;
        double want;
    };
    // With a snap of 32, x = 64.0005 is 0.0005 off a multiple and passes, while 64.002 is 0.002
    // off and fails; 63.9995 shows that the tolerance also holds from below. A snap of 0 or -1
    // drops that axis from the check, so x = 7 passes and only y decides: 48 is 3 * 16, 47 is not.
    const Case cases[] = {
        {64.0005f, 3, 32, 0, 1}, {64.002f, 3, 32, 0, 0}, {63.9995f, 3, 32, -1, 1},
        {7, 48, 0, 16, 1},       {7, 47, 0, 16, 0},      {7, 47, 0, 0, 1},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        EXPECT_EQ(Fn("place_snapped", self, {R(c.hsnap), R(c.vsnap)}), c.want) << c.x << ", " << c.y;
    }
}

TEST_F(FunctionGame, MoveWrapUsesTheMarginAndTheRoomSize) {
    CGameInstance* self = Make(kMover, 0, 0);
    struct Case {
        float x, y;
        bool h, v;
        double margin;
        float ex, ey;
    };
    // A wrap shifts by the room size plus twice the margin, and only once the position is strictly
    // past the margin. With margin 10, x = -11 becomes -11 + 640 + 20 = 649, but -10 stays. With
    // margin 5, y = 490 is past 485 and becomes 490 - 490 = 0. In the last row both axes are
    // switched off, so nothing moves.
    const Case cases[] = {
        {-1, 5, true, false, 0, 639, 5},   {641, 5, true, false, 0, 1, 5},   {640, 5, true, false, 0, 640, 5},
        {-11, 5, true, false, 10, 649, 5}, {-10, 5, true, false, 10, -10, 5}, {5, 490, false, true, 5, 5, 0},
        {-1, -1, false, false, 0, -1, -1},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        Fn("move_wrap", self, {R(c.h), R(c.v), R(c.margin)});
        EXPECT_EQ(self->i_x, c.ex) << c.x;
        EXPECT_EQ(self->i_y, c.ey) << c.y;
    }
}

TEST_F(FunctionGame, DistancesAreMeasuredFromTheBox) {
    CGameInstance* self = Make(kMover, 100, 100);  // box 100..115
    // A point inside the box is at distance 0. Outside, the gap is taken from the nearest edge:
    // 118 - 115 = 3, and for (97, 96) the gaps 3 and 4 combine to 5.
    EXPECT_EQ(Fn("distance_to_point", self, {R(108), R(104)}), 0);
    EXPECT_EQ(Fn("distance_to_point", self, {R(118), R(104)}), 3);
    EXPECT_EQ(Fn("distance_to_point", self, {R(97), R(96)}), 5);

    // One million is the answer when there is nothing to measure to, and asking for self (-1)
    // gives it too. The kMarker call has to come before the first marker is made.
    EXPECT_EQ(Fn("distance_to_object", self, {R(kQueryNoone)}), 1000000);
    EXPECT_EQ(Fn("distance_to_object", self, {R(kMarker)}), 1000000);  // no instances
    EXPECT_EQ(Fn("distance_to_object", self, {R(-1)}), 1000000);
    CGameInstance* near = Make(kMarker, 120, 100);  // gap 5
    Make(kMarker, 200, 100);
    CGameInstance* wall = Make(kWall, 100, 140);  // gap 25 below
    EXPECT_EQ(Fn("distance_to_object", self, {R(kMarker + 0.9)}), 5);  // truncated to the object
    EXPECT_EQ(Fn("distance_to_object", self, {R(kQueryAll)}), 5);
    EXPECT_EQ(Fn("distance_to_object", self, {R(wall->i_id)}), 25);
    // The designation -2 stands for the instance passed as other, here the wall.
    EXPECT_EQ(Fn("distance_to_object", self, {R(-2)}, wall), 25);
    // A marked instance no longer counts, so the nearest marker becomes the one at 200, and 200 -
    // 115 = 85.
    near->i_marked = true;
    EXPECT_EQ(Fn("distance_to_object", self, {R(kMarker)}), 85);
}

TEST_F(FunctionGame, ContactAndOutsideMoves) {
    CGameInstance* self = Make(kMover, 84, 0);  // touching the wall
    Make(kWall, 100, 0);
    // At 84 the 16-wide box covers 84..99 and the wall begins at 100, so there is no room left to
    // move and the position must not change.
    Fn("move_contact_solid", self, {R(0), R(0)});
    EXPECT_EQ(self->i_x, 84.0f);
    // From 50 the way to contact is 34 pixels to the right, ending at the same 84.
    self->SetPosition(50, 0);
    Fn("move_contact", self, {R(0)});
    EXPECT_EQ(self->i_x, 84.0f);
    self->SetPosition(95, 0);  // inside: move_contact steps out
    Fn("move_contact", self, {R(180)});
    EXPECT_EQ(self->i_x, 84.0f);
    self->SetPosition(95, 0);
    // The limit of 3 ends the move at 95 - 3 = 92, although the box still overlaps the wall there;
    // getting clear would take 11 pixels.
    Fn("move_outside_all", self, {R(180), R(3)});
    EXPECT_EQ(self->i_x, 92.0f);
}

TEST_F(FunctionGame, PlaceMeetingNamesSelfAndOtherByDesignation) {
    CGameInstance* self = Make(kMover, 0, 0);
    CGameInstance* other = Make(kMarker, 100, 0);
    // Placed at 95 the box covers 95..110 and so overlaps the marker at 100. The same overlap is
    // asked for through other (-2) and through the object index.
    EXPECT_EQ(Fn("place_meeting", self, {R(95), R(0), R(-2)}, other), 1);
    EXPECT_EQ(Fn("place_meeting", self, {R(95), R(0), R(kMarker)}, other), 1);
    EXPECT_EQ(Fn("place_meeting", self, {R(95), R(0), R(kWall)}, other), 0);
    EXPECT_EQ(Fn("place_meeting", self, {R(0), R(0), R(-1)}, other), 0);  // never meets itself
    // With no other instance, -2 matches nothing and the answer is 0 rather than a failure.
    EXPECT_EQ(Fn("place_meeting", self, {R(95), R(0), R(-2)}, nullptr), 0);
    // The marker is not solid, so the place is free but not empty.
    EXPECT_EQ(Fn("place_free", self, {R(95), R(0)}), 1);
    EXPECT_EQ(Fn("place_empty", self, {R(95), R(0)}), 0);
    // The queries try a position out, and self must be back where it stood afterwards.
    EXPECT_EQ(self->i_x, 0.0f);
}

TEST_F(FunctionGame, MoveRandomKeepsTheBoxInTheRoomOnSnappedFreePlaces) {
    CGameInstance* self = Make(kMover, 0, 0);  // 16 x 16
    Make(kWall, 0, 0);                         // the top-left corner is taken
    for (int32_t seed = 1; seed <= 20; ++seed) {
        // A fixed seed per round makes each placement repeatable, and the seed is printed on
        // failure so the round can be found.
        Random_SetSeed(seed);
        Fn("move_random", self, {R(32), R(16)});
        EXPECT_EQ(std::fmod(self->i_x, 32.0f), 0.0f) << seed;
        EXPECT_EQ(std::fmod(self->i_y, 16.0f), 0.0f) << seed;
        EXPECT_GE(self->i_x, 0.0f);
        // The box spans 16 pixels, so its last column is x + 15. Vertically the limit can be met
        // exactly: y = 464 is a multiple of 16 and 464 + 15 = 479.
        EXPECT_LE(self->i_x + 15, 639.0f);
        EXPECT_LE(self->i_y + 15, 479.0f);
        EXPECT_EQ(Fn("place_free", self, {R(self->i_x), R(self->i_y)}), 1) << seed;
    }
}

TEST_F(FunctionGame, PathsStartAndEndWhereTheInstanceIs) {
    const int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    path->AddPoint(10, 20, 100);
    path->AddPoint(110, 20, 100);
    CGameInstance* self = Make(kMover, 300, 300);
    // The last argument chooses absolute (1) or relative (0) placement. Absolute moves the
    // instance from (300, 300) to the first point of the path.
    Fn("path_start", self, {R(index), R(4), R(PATH_END_STOP), R(1)});
    EXPECT_EQ(self->i_pathindex, index);
    EXPECT_EQ(self->i_x, 10.0f);  // absolute: put on the path's start
    EXPECT_FLOAT_EQ(self->i_pathspeed, 4);
    // Moved away from both path points, so that the checks below can tell staying put from a jump
    // to the start at 10 or the end at 110.
    self->SetPosition(55, 20);
    Fn("path_end", self, {});
    EXPECT_EQ(self->i_pathindex, -1);
    EXPECT_EQ(self->i_x, 55.0f);
    Fn("path_start", self, {R(index), R(4), R(PATH_END_STOP), R(0)});
    EXPECT_EQ(self->i_x, 55.0f);  // relative: starts where it stands
}

// ---- motion planning --------------------------------------------------------------

TEST_F(FunctionGame, PlanningBuiltinsNeedAnExistingPath) {
    CGameInstance* self = Make(kMover, 0, 0);
    const int32_t index = Path_Add();
    const int32_t grid = int32_t(Fn("mp_grid_create", self, {R(0), R(0), R(10), R(10), R(32), R(32)}));
    EXPECT_EQ(Fn("mp_grid_path", self, {R(grid), R(index), R(16), R(16), R(304), R(16), R(0)}), 1);
    // The grid's cells are 32 wide, so x = 16 lies in column 0 and x = 304 in column 9. The
    // straight way along row 0 gives one point for each of the 10 cells.
    EXPECT_EQ(Path_Get(index)->GetNumber(), 10);

    struct Case {
        const char* name;
        std::vector<double> args;  // the path index first is replaced by a deleted path
    };
    const Case cases[] = {
        {"mp_grid_path", {double(grid), 0, 16, 16, 304, 16, 0}},
        {"mp_linear_path", {0, 50, 0, 4, 0}},
        {"mp_linear_path_object", {0, 50, 0, 4, kWall}},
        {"mp_potential_path", {0, 50, 0, 4, 2, 0}},
        {"mp_potential_path_object", {0, 50, 0, 4, 2, kWall}},
    };
    // Adding a path and deleting it gives an index that was valid once but no longer names a path.
    const int32_t gone = Path_Add();
    Path_Delete(gone);
    for (const Case& c : cases) {
        // Cleared on every round, so that the message found below comes from this call and not
        // from the one before.
        ForgetReport();
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        // mp_grid_path takes the grid first and the path second; the other planners in the table
        // take the path first.
        args[c.name == std::string("mp_grid_path") ? 1 : 0] = R(gone);
        EXPECT_EQ(Fn(c.name, self, args), 0) << c.name;
        EXPECT_TRUE(Reported("Trying to assign to a non-existing path.")) << c.name;
    }
    ForgetReport();
    // A destroyed grid makes planning answer 0 without raising an error, unlike a missing path.
    // The reports from the loop are forgotten first so that this can be seen.
    Fn("mp_grid_destroy", self, {R(grid)});
    EXPECT_EQ(Fn("mp_grid_path", self, {R(grid), R(index), R(16), R(16), R(304), R(16), R(0)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
    // Zero columns are refused with -1, and so is a cell width of 0.4, which rounds to 0.
    EXPECT_EQ(Fn("mp_grid_create", self, {R(0), R(0), R(0), R(10), R(32), R(32)}), -1);
    EXPECT_EQ(Fn("mp_grid_create", self, {R(0), R(0), R(10), R(10), R(0.4), R(32)}), -1);
}

TEST_F(FunctionGame, GridBuiltinsRoundTheirArgumentsAndAddInstancesByDesignation) {
    CGameInstance* self = Make(kMover, 0, 0);      // 16 x 16: cell (0, 0) of 32
    CGameInstance* other = Make(kMarker, 64, 0);   // cells (2, 0)
    Make(kChild, 128, 64);                         // cell (4, 2)
    Make(kWall, 192, 192);                         // cell (6, 6)
    // The ids are written as literals from here on, so the test needs numbering to start at 0 with
    // no grid left over.
    Fn("mp_grid_create", self, {R(0), R(0), R(8), R(8), R(32), R(32)});  // id 0
    Fn("mp_grid_create", self, {R(0), R(0), R(8), R(8), R(32), R(32)});  // id 1
    // Counts the blocked cells of an 8 x 8 grid, so that a cell blocked by mistake is noticed as
    // well as a missing one.
    auto blocked = [](int32_t id) {
        int32_t n = 0;
        for (int32_t c = 0; c < 8; ++c)
            for (int32_t r = 0; r < 8; ++r) n += Motion_Grid_Get(id)->GetCell(c, r) == GRID_CELL_BLOCKED;
        return n;
    };
    Fn("mp_grid_add_instances", self, {R(0.7), R(-1), R(0)});  // self: the id is rounded, to 1
    EXPECT_EQ(blocked(0), 0);
    EXPECT_EQ(blocked(1), 1);
    // Asking for kParent also finds the kChild instance, which is the one cell blocked in grid 0.
    Fn("mp_grid_add_instances", self, {R(0.7), R(kParent), R(0)});  // otherwise truncated, to 0
    EXPECT_EQ(blocked(0), 1);
    EXPECT_EQ(Motion_Grid_Get(0)->GetCell(4, 2), GRID_CELL_BLOCKED);
    Fn("mp_grid_add_instances", self, {R(0), R(-2), R(1)}, other);
    EXPECT_EQ(Motion_Grid_Get(0)->GetCell(2, 0), GRID_CELL_BLOCKED);
    // Emptied first, so the count of 4 below is exactly one cell for each of the four instances.
    Fn("mp_grid_clear_all", self, {R(0)});
    Fn("mp_grid_add_instances", self, {R(0), R(kQueryAll), R(0)});
    EXPECT_EQ(blocked(0), 4);
    // 1.6 and 0.4 round to cell (2, 0), the marker's. The rectangle is given in room coordinates:
    // 180..230 covers columns and rows 5 to 7, which takes in the wall's cell (6, 6). The cells of
    // self and the child remain.
    Fn("mp_grid_clear_cell", self, {R(0), R(1.6), R(0.4)});  // (2, 0)
    Fn("mp_grid_clear_rectangle", self, {R(0), R(180), R(180), R(230), R(230)});
    EXPECT_EQ(blocked(0), 2);
    Fn("mp_grid_add_cell", self, {R(0), R(7.4), R(7.5)});  // (7, 8): outside, ignored
    Fn("mp_grid_add_cell", self, {R(0), R(7.4), R(6.5)});  // (7, 6): halves to even
    Fn("mp_grid_add_rectangle", self, {R(0), R(0), R(224), R(255), R(255)});  // columns 0 .. 7 of row 7
    EXPECT_EQ(Motion_Grid_Get(0)->GetCell(7, 6), GRID_CELL_BLOCKED);
    // Two cells left from before, the single cell (7, 6), and the eight of row 7; none of them
    // overlap.
    EXPECT_EQ(blocked(0), 2 + 1 + 8);
    Fn("mp_grid_add_instances", self, {R(5), R(kQueryAll), R(0)});  // no grid: nothing
    Fn("mp_grid_draw", self, {R(0)});                             // no drawer installed: nothing
}

TEST_F(FunctionGame, StepPlannersChooseWhatBlocks) {
    CGameInstance* self = Make(kMover, 80, 0);
    Make(kMarker, 100, 0);  // not solid
    // The last argument 0 lets only solid instances block. One step of 10 puts the box at 90..105,
    // over the marker, and the result is 0 because the goal at 200 is not reached yet.
    EXPECT_EQ(Fn("mp_linear_step", self, {R(200), R(0), R(10), R(0)}), 0);
    EXPECT_EQ(self->i_x, 90.0f);  // solid only: passes the marker
    self->SetPosition(80, 0);
    EXPECT_EQ(Fn("mp_linear_step", self, {R(200), R(0), R(10), R(1)}), 0);
    EXPECT_EQ(self->i_x, 80.0f);  // every instance
    // The object form is blocked only by the named object. No wall exists here, so the step goes
    // through the marker; naming kMarker below stops it.
    EXPECT_EQ(Fn("mp_linear_step_object", self, {R(200), R(0), R(10), R(kWall)}), 0);
    EXPECT_EQ(self->i_x, 90.0f);
    self->SetPosition(80, 0);
    EXPECT_EQ(Fn("mp_linear_step_object", self, {R(200), R(0), R(10), R(kMarker)}), 0);
    EXPECT_EQ(self->i_x, 80.0f);
    // The values 0, 0.2 and 0 are all raised to the minimum of 1, and 0.4 counts as false for the
    // on-spot flag.
    Fn("mp_potential_settings", self, {R(0), R(0.2), R(0), R(0.4)});
    const MotionPotentialSettings s = World_State.motion.potential;
    EXPECT_EQ(s.maxRotation, 1.0f);
    EXPECT_EQ(s.rotationStep, 1.0f);
    EXPECT_EQ(s.ahead, 1.0f);
    EXPECT_FALSE(s.onSpot);
    self->SetPosition(0, 300);
    // The goal is 3 across and 4 down, 5 away and within one step of 10, so the instance lands on
    // it exactly instead of overshooting, and the answer is 1.
    EXPECT_EQ(Fn("mp_potential_step", self, {R(3), R(304), R(10), R(0)}), 1);
    EXPECT_EQ(self->i_x, 3.0f);
}

// ---- collision queries ------------------------------------------------------------

TEST_F(FunctionGame, CollisionQueriesAnswerAnIdOrNoone) {
    CGameInstance* self = Make(kMover, 0, 0);
    CGameInstance* wall = Make(kWall, 100, 100);  // 100..131
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    const double wallId = wall->i_id;
    const double selfId = self->i_id;
    // The last argument leaves self out when true; 0.4 counts as false, so self is found at (5,
    // 5). Edges are inclusive: a rectangle ending at 100 touches the wall, one ending at 99 does
    // not. A circle at 90 with radius 8 reaches only 98. The ellipse row shows that an instance id
    // works in place of an object, and the line at y = 140 passes below the wall's last row, 131.
    const Case cases[] = {
        {"collision_point", {110, 110, kQueryAll, 0, 0}, wallId},
        {"collision_point", {5, 5, kQueryAll, 1, 1}, kQueryNoone},
        {"collision_point", {5, 5, kQueryAll, 1, 0.4}, selfId},
        {"collision_point", {110, 110, kMover, 0, 0}, kQueryNoone},
        {"collision_rectangle", {90, 90, 100, 100, kWall, 1, 0}, wallId},
        {"collision_rectangle", {90, 90, 99, 99, kWall, 1, 0}, kQueryNoone},
        {"collision_circle", {95, 95, 8, kQueryAll, 0, 1}, wallId},  // the square reaches (103, 103)
        {"collision_circle", {90, 90, 8, kQueryAll, 0, 1}, kQueryNoone},
        {"collision_ellipse", {90, 90, 140, 140, wallId, 0, 1}, wallId},
        {"collision_line", {0, 120, 200, 120, kQueryAll, 1, 1}, wallId},
        {"collision_line", {0, 140, 200, 140, kQueryAll, 1, 1}, kQueryNoone},
    };
    for (const Case& c : cases) {
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        EXPECT_EQ(Fn(c.name, self, args), c.want) << c.name << " " << c.args[0] << ", " << c.args[1];
    }
}

}  // namespace
