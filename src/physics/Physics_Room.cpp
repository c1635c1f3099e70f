// Worlds with their rooms and bodies with their instances.
#include "physics/Physics_Room.h"

#include "game/Sprite_Main.h"
#include "physics/Physics_Check.h"
#include "physics/Physics_Fixture.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_World.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"

#include <box2d/b2_body.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Gives rooms their Box2D worlds and instances their bodies, and takes both away again. A room's
// physicsWorld pointer steers it: Physics_CreateRoomWorld and Physics_CopyRoomWorld keep a world
// that is already there, Physics_CreateCurrentWorld rescales it, and bodies and steps need one. A
// body starts as a fixture template filled from the object's properties, which BindFixture turns
// into Box2D's body, so the world has to come first.
constexpr float kDefaultScale = 0.1f;

// A scale of 0, below 0 or not finite would put every body at infinity.
float AcceptedScale(float scale) {
    if (Physics_Finite(scale) && scale > 0.0f) return scale;
    Physics_Refuse("a pixel-to-metre scale that is not above 0 (0.1 used)");
    return kDefaultScale;
}

// A report about the object's shape names the object in its header too,
// not whatever event was published last (at game start, the last event
// compiled); the room's making of the instance names itself.
void ReportFor(const char* format, int32_t object) {
    // Held in an optional so that the scope, when one is needed, outlives the if and still stands
    // when the report is made.
    std::optional<EventNoneScope> forObject;
    if (!CodeErrorCreationScope::Reporting()) forObject.emplace(object);
    char text[512];
    snprintf(text, sizeof(text), format, Object_GetName(object));
    Code_Error_Report(text, false);
}

}  // namespace

void Physics_CreateRoomWorld(CGameRoom* room) {
    if (room->physicsWorld) return;
    room->physicsWorld = new CPhysicsWorld(AcceptedScale(room->pixelsToMetres), room->speed);
    room->physicsWorld->SetGravity(float(room->gravityX), float(room->gravityY));
}

void Physics_CopyRoomWorld(CGameRoom* to, const CGameRoom* from) {
    if (to->physicsWorld || !from->physicsWorld) return;
    to->physicsWorld = CPhysicsWorld::Copy(from->physicsWorld);
}

void Physics_DestroyRoomWorld(CGameRoom* room) {
    // The world's destructor takes the bodies off their instances; the null lets the room be given
    // a world again.
    delete room->physicsWorld;
    room->physicsWorld = nullptr;
}

bool Physics_CreateCurrentWorld(float scale) {
    CGameRoom* room = World_State.room.current;
    if (!room) return false;
    // A refused scale changes nothing yet still answers true, because false is kept for a missing
    // room.
    if (!Physics_Finite(scale) || !(scale > 0.0f)) return !Physics_Refuse("a pixel-to-metre scale that is not above 0");
    if (room->physicsWorld) {
        // Bodies stay where they are in metres, so their pixel places move: 10 m is pixel 100 at
        // scale 0.1 and pixel 200 at 0.05.
        room->physicsWorld->scale = scale;
        room->physicsWorld->updateSpeed = room->speed;
    } else {
        room->physicsWorld = new CPhysicsWorld(scale, room->speed);
        room->physicsEnabled = true;
    }
    return true;
}

void Physics_CreateInstanceBody(CGameInstance* in, CGameRoom* room) {
    CPhysicsWorld* w = room->physicsWorld;
    const CGameObject* o = in->object;
    if (!w || !o || !o->usesPhysics || !Sprite_Exists(in->i_spriteindex)) return;
    const float xs = in->i_imagescalex, ys = in->i_imagescaley;
    CPhysicsFixture* t = Physics_CreateFixture();
    if (o->shape == 0) {
        float radius = 0.0f;
        if (o->pointCount < 2) ReportFor("Corrupt shape data for %s\n", o->index);
        else radius = o->points[1].x * w->scale;
        // A point at 16 pixels with world scale 0.1 and image scale 2 on both axes gives 1.6 x 2 =
        // 3.2 m; when the scales differ, the radius stays at 1.6 m after the report.
        if (std::fabs(xs - ys) < 0.0001f) radius *= std::fabs(xs);
        else ReportFor("Image scale for physics object using circle collision should not vary across axes: %s\n",
                       o->index);
        t->SetCircleShape(radius);
    } else {
        t->SetPolygonShape();
        // Mirrored shapes keep clockwise order when taken backwards.
        const bool reverse = xs * ys < 0.0f;
        // A flip on one axis, scales -1 and 1, has product -1 and reads the points last to first;
        // a flip on both is a half turn and keeps the order.
        for (int32_t k = 0; k < o->pointCount; ++k) {
            const CGameObjectPoint& p = o->points[reverse ? o->pointCount - 1 - k : k];
            t->AddPoint(p.x * w->scale * xs, p.y * w->scale * ys);
        }
    }
    t->angularDamping = o->angularDamping;
    t->linearDamping = o->linearDamping;
    t->sensor = o->sensor;
    t->group = int16_t(o->group);
    t->density = o->density;
    t->restitution = o->restitution;
    t->friction = o->friction;
    t->awake = o->awake;
    if (o->kinematic) t->kinematic = true;
    w->BindFixture(t, in);
}

void Physics_RemoveInstanceBody(CGameInstance* in) {
    CPhysicsObject* o = in->physicsBody;
    if (!o) return;
    o->RemoveFromWorld();
    delete o;
    in->physicsBody = nullptr;
}

bool Physics_Step(bool anyPath) {
    CGameRoom* room = World_State.room.current;
    if (room && room->physicsWorld) room->physicsWorld->Update(room->speed, anyPath);
    return true;
}

void Physics_Free() {
    Physics_FreeFixtures();
    Physics_FreeJoints();
}
