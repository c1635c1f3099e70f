// Fixture templates and bodies: shapes and their masses, body kinds, the
// polygon checks, bodies made for physics objects, the phy_ variables,
// forces, overlap tests, and contacts delivered as collision events.
#include "PhysicsFixture.h"

#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Fixture.h"
#include "script/Event_Names.h"
#include "world/Variable_BuiltIn.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The world scale is 0.1 metres a pixel, so script lengths shrink tenfold before Box2D sees them:
// 10 pixels are 1 metre, and the expected masses below are worked out in metres.
class PhysicsBodies : public PhysicsFixture {
protected:
    // The base goes first because it makes the current room, and MakeWorld puts the world into
    // that room.
    void SetUp() override {
        PhysicsFixture::SetUp();
        MakeWorld(0.1f);
        m_object = NewObject("obj_thing");
    }
    // The setup text runs with the new instance as self and reaches the template through its
    // variable f. It must end in a semicolon or be empty, since the bind call is appended straight
    // after it. Target -1 is the calling instance. When the bind is refused the instance still
    // comes back, with a null physicsBody.
    CGameInstance* Bound(const std::string& setup, float x = 0, float y = 0) {
        CGameInstance* in = Spawn(m_object, x, y);
        Q("f = physics_fixture_create(); " + setup + " physics_fixture_bind(f, -1);", in);
        return in;
    }
    int32_t m_object = -1;
};

// Circle: radius 10 px is 1 m, area pi, times density 2. Box: the sizes are half extents, so 10 by
// 5 is a 2 m by 1 m box, and density 0.5 gives 1 kg. Polygon: a square metre at density 3 is 3 kg.
// Without a density the mass is 0 and the body is static unless the template was made kinematic.
TEST_F(PhysicsBodies, ShapesGiveTheirMassesAndDensityPicksTheKind) {
    const float pi = b2_pi;
    struct Case {
        const char* setup;
        double mass;
        const char* kind;
    } const cases[] = {
        {"physics_fixture_set_circle_shape(f, 10); physics_fixture_set_density(f, 2);", 2 * pi * 1 * 1, "dynamic"},
        {"physics_fixture_set_box_shape(f, 10, 5); physics_fixture_set_density(f, 0.5);", 0.5 * 2 * 1, "dynamic"},
        {"physics_fixture_set_polygon_shape(f); physics_fixture_add_point(f, 0, 0); physics_fixture_add_point(f, 10, 0);"
         "physics_fixture_add_point(f, 10, 10); physics_fixture_add_point(f, 0, 10); physics_fixture_set_density(f, 3);",
         3.0, "dynamic"},
        {"physics_fixture_set_box_shape(f, 10, 10);", 0, "static"},
        {"physics_fixture_set_box_shape(f, 10, 10); physics_fixture_set_kinematic(f);", 0, "kinematic"},
        {"physics_fixture_set_edge_shape(f, 0, 0, 100, 0);", 0, "static"},
    };
    for (const Case& c : cases) {
        CGameInstance* in = Bound(c.setup);
        ASSERT_NE(in->physicsBody, nullptr) << c.setup;
        EXPECT_NEAR(Q("return phy_mass;", in), c.mass, 1e-4) << c.setup;
        // Static is what remains when neither variable reads true, so the order of the two
        // questions decides the name.
        const std::string kind = Q("return phy_dynamic;", in) ? "dynamic" : Q("return phy_kinematic;", in) ? "kinematic" : "static";
        EXPECT_EQ(kind, c.kind) << c.setup;
    }
}

// Half extents of 10 px make a box of 2 m by 2 m, 4 kg at density 1. The second bind must add its
// mass to the same body, giving 8, and not replace the first fixture or make a new body.
TEST_F(PhysicsBodies, BindingTwiceAddsASecondFixtureToTheOneBody) {
    CGameInstance* in = Spawn(m_object, 0, 0);
    Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 10, 10); physics_fixture_set_density(f, 1);"
      "physics_fixture_bind(f, -1); physics_fixture_bind(f, -1);",
      in);
    int32_t fixtures = 0;
    for (const b2Fixture* f = in->physicsBody->body->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
    EXPECT_EQ(fixtures, 2);
    EXPECT_NEAR(Q("return phy_mass;", in), 8.0, 1e-4);
}

// The template is kept in a global because the calls without an instance each run on a scratch
// instance of their own, and a variable of that instance would be gone by the next call.
TEST_F(PhysicsBodies, BindingToAllAndToAnObject) {
    const int32_t other = NewObject("obj_other");
    CGameInstance* a = Spawn(m_object, 0, 0);
    CGameInstance* b = Spawn(m_object, 50, 0);
    CGameInstance* c = Spawn(other, 100, 0);
    Q("global.f = physics_fixture_create(); physics_fixture_set_circle_shape(global.f, 2); physics_fixture_bind(global.f, " +
      std::to_string(m_object) + ");");
    EXPECT_NE(a->physicsBody, nullptr);
    EXPECT_NE(b->physicsBody, nullptr);
    EXPECT_EQ(c->physicsBody, nullptr);
    // Target -3 reaches every instance whatever its object, so c gets its first fixture here while
    // a, bound through its object before, gets another on the body it has.
    Q("physics_fixture_bind(global.f, -3);");
    EXPECT_NE(c->physicsBody, nullptr);
    EXPECT_EQ(a->physicsBody->body->GetFixtureList()->GetNext() != nullptr, true) << "a second fixture for -3";
    // Neither number was handed out: 199999 is no target and 12345 is no template. The two are
    // reported with different messages.
    Q("physics_fixture_bind(global.f, 199999);");
    EXPECT_TRUE(ConsoleHas("  is not valid."));
    Q("physics_fixture_bind(12345, -1);");
    EXPECT_TRUE(ConsoleHas("The physics fixture does not exist"));
}

// With y growing downwards, clockwise means that the cross product of two following edges is
// positive. (0,0), (1,0), (1,1) has edges (1,0) and (0,1), giving +1; (0,1), (1,1), (1,0) has
// edges (1,0) and (0,-1), giving -1. Two points have no turn yet, so a wrong order cannot show
// before the third.
TEST_F(PhysicsBodies, PolygonPointsMustRunClockwiseAndConvex) {
    CPhysicsFixture* f = Physics_CreateFixture();
    f->SetPolygonShape();
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(1, 0));
    EXPECT_TRUE(f->AddPoint(1, 1));
    EXPECT_TRUE(f->AddPoint(0, 1));
    // Choosing the polygon shape again empties the point list: three more points bring the count
    // to 3, not to 7.
    f->SetPolygonShape();
    EXPECT_TRUE(f->AddPoint(0, 1));
    EXPECT_TRUE(f->AddPoint(1, 1));
    EXPECT_FALSE(f->AddPoint(1, 0)) << "anti-clockwise fails at the third point";
    EXPECT_EQ(f->pointCount, 3) << "the point stays";
    EXPECT_TRUE(ConsoleHas("ERROR: The polygon shape for fixture " + std::to_string(f->id) +
                           " is concave or ordered anti-clockwise"));
    f->SetPolygonShape();
    for (int32_t i = 0; i < 8; ++i) f->AddPoint(std::cos(-i * b2_pi / 4), std::sin(-i * b2_pi / 4));
    EXPECT_EQ(f->pointCount, 8);
    // Eight points are the limit, and the ninth is refused without being stored. This differs from
    // a point refused for its order, which stays in the list.
    EXPECT_FALSE(f->AddPoint(0, 0));
    EXPECT_EQ(f->pointCount, 8);
    f->SetBoxShape(1, 1);
    EXPECT_FALSE(f->AddPoint(0, 0)) << "a box takes no points";
    // The built-in answers with one message that lists all the conditions, so the same text
    // appears here, where the template is a box, as for a bad order or too many points.
    Q("physics_fixture_add_point(" + std::to_string(f->id) + ", 1, 1);");
    EXPECT_TRUE(ConsoleHas("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"));
}

// A polygon template of two points binds nothing: too few vertices.
TEST_F(PhysicsBodies, APolygonOfTooFewPointsIsAFatalErrorAndNoBody) {
    for (const char* points : {"", "physics_fixture_add_point(f, 0, 0);",
                               "physics_fixture_add_point(f, 0, 0); physics_fixture_add_point(f, 10, 0);"}) {
        // Each round must raise its own report, so the text and the script error of the round
        // before are dropped first.
        ClearConsole();
        CGameInstance* in = Bound(std::string("physics_fixture_set_polygon_shape(f); ") + points);
        EXPECT_EQ(in->physicsBody, nullptr) << points;
        EXPECT_TRUE(ConsoleHas("Too few vertices in polygon shape fixture for obj_thing")) << points;
    }
    // This also resets the script error and the requested room, so the fatal error provoked above
    // does not outlive the test.
    ClearConsole();
}

// The template has no density, so the body starts static, and Box2D does not move static bodies.
// Writing a speed therefore has to change the kind as well.
TEST_F(PhysicsBodies, AStaticBodyGivenAVelocityTurnsKinematic) {
    CGameInstance* in = Bound("physics_fixture_set_box_shape(f, 10, 10);");
    Q("phy_speed_x = 2;", in);
    EXPECT_EQ(in->physicsBody->body->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(in->physicsBody->body->GetLinearVelocity().x, 6.0f) << "2 px/step x 0.1 x 30 steps/s";
    // At room speed 30 a frame lasts 1/30 s: 6 m/s covers 0.2 m, which is 2 pixels at scale 0.1.
    // The update writes the body's position back to the instance.
    Frame();
    EXPECT_NEAR(in->i_x, 2.0f, 1e-5) << "two pixels in one step";
}

// Lengths are multiplied by 0.1 on the way in: y 70 becomes 7 m, and 30 px/s becomes 3 m/s. Angles
// go from degrees to radians with their sign kept. The box is centred on the instance, so its
// centre of mass reads the same as its position.
TEST_F(PhysicsBodies, VariablesReadAndWriteTheBodyInPixelsAndDegrees) {
    CGameInstance* in = Bound("physics_fixture_set_box_shape(f, 10, 10); physics_fixture_set_density(f, 1);", 100, 50);
    EXPECT_FLOAT_EQ(float(Q("return phy_position_x;", in)), 100.0f);
    EXPECT_FLOAT_EQ(float(Q("return phy_com_y;", in)), 50.0f);
    Q("phy_position_y = 70; phy_rotation = 90; phy_linear_velocity_x = 30; phy_angular_velocity = 180;", in);
    const b2Body* b = in->physicsBody->body;
    EXPECT_FLOAT_EQ(b->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(b->GetPosition().y, 7.0f);
    EXPECT_NEAR(b->GetAngle(), b2_pi / 2, 1e-6);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, 3.0f);
    EXPECT_NEAR(b->GetAngularVelocity(), b2_pi, 1e-6);
    EXPECT_NEAR(Q("return phy_rotation;", in), 90.0, 1e-4);
    // phy_speed_x counts pixels a step, phy_linear_velocity_x pixels a second: 30 px/s at 30 steps
    // a second reads as 1.
    EXPECT_NEAR(Q("return phy_speed_x;", in), 1.0, 1e-5);
    EXPECT_NEAR(Q("return phy_inertia;", in), b->GetInertia(), 1e-6);
    Q("phy_bullet = 1; phy_fixed_rotation = 1;", in);
    EXPECT_TRUE(b->IsBullet());
    EXPECT_EQ(Q("return phy_fixed_rotation;", in), 1.0);
    // Deactivating disables the body in Box2D but is not sleep, so phy_sleeping still reads 0.
    Q("phy_active = 0;", in);
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_EQ(Q("return phy_sleeping;", in), 0.0);
}

TEST_F(PhysicsBodies, ForcesImpulsesTorqueAndMass) {
    CGameInstance* in = Bound("physics_fixture_set_box_shape(f, 10, 10); physics_fixture_set_density(f, 1);");
    b2Body* b = in->physicsBody->body;
    Q("physics_apply_impulse(0, 0, 4, 0);", in);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, 1.0f) << "impulse / mass (4 kg)";
    // The point is 10 px below the centre, an arm of (0, 1) m. Its cross product with the impulse
    // (4, 0) is 0 * 0 - 1 * 4 = -4, hence a negative spin.
    Q("physics_apply_local_impulse(0, 10, 4, 0);", in);
    EXPECT_LT(b->GetAngularVelocity(), 0.0f) << "a push below the centre turns it";
    // Both velocities left by the impulses are cleared so that the frame below measures the force
    // and the torque from rest.
    b->SetLinearVelocity(b2Vec2(0, 0));
    b->SetAngularVelocity(0);
    const float inertia = b->GetInertia();
    Q("physics_apply_force(0, 0, 8, 0); physics_apply_torque(2);", in);
    // A force of 8 on 4 kg is 2 m/s², and over one frame of 1/30 s that gives about 0.067 m/s. The
    // torque is divided by the inertia in the same way.
    Frame();
    EXPECT_NEAR(b->GetLinearVelocity().x, 8.0f / 4 / 30, 1e-5);
    EXPECT_NEAR(b->GetAngularVelocity(), 2.0f / inertia / 30, 1e-5);
    Frame();
    EXPECT_NEAR(b->GetLinearVelocity().x, 8.0f / 4 / 30, 1e-5) << "forces last one frame";
    // Set mass properties replace what the fixtures gave: mass 10 instead of 4, and an inertia of
    // 5.
    Q("physics_mass_properties(10, 0, 0, 5);", in);
    EXPECT_FLOAT_EQ(b->GetMass(), 10.0f);
    EXPECT_FLOAT_EQ(b->GetInertia(), 5.0f);
    // The object is not marked for physics here and nothing is bound to this instance, so it has
    // no body to push.
    CGameInstance* bodiless = Spawn(m_object, 0, 0);
    Q("physics_apply_force(0, 0, 1, 1);", bodiless);
    EXPECT_TRUE(ConsoleHas("The instance does not have an associated physics representation"));
}

// The caller is a box reaching 10 px each way, the target a circle covering x 90 to 110. Placed at
// 95 the box spans 85 to 105 and overlaps; at 50 it spans 40 to 60 and does not. Both bodies are
// static, which an overlap test allows although Box2D makes no contacts between such pairs.
TEST_F(PhysicsBodies, OverlapTestsPlaceTheCallersFixtures) {
    CGameInstance* a = Bound("physics_fixture_set_box_shape(f, 10, 10);", 0, 0);
    CGameInstance* b = Bound("physics_fixture_set_circle_shape(f, 10);", 100, 0);
    const std::string target = std::to_string(b->i_id);
    EXPECT_EQ(Q("return physics_test_overlap(95, 0, 0, " + target + ");", a), 1.0);
    EXPECT_EQ(Q("return physics_test_overlap(50, 0, 0, " + target + ");", a), 0.0);
    // The placing is only tried out and the body stays at 0. Turned by 45 degrees the box reaches
    // about 14 px, from 36 to 64, clear of its own body at -10 to 10.
    EXPECT_EQ(Q("return physics_test_overlap(50, 0, 45, -1);", a), 0.0) << "itself, placed away from itself";
    // The caller's own fixtures count as a target: tried at 5, the box spans -5 to 15 and meets
    // its body at 0.
    EXPECT_EQ(Q("return physics_test_overlap(5, 0, 0, -1);", a), 1.0);
    EXPECT_EQ(Q("return physics_test_overlap(95, 0, 0, " + std::to_string(m_object) + ");", a), 1.0);
    Q("physics_test_overlap(0, 0, 0, 177777);", a);
    EXPECT_TRUE(ConsoleHas("physics_test_overlap:   is not valid."));
}

// ---- objects marked as physics objects ----------------------------------------------

class PhysicsObjects : public PhysicsBodies {
protected:
    // With the object marked, its instances get their body as they are created, without a bind.
    // The sprite has to be set too, since an object without one gets no body, and density 1 makes
    // the bodies dynamic.
    void SetUp() override {
        PhysicsBodies::SetUp();
        m_sprite = Sprite_AddEmpty();
        CGameObject* o = Object_Find(m_object);
        o->sprite = m_sprite;
        o->usesPhysics = true;
        o->density = 1;
        o->friction = 0.3f;
    }
    void TearDown() override {
        Sprite_Free();
        PhysicsBodies::TearDown();
    }
    // The object owns its point array, so the old block is freed before a new one takes its place.
    // For shape 0, a circle, the second point's x holds the radius.
    void Points(int32_t shape, std::initializer_list<CGameObjectPoint> points) {
        CGameObject* o = Object_Find(m_object);
        o->shape = shape;
        MEM_FREE(o->points);
        o->pointCount = int32_t(points.size());
        o->points = static_cast<CGameObjectPoint*>(MEM_ALLOC(sizeof(CGameObjectPoint) * points.size(), false));
        int32_t k = 0;
        for (const CGameObjectPoint& p : points) o->points[k++] = p;
    }
    // An instance as a room definition makes it: scaled before its body.
    CGameInstance* Placed(float xs, float ys) {
        // Spawn makes the body while it adds the instance, before a caller could set a scale. The
        // steps are therefore taken one by one here, and the body comes last because its shape is
        // built from the scales.
        CGameInstance* in = new CGameInstance(0, 0, Room_NextInstanceID(), m_object, true);
        in->i_imagescalex = xs;
        in->i_imagescaley = ys;
        World_State.room.current->activeList.InsertByDepth(in);
        Instance_Add(in);
        Physics_CreateInstanceBody(in, World_State.room.current);
        return in;
    }
    int32_t m_sprite = -1;
};

// The reports name the object in their header as well, whatever event of
// another object was published before (at game start: the last compiled).
TEST_F(PhysicsObjects, CirclesScaleWithEqualImageScalesOnly) {
    const int32_t other = NewObject("obj_other");
    Script_State.event.object = other;
    Script_State.event.type = EVENT_STEP;
    Script_State.event.number = 2;
    // The radius is 5 px: scaled by 2 and then by 0.1 it is 1.0 m.
    Points(0, {{5, 5}, {5, 0}});
    CGameInstance* doubled = Placed(2, 2);
    ASSERT_NE(doubled->physicsBody, nullptr);
    EXPECT_FLOAT_EQ(doubled->physicsBody->body->GetFixtureList()->GetShape()->m_radius, 1.0f);
    // Scales of 2 and 1 would need an ellipse. The mismatch is reported and the radius stays
    // unscaled, 5 * 0.1 = 0.5, but a body is made all the same.
    CGameInstance* uneven = Placed(2, 1);
    EXPECT_FLOAT_EQ(uneven->physicsBody->body->GetFixtureList()->GetShape()->m_radius, 0.5f);
    EXPECT_TRUE(ConsoleHas("for object obj_thing:\n\n\nImage scale for physics object using circle collision "
                           "should not vary across axes: obj_thing"));
    // One point leaves the circle without its radius.
    Points(0, {{5, 5}});
    ClearConsole();
    Placed(1, 1);
    EXPECT_TRUE(ConsoleHas("for object obj_thing:\n\n\nCorrupt shape data for obj_thing"));
    EXPECT_FALSE(ConsoleHas("obj_other"));
    EXPECT_EQ(Script_State.event.object, other) << "the event is published again";
    EXPECT_EQ(Script_State.event.type, EVENT_STEP);
}

// An instance the room makes as it starts is made outside any event: a
// report raised while its body is made names that making, the instance, its
// object and the room, not the event published last (one that never ran).
TEST_F(PhysicsObjects, ReportsWhileTheRoomMakesAnInstanceNameThatMaking) {
    const int32_t other = NewObject("obj_other");
    const int32_t room = Room_Add();
    // The stored room gets a world of its own; the fixture's world belongs to the current room,
    // which is a different one.
    Physics_CreateRoomWorld(Room_Get(room));
    const int32_t id = Room_Get(room)->AddInstanceDef(10, 10, m_object);
    // The whole header is compared, joined to the message, so that the report must name the
    // instance, the object and the room in this order.
    const std::string made = "ERROR in\ncreation of instance " + std::to_string(id) + "\nfor object obj_thing in room " +
                             Room_GetName(room) + ":\n\n\n";
    const struct {
        int32_t shape;
        std::vector<CGameObjectPoint> points;
        const char* says;
    } cases[] = {
        {1, {}, "Too few vertices in polygon shape fixture for obj_thing"},
        {0, {{5, 5}}, "Corrupt shape data for obj_thing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        ClearConsole();
        // A key press of another object is published anew each round. It stands for the leftover
        // event that the report must not name and that must be back in place afterwards.
        Script_State.event.object = other;
        Script_State.event.type = EVENT_KEYPRESS;
        Script_State.event.number = 27;
        CGameObject* o = Object_Find(m_object);
        o->shape = c.shape;
        MEM_FREE(o->points);
        o->pointCount = int32_t(c.points.size());
        // The extra element keeps the block from having size zero in the case without points.
        o->points = static_cast<CGameObjectPoint*>(MEM_ALLOC(sizeof(CGameObjectPoint) * (c.points.size() + 1), false));
        for (size_t k = 0; k < c.points.size(); ++k) o->points[k] = c.points[k];
        {
            // The instance and its body are made inside Assign, in a temporary room, so the report
            // is raised there. The block destroys that room before the checks.
            CGameRoom state;
            state.Assign(Room_Get(room), true);
        }
        EXPECT_TRUE(ConsoleHas(made + c.says)) << s_console;
        EXPECT_FALSE(ConsoleHas("obj_other")) << s_console;
        EXPECT_EQ(Script_State.event.object, other) << "the event is published again";
        EXPECT_EQ(Script_State.event.type, EVENT_KEYPRESS);
    }
}

TEST_F(PhysicsObjects, MirroredShapesStayClockwise) {
    // Scaling x by -1 turns (0,0), (10,0), (10,10) into (0,0), (-10,0), (-10,10), whose edges turn
    // the other way. The body maker has to put the points back in clockwise order, or the concave
    // report would appear.
    Points(2, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    CGameInstance* mirrored = Placed(-1, 1);
    ASSERT_NE(mirrored->physicsBody, nullptr);
    EXPECT_FALSE(ConsoleHas("concave"));
    EXPECT_NEAR(Q("return phy_mass;", mirrored), 1.0, 1e-5);
    const b2Fixture* f = mirrored->physicsBody->body->GetFixtureList();
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
    // The mass is the same on either side, so these two points tell that the square really lies
    // left of the origin.
    EXPECT_FALSE(f->TestPoint(b2Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(f->TestPoint(b2Vec2(-0.5f, 0.5f)));
}

TEST_F(PhysicsObjects, NoSpriteNoBody) {
    Points(1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Only the sprite changes between the two spawns; the shape and the physics mark stay, so the
    // sprite alone decides.
    Object_Find(m_object)->sprite = -1;
    EXPECT_EQ(Spawn(m_object, 0, 0)->physicsBody, nullptr);
    Object_Find(m_object)->sprite = m_sprite;
    EXPECT_NE(Spawn(m_object, 0, 0)->physicsBody, nullptr) << "instance_create makes the body";
}

// ---- contacts ------------------------------------------------------------------------

TEST(PhysicsContact, PointNumbersRunOverTheManifoldsAndStopAtTheEnd) {
    // Numbers run on from one manifold to the next. With two manifolds of two points, number 2
    // passes the two of the first and lands on point 0 of the second; 4 and -1 lie outside.
    CPhysicsContactStack stack;
    CPhysicsContact c;
    SPhysicsWorldManifold m;
    m.normal.Set(0, 1);
    m.points[0].Set(1, 2);
    m.points[1].Set(3, 4);
    stack.AddManifold(c, 2, m);
    stack.AddManifold(c, 2, m);
    EXPECT_EQ(c.PointCount(), 4);
    struct Case {
        int32_t n;
        bool found;
        int32_t manifold, point;
    } const cases[] = {{0, true, 0, 0}, {1, true, 0, 1}, {2, true, 1, 0}, {3, true, 1, 1}, {4, false, 0, 0}, {-1, false, 0, 0}};
    for (const Case& k : cases) {
        int32_t manifold = 0, point = 0;
        EXPECT_EQ(c.Locate(k.n, &manifold, &point), k.found) << k.n;
        if (k.found) {
            EXPECT_EQ(manifold * 10 + point, k.manifold * 10 + k.point) << k.n;
        }
    }
    // Seven more manifolds of one point are offered with two already stored. Those for i = 2 to 7
    // fill the eight places and i = 8 is dropped, which leaves 2 * 2 + 6 = 10 points.
    for (int32_t i = 2; i < 9; ++i) {
        m.normal.Set(0, float(i));
        stack.AddManifold(c, 1, m);
    }
    EXPECT_EQ(c.manifoldCount, 8);
    EXPECT_EQ(c.PointCount(), 10) << "the ninth manifold is dropped";
    // The normals show which were kept: the first two have y 1, the others their own index, so the
    // last one offered has overwritten nothing.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(c.Manifold(i).normal.y, i < 2 ? 1.0f : float(i)) << i;
    int32_t manifold = 0, point = 0;
    // The first two manifolds take numbers 0 to 3 and the six single ones 4 to 9, so the last
    // number is in manifold 7.
    ASSERT_TRUE(c.Locate(9, &manifold, &point));
    EXPECT_EQ(c.Manifold(manifold).points[point].x, 1.0f);
    EXPECT_EQ(manifold, 7);
}

class PhysicsContacts : public PhysicsBodies {};

TEST_F(PhysicsContacts, TouchingPairsPerformBothCollisionEventsWithTheirPoints) {
    const int32_t ground = NewObject("obj_ground");
    // The collision variables have values only while the event runs, so the handler copies them
    // into globals for the checks after the frames.
    GiveEvent(m_object, EVENT_COLLISION, ground,
              "global.points = phy_collision_points; global.cy = phy_collision_y[0]; global.ny = phy_col_normal_y[0];"
              "global.seen += 1;");
    GiveEvent(ground, EVENT_COLLISION, m_object, "global.back += 1;");
    Object_Lists_Build();
    Q("global.seen = 0; global.back = 0; global.points = 0;");
    CGameInstance* floor = Spawn(ground, 0, 100);
    Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 100, 10); physics_fixture_bind(f, -1);", floor);
    // The ground's half height of 10 px around y 100 puts its top at 90. The box's lower edge
    // starts at 89, one pixel above, and it comes to rest with its centre at 85.
    CGameInstance* box = Bound("physics_fixture_set_box_shape(f, 5, 5); physics_fixture_set_density(f, 1);", 0, 84);
    // 120 updates a second at room speed 30 make four sub-steps a frame. Each adds a manifold of
    // two points for the flat contact, which gives the 8 points expected below.
    World()->updateSpeed = 120;
    for (int32_t i = 0; i < 20; ++i) Frame();
    EXPECT_GT(Q("return global.seen;"), 0.0);
    EXPECT_EQ(Q("return global.seen;"), Q("return global.back;"));
    EXPECT_EQ(Q("return global.points;"), 8.0) << "two points in each of the frame's 4 manifolds";
    EXPECT_NEAR(Q("return global.cy;"), 90.0, 0.5) << "the point lies on the ground's top, in pixels";
    EXPECT_NEAR(std::fabs(Q("return global.ny;")), 1.0, 1e-4);
    EXPECT_NEAR(box->i_y, 85.0, 0.5);
    // Read outside an event, the variable must raise an error; either the abort flag or the
    // console text counts as proof.
    Q("x = phy_collision_x[0];", box);
    EXPECT_TRUE(Script_State.error.aborting || ConsoleHas("Variable Get")) << "no value outside a collision event";
    ClearConsole();
}

TEST_F(PhysicsContacts, EveryPairOfAFrameKeepsOneRecordWithAManifoldPerSubStep) {
    // Enough resting pairs to grow the pair index several times over, and
    // two sub-steps a frame, whose manifolds all join each pair's one record.
    const int32_t ground = NewObject("obj_ground");
    GiveEvent(m_object, EVENT_COLLISION, ground, "global.seen += 1; global.points += phy_collision_points;");
    GiveEvent(ground, EVENT_COLLISION, m_object, "global.back += 1;");
    Object_Lists_Build();
    CGameInstance* floor = Spawn(ground, 0, 100);
    Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 20000, 10); physics_fixture_bind(f, -1);", floor);
    constexpr int32_t kBoxes = 1500;
    // The boxes are 10 px wide and 20 px apart, so they never touch each other and each has a
    // single pair, with the ground. They run from -15000 to 14980, within the ground's 20000 px
    // each way.
    for (int32_t i = 0; i < kBoxes; ++i)
        Bound("physics_fixture_set_box_shape(f, 5, 5); physics_fixture_set_density(f, 1);", float(-15000 + i * 20), 84);
    World()->updateSpeed = 120;
    for (int32_t i = 0; i < 10; ++i) Frame();
    // The counters restart once the boxes have settled, so the next frame is measured alone: 1500
    // events on each side and 1500 * 8 = 12000 points.
    Q("global.seen = 0; global.back = 0; global.points = 0;");
    Frame();
    EXPECT_EQ(Q("return global.seen;"), double(kBoxes)) << "one event a pair, not one a sub-step";
    EXPECT_EQ(Q("return global.back;"), double(kBoxes));
    EXPECT_EQ(Q("return global.points;"), 8.0 * kBoxes) << "two points in each of the frame's 4 manifolds";
}

TEST_F(PhysicsContacts, SensorsReportTheStartOfTouchingOnly) {
    const int32_t zone = NewObject("obj_zone");
    GiveEvent(m_object, EVENT_COLLISION, zone, "global.entered += 1;");
    Object_Lists_Build();
    Q("global.entered = 0;");
    CGameInstance* area = Spawn(zone, 0, 0);
    Q("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 50, 50); physics_fixture_set_sensor(f, 1);"
      "physics_fixture_bind(f, -1);",
      area);
    // The density matters: it makes the circle dynamic, and Box2D gives no contact between two
    // static bodies.
    Bound("physics_fixture_set_circle_shape(f, 2); physics_fixture_set_density(f, 1);", 0, 0);
    // Without gravity the circle stays inside the zone for all five frames, so touching starts
    // once. A solid pair would raise its event again in each of them.
    World()->SetGravity(0, 0);
    for (int32_t i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Q("return global.entered;"), 1.0);
}

}  // namespace
