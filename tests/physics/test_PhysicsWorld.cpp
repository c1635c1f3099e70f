// The world of a room: its frame (steps, the copy of bodies onto their
// instances, pausing), its life with its room, and the collision categories
// derived from the game's collision events.
#include "PhysicsFixture.h"

#include "physics/Physics_Fixture.h"
#include "script/Event_Names.h"
#include "world/Run_Globals.h"

#include <box2d/b2_body.h>

#include <cmath>
#include <vector>

namespace {

// Runs rooms frame by frame and compares what the instances show with what their Box2D bodies did.
// MakeWorld or a script gives the current room a world, Ball binds a dynamic circle in it, and
// Frame steps the world and copies the bodies back. Positions are metres in Box2D and pixels on
// instances, related by the world's scale. The category tests keep a fixed order: collision events
// first, then Object_Lists_Build, then the bodies or category lookups, because the filter bits are
// derived from those events.
class PhysicsWorld : public PhysicsFixture {};

// A dynamic circle of the given object at (x, y) pixels.
CGameInstance* Ball(int32_t object, float x, float y, float radius = 5) {
    CGameInstance* in = PhysicsFixture::Spawn(object, x, y);
    PhysicsFixture::Q("f = physics_fixture_create(); physics_fixture_set_circle_shape(f, " +
                          std::to_string(radius) + "); physics_fixture_set_density(f, 1); physics_fixture_bind(f, -1);",
                      in);
    return in;
}

// Box2D's integration of a free fall from rest through the given steps.
float FallAfter(const std::vector<float>& steps, float g) {
    float v = 0, y = 0;
    for (float dt : steps) {
        // Velocity is updated before position, as Box2D does, so the order of these two lines
        // changes the result. With g = 10 and two steps of 1/60 s, v goes 0.1667, 0.3333 and y
        // goes 0.0028, 0.0083 m, which is 0.083 pixels at scale 0.1.
        v += dt * g;
        y += dt * v;
    }
    return y;
}

// A frame covers 1/roomSpeed seconds, cut into steps of 1/updateSpeed with a shorter last one for
// what is left. At 100 and 30 that is 100/30 = 3.33 steps: three of 1/100 s and one of 0.33/100 s.
// At 30 and 60 the frame is shorter than an update step, so a single step of 1/60 s is taken.
TEST_F(PhysicsWorld, AFrameAdvancesByOneRoomStepInUpdateSpeedSteps) {
    struct Case {
        int32_t updateSpeed, roomSpeed;
        std::vector<float> steps;
    } const cases[] = {
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {30, 60, {1.0f / 60}},
        {100, 30, {1.0f / 100, 1.0f / 100, 1.0f / 100, (float(100) / 30 - 3) / 100}},
    };
    const int32_t object = NewObject("obj_ball");
    for (const Case& c : cases) {
        // A new room for each case, so that no world, body or left-over speed carries into the
        // next.
        delete World_State.room.current;
        World_State.room.current = new CGameRoom();
        World_State.room.current->speed = c.roomSpeed;
        MakeWorld(0.1f);
        World()->updateSpeed = c.updateSpeed;
        CGameInstance* in = Ball(object, 0, 0);
        Frame();
        const float fall = FallAfter(c.steps, 10.0f);
        EXPECT_NEAR(in->i_y, fall / 0.1f, 1e-4) << c.updateSpeed << "/" << c.roomSpeed;
        // The speed gained depends on the frame's total time and not on how it was cut: 10/30 =
        // 0.333 m/s at room speed 30. It would reveal a lost or doubled remainder step.
        EXPECT_NEAR(in->physicsBody->body->GetLinearVelocity().y, 10.0f / c.roomSpeed, 1e-5);
    }
}

// A heavy weight hanging from a chain of light links stretches the chain
// less the more iterations each step solves.
TEST_F(PhysicsWorld, IterationsGoToBothSolverPasses) {
    const int32_t object = NewObject("obj_link");
    // Builds a fresh room with an anchor at the origin and five links 10 pixels apart, runs it,
    // and returns how many pixels the last link lies beyond the chain's rest length. Room speed,
    // scale and layout are the same for each call, so the iteration count is the one difference.
    auto stretch = [&](int32_t iterations) {
        delete World_State.room.current;
        World_State.room.current = new CGameRoom();
        World_State.room.current->speed = 30;
        MakeWorld(0.1f);
        Q("physics_world_update_iterations(" + std::to_string(iterations) + ");");
        EXPECT_EQ(World()->iterations, iterations);
        CGameInstance* previous = Spawn(object, 0, 0);
        // No density is set here, unlike in Ball, so this body stays put and the chain hangs from
        // it.
        Q("f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 1); physics_fixture_bind(f, -1);", previous);
        for (int32_t k = 1; k <= 5; ++k) {
            // With equal density mass grows with the radius squared, so the last link at radius 8
            // weighs 64 times one of radius 1. Such a ratio is hard for an iterative solver, which
            // makes too few iterations visible.
            CGameInstance* link = Ball(object, 0, k * 10.0f, k == 5 ? 8.0f : 1.0f);
            Q("physics_joint_distance_create(" + std::to_string(previous->i_id) + ", " + std::to_string(link->i_id) +
              ", 0, " + std::to_string((k - 1) * 10) + ", 0, " + std::to_string(k * 10) + ", 0);");
            previous = link;
        }
        // A sideways push makes the weight swing and pull harder on the chain than its weight
        // alone would.
        previous->physicsBody->body->SetLinearVelocity(b2Vec2(20, 0));
        for (int32_t i = 0; i < 10; ++i) Frame();
        // The anchor is at (0, 0), so hypot is the distance from it; five joints of 10 pixels give
        // the 50 taken off.
        return std::hypot(previous->i_x, previous->i_y) - 50.0f;
    };
    const float loose = stretch(1), tight = stretch(10);
    // The margin of half a pixel keeps rounding noise from passing as a difference.
    EXPECT_GT(loose, tight + 0.5f) << loose << " " << tight;
}

TEST_F(PhysicsWorld, BodiesCopyOntoInstancesAndAPausedWorldStandsStill) {
    MakeWorld();
    CGameInstance* in = Ball(NewObject("obj_ball"), 50, 20);
    // Without a spin the angle would stay 0 and the sign check below would prove nothing.
    in->physicsBody->body->SetAngularVelocity(3.0f);
    Frame();
    const b2Body* b = in->physicsBody->body;
    EXPECT_FLOAT_EQ(in->i_x, b->GetPosition().x / 0.1f);
    EXPECT_FLOAT_EQ(in->i_y, b->GetPosition().y / 0.1f);
    // Radians become degrees with the sign turned: a body angle of 0.1 gives an image angle of
    // about -5.73.
    EXPECT_NEAR(in->i_imageangle, -b->GetAngle() * 180.0f / b2_pi, 1e-4) << "screen angles turn the other way";
    EXPECT_GT(in->i_y, 20.0f);
    Q("physics_pause_enable(1);");
    const float y = in->i_y;
    Frame();
    Frame();
    // Exact equality, since a paused world takes no step at all, not even a tiny one.
    EXPECT_EQ(in->i_y, y);
    Q("physics_pause_enable(0);");
    Frame();
    EXPECT_GT(in->i_y, y);
}

TEST_F(PhysicsWorld, ARoomWithoutSpeedDoesNotAdvance) {
    MakeWorld();
    CGameInstance* in = Ball(NewObject("obj_ball"), 0, 0);
    // A frame lasts one over the room speed, so speed 0 gives no length to step by.
    World_State.room.current->speed = 0;
    Frame();
    EXPECT_EQ(in->i_y, 0.0f);
}

TEST_F(PhysicsWorld, ScriptedWorldKeepsBodiesWhenRescaled) {
    Q("physics_world_create(0.1);");
    ASSERT_NE(World(), nullptr);
    EXPECT_EQ(World()->updateSpeed, 30);
    CGameInstance* in = Ball(NewObject("obj_ball"), 100, 0);
    const b2Vec2 at = in->physicsBody->body->GetPosition();
    Q("physics_world_create(0.5);");
    EXPECT_EQ(World()->scale, 0.5f);
    // Bodies are stored in metres, and a second create changes the scale without touching them.
    // 100 pixels at scale 0.1 became 10 m, which reads back as 10 / 0.5 = 20 pixels.
    EXPECT_EQ(in->physicsBody->body->GetPosition(), at);
    EXPECT_FLOAT_EQ(float(Q("return phy_position_x;", in)), 20.0f) << "only later conversions scale";
}

TEST_F(PhysicsWorld, WorldlessRoomsReportTheirErrors) {
    Q("physics_pause_enable(1);");
    EXPECT_TRUE(ConsoleHas("physics_pause_enable() The current room does not have a physics world representation"));
    // Needed because the text looked for next is also part of the message just checked and would
    // match the old line.
    ClearConsole();
    Q("physics_world_gravity(0, 1);");
    EXPECT_TRUE(ConsoleHas("The current room does not have a physics world representation"));
    ClearConsole();
    delete World_State.room.current;  // no longer current either
    Q("physics_world_create(0.1);");
    EXPECT_TRUE(ConsoleHas("No room is available to create a physics world for"));
}

// A world that goes takes every body of it from its instance, deactivated
// ones too, so that no instance is left with a body of a freed world.
TEST_F(PhysicsWorld, DestroyingAWorldDetachesEveryBodyOfIt) {
    MakeWorld();
    const int32_t object = NewObject("obj_ball");
    CGameInstance* active = Ball(object, 0, 0);
    CGameInstance* sleeping = Ball(object, 40, 0);
    const double joint = Q("return physics_joint_distance_create(" + std::to_string(active->i_id) + ", " +
                           std::to_string(sleeping->i_id) + ", 0, 0, 40, 0, 0);");
    ASSERT_GT(joint, 0);
    // Deactivation is done by hand here: the instance changes lists and gets its flag, while its
    // body stays in the world. A destroy that walked the active list alone would miss it.
    World_State.room.current->activeList.Remove(sleeping);
    World_State.room.current->deactivatedList.Append(sleeping);
    sleeping->i_deactivated = true;
    Physics_DestroyRoomWorld(World_State.room.current);
    EXPECT_EQ(active->physicsBody, nullptr);
    EXPECT_EQ(sleeping->physicsBody, nullptr);
    // The joint's id outlives the world in scripts, so looking it up must give 0 and a console
    // line instead of reaching a freed joint.
    EXPECT_EQ(Q("return physics_joint_get_value(" + std::to_string(int(joint)) + ", phy_joint_anchor_1_x);"), 0.0);
    EXPECT_TRUE(ConsoleHas("A joint does not exist"));
}

// A body remembers its world: freeing its instance while another room runs
// takes it out of its own world.
TEST_F(PhysicsWorld, ABodyLeavesItsOwnWorldWhateverRoomRuns) {
    MakeWorld();
    CGameRoom* first = World_State.room.current;
    CGameInstance* in = Ball(NewObject("obj_ball"), 0, 0);
    // Fetched while the first room is still current, since the check below is about that room's
    // world and not the new one's.
    CPhysicsWorld* world = World();
    World_State.room.current = new CGameRoom();  // the fixture's end deletes it
    first->RemoveInstance(in);
    EXPECT_EQ(world->world.GetBodyCount(), 0);
    // The first room is no longer the current one, so the test has to free it itself.
    delete first;
}

TEST_F(PhysicsWorld, RoomsMakeAndCopyTheirWorlds) {
    CGameRoom resource;
    SRoomDef def = {};
    def.physics = true;
    def.speed = 60;
    def.gravityX = 1.7f;
    def.gravityY = -9.5f;
    def.pixelsToMetres = 0.05f;
    resource.LoadFromDef(&def);
    ASSERT_NE(resource.physicsWorld, nullptr);
    EXPECT_EQ(resource.physicsWorld->scale, 0.05f);
    EXPECT_EQ(resource.physicsWorld->updateSpeed, 60);
    // Fractions are cut towards zero: 1.7 becomes 1 and -9.5 becomes -9, where rounding down would
    // give -10.
    EXPECT_EQ(resource.physicsWorld->world.GetGravity(), b2Vec2(1, -9)) << "gravity is kept in whole numbers";
    // Changed after loading, so that the copy below must have taken it from the live world and not
    // from the room definition.
    resource.physicsWorld->iterations = 4;
    CGameRoom copy;
    copy.Assign(&resource, false);
    ASSERT_NE(copy.physicsWorld, nullptr);
    // The copy needs a world of its own; with a shared one, each room would act on the other's
    // bodies.
    EXPECT_NE(copy.physicsWorld, resource.physicsWorld);
    EXPECT_EQ(copy.physicsWorld->iterations, 4);
    EXPECT_EQ(copy.physicsWorld->world.GetGravity(), b2Vec2(1, -9));
    def.pixelsToMetres = 0;
    CGameRoom bad;
    bad.LoadFromDef(&def);
    ASSERT_NE(bad.physicsWorld, nullptr);
    // A scale of 0 cannot convert metres back to pixels, so the room still gets a world, at the
    // fallback scale of 0.1.
    EXPECT_EQ(bad.physicsWorld->scale, 0.1f);
    EXPECT_TRUE(ConsoleHas("refused"));
}

// ---- collision categories ----------------------------------------------------------

class Categories : public PhysicsFixture {
protected:
    // One object gets the event; the partner's own events are left alone, which lets the tests
    // check that one side is enough.
    void Collide(int32_t a, int32_t b) { GiveEvent(a, EVENT_COLLISION, b, "x = x;"); }
    static uint32_t Bits(const CGameInstance* in, bool mask) {
        // The fixture's user data packs two 32-bit halves, category bits low and mask bits high:
        // category 1 with mask 2 is stored as 0x200000001. This needs a 64-bit uintptr_t.
        const uintptr_t data = in->physicsBody->body->GetFixtureList()->GetUserData().pointer;
        return mask ? uint32_t(data >> 32) : uint32_t(data);
    }
};

TEST_F(Categories, OneEventGivesBothObjectsCategoriesThatSeeEachOther) {
    MakeWorld();
    const int32_t a = NewObject("obj_a"), b = NewObject("obj_b"), c = NewObject("obj_c");
    Collide(a, b);
    // Comes after the events are given and before any body binds, as binding is when an object
    // receives its bits.
    Object_Lists_Build();
    CGameInstance* ia = Ball(a, 0, 0);
    CGameInstance* ib = Ball(b, 0, 100);
    CGameInstance* ic = Ball(c, 0, 200);
    EXPECT_EQ(Bits(ia, false), 1u);
    EXPECT_EQ(Bits(ib, false), 2u);
    EXPECT_EQ(Bits(ia, true), 2u) << "an earlier body's mask widens when its partner binds";
    EXPECT_EQ(Bits(ib, true), 1u);
    // An object without collision events has neither category nor mask, so it matches nobody.
    EXPECT_EQ(Bits(ic, false), 0u);
    EXPECT_EQ(Bits(ic, true), 0u);
}

TEST_F(Categories, FilteredPairsNeverTouch) {
    MakeWorld();
    const int32_t ball = NewObject("obj_ball"), floor = NewObject("obj_floor"), ghost = NewObject("obj_ghost");
    Collide(ball, floor);
    Object_Lists_Build();
    CGameInstance* f = Spawn(floor, 0, 100);
    Q("t = physics_fixture_create(); physics_fixture_set_box_shape(t, 200, 10); physics_fixture_bind(t, -1);", f);
    CGameInstance* landed = Ball(ball, 0, 80);
    // Starts at the same height as the other ball and also above the floor, so the missing
    // collision event is what sets the two apart.
    CGameInstance* through = Ball(ghost, 20, 80);
    for (int32_t i = 0; i < 30; ++i) Frame();
    EXPECT_LT(landed->i_y, 90.0f);
    EXPECT_GT(through->i_y, 120.0f);
}

TEST_F(Categories, AChildWithTheParentsPartnersSharesItsCategory) {
    MakeWorld();
    const int32_t parent = NewObject("obj_parent"), wall = NewObject("obj_wall"), child = NewObject("obj_child");
    // The parent is recorded both as an index and as a pointer, and the two must name the same
    // object.
    Object_Find(child)->parent = parent;
    Object_Find(child)->parentObject = Object_Find(parent);
    Collide(parent, wall);
    Collide(child, wall);
    Object_Lists_Build();
    // The child binds first on purpose: slot 0 must still go to the parent, whose partners it
    // shares, and slot 1 must stay at -1, unused.
    Ball(child, 0, 0);
    Ball(parent, 50, 0);
    EXPECT_EQ(World()->categories[0].object, parent);
    EXPECT_EQ(World()->categories[1].object, -1);
}

TEST_F(Categories, ThirtyThreeOwnersLeaveTheLastWithoutACategory) {
    MakeWorld();
    const int32_t hub = NewObject("obj_hub");
    std::vector<int32_t> spokes;
    for (int32_t i = 0; i < 33; ++i) {
        spokes.push_back(NewObject(("obj_spoke" + std::to_string(i)).c_str()));
        Collide(spokes.back(), hub);
    }
    Object_Lists_Build();
    // Slots are handed out in the order of asking, and a 32-bit mask has room for indexes 0 to 31.
    // The hub is never asked about, so it uses none of them and the 33rd spoke is the first to get
    // -1.
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(World()->GetObjectCategory(spokes[size_t(i)]), i);
    EXPECT_EQ(World()->GetObjectCategory(spokes[32]), -1);
    EXPECT_TRUE(ConsoleHas("Unable to assign a collision category for object obj_spoke32."));
}

}  // namespace
