// The physics world of a room: a Box2D 2.4 world with the room's scale,
// update speed, iterations and pause switch, the 32 collision categories
// derived from the game's collision events, the contacts recorded during a
// frame's steps, and the bodies of the room's instances.
//
// Box2D 2.4 keeps 16-bit filter bits; our 32-bit category and mask live in
// each fixture's user data and our contact filter applies them, Box2D's own
// group index (16-bit, as the game's collision group) kept as it is.
#pragma once

#include "physics/Physics_Contact.h"

#include <box2d/b2_draw.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>

struct CGameInstance;
struct CGameRoom;
class CPhysicsFixture;
class CPhysicsWorld;

constexpr int32_t kPhysicsCategories = 32;

struct SPhysicsCategory {
    int32_t object;  // -1 free
    uint32_t category;
    uint32_t mask;
};

// Our filter bits as a fixture's user data: category low, mask high.
inline uintptr_t Physics_FilterData(uint32_t category, uint32_t mask) {
    return (uintptr_t(mask) << 32) | uintptr_t(category);
}

// An instance's body. The body remembers its world, so that it can leave
// it whatever room is running.
class CPhysicsObject {
public:
    b2Body* body = nullptr;
    int32_t category = -1;
    CPhysicsWorld* world = nullptr;

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    bool SetMassData(float mass, float cx, float cy, float inertia);
    // Deletes the body's joints (gears over them first), then the body.
    void RemoveFromWorld();
};

class CPhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CRovaneContactListener : public b2ContactListener {
public:
    CPhysicsWorld* world = nullptr;
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
};

class CPhysicsDebugRender : public b2Draw {
public:
    CPhysicsWorld* world = nullptr;
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
};

// A Box2D colour as a script colour: each channel truncate(c x 256), a full
// channel held at 255.
int32_t Physics_DebugColour(const b2Color& colour);

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Settings and gravity of the source; no bodies, no joints.
    static CPhysicsWorld* Copy(const CPhysicsWorld* source);

    b2World world;
    CPhysicsContactStack contacts;
    const CPhysicsContact* current = nullptr;
    int32_t updateSpeed;
    int32_t iterations = 10;
    float scale;
    bool paused = false;
    SPhysicsCategory categories[kPhysicsCategories];

    bool SetGravity(float x, float y);
    void Update(int32_t roomSpeed, bool anyPath);
    void SyncBodiesFromInstances();
    void SyncInstancesFromBodies();
    void DispatchCollisions();

    int32_t GetObjectCategory(int32_t object);
    int32_t AssignCategory(int32_t owner);
    int32_t ResolveCategoryParent(int32_t object, int32_t partners);
    void UpdateFilters();

    // Gives the instance a body or another fixture; false when refused.
    bool BindFixture(CPhysicsFixture* fixture, CGameInstance* instance);
    // Every body of this world leaves its instance, in whatever room or
    // list the instance is; then every joint of the world goes.
    void DetachAllBodies();

    int32_t GetCollisionPointCount(const CGameInstance* instance) const;
    bool GetCollisionPoint(const CGameInstance* instance, int32_t n, float* x, float* y) const;
    bool GetCollisionNormal(const CGameInstance* instance, int32_t n, float* x, float* y) const;

    void DrawDebug(int32_t flags);
    // False (with a console line) while Box2D steps: nothing may change then.
    bool Unlocked() const;

private:
    CPhysicsContactFilter m_filter;
    CRovaneContactListener m_listener;
    CPhysicsDebugRender m_debug;
    bool m_filtersDirty = false;

    int32_t CollectPartners(int32_t object, int32_t* partners, int32_t capacity) const;
};

// Whether Box2D's mass reset of a dynamic body keeps a positive rotational
// inertia about the centre of mass, with an extra fixture (may be null) and
// the given fixed-rotation flag. Box2D asserts it does; far from the body
// origin, a small shape's inertia can round away to nothing.
bool Physics_MassResetHolds(b2Body* body, const b2Shape* extra, float density, bool fixedRotation);

// The world of the running room, or null.
CPhysicsWorld* Physics_CurrentWorld();
