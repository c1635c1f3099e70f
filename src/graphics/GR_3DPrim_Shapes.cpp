// The 3D shapes: block, cylinder, cone, ellipsoid, wall and floor, built
// through the primitive writers so a recorder receives them as well. Every
// shape draws with texture repeat on and puts the old setting back.
#include "graphics/GR_3DPrim.h"

#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns pairs of opposite corners into textured geometry with normals. A shape begins a primitive,
// emits vertices through V and flushes; only one primitive is under construction at a time, so a
// part must be flushed before the next begins. The round shapes first fill an SRing with sines,
// cosines, centre and radii, which their sides and caps share so that the edges meet. A
// CRepeatScope at the top of each shape keeps texture repeat on until its geometry has gone out.
constexpr float kPi = 3.1415927f;
// Sizes the SRing tables. A strip at 128 steps takes 2 x 129 = 258 vertices, well under
// GR_3DPRIM_MAX_VERTICES.
constexpr int32_t kMaxSteps = 128;

// Must be constructed before the shape's first vertex and live until after its last flush; the
// destructor also covers early returns.
class CRepeatScope {
public:
    CRepeatScope() : m_was(GR_D3D_GetTextureRepeat()) {
        // Geometry batched earlier has to go out under the old setting, so the flush comes before
        // the change.
        Graphics::Flush();
        GR_D3D_SetTextureRepeat(true);
    }
    ~CRepeatScope() {
        // The shape itself may still be batched here; restoring first would draw it with the old
        // setting.
        Graphics::Flush();
        GR_D3D_SetTextureRepeat(m_was);
    }

private:
    bool m_was;
};

void V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    GR_3DPrim_VertexNormalTexture(x, y, z, nx, ny, nz, u, v);
}

// Holds steps + 1 points: the last repeats the first position, so a strip closes while its final
// column has its own u.
struct SRing {
    float cosT[kMaxSteps + 1], sinT[kMaxSteps + 1];
    int32_t steps;
    float cx, cy, rx, ry;
};

void MakeRing(SRing* r, float x1, float y1, float x2, float y2, int32_t steps) {
    // At least 3 steps make a solid, and the upper bound keeps the loop inside the tables. A step
    // count of 0 becomes 3, which also rules out dividing by zero.
    r->steps = std::clamp(steps, 3, kMaxSteps);
    for (int32_t i = 0; i <= r->steps; i++) {
        const float t = float(i) * 2.0f * kPi / float(r->steps);
        r->cosT[i] = std::cos(t);
        r->sinT[i] = std::sin(t);
    }
    r->cx = (x1 + x2) / 2.0f;
    r->cy = (y1 + y2) / 2.0f;
    // The radii keep their sign: corners given in reverse order give negative radii and mirror the
    // ring.
    r->rx = (x2 - x1) / 2.0f;
    r->ry = (y2 - y1) / 2.0f;
}

float RingX(const SRing& r, int32_t i) { return r.cosT[i] * r.rx + r.cx; }
float RingY(const SRing& r, int32_t i) { return r.sinT[i] * r.ry + r.cy; }

// Runs the ring backwards, the opposite winding to the cylinder's top fan, because this cap faces
// down.
void BottomFan(const SRing& r, float z1, int32_t texture) {
    GR_3DPrim_Begin(GR_PRIM_TRIANGLEFAN, texture);
    V(r.cx, r.cy, z1, 0, 0, -1, 0, 0);
    for (int32_t i = r.steps; i >= 0; i--) V(RingX(r, i), RingY(r, i), z1, 0, 0, -1, 0, 0);
    GR_3DPrim_Flush();
}

}  // namespace

void GR_3DPrim_Block(float a, float b, float c, float d, float e, float f, int32_t texture, float h, float l) {
    CRepeatScope repeat;
    GR_3DPrim_Begin(GR_PRIM_TRIANGLELIST, texture);
    struct Face {
        float n[3];
        float p[6][3];
    };
    // Two triangles per face, sharing the diagonal from corner 0 to corner 2. With h = 2 and l = 3
    // the far corner gets (2, 3), so the texture repeats twice across and three times down.
    const float uv[6][2] = {{0, 0}, {0, l}, {h, l}, {h, l}, {h, 0}, {0, 0}};
    const Face faces[6] = {
        {{0, 0, -1}, {{a, b, c}, {a, e, c}, {d, e, c}, {d, e, c}, {d, b, c}, {a, b, c}}},
        {{0, 0, 1}, {{a, b, f}, {d, b, f}, {d, e, f}, {d, e, f}, {a, e, f}, {a, b, f}}},
        {{0, 1, 0}, {{a, e, c}, {a, e, f}, {d, e, f}, {d, e, f}, {d, e, c}, {a, e, c}}},
        {{1, 0, 0}, {{d, e, c}, {d, e, f}, {d, b, f}, {d, b, f}, {d, b, c}, {d, e, c}}},
        {{0, -1, 0}, {{d, b, c}, {d, b, f}, {a, b, f}, {a, b, f}, {a, b, c}, {d, b, c}}},
        {{-1, 0, 0}, {{a, b, c}, {a, b, f}, {a, e, f}, {a, e, f}, {a, e, c}, {a, b, c}}},
    };
    // The second face runs the other way round, so its u and v go with it.
    const float uvTop[6][2] = {{0, 0}, {h, 0}, {h, l}, {h, l}, {0, l}, {0, 0}};
    for (int32_t k = 0; k < 6; k++) {
        const Face& face = faces[k];
        const float (*coords)[2] = k == 1 ? uvTop : uv;
        for (int32_t i = 0; i < 6; i++)
            V(face.p[i][0], face.p[i][1], face.p[i][2], face.n[0], face.n[1], face.n[2], coords[i][0], coords[i][1]);
    }
    GR_3DPrim_Flush();
}

void GR_3DPrim_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h,
                        float l, bool closed, int32_t steps) {
    CRepeatScope repeat;
    SRing r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    if (closed) {
        GR_3DPrim_Begin(GR_PRIM_TRIANGLEFAN, texture);
        // The whole cap samples the single texture point (0, l).
        V(r.cx, r.cy, z2, 0, 0, 1, 0, l);
        for (int32_t i = 0; i <= r.steps; i++) V(RingX(r, i), RingY(r, i), z2, 0, 0, 1, 0, l);
        GR_3DPrim_Flush();
    }
    GR_3DPrim_Begin(GR_PRIM_TRIANGLESTRIP, texture);
    for (int32_t i = 0; i <= r.steps; i++) {
        // With 4 steps and h = 2, u runs 0, 0.5, 1, 1.5, 2.
        const float u = float(i) * h / float(r.steps);
        V(RingX(r, i), RingY(r, i), z2, r.cosT[i], r.sinT[i], 0, u, l);
        V(RingX(r, i), RingY(r, i), z1, r.cosT[i], r.sinT[i], 0, u, 0);
    }
    GR_3DPrim_Flush();
    if (closed) BottomFan(r, z1, texture);
}

void GR_3DPrim_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l,
                    bool closed, int32_t steps) {
    CRepeatScope repeat;
    SRing r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    GR_3DPrim_Begin(GR_PRIM_TRIANGLESTRIP, texture);
    for (int32_t i = 0; i <= r.steps; i++) {
        const float u = float(i) * h / float(r.steps);
        // The apex is emitted again for each step so that it can carry that column's u. One of
        // each two strip triangles therefore has no area.
        V(r.cx, r.cy, z2, 0, 0, 1, u, l);
        V(RingX(r, i), RingY(r, i), z1, r.cosT[i], r.sinT[i], 0, u, 0);
    }
    GR_3DPrim_Flush();
    if (closed) BottomFan(r, z1, texture);
}

void GR_3DPrim_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h,
                         float l, int32_t steps) {
    CRepeatScope repeat;
    SRing r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    const float cz = (z1 + z2) / 2.0f, rz = (z2 - z1) / 2.0f;
    // Half as many bands as steps, rounded up: 24 steps give 12 bands, 5 give 3.
    const int32_t bands = (r.steps + 1) / 2;
    for (int32_t k = 0; k < bands; k++) {
        // Angles from the z2 pole (0) to the z1 pole (pi). One band's p1 is computed just as the
        // next band's p0, so neighbouring strips share their edge exactly.
        const float p0 = float(k) * kPi / float(bands), p1 = float(k + 1) * kPi / float(bands);
        const float s0 = std::sin(p0), c0 = std::cos(p0), s1 = std::sin(p1), c1 = std::cos(p1);
        const float v0 = float(k) * l / float(bands), v1 = float(k + 1) * l / float(bands);
        GR_3DPrim_Begin(GR_PRIM_TRIANGLESTRIP, texture);
        for (int32_t i = 0; i <= r.steps; i++) {
            const float u = float(i) * h / float(r.steps);
            const float ct = r.cosT[i], st = r.sinT[i];
            V(ct * s0 * r.rx + r.cx, st * s0 * r.ry + r.cy, c0 * rz + cz, ct * s0, st * s0, c0, u, v0);
            V(ct * s1 * r.rx + r.cx, st * s1 * r.ry + r.cy, c1 * rz + cz, ct * s1, st * s1, c1, u, v1);
        }
        GR_3DPrim_Flush();
    }
}

void GR_3DPrim_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l) {
    CRepeatScope repeat;
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A wall without horizontal extent has no normal, and the division below would be by zero.
    if (length == 0.0f) return;
    // The horizontal perpendicular of the wall: from (0, 0) to (10, 0) it is (0, -1).
    const float nx = dy / length, ny = -dx / length;
    GR_3DPrim_Begin(GR_PRIM_TRIANGLEFAN, texture);
    V(x1, y1, z1, nx, ny, 0, 0, 0);
    V(x2, y2, z1, nx, ny, 0, h, 0);
    V(x2, y2, z2, nx, ny, 0, h, l);
    V(x1, y1, z2, nx, ny, 0, 0, l);
    GR_3DPrim_Flush();
}

// The x1 edge lies at z1 and the x2 edge at z2, so differing heights give a slope along x; the
// normal stays straight up even then.
void GR_3DPrim_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l) {
    CRepeatScope repeat;
    GR_3DPrim_Begin(GR_PRIM_TRIANGLEFAN, texture);
    V(x1, y1, z1, 0, 0, 1, 0, 0);
    V(x1, y2, z1, 0, 0, 1, 0, l);
    V(x2, y2, z2, 0, 0, 1, h, l);
    V(x2, y1, z2, 0, 0, 1, h, 0);
    GR_3DPrim_Flush();
}
