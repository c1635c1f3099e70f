// Fixture templates and the checks that keep their shapes acceptable to Box2D.
#include "physics/Physics_Fixture.h"

#include "physics/Physics_Check.h"
#include "physics/Physics_State.h"
#include "script/Code_Error.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>

#include <cmath>
#include <cstdio>

namespace {

// This module's part of the physics record.
PhysicsState& State() { return Physics_State; }

// Twice the signed area of the triangle o, a, b, the sign giving the direction of the turn. For
// (0,0), (1,0), (0,1) it is 1; for three points on a line it is 0.
float Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Box2D welds points closer than half a linear slop and asserts when fewer
// than three remain or the hull has no area.
bool PolygonAcceptable(const b2Vec2* p, int32_t n) {
    // Squared distances are compared, which avoids a square root per pair. One close pair refuses
    // the whole polygon, even if enough points would remain after welding.
    const float weld = 0.5f * b2_linearSlop;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (b2DistanceSquared(p[i], p[j]) < weld * weld) return false;
    // With at most 8 points there are no more than 56 triples, so trying them all is cheap. A unit
    // square gives 1, while points on one line give 0 and fail the test below.
    float largest = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            for (int32_t k = j + 1; k < n; ++k) largest = std::fmax(largest, std::fabs(Cross(p[i], p[j], p[k])));
    // Twice the largest triangle's area bounds the hull's from below.
    return largest > 4.0f * b2_epsilon;
}

}  // namespace

// The setters only store numbers; nothing is checked until MakeShape builds the shape for a
// binding. Values left by an earlier shape kind stay in their fields but are not read, since
// MakeShape goes by shape.
void CPhysicsFixture::SetCircleShape(float r) {
    shape = PhysicsShape::Circle;
    radius = r;
    pointCount = 0;
}

// Half sizes measured from the centre: 2 and 1 describe a box 4 metres wide and 2 high.
void CPhysicsFixture::SetBoxShape(float hw, float hh) {
    shape = PhysicsShape::Box;
    halfWidth = hw;
    halfHeight = hh;
    pointCount = 0;
}

// Has to come before AddPoint, which refuses points for any other kind. Calling it again empties
// the polygon.
void CPhysicsFixture::SetPolygonShape() {
    shape = PhysicsShape::Polygon;
    pointCount = 0;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    shape = PhysicsShape::Edge;
    points[0].Set(x1, y1);
    points[1].Set(x2, y2);
    pointCount = 2;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (shape != PhysicsShape::Polygon || pointCount >= kPhysicsMaxPoints) return false;
    points[pointCount++].Set(x, y);
    return CheckConvex();
}

// For each edge a to b, every other point must lie strictly on its inner side. With (0,0), (1,0),
// (1,1) the first edge gives c = 1 and passes. In the order (0,0), (1,1), (1,0) it gives -1 and is
// reported.
bool CPhysicsFixture::CheckConvex() const {
    if (pointCount <= 2) return true;
    for (int32_t i = 0; i < pointCount; ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2& b = points[(i + 1) % pointCount];
        for (int32_t j = 0; j < pointCount; ++j) {
            if (j == i || j == (i + 1) % pointCount) continue;
            const float c = (points[j].y - a.y) * (b.x - a.x) - (points[j].x - a.x) * (b.y - a.y);
            // Zero is refused too, so three points in line or a repeated point fail. A NaN
            // coordinate slips past this comparison and is caught by the finite check in
            // MakeShape.
            if (c <= 0.0f) {
                char text[128];
                snprintf(text, sizeof(text), "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                         id);
                Code_Error_Report(text, false);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::MakeShape(b2PolygonShape* polygon, b2CircleShape* circle, b2EdgeShape* edge,
                                const b2Shape** out, const char* objectName) const {
    // The caller owns all three shape objects and *out is pointed at the one filled in, so they
    // must live as long as *out is used. On failure *out is left untouched.
    switch (shape) {
        case PhysicsShape::Circle:
            if (!Physics_Finite(radius) || radius < 0.0f) return Physics_Refuse("a circle of negative or non-finite radius");
            circle->m_radius = radius;
            circle->m_p.SetZero();
            *out = circle;
            return true;
        case PhysicsShape::Box: {
            if (!Physics_Finite(halfWidth, halfHeight)) return Physics_Refuse("a box of non-finite size");
            // Negative half sizes would turn the box's vertices the wrong way round for Box2D, so
            // only their magnitude is used.
            const float hw = std::fabs(halfWidth), hh = std::fabs(halfHeight);
            // 4 * hw * hh is the full area, which matters once Box2D computes a mass from it. A
            // flat box with density 0 therefore passes, while the same box with density 1 is
            // refused.
            if (density > 0.0f && 4.0f * hw * hh <= b2_epsilon) return Physics_Refuse("a box of no area with a density");
            polygon->SetAsBox(hw, hh);
            *out = polygon;
            return true;
        }
        case PhysicsShape::Edge:
            if (!Physics_Finite(points[0].x, points[0].y, points[1].x, points[1].y))
                return Physics_Refuse("an edge with non-finite ends");
            // An edge of no length has no normal for the collision routines.
            if (b2DistanceSquared(points[0], points[1]) <= b2_linearSlop * b2_linearSlop)
                return Physics_Refuse("an edge of no length");
            edge->SetTwoSided(points[0], points[1]);
            *out = edge;
            return true;
        case PhysicsShape::Polygon: {
            if (pointCount < 3) {
                char text[256];
                snprintf(text, sizeof(text), "Too few vertices in polygon shape fixture for %s", objectName);
                Code_Error_Report(text, true);
                return false;
            }
            // Must come before PolygonAcceptable, whose distance comparison is false for NaN and
            // would let such points through.
            for (int32_t i = 0; i < pointCount; ++i)
                if (!Physics_Finite(points[i].x, points[i].y)) return Physics_Refuse("a polygon with a non-finite point");
            if (!PolygonAcceptable(points, pointCount)) return Physics_Refuse("a degenerate or collinear polygon");
            // b2PolygonShape::Set builds the convex hull of the points. The order and convexity
            // that CheckConvex tests are not tested again here.
            polygon->Set(points, pointCount);
            *out = polygon;
            return true;
        }
        case PhysicsShape::None: break;
    }
    return Physics_Refuse("a fixture without a shape");
}

CPhysicsFixture* Physics_CreateFixture() {
    auto* f = new CPhysicsFixture();
    // The table holds the only owning pointer; the template lives until Physics_DeleteFixture or
    // Physics_FreeFixtures deletes it.
    f->id = State().nextFixtureId++;
    State().fixtures.Put(f->id, f);
    return f;
}

CPhysicsFixture* Physics_FindFixture(int32_t id) {
    return State().fixtures.Get(id);
}

bool Physics_DeleteFixture(int32_t id) {
    auto it = State().fixtures.Find(id);
    if (it == State().fixtures.entries.end()) return false;
    // The pointer is read through the iterator, so the delete precedes the erase. Pointers
    // obtained earlier for this id dangle from here on.
    delete it->second;
    State().fixtures.entries.erase(it);
    return true;
}

void Physics_FreeFixtures() {
    for (auto& entry : State().fixtures.entries) delete entry.second;
    State().fixtures.entries.clear();
    // Numbering starts again at 1, so an id kept from before this call may later name a different
    // template.
    State().nextFixtureId = 1;
}
