// Debug drawing: the whole world through Box2D's debug drawing and our
// renderer, and one instance's fixtures and joints drawn by us, both with
// the 2D shapes in room pixels so that the device records what they draw.
#include "physics/Physics_Debug.h"

#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "physics/Physics_Joint.h"
#include "physics/Physics_World.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>

#include <algorithm>
#include <cmath>

namespace {

// The low 8 bits of c x 256, so a full 1.0 wraps to 0. Floats past the
// 32-bit range are multiples of 256 anyway; they and NaN give 0.
int32_t Channel(float c) {
    // The product is cut toward zero before the mask: 0.5 gives 128, 0.9 gives 230.4 and so 230. A
    // negative value wraps through its two's complement bits, so -0.1 becomes -25 and then 231.
    const float scaled = std::trunc(c * 256.0f);
    // Written as a negated "less than" because every comparison with NaN is false, so NaN takes
    // this return as well. Converting a float outside the int32_t range would be undefined
    // behaviour.
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
    return static_cast<int32_t>(scaled) & 0xFF;
}

}  // namespace

// Red goes in the lowest byte, green in the next and blue in the third: (0.5, 0.25, 0) packs to
// 0x004080. Each channel is already masked to 8 bits, so none can spill into its neighbour. The
// alpha of the b2Color is not used.
int32_t Physics_DebugColour(const b2Color& c) { return Channel(c.r) | Channel(c.g) << 8 | Channel(c.b) << 16; }

// ---- the world's renderer ----------------------------------------------------------

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    // Box2D hands over metres and the shapes want room pixels. With a scale of 0.1, k is 10 and a
    // vertex at 2 m lands on pixel 20.
    const float k = 1.0f / world->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The remainder wraps the last vertex back to the first, which closes the outline.
        const b2Vec2& b = v[(i + 1) % count];
        GR_Shape_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    const float k = 1.0f / world->scale;
    // A fan around vertex 0: four vertices give the triangles 0,1,2 and 0,2,3, and fewer than
    // three give none. This covers the outline exactly only because Box2D's polygons are convex.
    for (int32 i = 2; i < count; ++i)
        GR_Shape_Triangle(v[0].x * k, v[0].y * k, v[i - 1].x * k, v[i - 1].y * k, v[i].x * k, v[i].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    const float k = 1.0f / world->scale;
    // The ellipse is given by two opposite corners of its bounding box. A centre of (2, 3) with
    // radius 1 and k = 10 gives (10, 20) to (30, 40). The last argument is the one difference from
    // DrawSolidCircle.
    GR_Shape_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, true);
}

// The unnamed vector is the circle's axis; it is not drawn, so the circle's rotation does not
// show.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    const float k = 1.0f / world->scale;
    GR_Shape_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    const float k = 1.0f / world->scale;
    GR_Shape_Line(a.x * k, a.y * k, b.x * k, b.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    // The axis length is in metres and is multiplied by k with the rest, so the cross grows and
    // shrinks with the world's scale.
    constexpr float kAxis = 0.4f;
    const float k = 1.0f / world->scale;
    const b2Vec2 p = xf.p;
    const b2Vec2 x = p + kAxis * xf.q.GetXAxis();
    const b2Vec2 y = p + kAxis * xf.q.GetYAxis();
    // Colours have red in the low byte, as in Physics_DebugColour: the x axis is red and the y
    // axis below is blue.
    GR_Colour_Set(0x0000FF);
    GR_Shape_Line(p.x * k, p.y * k, x.x * k, x.y * k);
    GR_Colour_Set(0xFF0000);
    GR_Shape_Line(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour) {
    GR_Colour_Set(Physics_DebugColour(colour));
    const float k = 1.0f / world->scale;
    GR_Shape_Point(p.x * k, p.y * k);
}

void CPhysicsWorld::DrawDebug(int32_t flags) {
    // The caller's flags have their own layout and must be translated bit by bit. 4 asks for
    // centres of mass here but is the bounding box bit in b2Draw, so passing flags straight on
    // would draw the wrong things. A value of 12 selects centres of mass and bounding boxes; 16
    // and 32 are ignored.
    uint32 bits = 0;
    if (flags & 1) bits |= b2Draw::e_shapeBit;
    if (flags & 2) bits |= b2Draw::e_jointBit;
    if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
    if (flags & 8) bits |= b2Draw::e_aabbBit;
    if (flags & 64) bits |= b2Draw::e_pairBit;
    if (bits == 0) return;
    m_debug.SetFlags(bits);
    world.DebugDraw();
    // Clearing the bits keeps this call's choice from carrying over to a later one.
    m_debug.SetFlags(0);
}

// ---- one instance ------------------------------------------------------------------

namespace {

void DrawFixture(const b2Fixture* f, const b2Body* body, float k) {
    const b2Vec2 p = body->GetPosition();
    const float a = body->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    // Rotates a body-local point by the body's angle, then moves it to the body's position. At 90
    // degrees and position (5, 5), the local point (1, 0) becomes (5, 6).
    auto turned = [&](const b2Vec2& v) { return b2Vec2(v.x * c - v.y * s + p.x, v.x * s + v.y * c + p.y); };
    auto loop = [&](const b2Vec2* v, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const b2Vec2 from = turned(v[i]), to = turned(v[(i + 1) % n]);
            GR_Shape_Line(from.x * k, from.y * k, to.x * k, to.y * k);
        }
    };
    switch (f->GetType()) {
        case b2Shape::e_circle: {
            // The circle is centred on the body's position and the shape's own m_p is not read;
            // CPhysicsFixture::MakeShape sets that to zero.
            const float r = f->GetShape()->m_radius;
            GR_Shape_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
            break;
        }
        case b2Shape::e_polygon: {
            const auto* polygon = static_cast<const b2PolygonShape*>(f->GetShape());
            loop(polygon->m_vertices, polygon->m_count);
            break;
        }
        case b2Shape::e_edge: {
            const auto* edge = static_cast<const b2EdgeShape*>(f->GetShape());
            const b2Vec2 ends[2] = {edge->m_vertex1, edge->m_vertex2};
            loop(ends, 2);
            break;
        }
        default: break;
    }
}

void DrawJoint(b2Joint* j, const b2Body* body, float k) {
    const b2Vec2 a = k * j->GetAnchorA();
    switch (j->GetType()) {
        case e_revoluteJoint:
            // The 2 is added after scaling to pixels, so the cross marking the pivot keeps its
            // size at any world scale.
            GR_Shape_Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
            GR_Shape_Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
            break;
        case e_prismaticJoint: {
            const b2Vec2 origin = k * body->GetPosition();
            GR_Shape_Line(a.x, a.y, origin.x, origin.y);
            break;
        }
        case e_distanceJoint: {
            const b2Vec2 b = k * j->GetAnchorB();
            GR_Shape_Line(a.x, a.y, b.x, b.y);
            break;
        }
        case e_pulleyJoint: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(j);
            // Only the rope on this body's side is drawn, from its anchor up to its ground anchor,
            // together with the line between the two ground anchors. The other rope appears when
            // the other body's instance is drawn.
            const bool isA = j->GetBodyA() == body;
            const b2Vec2 anchor = k * (isA ? j->GetAnchorA() : j->GetAnchorB());
            const b2Vec2 ground = k * (isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB());
            const b2Vec2 groundA = k * pulley->GetGroundAnchorA(), groundB = k * pulley->GetGroundAnchorB();
            GR_Shape_Line(anchor.x, anchor.y, ground.x, ground.y);
            GR_Shape_Line(groundA.x, groundA.y, groundB.x, groundB.y);
            break;
        }
        default: break;
    }
}

}  // namespace

void Physics_DrawDebugData(const CPhysicsObject* object, float pixelsPerMetre) {
    if (!object || !object->body) return;
    const b2Body* body = object->body;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) DrawFixture(f, body, pixelsPerMetre);
    // Each body has its own list of joint edges, so a joint between two instances is found from
    // either of them.
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) DrawJoint(e->joint, body, pixelsPerMetre);
}
