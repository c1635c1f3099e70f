// Joints between the bodies of two instances: distance, revolute, prismatic,
// pulley and gear joints, each with a record that scripts name by id. A
// record remembers its world, and a joint that a gear uses takes the gear
// with it when it goes (Box2D would leave the gear pointing at nothing).
#pragma once

#include <box2d/b2_joint.h>

#include <cstdint>

class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
};

class CPhysicsJoint {
public:
    b2Joint* joint = nullptr;
    int32_t id = 0;
    CPhysicsWorld* world = nullptr;
    // Distance joints: the spring as scripts give it (Box2D 2.4 keeps a
    // stiffness and a damping made from them).
    float frequency = 0.0f, dampingRatio = 0.0f;
    // Gear joints: the two joints they couple.
    b2Joint* gear1 = nullptr;
    b2Joint* gear2 = nullptr;

    int32_t Kind() const;
    // Value codes 0..21; a code without meaning for the kind reads 0 and
    // writes nothing.
    double Read(int32_t code) const;
    void Write(int32_t code, double value);
    void EnableMotor(bool on);
    // The spring settings applied to a distance joint.
    void ApplySpring();
};

CPhysicsJoint* Physics_FindJoint(int32_t id);
CPhysicsJoint* Physics_FindJointByB2Joint(const b2Joint* joint);
// False when no record has the id; gears over the joint go first.
bool Physics_DeleteJoint(int32_t id);
void Physics_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
void Physics_DeleteWorldJoints(CPhysicsWorld* world);
void Physics_FreeJoints();

// Creation in metres and radians; each wakes both bodies first and answers
// the new id, or -1 (with a console line) for what Box2D would refuse.
int32_t Physics_CreateDistanceJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                    bool collide);
int32_t Physics_CreateRevoluteJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchor, float lower, float upper,
                                    bool limit, float maxTorque, float speed, bool motor, bool collide);
int32_t Physics_CreatePrismaticJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis, float lower,
                                     float upper, bool limit, float maxForce, float speed, bool motor, bool collide);
int32_t Physics_CreatePulleyJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB,
                                  b2Vec2 localA, b2Vec2 localB, float ratio, bool collide);
int32_t Physics_CreateGearJoint(CPhysicsWorld* w, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                float ratio);
