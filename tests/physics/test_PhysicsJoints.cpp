// Joints: creation by each kind with its limits and motors, the value codes,
// gears, what goes with a body or a joint, and the errors of the built-ins.
#include "PhysicsFixture.h"

#include "physics/Physics_Joint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_revolute_joint.h>

#include <cmath>
#include <string>

namespace {

// Each test starts with a fixed anchor and a moving bob 100 pixels below it, which is 10 metres at
// the scale of 0.1. Scripts take positions in pixels, while values read back from joints are in
// metres.
class PhysicsJoints : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        MakeWorld(0.1f);
        m_object = NewObject("obj_link");
        anchor = Body(100, 100, false);
        bob = Body(100, 200, true);
        a = std::to_string(anchor->i_id);
        b = std::to_string(bob->i_id);
    }
    // Makes an instance with a circle of 5 pixels radius. Only a dynamic body is given a density;
    // without one the anchor stays where it is.
    CGameInstance* Body(float x, float y, bool dynamic) {
        CGameInstance* in = Spawn(m_object, x, y);
        Q(std::string("f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 5);") +
              (dynamic ? "physics_fixture_set_density(f, 1);" : "") + "physics_fixture_bind(f, -1);",
          in);
        return in;
    }
    // Q returns ids as doubles; the cast to int makes the script text read 3 and not 3.000000.
    double Get(double joint, int32_t code) {
        return Q("return physics_joint_get_value(" + std::to_string(int(joint)) + ", " + std::to_string(code) + ");");
    }
    void Set(double joint, int32_t code, double value) {
        Q("physics_joint_set_value(" + std::to_string(int(joint)) + ", " + std::to_string(code) + ", " +
          std::to_string(value) + ");");
    }
    // Looks the id up in the engine's own table, so it shows a joint removed along with something
    // else as well as one deleted by a script.
    bool Exists(double joint) { return Physics_FindJoint(int32_t(joint)) != nullptr; }

    int32_t m_object = -1;
    CGameInstance* anchor = nullptr;
    CGameInstance* bob = nullptr;
    // The ids of anchor and bob as text, ready to be pasted into script calls.
    std::string a, b;
};

// Limits go in and come out in degrees but are held in radians, so the test reads both the value
// codes and the Box2D joint itself: -45 must be -pi/4 there.
TEST_F(PhysicsJoints, RevoluteLimitsAndMotorInDegreesAndRadians) {
    const double j = Q("return physics_joint_revolute_create(" + a + ", " + b + ", 100, 100, -45, 45, 1, 10, 2, 1, 0);");
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 19), -45, 1e-4);
    EXPECT_NEAR(Get(j, 20), 45, 1e-4);
    EXPECT_EQ(Get(j, 21), 1.0);
    EXPECT_FLOAT_EQ(float(Get(j, 7)), 2.0f) << "motor speed in radians per second, unconverted";
    const auto* joint = static_cast<b2RevoluteJoint*>(Physics_FindJoint(int32_t(j))->joint);
    EXPECT_NEAR(joint->GetLowerLimit(), -b2_pi / 4, 1e-6);
    EXPECT_EQ(Get(j, 10), 0.0) << "the maximum torque is written only";
    Set(j, 10, 3);
    EXPECT_FLOAT_EQ(joint->GetMaxMotorTorque(), 3.0f);
    // The new lower limit stays below the upper one of 45, as Box2D requires.
    Set(j, 19, 30);
    EXPECT_NEAR(Get(j, 19), 30, 1e-4);
    // With the limit still on, its range of 30 to 45 degrees would act on the bob during the
    // frames below.
    Set(j, 21, 0);
    EXPECT_EQ(Get(j, 21), 0.0);
    // 100 pixels x 0.1 = 10 metres.
    EXPECT_FLOAT_EQ(float(Get(j, 0)), 10.0f) << "anchors read in metres";
    // The joint has no motion or load to report until the world has been stepped.
    for (int32_t i = 0; i < 10; ++i) Frame();
    EXPECT_NE(Get(j, 8), 0.0) << "the pendulum turns under its motor";
    EXPECT_NE(Get(j, 5), 0.0) << "the anchor holds the weight";
    Q("physics_joint_enable_motor(" + std::to_string(int(j)) + ", 0);");
    EXPECT_FALSE(joint->IsMotorEnabled());
}

// One joint is taken through three states: a rigid rod of 10 metres, a rod cut to 5, and a spring.
// Lengths are set in metres but measured from instance positions in pixels, so 5 metres shows as
// 50.
TEST_F(PhysicsJoints, DistanceJointsKeepTheirLengthOrSpring) {
    const double j = Q("return physics_joint_distance_create(" + a + ", " + b + ", 100, 100, 100, 200, 0);");
    ASSERT_GT(j, 0);
    EXPECT_FLOAT_EQ(float(Get(j, 15)), 10.0f);
    // Sideways speed makes the bob swing, so a rod that failed to hold would show as a changed
    // distance.
    bob->physicsBody->body->SetLinearVelocity(b2Vec2(5, 0));
    for (int32_t i = 0; i < 20; ++i) Frame();
    const float dx = bob->i_x - 100, dy = bob->i_y - 100;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 100.0f, 1.0f) << "a rigid rod swings";
    Set(j, 15, 5);
    for (int32_t i = 0; i < 30; ++i) Frame();
    const float ex = bob->i_x - 100, ey = bob->i_y - 100;
    EXPECT_NEAR(std::sqrt(ex * ex + ey * ey), 50.0f, 1.0f) << "the rod shortened";
    // These two codes turn the rod into a spring. Its rest length is still 50 pixels, so a
    // distance above 53 can only come from stretching.
    Set(j, 18, 0.5);
    Set(j, 17, 0.5);
    EXPECT_FLOAT_EQ(float(Get(j, 18)), 0.5f);
    EXPECT_FLOAT_EQ(float(Get(j, 17)), 0.5f);
    for (int32_t i = 0; i < 30; ++i) Frame();
    const float sx = bob->i_x - 100, sy = bob->i_y - 100;
    EXPECT_GT(std::sqrt(sx * sx + sy * sy), 53.0f) << "a spring stretches under the weight";
}

// The slider's axis is (0, 1) with limits of 0 and 30 pixels, so the bob falls until it stops at
// 30 x 0.1 = 3 metres.
TEST_F(PhysicsJoints, PrismaticAndPulleyJoints) {
    const double p = Q("return physics_joint_prismatic_create(" + a + ", " + b +
                       ", 100, 100, 0, 1, 0, 30, 1, 0, 0, 0, 0);");
    ASSERT_GT(p, 0);
    for (int32_t i = 0; i < 30; ++i) Frame();
    EXPECT_NEAR(Get(p, 11), 3.0, 0.05) << "it slides down to its upper limit (30 px)";
    EXPECT_NEAR(bob->i_x, 100.0f, 1e-3) << "along its axis only";
    // Frees the bob before the pulley takes it over; otherwise the slider would go on holding it.
    Q("physics_joint_delete(" + std::to_string(int(p)) + ");");
    EXPECT_FALSE(Exists(p));
    CGameInstance* other = Body(300, 200, true);
    const double q = Q("return physics_joint_pulley_create(" + b + ", " + std::to_string(other->i_id) +
                       ", 100, 50, 300, 50, 0, 0, 0, 0, 1, 0, 0, 0);");
    ASSERT_GT(q, 0);
    // The pulley's ground points are at y = 50 pixels, or 5 metres, straight above each body, so a
    // side's length is the body's y less 5. Code 15, the length of a distance joint, here means
    // side A.
    EXPECT_NEAR(Get(q, 15), bob->physicsBody->body->GetPosition().y - 5, 1e-4) << "the current length of side A";
    EXPECT_NEAR(Get(q, 16), other->physicsBody->body->GetPosition().y - 5, 1e-4);
}

// A gear over a distance joint is refused with -1, and one over an unknown id writes an error.
// Only the pair of revolute joints gives a gear.
TEST_F(PhysicsJoints, GearsCoupleRevoluteAndPrismaticJointsOnly) {
    CGameInstance* wheel = Body(300, 100, true);
    const std::string w = std::to_string(wheel->i_id);
    const double r1 = Q("return physics_joint_revolute_create(" + a + ", " + b + ", 100, 100, 0, 0, 0, 0, 0, 0, 0);");
    const double r2 = Q("return physics_joint_revolute_create(" + a + ", " + w + ", 300, 100, 0, 0, 0, 0, 0, 0, 0);");
    const double d = Q("return physics_joint_distance_create(" + b + ", " + w + ", 100, 200, 300, 100, 0);");
    // The first joint's id with its comma, shared by the three calls, which differ in the second
    // joint.
    const std::string ids = std::to_string(int(r1)) + ", ";
    EXPECT_EQ(Q("return physics_joint_gear_create(" + b + ", " + w + ", " + ids + std::to_string(int(d)) + ", 1);"), -1);
    const double g = Q("return physics_joint_gear_create(" + b + ", " + w + ", " + ids + std::to_string(int(r2)) + ", 2);");
    ASSERT_GT(g, 0);
    Q("physics_joint_gear_create(" + b + ", " + w + ", " + ids + " 999999, 1);");
    EXPECT_TRUE(ConsoleHas("A joint does not exist"));
    // The revolute joint takes the gear with it instead of leaving it dangling.
    Q("physics_joint_delete(" + std::to_string(int(r2)) + ");");
    EXPECT_FALSE(Exists(g));
    EXPECT_TRUE(Exists(r1));
    // Stepping afterwards proves that the world holds no gear still pointing at the deleted joint.
    for (int32_t i = 0; i < 3; ++i) Frame();
}

// The gear links the bob and the wheel, not the anchor. Removing the anchor must therefore reach
// it through the two revolute joints, which both hang on the anchor.
TEST_F(PhysicsJoints, ABodyTakesItsJointsAndTheirGearsWithIt) {
    CGameInstance* wheel = Body(300, 100, true);
    const std::string w = std::to_string(wheel->i_id);
    const double r1 = Q("return physics_joint_revolute_create(" + a + ", " + b + ", 100, 100, 0, 0, 0, 0, 0, 0, 0);");
    const double r2 = Q("return physics_joint_revolute_create(" + a + ", " + w + ", 300, 100, 0, 0, 0, 0, 0, 0, 0);");
    const double g = Q("return physics_joint_gear_create(" + b + ", " + w + ", " + std::to_string(int(r1)) + ", " +
                       std::to_string(int(r2)) + ", 1);");
    ASSERT_GT(g, 0);
    World_State.room.current->RemoveInstance(anchor);
    EXPECT_FALSE(Exists(r1));
    EXPECT_FALSE(Exists(r2));
    EXPECT_FALSE(Exists(g));
    // Asks Box2D as well as the id table, since a joint could vanish from one and remain in the
    // other.
    EXPECT_EQ(World()->world.GetJointCount(), 0);
    for (int32_t i = 0; i < 3; ++i) Frame();
}

// An instance argument may be -1 for self, an object index or an instance id. Body A of the new
// joint shows which instance was picked.
TEST_F(PhysicsJoints, InstanceArgumentsAndTheirErrors) {
    const double bySelf = Q("return physics_joint_distance_create(-1, " + b + ", 100, 100, 100, 200, 0);", anchor);
    EXPECT_GT(bySelf, 0);
    EXPECT_EQ(Physics_FindJoint(int32_t(bySelf))->joint->GetBodyA(), anchor->physicsBody->body);
    // The anchor was spawned before the bob, so it is the object's first instance.
    const double byObject =
        Q("return physics_joint_distance_create(" + std::to_string(m_object) + ", " + b + ", 100, 100, 100, 200, 0);");
    EXPECT_EQ(Physics_FindJoint(int32_t(byObject))->joint->GetBodyA(), anchor->physicsBody->body) << "its first instance";
    EXPECT_EQ(Q("return physics_joint_distance_create(177777, " + b + ", 0, 0, 0, 0, 0);"), -1);
    EXPECT_TRUE(ConsoleHas("Unable to find instance: 177777"));
    // This instance exists but has no fixture bound, so the lookup succeeds and the call fails at
    // the next check, with a different message.
    CGameInstance* bare = Spawn(m_object, 0, 0);
    EXPECT_EQ(Q("return physics_joint_revolute_create(" + a + ", " + std::to_string(bare->i_id) +
                ", 0, 0, 0, 0, 0, 0, 0, 0, 0);"),
              -1);
    EXPECT_TRUE(ConsoleHas("physics_joint_revolute_create: An instance does not have an associated physics representation"));
}

}  // namespace
