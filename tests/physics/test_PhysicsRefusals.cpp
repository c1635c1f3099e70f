// Every input on which Box2D would assert (and so end the process) is
// refused with a console line before it reaches Box2D, and the world steps
// on afterwards.
#include "PhysicsFixture.h"

#include "script/Code_Function.h"
#include "world/Variable_BuiltIn.h"

#include <box2d/b2_body.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// Feeds bad input to the physics built-ins and variables and expects a console line holding
// "refused" each time. SetUp makes a world at scale 0.1 with two bodies; one test then runs script
// snippets through Q, while the other calls handlers and Physics_SetVariable directly with NaN and
// infinity. Both clear the console before an input, so a match belongs to that input, and both run
// frames afterwards, because a bad value that got through may trip a Box2D assertion only once the
// world steps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is tried beside NaN because they get past different checks: NaN makes every ordered
// comparison false, so a test such as x < 0 does not catch it, while infinity satisfies any lower
// bound.
constexpr double kInf = std::numeric_limits<double>::infinity();

class PhysicsRefusals : public PhysicsFixture {
protected:
    // The order matters: the world has to be there before Body binds a fixture, and m_object
    // before an instance is spawned from it.
    void SetUp() override {
        PhysicsFixture::SetUp();
        MakeWorld(0.1f);
        m_object = NewObject("obj_thing");
        m_a = Body(0, 0);
        m_b = Body(100, 0);
    }
    CGameInstance* Body(float x, float y) {
        CGameInstance* in = Spawn(m_object, x, y);
        // The density of 1 makes the body dynamic, so forces and steps can move it. The script
        // runs for the new instance, and binding to -1 gives that instance the body.
        Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5); physics_fixture_set_density(f, 1);"
          "physics_fixture_bind(f, -1);",
          in);
        return in;
    }
    // A built-in called by name for self with real arguments.
    static double Call(const char* name, CGameInstance* self, std::initializer_list<double> values) {
        int32_t id = -1;
        // An EXPECT, since googletest's fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<CValue> args;
        for (double v : values) {
            CValue a = {};
            a.real = v;
            args.push_back(a);
        }
        CValue result = {};
        Code_Function_Get(id)->handler(&result, self, self, int32_t(args.size()), args.data());
        return result.real;
    }
    int32_t m_object = -1;
    // Two bodies 100 pixels (10 m) apart, so that the joint cases have two distinct ends and fail
    // for the reason under test.
    CGameInstance* m_a = nullptr;
    CGameInstance* m_b = nullptr;
};

// Two rows worked out: Box2D welds points nearer than half its linear slop, 0.0025 m, and at scale
// 0.1 the welded polygon's points lie 0.001 to 0.0014 m apart, so fewer than three remain. For
// mass data Box2D subtracts mass times the squared centre offset from the inertia and asserts that
// the rest is positive; with mass 1, offset 100 and inertia 0.1 it is far below zero.
TEST_F(PhysicsRefusals, ScriptInputsBox2DWouldAssertOn) {
    const std::string a = std::to_string(m_a->i_id), b = std::to_string(m_b->i_id);
    struct Case {
        const char* what;
        std::string code;
    } const cases[] = {
        {"collinear polygon",
         "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); physics_fixture_add_point(f, 0, 0);"
         "physics_fixture_add_point(f, 10, 0); physics_fixture_add_point(f, 20, 0); physics_fixture_bind(f, -1);"},
        {"welded polygon",
         "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); physics_fixture_add_point(f, 0, 0);"
         "physics_fixture_add_point(f, 0.01, 0); physics_fixture_add_point(f, 0.01, 0.01); physics_fixture_bind(f, -1);"},
        {"zero box with a density",
         "f = physics_fixture_create(); physics_fixture_set_box_shape(f, 0, 0); physics_fixture_set_density(f, 1);"
         "physics_fixture_bind(f, -1);"},
        {"an edge of no length", "f = physics_fixture_create(); physics_fixture_set_edge_shape(f, 5, 5, 5, 5); physics_fixture_bind(f, -1);"},
        {"negative radius", "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, -3); physics_fixture_bind(f, -1);"},
        {"negative density",
         "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3); physics_fixture_set_density(f, -1);"
         "physics_fixture_bind(f, -1);"},
        {"negative damping",
         "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 3); physics_fixture_set_linear_damping(f, -1);"
         "physics_fixture_bind(f, -1);"},
        {"a fixture without a shape", "f = physics_fixture_create(); physics_fixture_bind(f, -1);"},
        {"a small polygon far from its body's origin",
         "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); physics_fixture_add_point(f, 20007, 20007);"
         "physics_fixture_add_point(f, 20008, 20007); physics_fixture_add_point(f, 20008, 20008);"
         "physics_fixture_set_density(f, 1); physics_fixture_bind(f, -1);"},
        {"mass data with a centre beyond its inertia", "physics_mass_properties(1, 100, 0, 0.1);"},
        {"a joint of a body with itself", "physics_joint_distance_create(" + a + ", " + a + ", 0, 0, 10, 0, 0);"},
        {"limits in the wrong order",
         "physics_joint_revolute_create(" + a + ", " + b + ", 0, 0, 45, -45, 1, 0, 0, 0, 0);"},
        {"prismatic limits in the wrong order",
         "physics_joint_prismatic_create(" + a + ", " + b + ", 0, 0, 1, 0, 10, -10, 1, 0, 0, 0, 0);"},
        {"a prismatic joint without an axis",
         "physics_joint_prismatic_create(" + a + ", " + b + ", 0, 0, 0, 0, 0, 10, 1, 0, 0, 0, 0);"},
        {"a pulley ratio of 0",
         "physics_joint_pulley_create(" + a + ", " + b + ", 0, -50, 100, -50, 0, 0, 0, 0, 0, 0, 0, 0);"},
        {"a gear of one joint with itself",
         "j = physics_joint_revolute_create(" + a + ", " + b + ", 0, 0, 0, 0, 0, 0, 0, 0, 0);"
         "physics_joint_gear_create(" + a + ", " + b + ", j, j, 1);"},
        {"a revolute limit written past the other",
         "j = physics_joint_revolute_create(" + a + ", " + b + ", 0, 0, -10, 10, 1, 0, 0, 0, 0);"
         "physics_joint_set_value(j, 19, 20);"},
        {"a world scale of 0", "physics_world_create(0);"},
    };
    for (const Case& c : cases) {
        ClearConsole();
        CGameInstance* in = Spawn(m_object, 300, 0);
        // The mass call acts on the body of the instance running it, so it needs m_a; on the fresh
        // instance, which has no body, it would not get as far as the numbers. The rfind at
        // position 0 is a starts-with test. The other rows run for the fresh instance, so that a
        // fixture row does not add to the bodies the joint rows use.
        Q(c.code, c.code.rfind("physics_mass", 0) == 0 ? m_a : in);
        EXPECT_TRUE(ConsoleHas("refused")) << c.what << "\n" << s_console;
        // A fixture or joint that was let in by mistake takes part in these steps, so the failure
        // shows at this row and not at a later one.
        for (int32_t i = 0; i < 2; ++i) Frame();
    }
    // The last row asked for scale 0; the world must still have the scale SetUp gave it.
    EXPECT_EQ(World()->scale, 0.1f);
    ClearConsole();
}

TEST_F(PhysicsRefusals, NonFiniteNumbersNeverReachTheWorld) {
    // Ids are kept as doubles because the handlers take them as real arguments.
    const double a = m_a->i_id, b = m_b->i_id;
    // A copy, not a reference, so that it still holds the old position if a later call moves the
    // body.
    const b2Vec2 before = m_a->physicsBody->body->GetPosition();
    struct Case {
        const char* name;
        std::vector<double> args;
    } const cases[] = {
        {"physics_world_gravity", {kNaN, 10}},
        {"physics_apply_force", {0, 0, kInf, 0}},
        {"physics_apply_impulse", {kNaN, 0, 1, 0}},
        {"physics_apply_torque", {kNaN}},
        {"physics_mass_properties", {kNaN, 0, 0, 1}},
        {"physics_test_overlap", {kNaN, 0, 0, -1}},
        {"physics_joint_distance_create", {a, b, kNaN, 0, 10, 0, 0}},
        {"physics_joint_revolute_create", {a, b, 0, 0, kNaN, 10, 1, 0, 0, 0, 0}},
        {"physics_joint_pulley_create", {a, b, 0, -50, 100, -50, 0, 0, 0, 0, kInf, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ClearConsole();
        std::vector<CValue> args;
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        for (double v : c.args) {
            CValue value = {};
            value.real = v;
            args.push_back(value);
        }
        CValue result = {};
        // m_a is self and other alike: the force, impulse, torque and mass calls work on the body
        // of the calling instance.
        Code_Function_Get(id)->handler(&result, m_a, m_a, int32_t(args.size()), args.data());
        EXPECT_TRUE(ConsoleHas("refused")) << c.name;
    }
    // Writing these variables goes to the body, which makes assignment a second way in for NaN,
    // apart from the built-ins.
    for (int32_t variable : {PHY_POSITION_X, PHY_ROTATION, PHY_LINEAR_VELOCITY_Y, PHY_ANGULAR_VELOCITY, PHY_SPEED_X}) {
        ClearConsole();
        CValue value = {};
        value.real = kNaN;
        Physics_SetVariable(variable, m_a, 0, &value);
        EXPECT_TRUE(ConsoleHas("refused")) << variable;
    }
    ClearConsole();
    // The joint itself is made from finite values, so the refusal expected below can come only
    // from the NaN written into it afterwards. Self may be null here because both bodies are named
    // by id.
    const double j = Call("physics_joint_distance_create", nullptr, {a, b, 0, 0, 100, 0, 0});
    Call("physics_joint_set_value", nullptr, {j, 15, kNaN});
    EXPECT_TRUE(ConsoleHas("refused"));
    // Exact equality holds because no frame has run since the position was taken; any difference
    // means a refused call moved the body.
    EXPECT_EQ(m_a->physicsBody->body->GetPosition(), before);
    Frame();
    // NaN left in the gravity, a velocity or the joint would spread through the step into the body
    // and be copied onto the instance.
    EXPECT_TRUE(std::isfinite(m_a->i_x) && std::isfinite(m_a->i_y));
}

}  // namespace
