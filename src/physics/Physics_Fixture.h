// Fixture templates: a shape and its material, made once by scripts (or from
// an object's physics properties) and bound to any number of instances.
// Templates are global, found by id, and keep their shape as plain data (in
// metres); the Box2D shape is made at each binding.
#pragma once

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdint>

enum class PhysicsShape : int32_t { None, Circle, Box, Polygon, Edge };

constexpr int32_t kPhysicsMaxPoints = 8;

class CPhysicsFixture {
public:
    float linearDamping = 0.0f, angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    int32_t id = 0;
    PhysicsShape shape = PhysicsShape::None;
    float radius = 0.0f;               // circle
    float halfWidth = 0.0f, halfHeight = 0.0f;  // box
    int32_t pointCount = 0;            // polygon and edge
    b2Vec2 points[kPhysicsMaxPoints] = {};
    float friction = 0.2f, restitution = 0.0f, density = 0.0f;
    bool sensor = false;
    uint32_t categoryBits = 1, maskBits = 0xFFFFFFFFu;
    int16_t group = 0;

    void SetCircleShape(float r);
    void SetBoxShape(float hw, float hh);
    void SetPolygonShape();
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    // Appends to a polygon of fewer than 8 points; the convexity check
    // decides the answer (the point stays either way).
    bool AddPoint(float x, float y);
    // Points clockwise on screen (y down) and strictly convex; reports the
    // script error otherwise.
    bool CheckConvex() const;
    // The Box2D shape for a binding (in *polygon or the others); false with
    // the reason given (a console line or a script error) when Box2D would
    // refuse it. objectName names the instance's object for the messages.
    bool MakeShape(b2PolygonShape* polygon, b2CircleShape* circle, b2EdgeShape* edge, const b2Shape** out,
                   const char* objectName) const;
};

CPhysicsFixture* Physics_CreateFixture();
CPhysicsFixture* Physics_FindFixture(int32_t id);
bool Physics_DeleteFixture(int32_t id);
void Physics_FreeFixtures();
