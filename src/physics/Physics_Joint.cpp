// Joint records, their creation with every input Box2D asserts on checked
// first, and the numeric value codes scripts read and write.
#include "physics/Physics_Joint.h"

#include "physics/Physics_Check.h"
#include "physics/Physics_State.h"
#include "physics/Physics_World.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>

#include <vector>

namespace {

// This module's part of the physics record.
PhysicsIdTable<CPhysicsJoint>& Joints() { return Physics_State.joints; }
using JointIterator = std::vector<PhysicsIdTable<CPhysicsJoint>::Entry>::iterator;
// Degrees in one radian. Limits are multiplied by it when read and divided by it when written: 90
// becomes about 1.571.
constexpr float kDegrees = 180.0f / b2_pi;

// The codes are numbered by position from 0, with CODE_MOTOR_SPEED at 7 and CODE_LIMIT_ENABLED at
// 21. Scripts use the numbers, so inserting or reordering an entry would change what existing
// scripts mean.
enum : int32_t {
    CODE_ANCHOR_1_X, CODE_ANCHOR_1_Y, CODE_ANCHOR_2_X, CODE_ANCHOR_2_Y,
    CODE_REACTION_FORCE_X, CODE_REACTION_FORCE_Y, CODE_REACTION_TORQUE,
    CODE_MOTOR_SPEED, CODE_ANGLE, CODE_MOTOR_TORQUE, CODE_MAX_MOTOR_TORQUE,
    CODE_TRANSLATION, CODE_SPEED, CODE_MOTOR_FORCE, CODE_MAX_MOTOR_FORCE,
    CODE_LENGTH_1, CODE_LENGTH_2, CODE_DAMPING_RATIO, CODE_FREQUENCY,
    CODE_LOWER_ANGLE, CODE_UPPER_ANGLE, CODE_LIMIT_ENABLED,
};

// The last step of every creator. It expects Joinable to have passed, because Box2D creates
// nothing in a locked world and the record would be left without a joint. The table then owns the
// record until Destroy or Physics_FreeJoints deletes it.
int32_t Add(CPhysicsWorld* w, const b2JointDef& def) {
    auto* record = new CPhysicsJoint();
    record->joint = w->world.CreateJoint(&def);
    record->id = Physics_State.nextJointId++;
    record->world = w;
    Joints().Put(record->id, record);
    return record->id;
}

// The checks every joint shares: an unlocked world, two bodies of it, not
// one body twice.
bool Joinable(CPhysicsWorld* w, b2Body* a, b2Body* b) {
    // The lock comes first because Box2D must not gain joints in the middle of a step. The bodies
    // are woken only after every check here has passed, and explicitly, since creating a joint in
    // Box2D does not wake them.
    if (!w->Unlocked()) return false;
    if (a == b) return Physics_Refuse("a joint of a body with itself");
    if (a->GetWorld() != &w->world || b->GetWorld() != &w->world) return Physics_Refuse("a joint across worlds");
    a->SetAwake(true);
    b->SetAwake(true);
    return true;
}

void Destroy(JointIterator it);

// Gears that couple this joint go before it.
void DestroyGearsOver(const b2Joint* joint) {
    // Ids are collected first because Destroy erases from the very vector being walked, which
    // would invalidate the loop's iterators. Records that are not gears hold null in gear1 and
    // gear2 and so never match.
    std::vector<int32_t> gears;
    for (const auto& entry : Joints().entries)
        if (entry.second->gear1 == joint || entry.second->gear2 == joint) gears.push_back(entry.first);
    for (int32_t id : gears) {
        auto it = Joints().Find(id);
        // Looked up again by id, since each Destroy shifts the entries. Gears can couple only
        // revolute and prismatic joints, so no gear lies over another and the recursion ends after
        // one level.
        if (it != Joints().entries.end()) Destroy(it);
    }
}

void Destroy(JointIterator it) {
    CPhysicsJoint* record = it->second;
    // Erased before the gears are handled, because their removal changes the table and would leave
    // the iterator invalid. The gears go before the joint they point to, and the record is deleted
    // last because its joint and world are needed until then. The caller must make sure that the
    // world is not locked.
    Joints().entries.erase(it);
    DestroyGearsOver(record->joint);
    record->world->world.DestroyJoint(record->joint);
    delete record;
}

}  // namespace

// The cast relies on PhysicsJointKind having the same numbers as Box2D's b2JointType.
int32_t CPhysicsJoint::Kind() const { return int32_t(joint->GetType()); }

double CPhysicsJoint::Read(int32_t code) const {
    // The inverse time step Box2D is asked with is 1 / update speed.
    const float step = world->updateSpeed != 0 ? 1.0f / float(world->updateSpeed) : 0.0f;
    const int32_t kind = Kind();
    // At most one of these pointers is set, and only after the kind has been compared, so the
    // static casts are valid. A code that does not fit the kind finds null and falls through to 0.
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* distance = kind == PHYSICS_JOINT_DISTANCE ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* pulley = kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(joint) : nullptr;
    switch (code) {
        case CODE_ANCHOR_1_X: return joint->GetAnchorA().x;
        case CODE_ANCHOR_1_Y: return joint->GetAnchorA().y;
        case CODE_ANCHOR_2_X: return joint->GetAnchorB().x;
        case CODE_ANCHOR_2_Y: return joint->GetAnchorB().y;
        case CODE_REACTION_FORCE_X: return joint->GetReactionForce(step).x;
        case CODE_REACTION_FORCE_Y: return joint->GetReactionForce(step).y;
        case CODE_REACTION_TORQUE: return joint->GetReactionTorque(step);
        case CODE_MOTOR_SPEED:
            return revolute ? revolute->GetMotorSpeed() : prismatic ? prismatic->GetMotorSpeed() : 0.0;
        case CODE_ANGLE: return revolute ? revolute->GetJointAngle() : 0.0;
        case CODE_MOTOR_TORQUE: return revolute ? revolute->GetMotorTorque(step) : 0.0;
        case CODE_TRANSLATION: return prismatic ? prismatic->GetJointTranslation() : 0.0;
        case CODE_SPEED: return prismatic ? prismatic->GetJointSpeed() : 0.0;
        case CODE_MOTOR_FORCE: return prismatic ? prismatic->GetMotorForce(step) : 0.0;
        // One code serves two kinds: the set length of a distance joint, or the current rope
        // length on the first side of a pulley.
        case CODE_LENGTH_1:
            return distance ? distance->GetLength() : pulley ? pulley->GetCurrentLengthA() : 0.0;
        case CODE_LENGTH_2: return pulley ? pulley->GetCurrentLengthB() : 0.0;
        // Answered from the record, because the Box2D joint holds only the stiffness and damping
        // that ApplySpring derived from the two settings.
        case CODE_DAMPING_RATIO: return distance ? dampingRatio : 0.0;
        case CODE_FREQUENCY: return distance ? frequency : 0.0;
        // Both limits are given in degrees, whereas CODE_ANGLE passes on Box2D's radians
        // unchanged.
        case CODE_LOWER_ANGLE: return revolute ? revolute->GetLowerLimit() * kDegrees : 0.0;
        case CODE_UPPER_ANGLE: return revolute ? revolute->GetUpperLimit() * kDegrees : 0.0;
        case CODE_LIMIT_ENABLED: return revolute && revolute->IsLimitEnabled() ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void CPhysicsJoint::Write(int32_t code, double value) {
    const float v = float(value);
    // The check is made on the narrowed float, so a double that is finite but overflows to
    // infinity as a float is refused too.
    if (!Physics_Finite(v)) {
        Physics_Refuse("a non-finite joint value");
        return;
    }
    if (!world->Unlocked()) return;
    const int32_t kind = Kind();
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* distance = kind == PHYSICS_JOINT_DISTANCE ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    switch (code) {
        case CODE_MOTOR_SPEED:
            if (revolute) revolute->SetMotorSpeed(v);
            if (prismatic) prismatic->SetMotorSpeed(v);
            break;
        case CODE_MAX_MOTOR_TORQUE:
            if (revolute) revolute->SetMaxMotorTorque(v);
            break;
        case CODE_MAX_MOTOR_FORCE:
            if (prismatic) prismatic->SetMaxMotorForce(v);
            break;
        case CODE_LENGTH_1:
            if (distance) {
                distance->SetLength(v);
                // The length alone is not enough: a rigid rod is held by its minimum and maximum
                // length, which would stay at the old value. ApplySpring reads the new length back
                // and moves both.
                ApplySpring();
            }
            break;
        case CODE_DAMPING_RATIO:
            if (distance) {
                dampingRatio = v;
                ApplySpring();
            }
            break;
        case CODE_FREQUENCY:
            if (distance) {
                frequency = v;
                ApplySpring();
            }
            break;
        case CODE_LOWER_ANGLE:
        case CODE_UPPER_ANGLE:
            if (revolute) {
                // Box2D takes the limits as a pair, so the one not being written is read back and
                // kept.
                float lower = revolute->GetLowerLimit(), upper = revolute->GetUpperLimit();
                (code == CODE_LOWER_ANGLE ? lower : upper) = v / kDegrees;
                // Box2D asserts on crossed limits, so both stay as they were. The order of writes
                // therefore matters: to go from 0..30 to 60..90 the upper limit has to be written
                // first, since a lower limit of 60 is above 30.
                if (lower > upper) {
                    Physics_Refuse("joint limits in the wrong order");
                    break;
                }
                revolute->SetLimits(lower, upper);
            }
            break;
        case CODE_LIMIT_ENABLED:
            // Numbers serve as booleans here, and anything above 0.5 switches the limit on.
            if (revolute) revolute->EnableLimit(value > 0.5);
            break;
        default: break;
    }
}

void CPhysicsJoint::EnableMotor(bool on) {
    const int32_t kind = Kind();
    if (kind != PHYSICS_JOINT_REVOLUTE && kind != PHYSICS_JOINT_PRISMATIC) return;
    if (!world->Unlocked()) return;
    // A sleeping body is not simulated, so a motor switched on would have no effect until
    // something else woke it. Both are woken even if the motor's state does not change.
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
    if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
    else static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
}

// Valid for distance joints only, as the cast is unchecked; Write tests the kind before each call.
void CPhysicsJoint::ApplySpring() {
    auto* d = static_cast<b2DistanceJoint*>(joint);
    float stiffness = 0.0f, damping = 0.0f;
    // The stiffness is worked out from the bodies' masses at this moment. Two bodies of mass 1
    // with a frequency of 1 give an effective mass of 0.5 and a stiffness of about 19.7. A later
    // change of mass has no effect until this runs again.
    b2LinearStiffness(stiffness, damping, frequency, dampingRatio, d->GetBodyA(), d->GetBodyB());
    // A frequency of 0 is a rigid rod of the joint's length; above 0, a
    // spring towards that length without hard ends.
    const float length = d->GetLength();
    // Box2D will not set a maximum below the current minimum. Shortening a rod from 5 to 2 without
    // lowering the minimum first would leave the maximum at 5, and the rod would slide between 2
    // and 5.
    d->SetMinLength(0.0f);
    if (frequency > 0.0f) {
        d->SetMaxLength(b2_maxFloat);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
    } else {
        // The maximum goes first because Box2D clamps the minimum to it. For a rod lengthened from
        // 2 to 5, a minimum set first would stop at 2.
        d->SetMaxLength(length);
        d->SetMinLength(length);
        d->SetStiffness(0.0f);
        d->SetDamping(0.0f);
    }
}

CPhysicsJoint* Physics_FindJoint(int32_t id) {
    return Joints().Get(id);
}

// A linear search over every record, null if none holds this joint.
CPhysicsJoint* Physics_FindJointByB2Joint(const b2Joint* joint) {
    for (auto& entry : Joints().entries)
        if (entry.second->joint == joint) return entry.second;
    return nullptr;
}

bool Physics_DeleteJoint(int32_t id) {
    auto it = Joints().Find(id);
    if (it == Joints().entries.end()) return false;
    // A locked world also answers false, and then the joint and its record remain.
    if (!it->second->world->Unlocked()) return false;
    Destroy(it);
    return true;
}

// Has to run before Box2D destroys the body: that would destroy the attached joints too, and the
// records would be left with dangling pointers that are read here.
void Physics_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body) {
    for (auto it = Joints().entries.begin(); it != Joints().entries.end();) {
        const CPhysicsJoint* r = it->second;
        if (r->world == world && (r->joint->GetBodyA() == body || r->joint->GetBodyB() == body)) {
            Destroy(it);
            // Destroy invalidates the iterator and may remove several entries, so the scan starts
            // over. It still ends, because each restart follows the removal of at least one
            // record.
            it = Joints().entries.begin();  // gears may have gone too
        } else {
            ++it;
        }
    }
}

// The world must still exist, since Destroy asks it to remove each joint.
void Physics_DeleteWorldJoints(CPhysicsWorld* world) {
    for (auto it = Joints().entries.begin(); it != Joints().entries.end();) {
        if (it->second->world == world) {
            Destroy(it);
            it = Joints().entries.begin();
        } else {
            ++it;
        }
    }
}

// Deletes the records only and makes no Box2D call, so the joints themselves are left to their
// worlds. The id counter is not reset.
void Physics_FreeJoints() {
    for (auto& entry : Joints().entries) delete entry.second;
    Joints().entries.clear();
}

// ---- creation ----------------------------------------------------------------------

int32_t Physics_CreateDistanceJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                    bool collide) {
    // The comma operator drops the result of Physics_Refuse and answers -1; the other creators use
    // the same form.
    if (!Physics_Finite(anchorA.x, anchorA.y, anchorB.x, anchorB.y)) return Physics_Refuse("a non-finite anchor"), -1;
    if (!Joinable(w, a, b)) return -1;
    b2DistanceJointDef def;
    // Takes the anchors in world coordinates and the distance between them as the length. With the
    // record's frequency still 0, the joint starts as a rigid rod.
    def.Initialize(a, b, anchorA, anchorB);
    def.collideConnected = collide;
    return Add(w, def);
}

int32_t Physics_CreateRevoluteJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchor, float lower, float upper,
                                    bool limit, float maxTorque, float speed, bool motor, bool collide) {
    if (!Physics_Finite(anchor.x, anchor.y, lower, upper, maxTorque, speed))
        return Physics_Refuse("a non-finite joint setting"), -1;
    // Relies on the finite check above, because a NaN limit would make this comparison false and
    // pass.
    if (lower > upper) return Physics_Refuse("joint limits in the wrong order"), -1;
    if (!Joinable(w, a, b)) return -1;
    b2RevoluteJointDef def;
    // Stores the bodies' present relative angle as the reference, so the limits count from the
    // pose at creation: a lower limit of 0 means no turning back from it.
    def.Initialize(a, b, anchor);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Add(w, def);
}

int32_t Physics_CreatePrismaticJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis, float lower,
                                     float upper, bool limit, float maxForce, float speed, bool motor, bool collide) {
    if (!Physics_Finite(anchor.x, anchor.y, axis.x, axis.y, lower, upper, maxForce, speed))
        return Physics_Refuse("a non-finite joint setting"), -1;
    // Normalize leaves a vector this short unchanged, so without this check the joint would get no
    // usable direction.
    if (axis.Length() < b2_epsilon) return Physics_Refuse("a prismatic joint without an axis"), -1;
    if (lower > upper) return Physics_Refuse("joint limits in the wrong order"), -1;
    if (!Joinable(w, a, b)) return -1;
    b2PrismaticJointDef def;
    // An axis of (3, 4) becomes (0.6, 0.8), so its length has no bearing on the limits, which are
    // metres of travel from the position at creation.
    axis.Normalize();
    def.Initialize(a, b, anchor, axis);
    def.lowerTranslation = lower;
    def.upperTranslation = upper;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Add(w, def);
}

int32_t Physics_CreatePulleyJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB,
                                  b2Vec2 localA, b2Vec2 localB, float ratio, bool collide) {
    if (!Physics_Finite(groundA.x, groundA.y, groundB.x, groundB.y, localA.x, localA.y, localB.x, localB.y, ratio))
        return Physics_Refuse("a non-finite joint setting"), -1;
    if (!(ratio > b2_epsilon)) return Physics_Refuse("a pulley ratio that is not above 0"), -1;
    if (!Joinable(w, a, b)) return -1;
    b2PulleyJointDef def;
    // The ground anchors are already world points, while the body anchors are local and are
    // converted with each body's current transform. The pulley then keeps length A + ratio *
    // length B constant: with a ratio of 2, lengthening side A by 1 shortens side B by 0.5.
    def.Initialize(a, b, groundA, groundB, a->GetWorldPoint(localA), b->GetWorldPoint(localB), ratio);
    def.collideConnected = collide;
    return Add(w, def);
}

int32_t Physics_CreateGearJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                float ratio) {
    // Box2D's gear accepts only revolute and prismatic joints and asserts on others. Both records
    // are dereferenced at once, so the caller must pass non-null pointers.
    auto coupled = [](const CPhysicsJoint* j) {
        return j->Kind() == PHYSICS_JOINT_REVOLUTE || j->Kind() == PHYSICS_JOINT_PRISMATIC;
    };
    if (!coupled(j1) || !coupled(j2)) return -1;
    if (!Physics_Finite(ratio)) return Physics_Refuse("a non-finite gear ratio"), -1;
    if (j1 == j2) return Physics_Refuse("a gear of one joint with itself"), -1;
    if (j1->world != w || j2->world != w) return Physics_Refuse("a gear across worlds"), -1;
    if (!Joinable(w, a, b)) return -1;
    b2GearJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    // Box2D keeps coordinate 1 + ratio * coordinate 2 constant, an angle or a translation by joint
    // kind. With a ratio of 2, one radian on the first joint turns a revolute second joint by
    // -0.5.
    def.ratio = ratio;
    const int32_t id = Add(w, def);
    CPhysicsJoint* record = Physics_FindJoint(id);
    // DestroyGearsOver finds gears through these two fields. If they were not set, deleting a
    // coupled joint would leave the gear with a dangling pointer.
    record->gear1 = j1->joint;
    record->gear2 = j2->joint;
    return id;
}
