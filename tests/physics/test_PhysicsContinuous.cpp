// Box2D's continuous collision as built from third_party/: our copy walks only
// the contacts that can have a time of impact, and must find the same events
// in the same order as upstream's walk over every contact.
#include <box2d/box2d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Folds every body's position and angle into an FNV-1a hash.
void HashBodies(b2World& world, uint64_t* hash) {
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        const float v[3] = {b->GetPosition().x, b->GetPosition().y, b->GetAngle()};
        uint32_t bits[3];
        std::memcpy(bits, v, sizeof bits);
        for (uint32_t x : bits) {
            *hash ^= x;
            *hash *= 1099511628211ull;
        }
    }
}

struct SceneResult {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a of every transform after every step
    float lowestFastBox = 0;
    float furthestBullet = 0;
    float sensorCrosser = 0;
};

// Fast boxes shot through a sensor band at a thin floor, bullets fired into a
// row of resting boxes towards a thin wall, and a kinematic paddle: hundreds
// of time-of-impact events, some on contacts made during the same step's
// earlier events.
SceneResult RunScene(int32_t steps) {
    b2World world(b2Vec2(0, -10));
    auto staticBox = [&](float x, float y, float hw, float hh, bool sensor) {
        b2BodyDef def;
        def.position.Set(x, y);
        b2PolygonShape shape;
        shape.SetAsBox(hw, hh);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.isSensor = sensor;
        world.CreateBody(&def)->CreateFixture(&fd);
    };
    staticBox(0, 0, 20, 0.05f, false);
    staticBox(-20, 10, 0.05f, 10, false);
    staticBox(20, 10, 0.05f, 10, false);
    staticBox(0, 12, 20, 0.5f, true);
    b2BodyDef kdef;
    kdef.type = b2_kinematicBody;
    kdef.position.Set(-15, 3);
    kdef.linearVelocity.Set(30, 0);
    b2PolygonShape paddleShape;
    paddleShape.SetAsBox(1, 0.05f);
    world.CreateBody(&kdef)->CreateFixture(&paddleShape, 1);
    std::vector<b2Body*> fast, bullets;
    b2PolygonShape small;
    small.SetAsBox(0.1f, 0.1f);
    for (int32_t i = 0; i < 40; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(-18 + float(i) * 0.9f, 15 + float(i % 7) * 0.7f);
        def.angle = 0.1f * float(i);
        def.linearVelocity.Set(float(i % 5) * 20 - 40, -250 - 10 * float(i % 3));
        b2Body* b = world.CreateBody(&def);
        b->CreateFixture(&small, 1);
        fast.push_back(b);
    }
    for (int32_t i = 0; i < 20; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(5 + 0.3f * float(i % 10), 0.2f + 0.25f * float(i / 10));
        world.CreateBody(&def)->CreateFixture(&small, 1);
    }
    b2CircleShape pellet;
    pellet.m_radius = 0.02f;
    for (int32_t i = 0; i < 10; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.bullet = true;
        def.position.Set(-10 - float(i), 0.2f + 0.05f * float(i % 5));
        def.linearVelocity.Set(300, 0);
        b2Body* b = world.CreateBody(&def);
        b->CreateFixture(&pellet, 50);
        bullets.push_back(b);
    }
    b2BodyDef sdef;
    sdef.type = b2_dynamicBody;
    sdef.position.Set(0, 14);
    sdef.linearVelocity.Set(0, -200);
    b2Body* crosser = world.CreateBody(&sdef);
    crosser->CreateFixture(&small, 1);

    SceneResult r;
    for (int32_t step = 0; step < steps; ++step) {
        world.Step(1.0f / 60, 8, 3);
        HashBodies(world, &r.hash);
    }
    r.lowestFastBox = fast[0]->GetPosition().y;
    for (b2Body* b : fast) r.lowestFastBox = std::min(r.lowestFastBox, b->GetPosition().y);
    r.furthestBullet = bullets[0]->GetPosition().x;
    for (b2Body* b : bullets) r.furthestBullet = std::max(r.furthestBullet, b->GetPosition().x);
    r.sensorCrosser = crosser->GetPosition().y;
    return r;
}

// Bodies whose contacts become able, or unable, to have a time of impact
// while they already exist: projectiles that turn into bullets (one back, one
// destroyed) in front of thin standing plates, a fast box over a floor that
// stops being a sensor (and later is one again), and a box that turns
// kinematic.
struct FlipResult {
    uint64_t hash = 1469598103934665603ull;
    float fallerY = 0;  // before the floor is a sensor again
};

FlipResult RunFlipScene(int32_t steps) {
    b2World world(b2Vec2(0, -10));
    auto body = [&](b2BodyType type, float x, float y) {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, y);
        return world.CreateBody(&def);
    };
    auto box = [](b2Body* b, float hw, float hh, float density) {
        b2PolygonShape shape;
        shape.SetAsBox(hw, hh);
        return b->CreateFixture(&shape, density);
    };
    box(body(b2_staticBody, 0, 0), 30, 0.05f, 0);
    for (int32_t i = 0; i < 6; ++i) box(body(b2_dynamicBody, 2 + float(i) * 0.5f, 1.05f), 0.01f, 1, 5);
    std::vector<b2Body*> projectiles;
    for (int32_t i = 0; i < 6; ++i) {
        b2Body* p = body(b2_dynamicBody, -4 - float(i) * 3, 0.4f + 0.25f * float(i));
        box(p, 0.05f, 0.05f, 1);
        p->SetLinearVelocity(b2Vec2(120, 0));
        projectiles.push_back(p);
    }
    b2Fixture* floor = box(body(b2_staticBody, -10, 5), 3, 0.02f, 0);
    floor->SetSensor(true);
    b2Body* faller = body(b2_dynamicBody, -10, 8);
    box(faller, 0.1f, 0.1f, 1);
    faller->SetLinearVelocity(b2Vec2(0, -150));
    b2Body* turner = body(b2_dynamicBody, 6, 0.3f);
    box(turner, 0.2f, 0.2f, 1);

    FlipResult r;
    for (int32_t step = 0; step < steps; ++step) {
        if (step == 1) {
            for (size_t i = 0; i < projectiles.size(); ++i)
                if (i % 3 != 2) projectiles[i]->SetBullet(true);
            floor->SetSensor(false);
        }
        if (step == 2) world.DestroyBody(projectiles[3]);
        if (step == 3) projectiles[1]->SetBullet(false);
        if (step == 20) {
            r.fallerY = faller->GetPosition().y;
            floor->SetSensor(true);
        }
        if (step == 4) turner->SetType(b2_kinematicBody);
        world.Step(1.0f / 60, 8, 3);
        HashBodies(world, &r.hash);
    }
    return r;
}

TEST(PhysicsContinuous, SameEventsAsUpstreamBox2D) {
    const SceneResult r = RunScene(90);
    EXPECT_GT(r.lowestFastBox, 0.0f) << "a box at 250 m/s went through the 0.1 m floor";
    EXPECT_LT(r.furthestBullet, 20.0f) << "a bullet went through the 0.1 m wall";
    EXPECT_LT(r.sensorCrosser, 11.5f) << "a sensor stopped a body";
    // Upstream Box2D 2.4.1 (Debian's shared build) gives this hash for the
    // same scene: any event found late, missed or in another order changes
    // the bodies' paths.
    EXPECT_EQ(r.hash, 0xfe7d3f625b1c93c9ull);
}

// Our copy keeps whether a contact can have a time of impact (and whether it
// has a sensor) in the contact, and the candidates in a list of their own: a
// bullet flag, a sensor flag or a body type changed while the contact exists,
// and a candidate's body destroyed, must be seen by the next step.
TEST(PhysicsContinuous, FlagsChangedOnExistingContacts) {
    const FlipResult r = RunFlipScene(60);
    EXPECT_GT(r.fallerY, 4.9f) << "a box at 150 m/s went through a floor that stopped being a sensor";
    // Upstream Box2D 2.4.1 (Debian's shared build) gives this hash; a
    // projectile's contacts missed after it became a bullet change it.
    EXPECT_EQ(r.hash, 0x9ecd32b441f25ea4ull);
}

}  // namespace
