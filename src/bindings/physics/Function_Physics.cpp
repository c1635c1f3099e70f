// The "Physics.." built-ins. Scripts work in room pixels, degrees and steps;
// each handler converts at its boundary (pixels times the world's scale) and
// leaves the rules to the physics modules.
#include "bindings/physics/Function_Physics.h"

#include "physics/Physics_Check.h"
#include "physics/Physics_Debug.h"
#include "physics/Physics_Fixture.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_Room.h"
#include "physics/Physics_World.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/Run_Pending.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>

#include <cstdio>

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Round;

// Negative target values are sentinels that scripts pass in place of an object index or instance
// id. They must be tested before the comparison with kFirstId, since they also lie below it.
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
// Handled in Targets, for bindings and overlap tests, where it stands for every eligible instance
// of the current room.
constexpr int32_t kAll = -3;
// Splits the remaining values: 99999 is still taken as an object index, while 100000 and above are
// looked up as instance ids.
constexpr int32_t kFirstId = 100000;
// Multiplier from degrees to radians, which Box2D works in: 90 degrees becomes about 1.5708.
constexpr float kRadians = b2_pi / 180.0f;

const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoJoint = "A joint does not exist";

// The code after each call goes on as if this returns, so a handler must leave by itself once it
// has reported.
void Error(const char* text) { Code_Error_Report(text, false); }

// Flags rounded to the nearest integer, then true above one half.
bool RoundedFlag(const CValue* args, int32_t k) { return Round(args, k) > 0; }
// Compares the raw value without rounding: 0.5 is false and 0.51 is true. It reads the real field
// directly instead of going through a conversion helper.
bool Above(const CValue* args, int32_t k) { return args[k].real > 0.5; }

// Returns the current room's world, or null once the error has been reported. Callers only test
// the pointer and must not report again.
CPhysicsWorld* World() {
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) Error(kNoWorld);
    return w;
}

// Looks up a fixture template by the rounded id in argument k, with the same null-after-error
// contract as World. It does not need a physics world, so templates can be configured before one
// exists.
CPhysicsFixture* Fixture(const CValue* args, int32_t k) {
    CPhysicsFixture* f = Physics_FindFixture(Round(args, k));
    if (!f) Error(kNoFixture);
    return f;
}

// Same contract as Fixture, for joint ids.
CPhysicsJoint* Joint(const CValue* args, int32_t k) {
    CPhysicsJoint* j = Physics_FindJoint(Round(args, k));
    if (!j) Error(kNoJoint);
    return j;
}

// The calling instance's body in the running room's world, or null after
// the error.
CPhysicsObject* SelfBody(CGameInstance* self, bool needWorld = true) {
    // The world is checked first, so a room without one yields that error alone and not the body
    // error as well. Passing needWorld as false skips the check for built-ins that convert no
    // lengths.
    if (needWorld && !World()) return nullptr;
    if (!self || !self->physicsBody) {
        Error(kNoBody);
        return nullptr;
    }
    return self->physicsBody;
}

// -1 self, -2 other, an object index for its first instance, else an id.
CGameInstance* JointInstance(const CValue* args, int32_t k, CGameInstance* self, CGameInstance* other) {
    const int32_t v = Round(args, k);
    // The sentinels come first because they are also below kFirstId and would otherwise be treated
    // as object indexes. For example, 5 gives the first instance of object 5, and 100003 is looked
    // up as an id.
    CGameInstance* in = v == kSelf ? self : v == kOther ? other : v < kFirstId ? Instance_FirstTarget(v) : Instance_Find(v);
    if (!in) {
        // The text needs at most 37 bytes: 25 for the wording, 11 for the longest 32-bit number
        // and one for the terminator.
        char text[64];
        snprintf(text, sizeof(text), "Unable to find instance: %d", v);
        Error(text);
    }
    return in;
}

// The world and both bodies of a joint built-in; false after the error.
bool JointBodies(const char* name, const CValue* args, CGameInstance* self, CGameInstance* other, CPhysicsWorld** w,
                 b2Body** a, b2Body** b) {
    // Each step returns before the next one starts, so a failing call reports just its first
    // problem: the first instance, the second, the world, then the bodies. The pointers a and b
    // are written only on success.
    CGameInstance* first = JointInstance(args, 0, self, other);
    if (!first) return false;
    CGameInstance* second = JointInstance(args, 1, self, other);
    if (!second) return false;
    *w = World();
    if (!*w) return false;
    if (!first->physicsBody || !second->physicsBody) {
        // The longest name passed in has 30 characters, which brings the message to 95 bytes with
        // its terminator. snprintf would cut a longer one short.
        char text[160];
        snprintf(text, sizeof(text), "%s: An instance does not have an associated physics representation", name);
        Error(text);
        return false;
    }
    // Box2D requires both bodies of a joint to belong to the world that creates it, and an
    // instance's body may belong to a world other than the current one. This goes to
    // Physics_Refuse and not to the script error used above.
    if (first->physicsBody->world != *w || second->physicsBody->world != *w) {
        Physics_Refuse("a joint of a body of another world");
        return false;
    }
    *a = first->physicsBody->body;
    *b = second->physicsBody->body;
    return true;
}

// Reads two neighbouring arguments, k and k + 1, as a point in pixels and scales both. With a
// scale of 0.1, the arguments 50 and 20 become (5, 2).
b2Vec2 Metres(const CValue* args, int32_t k, float scale) { return b2Vec2(F32(args, k) * scale, F32(args, k + 1) * scale); }

// The targets of a binding or an overlap test; false after the error for an
// id that names nothing.
bool Targets(int32_t target, CGameInstance* self, InstanceTargets* out, const char* missing) {
    // A call without a calling instance succeeds with an empty list, so the caller's loop simply
    // does nothing.
    if (target == kSelf) {
        if (self) out->Add(self);
        return true;
    }
    if (target == kAll) {
        // Having no current room counts as having no targets, not as an error.
        if (!World_State.room.current) return true;
        for (CGameInstance* in = World_State.room.current->activeList.first; in; in = in->next)
            if (Instance_IsEligible(in)) out->Add(in);
        return true;
    }
    // An explicit id must resolve, so this is the single branch that can report an error and
    // return false. Unlike the room walk above, it applies no eligibility test of its own.
    if (target >= kFirstId) {
        CGameInstance* in = Instance_Find(target);
        if (!in) {
            Error(missing);
            return false;
        }
        out->Add(in);
        return true;
    }
    // Remaining values go to the general collector. An empty outcome still returns true, so naming
    // an object that has no instances raises no error.
    Instance_CollectTargets(target, out);
    return true;
}

// ---- the world ---------------------------------------------------------------------

QM_BUILTIN(F_PhysicsWorldCreate) {
    if (!World_State.room.current) {
        Error(kNoRoom);
        return;
    }
    Physics_CreateCurrentWorld(F32(args, 0));
}

QM_BUILTIN(F_PhysicsWorldGravity) {
    // Tested ahead of World so that a missing room gets its own message instead of the one about a
    // missing world.
    if (!World_State.room.current) {
        Error(kNoRoom);
        return;
    }
    // Gravity is handed over exactly as the script gave it; the pixel scale is not applied here.
    if (CPhysicsWorld* w = World()) w->SetGravity(F32(args, 0), F32(args, 1));
}

QM_BUILTIN(F_PhysicsWorldUpdateSpeed) {
    if (CPhysicsWorld* w = World()) w->updateSpeed = Round(args, 0);
}

QM_BUILTIN(F_PhysicsWorldUpdateIterations) {
    if (CPhysicsWorld* w = World()) w->iterations = Round(args, 0);
}

QM_BUILTIN(F_PhysicsWorldDrawDebug) {
    if (CPhysicsWorld* w = World()) w->DrawDebug(Round(args, 0));
}

QM_BUILTIN(F_PhysicsPauseEnable) {
    // Asks for the world directly instead of through World, because the message for this built-in
    // carries its own name and a second, general error would follow otherwise.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        Error("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    w->paused = Above(args, 0);
}

// ---- fixture templates -------------------------------------------------------------

QM_BUILTIN(F_PhysicsFixtureCreate) { CValue::SetReal(result, Physics_CreateFixture()->id); }

// Takes no value, and no built-in in the table turns the flag off again, so a template stays
// kinematic once set.
QM_BUILTIN(F_PhysicsFixtureSetKinematic) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->kinematic = true;
}
QM_BUILTIN(F_PhysicsFixtureSetAwake) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->awake = Above(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetDensity) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->density = F32(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetRestitution) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->restitution = F32(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetFriction) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->friction = F32(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetCollisionGroup) {
    // The group is narrowed to 16 bits, the width of Box2D's own group index. Values belong
    // between -32768 and 32767; 40000 would wrap to -25536, and the sign matters because Box2D
    // makes fixtures sharing a negative group never collide and those sharing a positive one
    // always collide.
    if (CPhysicsFixture* f = Fixture(args, 0)) f->group = int16_t(Round(args, 1));
}
QM_BUILTIN(F_PhysicsFixtureSetSensor) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->sensor = Above(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetLinearDamping) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->linearDamping = F32(args, 1);
}
QM_BUILTIN(F_PhysicsFixtureSetAngularDamping) {
    if (CPhysicsFixture* f = Fixture(args, 0)) f->angularDamping = F32(args, 1);
}

QM_BUILTIN(F_PhysicsFixtureSetCircleShape) {
    CPhysicsFixture* f = Fixture(args, 0);
    // World is asked only when the fixture was found, so one call reports at most one error. A
    // null w then stands for either failure, and f is valid whenever w is. The box, edge and point
    // handlers use the same pattern.
    CPhysicsWorld* w = f ? World() : nullptr;
    // The scale is applied now, using the world current at this call. With a scale of 0.1, a
    // radius of 16 pixels is stored as 1.6. The template therefore needs a world to exist before
    // its shape is set.
    if (w) f->SetCircleShape(F32(args, 1) * w->scale);
}

QM_BUILTIN(F_PhysicsFixtureSetBoxShape) {
    CPhysicsFixture* f = Fixture(args, 0);
    CPhysicsWorld* w = f ? World() : nullptr;
    if (w) f->SetBoxShape(F32(args, 1) * w->scale, F32(args, 2) * w->scale);
}

QM_BUILTIN(F_PhysicsFixtureSetPolygonShape) {
    // Carries no lengths and so needs no world. It has to come before physics_fixture_add_point,
    // which accepts points only on a polygon template.
    if (CPhysicsFixture* f = Fixture(args, 0)) f->SetPolygonShape();
}

QM_BUILTIN(F_PhysicsFixtureSetEdgeShape) {
    CPhysicsFixture* f = Fixture(args, 0);
    CPhysicsWorld* w = f ? World() : nullptr;
    if (w) {
        // Two points of two arguments each: indexes 1 and 2 for the start, 3 and 4 for the end.
        const b2Vec2 a = Metres(args, 1, w->scale), b = Metres(args, 3, w->scale);
        f->SetEdgeShape(a.x, a.y, b.x, b.y);
    }
}

QM_BUILTIN(F_PhysicsFixtureAddPoint) {
    CPhysicsFixture* f = Fixture(args, 0);
    CPhysicsWorld* w = f ? World() : nullptr;
    if (!w) return;
    // Points are added one call at a time and scaled before the template judges them. A refused
    // point comes back as false and becomes the script error below.
    const b2Vec2 p = Metres(args, 1, w->scale);
    if (!f->AddPoint(p.x, p.y))
        Error("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

QM_BUILTIN(F_PhysicsFixtureBind) {
    CPhysicsFixture* f = Fixture(args, 0);
    if (!f) return;
    CPhysicsWorld* w = Physics_CurrentWorld();
    // Binding has its own wording for a missing world, hence the direct lookup in place of World.
    if (!w) {
        Error("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    InstanceTargets targets;
    // All targets are gathered before the first bind, so an id that names nothing leaves every
    // instance unbound. The template itself is reused for each target in the list.
    if (!Targets(Round(args, 1), self, &targets, "  is not valid.")) return;
    for (int32_t k = 0; k < targets.count; ++k) w->BindFixture(f, targets.items[k]);
}

// The id is passed straight on with no lookup here, so this handler itself reports nothing for an
// unknown fixture.
QM_BUILTIN(F_PhysicsFixtureDelete) { Physics_DeleteFixture(Round(args, 0)); }

// ---- forces and mass ---------------------------------------------------------------

enum class Push { Force, Impulse };

// Common body of the four force and impulse built-ins, which differ only in the push kind and in
// whether the arguments are relative to the body.
void Apply(CGameInstance* self, const CValue* args, Push push, bool local) {
    CPhysicsObject* o = SelfBody(self);
    if (!o) return;
    const float scale = o->world->scale;
    // The point of application is a pixel position and is scaled, while the force or impulse
    // itself passes through unscaled.
    b2Vec2 point(F32(args, 0) * scale, F32(args, 1) * scale);
    b2Vec2 amount(F32(args, 2), F32(args, 3));
    // Checked before Box2D sees the values, because a NaN or infinity would enter the body's
    // velocity and from there its position.
    if (!Physics_Finite(point.x, point.y, amount.x, amount.y)) {
        Physics_Refuse("a non-finite force or impulse");
        return;
    }
    // A point is rotated and moved by the body's transform, but a vector is only rotated. For a
    // body at (10, 5) turned by 90 degrees, the local point (1, 0) becomes (10, 6) and the amount
    // (3, 0) becomes (0, 3).
    if (local) {
        point = o->body->GetWorldPoint(point);
        amount = o->body->GetWorldVector(amount);
    }
    // A force acts over the next time step, while an impulse changes the velocity at once. The
    // final true wakes a sleeping body, which would otherwise ignore the push.
    if (push == Push::Force) o->body->ApplyForce(amount, point, true);
    else o->body->ApplyLinearImpulse(amount, point, true);
}

QM_BUILTIN(F_PhysicsApplyForce) { Apply(self, args, Push::Force, false); }
QM_BUILTIN(F_PhysicsApplyImpulse) { Apply(self, args, Push::Impulse, false); }
QM_BUILTIN(F_PhysicsApplyLocalForce) { Apply(self, args, Push::Force, true); }
QM_BUILTIN(F_PhysicsApplyLocalImpulse) { Apply(self, args, Push::Impulse, true); }

QM_BUILTIN(F_PhysicsApplyTorque) {
    // Torque involves no pixel lengths, so the world check is skipped and only a missing body is
    // an error.
    CPhysicsObject* o = SelfBody(self, false);
    if (!o) return;
    const float torque = F32(args, 0);
    if (!Physics_Finite(torque)) {
        Physics_Refuse("a non-finite torque");
        return;
    }
    o->body->ApplyTorque(torque, true);
}

QM_BUILTIN(F_PhysicsMassProperties) {
    CPhysicsObject* o = SelfBody(self);
    if (!o) return;
    const float scale = o->world->scale;
    // Arguments 1 and 2 are lengths and are scaled to metres; 0 and 3 are passed unchanged.
    o->SetMassData(F32(args, 0), F32(args, 1) * scale, F32(args, 2) * scale, F32(args, 3));
}

// An instance without a body has nothing to draw; only a missing world is an
// error.
QM_BUILTIN(F_PhysicsDrawDebug) {
    if (!World()) return;
    CPhysicsObject* o = self ? self->physicsBody : nullptr;
    // The inverse scale takes metres back to room pixels: a scale of 0.1 gives a factor of 10.
    if (o) Physics_DrawDebugData(o, 1.0f / o->world->scale);
}

// ---- overlap -----------------------------------------------------------------------

bool Overlaps(const b2Body* mine, const b2Transform& placed, const b2Body* theirs) {
    // Tries every fixture of one body against every fixture of the other and stops at the first
    // touching pair. The first body is taken at the supplied transform, the second where it
    // currently stands.
    for (const b2Fixture* f = mine->GetFixtureList(); f; f = f->GetNext()) {
        for (const b2Fixture* g = theirs->GetFixtureList(); g; g = g->GetNext()) {
            // b2TestOverlap compares single children. Circles, polygons and edges have one, but a
            // chain has one per edge, so testing child 0 alone would miss the rest of it.
            for (int32 i = 0; i < f->GetShape()->GetChildCount(); ++i)
                for (int32 j = 0; j < g->GetShape()->GetChildCount(); ++j)
                    if (b2TestOverlap(f->GetShape(), i, g->GetShape(), j, placed, theirs->GetTransform())) return true;
        }
    }
    return false;
}

QM_BUILTIN(F_PhysicsTestOverlap) {
    CPhysicsObject* o = SelfBody(self);
    if (!o) return;
    const float scale = o->world->scale;
    const b2Vec2 at(F32(args, 0) * scale, F32(args, 1) * scale);
    // Scripts give the angle in degrees, whereas b2Rot below takes radians.
    const float angle = F32(args, 2) * kRadians;
    if (!Physics_Finite(at.x, at.y, angle)) {
        Physics_Refuse("a non-finite place to test");
        return;
    }
    InstanceTargets targets;
    if (!Targets(Round(args, 3), self, &targets, "physics_test_overlap:   is not valid.")) return;
    // A hypothetical placement built from the arguments. The calling body is never moved, so the
    // test has no effect on the simulation.
    const b2Transform placed(at, b2Rot(angle));
    for (int32_t k = 0; k < targets.count; ++k) {
        const CPhysicsObject* them = targets.items[k]->physicsBody;
        // Targets without a body cannot overlap and are passed over without an error.
        if (them && Overlaps(o->body, placed, them->body)) {
            // One hit settles the answer. Without a hit, the result is left as the caller set it.
            CValue::SetReal(result, 1.0);
            return;
        }
    }
}

// ---- joints ------------------------------------------------------------------------

QM_BUILTIN(F_PhysicsJointDistanceCreate) {
    // Written first so that every early return already answers -1, the value for a joint that was
    // not made. The other joint creators start the same way.
    CValue::SetReal(result, -1.0);
    CPhysicsWorld* w = nullptr;
    b2Body *a = nullptr, *b = nullptr;
    // Consumes arguments 0 and 1, the two instances, so the joint's own arguments start at index
    // 2.
    if (!JointBodies("physics_joint_distance_create", args, self, other, &w, &a, &b)) return;
    CValue::SetReal(result, Physics_CreateDistanceJoint(w, a, b, Metres(args, 2, w->scale), Metres(args, 4, w->scale),
                                                        RoundedFlag(args, 6)));
}

QM_BUILTIN(F_PhysicsJointRevoluteCreate) {
    CValue::SetReal(result, -1.0);
    CPhysicsWorld* w = nullptr;
    b2Body *a = nullptr, *b = nullptr;
    if (!JointBodies("physics_joint_revolute_create", args, self, other, &w, &a, &b)) return;
    // Only the anchor is scaled. The limits in arguments 4 and 5 are angles and are converted to
    // radians, while 7 and 8 are passed as given.
    CValue::SetReal(result, Physics_CreateRevoluteJoint(w, a, b, Metres(args, 2, w->scale), F32(args, 4) * kRadians,
                                                        F32(args, 5) * kRadians, RoundedFlag(args, 6), F32(args, 7),
                                                        F32(args, 8), RoundedFlag(args, 9), RoundedFlag(args, 10)));
}

QM_BUILTIN(F_PhysicsJointPrismaticCreate) {
    CValue::SetReal(result, -1.0);
    CPhysicsWorld* w = nullptr;
    b2Body *a = nullptr, *b = nullptr;
    if (!JointBodies("physics_joint_prismatic_create", args, self, other, &w, &a, &b)) return;
    // The axis in arguments 4 and 5 is a direction and so stays unscaled. The limits in 6 and 7
    // are distances along it and are scaled, unlike the angular limits of the revolute joint.
    CValue::SetReal(result, Physics_CreatePrismaticJoint(
                                w, a, b, Metres(args, 2, w->scale), b2Vec2(F32(args, 4), F32(args, 5)),
                                F32(args, 6) * w->scale, F32(args, 7) * w->scale, RoundedFlag(args, 8), F32(args, 9),
                                F32(args, 10), RoundedFlag(args, 11), RoundedFlag(args, 12)));
}

// Takes four points, starting at arguments 2, 4, 6 and 8, all scaled to metres. Argument 10 is
// passed unscaled, and the closing flag sits at index 13.
QM_BUILTIN(F_PhysicsJointPulleyCreate) {
    CValue::SetReal(result, -1.0);
    CPhysicsWorld* w = nullptr;
    b2Body *a = nullptr, *b = nullptr;
    if (!JointBodies("physics_joint_pulley_create", args, self, other, &w, &a, &b)) return;
    // Box2D 2.4's pulley keeps no maximum lengths: arguments 11 and 12 are read
    // and left unused.
    CValue::SetReal(result, Physics_CreatePulleyJoint(w, a, b, Metres(args, 2, w->scale), Metres(args, 4, w->scale),
                                                      Metres(args, 6, w->scale), Metres(args, 8, w->scale),
                                                      F32(args, 10), RoundedFlag(args, 13)));
}

QM_BUILTIN(F_PhysicsJointGearCreate) {
    CValue::SetReal(result, -1.0);
    CPhysicsWorld* w = nullptr;
    b2Body *a = nullptr, *b = nullptr;
    if (!JointBodies("physics_joint_gear_create", args, self, other, &w, &a, &b)) return;
    CPhysicsJoint* j1 = Joint(args, 2);
    // The second joint is looked up only if the first was found, so a single error is reported and
    // one test of j2 covers both.
    CPhysicsJoint* j2 = j1 ? Joint(args, 3) : nullptr;
    if (!j2) return;
    // Box2D's gear joint keeps pointers to the two joints it couples, so they must not be
    // destroyed before the gear is.
    CValue::SetReal(result, Physics_CreateGearJoint(w, a, b, j1, j2, F32(args, 4)));
}

QM_BUILTIN(F_PhysicsJointEnableMotor) {
    if (CPhysicsJoint* j = Joint(args, 0)) j->EnableMotor(RoundedFlag(args, 1));
}

QM_BUILTIN(F_PhysicsJointGetValue) {
    // The second argument selects which value to read. For an unknown joint, the error is reported
    // and the result is not written.
    if (CPhysicsJoint* j = Joint(args, 0)) CValue::SetReal(result, j->Read(Round(args, 1)));
}

QM_BUILTIN(F_PhysicsJointSetValue) {
    // The new value is passed as the raw script real, without the rounding applied to the joint id
    // and the selector.
    if (CPhysicsJoint* j = Joint(args, 0)) j->Write(Round(args, 1), args[2].real);
}

QM_BUILTIN(F_PhysicsJointDelete) { Physics_DeleteJoint(Round(args, 0)); }

// The last column must cover the highest argument index a handler or its helpers read: the
// revolute joint reads up to index 10 and declares 11, and the pulley reads index 13 and declares
// 14. Rows are registered in this order.
const BuiltinEntry kFunctions[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2},
    {"physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3},
    {"physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
    {"physics_apply_force", F_PhysicsApplyForce, 4},
    {"physics_apply_impulse", F_PhysicsApplyImpulse, 4},
    {"physics_apply_local_force", F_PhysicsApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 14},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3},
    {"physics_joint_delete", F_PhysicsJointDelete, 1},
};

}  // namespace

// Adds every row from first to last, with the count taken from the array, so a new built-in needs
// only its handler and its row.
void Function_Physics_Init() {
    for (const BuiltinEntry& e : kFunctions) Code_Function_Add(e.name, e.handler, e.argCount);
}
