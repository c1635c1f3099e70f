// The phy_ instance variables: the body read and written in pixels, degrees
// and steps, converted with the scale of the body's own world.
#include "physics/Physics_Room.h"

#include "base/Convert.h"
#include "physics/Physics_Check.h"
#include "physics/Physics_World.h"
#include "script/SaveIO.h"
#include "script/Value.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/Variable_BuiltIn.h"

#include <box2d/b2_body.h>

namespace {

// Translates between the units of scripts and those of Box2D, for one variable of one instance at
// a time. Reads of the body divide metres by the world's scale, and writes multiply by it.
// Variables about contacts take another path: they are answered from the pair whose collision
// event is being delivered, not from the body. The debug record goes through the same reads, so
// both show the same values.
constexpr double kDegrees = 180.0 / b2_pi;

bool Real(CValue* out, double v) {
    CValue::SetReal(out, v);
    return true;
}

double RoomSpeed() { return World_State.room.current ? double(World_State.room.current->speed) : 0.0; }

// Works only during a collision event of the running room's world, for an instance of the pair
// being delivered; otherwise the count is 0 and points and normals give false.
bool ReadContact(int32_t variable, const CGameInstance* in, int32_t index, CValue* out) {
    const CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) return false;
    if (variable == PHY_COLLISION_POINTS) return Real(out, w->GetCollisionPointCount(in));
    float x = 0.0f, y = 0.0f;
    const bool normal = variable == PHY_COL_NORMAL_X || variable == PHY_COL_NORMAL_Y;
    if (!(normal ? w->GetCollisionNormal(in, index, &x, &y) : w->GetCollisionPoint(in, index, &x, &y))) return false;
    return Real(out, variable == PHY_COLLISION_X || variable == PHY_COL_NORMAL_X ? x : y);
}

}  // namespace

bool Physics_GetVariable(int32_t variable, CGameInstance* in, int32_t index, CValue* out) {
    const CPhysicsObject* o = in ? in->physicsBody : nullptr;
    if (!o) return false;
    // Relies on the numbering: the contact variables come from PHY_COLLISION_POINTS upwards, the
    // body's own below it.
    if (variable >= PHY_COLLISION_POINTS) return ReadContact(variable, in, index, out);
    const b2Body* b = o->body;
    const double scale = o->world->scale;
    switch (variable) {
        // Keeps Box2D's sign, whereas the image angle is the negated body angle, so the two read
        // as opposites.
        case PHY_ROTATION: return Real(out, b->GetAngle() * kDegrees);
        case PHY_POSITION_X: return Real(out, b->GetPosition().x / scale);
        case PHY_POSITION_Y: return Real(out, b->GetPosition().y / scale);
        case PHY_ANGULAR_VELOCITY: return Real(out, b->GetAngularVelocity() * kDegrees);
        case PHY_LINEAR_VELOCITY_X: return Real(out, b->GetLinearVelocity().x / scale);
        case PHY_LINEAR_VELOCITY_Y: return Real(out, b->GetLinearVelocity().y / scale);
        // From metres a second to pixels a step: 6 m/s at scale 0.1 is 60 pixels a second, and 2 a
        // step at room speed 30.
        case PHY_SPEED_X: return Real(out, b->GetLinearVelocity().x / scale / RoomSpeed());
        case PHY_SPEED_Y: return Real(out, b->GetLinearVelocity().y / scale / RoomSpeed());
        case PHY_BULLET: return Real(out, b->IsBullet() ? 1 : 0);
        case PHY_FIXED_ROTATION: return Real(out, b->IsFixedRotation() ? 1 : 0);
        case PHY_ACTIVE: return Real(out, b->IsEnabled() ? 1 : 0);
        case PHY_MASS: return Real(out, b->GetMass());
        // Box2D 2.4's inertia is already about the body origin.
        case PHY_INERTIA: return Real(out, b->GetInertia());
        case PHY_COM_X: return Real(out, b->GetWorldCenter().x / scale);
        case PHY_COM_Y: return Real(out, b->GetWorldCenter().y / scale);
        case PHY_DYNAMIC: return Real(out, b->GetType() == b2_dynamicBody ? 1 : 0);
        case PHY_KINEMATIC: return Real(out, b->GetType() == b2_kinematicBody ? 1 : 0);
        case PHY_SLEEPING: return Real(out, b->IsAwake() ? 0 : 1);
        default: return false;
    }
}

// False means no body or a variable that cannot be written, such as mass, inertia or the contact
// values. A change that is refused below still gives true.
bool Physics_SetVariable(int32_t variable, CGameInstance* in, int32_t, CValue* value) {
    CPhysicsObject* o = in ? in->physicsBody : nullptr;
    if (!o) return false;
    b2Body* b = o->body;
    const float scale = o->world->scale;
    const float v = float(value->real);
    // Each position or velocity write sets one axis and passes the other back from these values.
    const b2Vec2 p = b->GetPosition(), velocity = b->GetLinearVelocity();
    const float steps = float(RoomSpeed());
    switch (variable) {
        case PHY_ROTATION: o->SetRotation(v); break;
        case PHY_POSITION_X: o->SetPosition(v * scale, p.y); break;
        case PHY_POSITION_Y: o->SetPosition(p.x, v * scale); break;
        case PHY_ANGULAR_VELOCITY: o->SetAngularVelocity(v); break;
        case PHY_LINEAR_VELOCITY_X: o->SetLinearVelocity(v * scale, velocity.y); break;
        case PHY_LINEAR_VELOCITY_Y: o->SetLinearVelocity(velocity.x, v * scale); break;
        // The reverse of the read: 2 pixels a step at scale 0.1 and room speed 30 become 6 m/s.
        case PHY_SPEED_X: o->SetLinearVelocity(v * scale * steps, velocity.y); break;
        case PHY_SPEED_Y: o->SetLinearVelocity(velocity.x, v * scale * steps); break;
        case PHY_BULLET: b->SetBullet(value->real > 0.5); break;
        case PHY_FIXED_ROTATION: {
            const bool fixed = value->real > 0.5;
            if (!o->world->Unlocked()) break;
            // Turning rotation back on resets the mass, which Box2D asserts on.
            if (!fixed && b->GetType() == b2_dynamicBody && !Physics_MassResetHolds(b, nullptr, 0.0f, false)) {
                Physics_Refuse("free rotation for a body whose inertia about its centre rounds away");
                break;
            }
            b->SetFixedRotation(fixed);
            break;
        }
        case PHY_ACTIVE:
            // Box2D asserts that the world is not stepping when a body is enabled or disabled.
            if (o->world->Unlocked()) b->SetEnabled(value->real > 0.5);
            break;
        default: return false;
    }
    return true;
}

bool Physics_WriteDebugFields(SaveWriter& out, CGameInstance* in) {
    if (in == nullptr || in->physicsBody == nullptr) return false;
    // Starts from a fresh value each time, so a failed read or a value that is not a real gives 0
    // and never the previous field.
    auto value = [in](int32_t variable) {
        CValue v{};
        return Physics_GetVariable(variable, in, 0, &v) && v.Kind() == VALUE_REAL ? v.real : 0.0;
    };
    auto word = [&](int32_t variable) { out.U32(uint32_t(Convert_RealToInt32(value(variable)))); };
    auto real = [&](int32_t variable) { out.F32(float(value(variable))); };
    // The order of the calls from here on is the layout of the record; a reader depends on it, so
    // fields cannot be moved or left out.
    word(PHY_ACTIVE);
    word(PHY_FIXED_ROTATION);
    for (int32_t v : {PHY_ANGULAR_VELOCITY, PHY_LINEAR_VELOCITY_X, PHY_LINEAR_VELOCITY_Y, PHY_SPEED_X, PHY_SPEED_Y,
                      PHY_POSITION_X, PHY_POSITION_Y, PHY_ROTATION})
        real(v);
    word(PHY_BULLET);
    real(PHY_COM_X);
    real(PHY_COM_Y);
    word(PHY_DYNAMIC);
    word(PHY_KINEMATIC);
    real(PHY_INERTIA);
    real(PHY_MASS);
    word(PHY_SLEEPING);
    return true;
}
