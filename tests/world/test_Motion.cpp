// Velocity coupling, friction and gravity, the motion stage, and path
// following with its end actions on paths built through the path API.
#include "game/Path.h"
#include "world/Motion.h"
#include "world/Object.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

std::vector<CGameInstance*> g_endOfPath;

// The kind and sub checks are EXPECTs, so an event with the wrong numbers fails the test but is
// still recorded, and later size checks go on counting it.
void RecordEvent(CGameInstance* instance, int32_t kind, int32_t sub) {
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(sub, 8);
    g_endOfPath.push_back(instance);
}

// The motion step's events go where the test points them.
void (*g_onEvent)(CGameInstance*, int32_t, int32_t) = RecordEvent;

class Motion : public EngineFixture {
protected:
    void Plug(EngineHooks& hooks) override {
        // The lambda reads g_onEvent at each call instead of naming a handler, so a test can swap
        // the handler long after the hooks were plugged in.
        hooks.world.stages.motionEvent = [](CGameInstance* in, int32_t kind, int32_t sub) { g_onEvent(in, kind, sub); };
    }
    void SetUp() override {
        EngineFixture::SetUp();
        g_endOfPath.clear();
        // Needed for each test, because the test that frees instances leaves FreeVictim in the
        // pointer when it ends.
        g_onEvent = RecordEvent;
        // The third argument is the instance's id and the fourth its object index; -1 gives an
        // instance that belongs to no object.
        m_in.reset(new CGameInstance(0, 0, 100000, -1));
    }
    void TearDown() override {
        // The instance is freed before the base fixture is torn down, the reverse of the order in
        // SetUp.
        m_in.reset();
        EngineFixture::TearDown();
    }

    // An open straight path through the points, each at normal speed.
    static int32_t MakePath(std::vector<std::pair<float, float>> points) {
        // The index goes back to the caller, not the pointer, because Motion_StartPath takes an
        // index.
        const int32_t index = Path_Add();
        CPath* path = Path_Get(index);
        path->SetClosed(false);
        for (auto [x, y] : points) path->AddPoint(x, y, 100);
        return index;
    }

    // Runs the motion stage over a list holding only m_in.
    void Frame(int64_t stampBefore = 0) {
        // The list is filled by hand with m_in as both first and last, and lasts for one call,
        // while the fixture keeps ownership of the instance. An instance whose creationStamp is
        // above stampBefore gets no End of Path event: stamp 8 against 7 is silent, 8 against 8
        // raises it.
        InstanceList list;
        list.first = list.last = m_in.get();
        list.count = 1;
        Motion_UpdateList(&list, stampBefore);
    }

    std::unique_ptr<CGameInstance> m_in;
};

// Angles run counterclockwise while y grows downwards, so the vertical part changes sign: (0, -2)
// is up and gives 90, and (3, 4) gives -53.1301, which wraps to 306.8699 with speed 5. A vector of
// (0, 0) has no angle and must give direction 0.
TEST_F(Motion, CartesianSettersUpdateDirectionAndSpeed) {
    struct Case {
        float h, v, direction, speed;
    } cases[] = {
        {3, -3, 45, 4.2426405f}, {3, 4, 306.8699f, 5}, {0, 2, 270, 2}, {0, -2, 90, 2},
        {-2, 0, 180, 2},         {0, 0, 0, 0},         {2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        CGameInstance in(0, 0, 1, -1);
        in.i_hspeed = 1;  // so that setting 0 counts as a change
        in.i_vspeed = 1;
        Motion_SetHSpeed(&in, c.h);
        Motion_SetVSpeed(&in, c.v);
        EXPECT_NEAR(in.i_direction, c.direction, 1e-3) << c.h << "," << c.v;
        EXPECT_FLOAT_EQ(in.i_speed, c.speed) << c.h << "," << c.v;
        EXPECT_EQ(in.i_hspeed, c.h);
        EXPECT_EQ(in.i_vspeed, c.v);
    }
    // The table above compares speeds with EXPECT_FLOAT_EQ, which forgives a few rounding units,
    // so the exact 5 of a 3-4-5 triangle is checked on an instance of its own.
    CGameInstance exact(0, 0, 1, -1);
    Motion_SetHSpeed(&exact, 3);
    Motion_SetVSpeed(&exact, 4);
    EXPECT_EQ(exact.i_speed, 5.0f);  // snapped
}

TEST_F(Motion, PolarSettersUpdateHSpeedAndVSpeed) {
    // The direction is set while the speed is still 0 and must be kept, since the speed set next
    // is turned into components along it: 2 at 90 degrees gives (0, -2).
    Motion_SetDirection(m_in.get(), 90);
    Motion_SetSpeed(m_in.get(), 2);
    EXPECT_EQ(m_in->i_hspeed, 0.0f);  // cos 90 snapped
    EXPECT_EQ(m_in->i_vspeed, -2.0f);
    Motion_SetDirection(m_in.get(), 45);
    // The expected value is worked out with a single-precision pi, about 1.4142, so that it can be
    // compared exactly. At 45 degrees sine and cosine must agree to the last bit for the next
    // check to hold.
    EXPECT_EQ(m_in->i_hspeed, float(2 * std::cos(45 * 3.1415927f / 180)));
    EXPECT_EQ(m_in->i_vspeed, -m_in->i_hspeed);
    // The fields are single precision: 0.1 reads back as the float 0.1.
    Motion_SetSpeed(m_in.get(), 0.1f);
    EXPECT_EQ(m_in->i_speed, 0.1f);
    EXPECT_NE(double(m_in->i_speed), 0.1);
    // Cleared by hand first, so that finding it set afterwards can only be the work of the
    // direction change.
    m_in->bboxDirty = false;
    Motion_SetDirection(m_in.get(), 10);
    EXPECT_TRUE(m_in->bboxDirty);
}

// The range includes 0 but not 360, so 360 and 720 both become 0. -720.5 needs three full turns
// added: -720.5 + 1080 = 359.5. All the inputs and results fit a float exactly, which allows
// EXPECT_EQ.
TEST_F(Motion, DirectionWrapsIntoRange) {
    struct Case {
        float in, out;
    } cases[] = {{-90, 270}, {720, 0}, {360, 0}, {-360, 0}, {-720.5f, 359.5f}, {400, 40}, {359.5f, 359.5f}};
    for (const Case& c : cases) {
        Motion_SetDirection(m_in.get(), c.in);
        EXPECT_EQ(m_in->i_direction, c.out) << c.in;
        // -0.0 compares equal to 0.0, so the line above would let a negative zero through, for
        // instance from wrapping -360.
        EXPECT_FALSE(std::signbit(m_in->i_direction)) << c.in;
    }
    // Angles no loop of additions could bring into range finish at once.
    for (float huge : {1e30f, -1e30f, 3e9f}) {
        // At 1e30 neighbouring floats lie far more than 360 apart, so adding or taking off a turn
        // changes nothing. At 3e9 they are 256 apart, and each such step would be rounded.
        Motion_SetDirection(m_in.get(), huge);
        EXPECT_GE(m_in->i_direction, 0.0f) << huge;
        EXPECT_LT(m_in->i_direction, 360.0f) << huge;
    }
    Motion_SetDirection(m_in.get(), std::numeric_limits<float>::infinity());
    // Infinity has no remainder after division by 360, so the result is NaN, which needs isnan
    // because NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(m_in->i_direction));
}

// Friction takes its amount off the size of the speed and halts at 0: 0.3 - 0.5 would be -0.2 and
// must become 0, while -2 goes to -1.5. A negative friction speeds the instance up, from 2 to 2.5.
TEST_F(Motion, FrictionStopsWithoutReversing) {
    struct Case {
        float speed, friction, after;
    } cases[] = {{0.3f, 0.5f, 0}, {2, 0.5f, 1.5f}, {-0.3f, 0.5f, 0}, {-2, 0.5f, -1.5f}, {2, -0.5f, 2.5f}};
    for (const Case& c : cases) {
        CGameInstance in(0, 0, 1, -1);
        // With direction 0 the horizontal speed equals the signed speed, so one expected value
        // serves for both, and a negative speed shows up as a negative i_hspeed.
        Motion_SetDirection(&in, 0);
        Motion_SetSpeed(&in, c.speed);
        in.i_friction = c.friction;
        Motion_ApplyFrictionGravity(&in);
        EXPECT_EQ(in.i_speed, c.after) << c.speed << " - " << c.friction;
        EXPECT_EQ(in.i_hspeed, c.after);
        EXPECT_EQ(in.i_vspeed, 0.0f);
    }
}

TEST_F(Motion, GravityAcceleratesAResting) {
    m_in->i_gravity = 0.5f;
    m_in->i_gravitydir = 270;
    // Gravity is added to the velocity before the position moves, so the first frame already
    // shifts y by 0.5. The second frame moves by the new speed of 1.0 and reaches 1.5; the
    // opposite order would give 0 and then 0.5.
    Frame();
    EXPECT_FLOAT_EQ(m_in->i_vspeed, 0.5f);
    // The cosine of 270 degrees in single precision may leave a tiny rest, hence a tolerance here.
    EXPECT_NEAR(m_in->i_hspeed, 0.0f, 1e-6);
    EXPECT_EQ(m_in->i_direction, 270.0f);
    EXPECT_EQ(m_in->i_speed, 0.5f);
    EXPECT_FLOAT_EQ(m_in->i_y, 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(m_in->i_vspeed, 1.0f);
    EXPECT_FLOAT_EQ(m_in->i_y, 1.5f);
}

// One step advances the position by speed / (length * scale). With scale 2 that is 4 / 400 = 0.01,
// and 0.01 of a path 400 pixels long is 4 pixels again, so x moves by 4 at any of these scales. A
// relative path starts at the instance's own 50, giving 54.
TEST_F(Motion, PathStepScalesWithPathSpeedAndScale) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    ASSERT_EQ(Path_Get(path)->GetLength(), 200.0f);
    struct Case {
        float scale;
        bool relative;
        float step, x;  // position after one step, x after it
    } cases[] = {{1, false, 0.02f, 4}, {2, false, 0.01f, 4}, {1, true, 0.02f, 54}, {0.5f, true, 0.04f, 54}};
    for (const Case& c : cases) {
        m_in.reset(new CGameInstance(50, 50, 100000, -1));
        Motion_StartPath(m_in.get(), path, 4, c.scale, 0, c.relative, PATH_END_STOP);
        EXPECT_EQ(m_in->i_x, c.relative ? 50.0f : 0.0f);
        EXPECT_EQ(m_in->i_pathxstart, m_in->i_x);
        Frame();
        EXPECT_FLOAT_EQ(m_in->i_pathposition, c.step) << c.scale;
        EXPECT_FLOAT_EQ(m_in->i_x, c.x) << c.scale;
        EXPECT_EQ(m_in->i_y, c.relative ? 50.0f : 0.0f);
        // The path move leaves speed 0 and the direction of the move.
        EXPECT_EQ(m_in->i_speed, 0.0f);
        EXPECT_EQ(m_in->i_hspeed, 0.0f);
        EXPECT_EQ(m_in->i_direction, 0.0f);
        EXPECT_FALSE(std::signbit(m_in->i_direction));
    }
}

// The step is 64 / 256 = 0.25 of the path, an offset of (64, 0). Turned by 90 degrees it becomes
// (0, -64), so x stays near 10, apart from rounding, and y ends at -64.
TEST_F(Motion, PathOrientationTurnsThePath) {
    const int32_t path = MakePath({{0, 0}, {256, 0}});
    m_in->i_x = 10;
    Motion_StartPath(m_in.get(), path, 64, 1, 90, true, PATH_END_STOP);
    Frame();
    EXPECT_NEAR(m_in->i_x, 10, 1e-4);
    EXPECT_FLOAT_EQ(m_in->i_y, -64);  // 90 degrees is up on screen
    EXPECT_FLOAT_EQ(m_in->i_direction, 90);
}

TEST_F(Motion, StopAtTheEndRestsOnTheLastPoint) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    Motion_StartPath(m_in.get(), path, 30, 1, 0, false, PATH_END_STOP);
    // Each step covers 30 / 200 = 0.15, so the seventh passes the end at 1.05. The other three
    // frames find no path and must not raise the event again.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(m_in->i_x, 200.0f);
    EXPECT_EQ(m_in->i_pathindex, -1);
    EXPECT_EQ(m_in->i_pathposition, 1.0f);
    EXPECT_EQ(g_endOfPath.size(), 1u);
    // Run backwards, stop also rests on the last point.
    m_in.reset(new CGameInstance(0, 0, 100000, -1));
    Motion_StartPath(m_in.get(), path, -30, 1, 0, false, PATH_END_STOP);
    EXPECT_EQ(m_in->i_x, 200.0f);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(m_in->i_pathindex, -1);
    EXPECT_EQ(m_in->i_pathposition, 1.0f);
    EXPECT_EQ(g_endOfPath.size(), 2u);
}

TEST_F(Motion, EndActions) {
    // Length 256 and speed 64: a quarter per step, exact in binary.
    const int32_t path = MakePath({{0, 0}, {256, 0}});
    struct Case {
        int32_t action;
        float position, speed;          // before the step
        float after, speedAfter, xstart; // after it
        bool passed;
    } cases[] = {
        {PATH_END_RESTART, 0.875f, 64, 0.125f, 64, 0, true},
        {PATH_END_RESTART, 0.25f, -64, 1.0f, -64, 0, true},  // landing on 0 backwards wraps to the finish
        {PATH_END_CONTINUE, 0.875f, 64, 0.125f, 64, 256, true},
        {PATH_END_CONTINUE, 0.125f, -64, 0.875f, -64, -256, true},
        {PATH_END_REVERSE, 0.875f, 64, 0.875f, -64, 0, true},
        {PATH_END_REVERSE, 0.125f, -64, 0.125f, 64, 0, true},
        {PATH_END_REVERSE, 0.25f, -64, 0.0f, 64, 0, true},  // exactly on 0: turns forward
        {PATH_END_REVERSE, 1.0f, 0, 1.0f, 0, 0, false},     // paused at the end: stays
        {PATH_END_RESTART, 0.0f, 0, 0.0f, 0, 0, false},
        {PATH_END_STOP, 1.0f, 0, 1.0f, 0, 0, false},
        {99, 0.875f, 64, 1.0f, 64, 0, true},  // unknown action stops
    };
    for (const Case& c : cases) {
        m_in.reset(new CGameInstance(0, 0, 100000, -1));
        Motion_StartPath(m_in.get(), path, c.speed, 1, 0, false, c.action);
        // Set after the start, because Motion_StartPath chooses the position itself from the sign
        // of the speed.
        m_in->i_pathposition = c.position;
        // Motion_AdvancePath is called directly, so its return value tells whether an end was
        // passed. A quarter step from 0.875 gives 1.125: restart and continue wrap it to 0.125,
        // reverse mirrors it to 0.875 and flips the speed. Continue also moves the origin by the
        // path's 256, so x becomes 256 + 32 = 288.
        EXPECT_EQ(Motion_AdvancePath(m_in.get()), c.passed) << c.action << " at " << c.position;
        EXPECT_FLOAT_EQ(m_in->i_pathposition, c.after) << c.action << " at " << c.position;
        EXPECT_EQ(m_in->i_pathspeed, c.speedAfter) << c.action << " at " << c.position;
        EXPECT_EQ(m_in->i_pathxstart, c.xstart) << c.action << " at " << c.position;
        EXPECT_FLOAT_EQ(m_in->i_x, c.xstart + 256 * std::clamp(c.after, 0.0f, 1.0f)) << c.action;
    }
}

// A negative speed starts at the finish. An absolute path puts the instance there, at 256; a
// relative one is shifted so that its finish lies on the instance at 10. A step of 64 back then
// gives 192 and -54.
TEST_F(Motion, BackwardsStartMovesAlongThePathWithoutAJump) {
    const int32_t path = MakePath({{0, 0}, {256, 0}});
    struct Case {
        bool relative;
        float x0, x1;  // after the start, after one step
    } cases[] = {{false, 256, 192}, {true, 10, -54}};
    for (const Case& c : cases) {
        m_in.reset(new CGameInstance(10, 10, 100000, -1));
        Motion_StartPath(m_in.get(), path, -64, 1, 0, c.relative, PATH_END_STOP);
        EXPECT_EQ(m_in->i_x, c.x0);
        Frame();
        EXPECT_EQ(m_in->i_x, c.x1) << c.relative;
        EXPECT_EQ(m_in->i_direction, 180.0f);
    }
}

TEST_F(Motion, ReverseRaisesEndOfPathAtEachEnd) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    Motion_StartPath(m_in.get(), path, 6, 1, 0, false, PATH_END_REVERSE);
    m_in->i_pathposition = 0.99f;
    // Kept in line with position 0.99 of 200 pixels, because the direction is taken from the move
    // made. From 198 to 196 is a move left, 180 degrees; from the old x of 0 it would look like a
    // move right.
    m_in->i_x = 198;
    Frame();  // 1.02 becomes 0.98
    EXPECT_NEAR(m_in->i_pathposition, 0.98f, 1e-5);
    EXPECT_EQ(m_in->i_pathspeed, -6.0f);
    EXPECT_EQ(g_endOfPath.size(), 1u);
    EXPECT_NEAR(m_in->i_direction, 180, 1e-3);  // moved back along the path
    // Going back from 0.98 at 0.03 a step passes 0 on the 33rd frame. The seven left over run
    // forward to about 0.22, too short to reach the other end, so just one more event is due.
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(g_endOfPath.size(), 2u);
    EXPECT_GT(m_in->i_pathspeed, 0);
    EXPECT_EQ(m_in->i_pathindex, path);
}

TEST_F(Motion, ContinueCarriesOnFromTheEnd) {
    const int32_t path = MakePath({{0, 0}, {256, 0}});
    Motion_StartPath(m_in.get(), path, 64, 1, 0, false, PATH_END_CONTINUE);
    // Five quarters make 1.25 paths: the origin has moved on by one whole path to 256, and the
    // remaining quarter adds 64, giving 320.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(m_in->i_pathxstart, 256.0f);
    EXPECT_EQ(m_in->i_pathposition, 0.25f);
    EXPECT_EQ(m_in->i_x, 320.0f);
    EXPECT_EQ(g_endOfPath.size(), 1u);
}

TEST_F(Motion, StartPathRefusals) {
    const int32_t good = MakePath({{0, 0}, {200, 0}});
    // A single point gives no length to divide the speed by.
    const int32_t point = MakePath({{5, 5}});  // length 0
    struct Case {
        int32_t path;
        float scale;
    } cases[] = {{good, -1}, {point, 1}, {99, 1}, {-1, 1}};
    for (const Case& c : cases) {
        m_in.reset(new CGameInstance(30, 40, 100000, -1));
        Motion_StartPath(m_in.get(), c.path, 4, c.scale, 0, false, PATH_END_STOP);
        EXPECT_EQ(m_in->i_pathindex, -1) << c.path;
        EXPECT_EQ(m_in->i_x, 30.0f);
        EXPECT_EQ(m_in->i_y, 40.0f);
        Frame();
        EXPECT_EQ(m_in->i_x, 30.0f);
    }
}

// The steps come out infinite or NaN in different ways: scale 0 divides by zero, and 3e38 / (200 *
// 1e-38) overflows a float. Such a step must be dropped before it touches the position, since
// wrapping it for a restart could not bring it back into range.
TEST_F(Motion, NonFiniteStepsLeaveTheInstanceWhereItIs) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        float speed, scale;
    } cases[] = {{4, 0}, {4, nan}, {inf, 1}, {nan, 1}, {3e38f, 1e-38f}, {-inf, 1}};
    for (const Case& c : cases) {
        m_in.reset(new CGameInstance(30, 40, 100000, -1));
        Motion_StartPath(m_in.get(), path, c.speed, c.scale, 0, true, PATH_END_RESTART);
        // Read after the start instead of assumed to be 0, because a negative speed begins at the
        // finish.
        const float position = m_in->i_pathposition;
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(m_in->i_x, 30.0f) << c.speed << " " << c.scale;
        EXPECT_EQ(m_in->i_y, 40.0f);
        EXPECT_EQ(m_in->i_pathposition, position);
        EXPECT_TRUE(g_endOfPath.empty());
    }
}

TEST_F(Motion, InstancesMadeDuringThePassGetNoEndOfPath) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    // 300 / 200 is 1.5, so a single frame is enough to pass the end.
    Motion_StartPath(m_in.get(), path, 300, 1, 0, false, PATH_END_STOP);
    m_in->creationStamp = 8;
    Frame(7);
    EXPECT_EQ(m_in->i_pathindex, -1);  // the end is still handled
    EXPECT_TRUE(g_endOfPath.empty());
    Motion_StartPath(m_in.get(), path, 300, 1, 0, false, PATH_END_STOP);
    Frame(8);
    EXPECT_EQ(g_endOfPath.size(), 1u);
}

// An End of Path event that frees instances (itself or the next one) must not
// leave the motion stage walking freed records.
CGameInstance* g_victim = nullptr;
// Setting the pointer to null matters when the first instance frees itself: the second one's event
// then deletes null, which does nothing.
void FreeVictim(CGameInstance*, int32_t, int32_t) {
    delete g_victim;
    g_victim = nullptr;
}

TEST_F(Motion, EndOfPathEventsThatFreeInstancesAreSurvived) {
    const int32_t path = MakePath({{0, 0}, {200, 0}});
    for (int victimIndex : {0, 1}) {
        InstanceList list;
        // Plain pointers, because the event deletes one of the two during the pass and the test
        // deletes the other at the end of the round.
        CGameInstance* a = new CGameInstance(0, 0, 100101, -1);
        CGameInstance* b = new CGameInstance(0, 0, 100102, -1);
        for (CGameInstance* in : {a, b}) {
            Instance_Add(in);
            list.Append(in);
            Motion_StartPath(in, path, 300, 1, 0, false, PATH_END_STOP);
        }
        g_victim = victimIndex == 0 ? a : b;
        CGameInstance* survivor = victimIndex == 0 ? b : a;
        g_onEvent = FreeVictim;
        Motion_UpdateList(&list, 0);
        // The freed instance must also be off the list. With a as victim the pass has to go on to
        // b after a is gone; with b as victim it must not visit b at all, though b was next in
        // line when a's event began.
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(list.first, survivor);
        EXPECT_EQ(survivor->i_pathindex, -1);
        list.Remove(survivor);
        Instance_Remove(survivor);
        delete survivor;
    }
}

}  // namespace
