// An instance's body: placing and turning it, its velocities and mass, and
// its removal with the joints that hold it.
#include "physics/Physics_Check.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_World.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

namespace {
constexpr float kRadians = b2_pi / 180.0f;
}

void CPhysicsObject::SetPosition(float x, float y) {
    if (!Physics_Finite(x, y)) {
        Physics_Refuse("a non-finite position");
        return;
    }
    if (!world->Unlocked()) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
    const float angle = degrees * kRadians;
    if (!Physics_Finite(angle)) {
        Physics_Refuse("a non-finite angle");
        return;
    }
    if (!world->Unlocked()) return;
    body->SetTransform(body->GetPosition(), angle);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (!Physics_Finite(vx, vy)) {
        Physics_Refuse("a non-finite velocity");
        return;
    }
    if (!world->Unlocked()) return;
    const bool moving = vx != 0.0f || vy != 0.0f;
    if (body->GetType() == b2_staticBody && moving) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
    const float w = degreesPerSecond * kRadians;
    if (!Physics_Finite(w)) {
        Physics_Refuse("a non-finite angular velocity");
        return;
    }
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
    body->SetAwake(true);
}

bool CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia) {
    if (!Physics_Finite(mass, cx, cy, inertia)) return Physics_Refuse("non-finite mass data");
    if (!world->Unlocked()) return false;
    // Box2D takes a mass of 0 or less as 1 and asserts that the inertia
    // about the centre of mass stays positive.
    const float m = mass > 0.0f ? mass : 1.0f;
    const bool turns = inertia > 0.0f && !body->IsFixedRotation();
    if (body->GetType() == b2_dynamicBody && turns && !(inertia - m * (cx * cx + cy * cy) > 0.0f))
        return Physics_Refuse("mass data whose inertia is below the mass times the squared centre distance");
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    body->SetMassData(&data);
    return true;
}

bool Physics_MassResetHolds(b2Body* body, const b2Shape* extra, float density, bool fixedRotation) {
    // The same sums in the same order as b2Body::ResetMassData.
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre = b2Vec2_zero;
    auto add = [&](const b2Shape* shape, float d) {
        if (d == 0.0f) return;
        b2MassData data;
        shape->ComputeMass(&data, d);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) add(f->GetShape(), f->GetDensity());
    if (extra) add(extra, density);
    if (mass > 0.0f) centre *= 1.0f / mass;
    if (!(inertia > 0.0f) || fixedRotation) return true;
    return inertia - mass * b2Dot(centre, centre) > 0.0f;
}

void CPhysicsObject::RemoveFromWorld() {
    if (!body) return;
    Physics_DeleteBodyJoints(world, body);
    // A body that leaves while Box2D steps would tear the step; nothing in a
    // step runs scripts, so this cannot happen, but it must never abort.
    if (world->world.IsLocked()) {
        Physics_Refuse("a body removal while the world steps");
        return;
    }
    world->world.DestroyBody(body);
    body = nullptr;
}
