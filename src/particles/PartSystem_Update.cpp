// One update step of a system: ageing with step and death spawns, motion
// with gravity and attractors, deflectors, changers, destroyers, size,
// colour and alpha, then the emitters' streams. Particles live in one
// contiguous array and the dead are removed by one ordered compaction.
#include "particles/PartSystem.h"

#include "base/Convert.h"
#include "base/Random.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegToRad = M_PI / 180.0;

// n > 0 particles, or for n < 0 one with chance 1 in |n|.
void Spawn(int32_t system, float x, float y, int32_t type, int32_t n) {
    if (n > 0) {
        PartParticles_Create(system, x, y, type, n);
    } else if (n < 0) {
        const double range = -double(n);
        if (Convert_RealToInt32(Random_Real(1.0) * range) == 0) PartParticles_Create(system, x, y, type, 1);
    }
}

void RemoveDead(CParticleSystem* s) {
    auto& ps = s->particles;
    ps.erase(std::remove_if(ps.begin(), ps.end(), [](const CParticle& p) { return p.alive == 0; }), ps.end());
}

// Particles born during the pass are aged with the rest but spawn nothing
// until the next step: a type that spawns itself then grows the system by
// one generation a step instead of never finishing the pass.
void Age(CParticleSystem* s, int32_t system) {
    const size_t older = s->particles.size();
    bool anyDead = false;
    for (size_t i = 0; i < s->particles.size(); i++) {
        CParticle& p = s->particles[i];
        p.age++;
        const bool dies = p.age >= p.life;
        if (dies) {
            p.alive = 0;
            anyDead = true;
        }
        if (i >= older) continue;
        const CParticleType& t = PartType_Record(p.type);
        const int32_t n = dies ? t.deathNumber : t.stepNumber;
        if (n == 0) continue;
        // The array may move while spawning.
        const float x = p.x, y = p.y;
        Spawn(system, x, y, dies ? t.deathType : t.stepType, n);
    }
    if (anyDead) RemoveDead(s);
}

void Attract(const std::vector<CParticleAttractor>& attractors, const CParticle& p, double* vx, double* vy,
             double* sx, double* sy) {
    for (const CParticleAttractor& a : attractors) {
        if (!a.inUse) continue;
        const double dx = double(a.x) - double(p.x), dy = double(a.y) - double(p.y);
        const double dist = std::sqrt(dx * dx + dy * dy);
        if (dist > double(a.distance) || dist == 0.0 || a.force == 0.0f || a.distance == 0.0f) continue;
        double scale = double(a.force) / dist;
        const double near = (double(a.distance) - dist) / double(a.distance);
        if (a.kind == PS_FORCE_LINEAR) scale *= near;
        else if (a.kind == PS_FORCE_QUADRATIC) scale *= near * near;
        if (a.additive) {
            *vx += scale * dx;
            *vy += scale * dy;
        } else {
            *sx += scale * dx;
            *sy += scale * dy;
        }
    }
}

// The gravity vector of the type last asked for; particles of one type
// mostly sit together, so the trigonometry is done once per run of them.
struct GravityCache {
    int32_t type = -1;
    float amount = 0.0f, direction = 0.0f;
    double gx = 0.0, gy = 0.0;
    void For(const CParticleType& t, int32_t index) {
        if (index == type && t.gravityAmount == amount && t.gravityDir == direction) return;
        type = index, amount = t.gravityAmount, direction = t.gravityDir;
        gx = double(amount) * std::cos(double(direction) * kDegToRad);
        gy = -double(amount) * std::sin(double(direction) * kDegToRad);
    }
};

void Move(CParticleSystem* s) {
    const bool attractors = !s->attractors.empty();
    GravityCache gravity;
    for (CParticle& p : s->particles) {
        const CParticleType& t = PartType_Record(p.type);
        p.xPrev = p.x;
        p.yPrev = p.y;
        p.speed = std::max(0.0f, p.speed + t.speedIncr);
        p.direction += t.dirIncr;
        p.orientation += t.angIncr;
        double sx = 0.0, sy = 0.0;
        if (t.gravityAmount != 0.0f || attractors) {
            const double d = double(p.direction) * kDegToRad;
            gravity.For(t, p.type);
            double vx = double(p.speed) * std::cos(d) + gravity.gx;
            double vy = -double(p.speed) * std::sin(d) + gravity.gy;
            if (attractors) Attract(s->attractors, p, &vx, &vy, &sx, &sy);
            Particle_DirectionFromVector(&p, vx, vy);
        }
        const int32_t r = p.seed, a = p.age;
        const float dw = t.dirWiggle == 0.0f ? 0.0f : t.dirWiggle * Particle_Triangle(float((a + 3 * r) % 24) / 6.0f);
        const float sw =
            t.speedWiggle == 0.0f ? 0.0f : t.speedWiggle * Particle_Triangle(float((a + 4 * r) % 20) / 5.0f);
        const double d = double(p.direction + dw) * kDegToRad;
        const double v = double(p.speed + sw);
        p.x = float(double(p.x) + std::cos(d) * v + sx);
        p.y = float(double(p.y) - std::sin(d) * v + sy);
    }
}

bool Inside(const CParticle& p, float xmin, float xmax, float ymin, float ymax) {
    return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
}

void Deflect(CParticleSystem* s) {
    for (const CParticleDeflector& d : s->deflectors) {
        if (!d.inUse || !(d.xMin < d.xMax) || !(d.yMin < d.yMax)) continue;
        for (CParticle& p : s->particles) {
            if (!Inside(p, d.xMin, d.xMax, d.yMin, d.yMax)) continue;
            if (d.kind == PS_DEFLECT_HORIZONTAL) {
                p.direction = 180.0f - p.direction;
                if (p.direction < 0.0f) p.direction += 360.0f;
                p.x = p.xPrev - (p.x - p.xPrev);
            } else {
                p.direction = 360.0f - p.direction;
                p.y = p.yPrev - (p.y - p.yPrev);
            }
            p.speed = std::max(0.0f, p.speed - d.friction);
        }
    }
}

// The changers' shape test works on whole numbers, as it always did.
bool ChangerShapeHolds(const CParticleChanger& c, const CParticle& p) {
    const float cx = (c.xMin + c.xMax) * 0.5f, cy = (c.yMin + c.yMax) * 0.5f;
    const int32_t nx = Convert_RealToInt32(2.0 * Convert_RealToInt32(double(p.x - cx)) / double(c.xMax - c.xMin));
    const int32_t ny = Convert_RealToInt32(2.0 * Convert_RealToInt32(double(p.y - cy)) / double(c.yMax - c.yMin));
    if (c.shape == PS_SHAPE_ELLIPSE) return int64_t(nx) * nx + int64_t(ny) * ny <= 1;
    if (c.shape == PS_SHAPE_DIAMOND) return std::abs(int64_t(nx)) + std::abs(int64_t(ny)) <= 1;
    return true;
}

void Change(CParticleSystem* s) {
    for (const CParticleChanger& c : s->changers) {
        if (!c.inUse || !(c.xMin < c.xMax) || !(c.yMin < c.yMax)) continue;
        for (CParticle& p : s->particles) {
            if (p.type != c.typeFrom || !Inside(p, c.xMin, c.xMax, c.yMin, c.yMax) || !ChangerShapeHolds(c, p))
                continue;
            CParticle fresh;
            // A target type that does not exist changes nothing.
            if (!Particle_Init(p.x, p.y, c.typeTo, &fresh)) continue;
            p.type = c.typeTo;
            if (c.kind == PS_CHANGE_ALL) {
                p = fresh;
            } else if (c.kind == PS_CHANGE_SHAPE) {
                p.colour = fresh.colour, p.alpha = fresh.alpha, p.size = fresh.size;
                p.frame = fresh.frame, p.orientation = fresh.orientation;
            } else if (c.kind == PS_CHANGE_MOTION) {
                p.speed = fresh.speed, p.direction = fresh.direction;
            }
        }
    }
}

bool DestroyerHits(const CParticleDestroyer& d, const CParticle& p) {
    const float nx = (p.x - (d.xMin + d.xMax) * 0.5f) * 2.0f / (d.xMax - d.xMin);
    const float ny = (p.y - (d.yMin + d.yMax) * 0.5f) * 2.0f / (d.yMax - d.yMin);
    switch (d.shape) {
    case PS_SHAPE_RECTANGLE: return true;
    case PS_SHAPE_ELLIPSE: return nx * nx + ny * ny <= 1.0f;
    case PS_SHAPE_DIAMOND: return std::fabs(nx) + std::fabs(ny) <= 1.0f;
    default: return false;
    }
}

void Destroy(CParticleSystem* s) {
    bool any = false;
    for (const CParticleDestroyer& d : s->destroyers) {
        if (!d.inUse || !(d.xMin < d.xMax) || !(d.yMin < d.yMax)) continue;
        for (CParticle& p : s->particles) {
            if (p.alive && Inside(p, d.xMin, d.xMax, d.yMin, d.yMax) && DestroyerHits(d, p)) {
                p.alive = 0;
                any = true;
            }
        }
    }
    if (any) RemoveDead(s);
}

void Colour(CParticleSystem* s) {
    for (CParticle& p : s->particles) {
        const CParticleType& t = PartType_Record(p.type);
        p.size = std::max(0.0f, p.size + t.sizeIncr);
        if (t.colourMode == 1 || t.colourMode == 2) Particle_ComputeColour(&p, t);
        Particle_ComputeAlpha(&p, t);
    }
}

void Stream(CParticleSystem* s, int32_t system) {
    for (size_t i = 0; i < s->emitters.size(); i++) {
        const CParticleEmitter& e = s->emitters[i];
        if (e.inUse && e.number != 0) PartEmitter_Burst(system, static_cast<int32_t>(i), e.type, e.number);
    }
}

// One point of the region as fractions of its width and height; false for
// a pair the shape rejects.
bool RegionPoint(const CParticleEmitter& e, float* fx, float* fy) {
    *fx = Part_Random(0.0f, 1.0f, e.distribution);
    *fy = Part_Random(0.0f, 1.0f, e.distribution);
    if (e.distribution == PS_DISTR_INVGAUSSIAN && e.shape != PS_SHAPE_LINE) {
        // One axis uniform, so the points crowd the edges, not the corners.
        if (Random_Real(1.0) < 0.5) *fx = float(Random_Real(1.0));
        else *fy = float(Random_Real(1.0));
    }
    const float ax = *fx - 0.5f, ay = *fy - 0.5f;
    switch (e.shape) {
    case PS_SHAPE_ELLIPSE: return ax * ax + ay * ay <= 0.25f;
    case PS_SHAPE_DIAMOND: return std::fabs(ax) + std::fabs(ay) <= 0.5f;
    case PS_SHAPE_LINE: *fy = *fx; return true;
    default: return true;
    }
}

}  // namespace

void PartSystem_Update(int32_t system) {
    CParticleSystem* s = PartSystem_Get(system);
    if (!s) return;
    Age(s, system);
    Move(s);
    if (!s->deflectors.empty()) Deflect(s);
    if (!s->changers.empty()) Change(s);
    if (!s->destroyers.empty()) Destroy(s);
    Colour(s);
    Stream(s, system);
}

void PartEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    CParticleSystem* s = PartSystem_Get(system);
    if (!s || !PartEmitter_Exists(system, emitter)) return;
    if (number < 0) {
        if (Random_Int(number) != 0) return;
        number = 1;
    }
    if (number == 0) return;
    // Said once, not once per particle of the burst.
    if (!PartType_Exists(type)) {
        PartParticles_Create(system, 0.0f, 0.0f, type, 1);
        return;
    }
    const int32_t room = PART_MAX_PARTICLES - static_cast<int32_t>(s->particles.size());
    number = std::min(number, room);
    if (number <= 0) return;
    const size_t wanted = s->particles.size() + size_t(number);
    if (wanted > s->particles.capacity()) s->particles.reserve(std::max(wanted, s->particles.capacity() * 2));
    const CParticleEmitter e = s->emitters[size_t(emitter)];
    for (int32_t made = 0; made < number;) {
        float fx, fy;
        if (!RegionPoint(e, &fx, &fy)) continue;
        PartParticles_Create(system, e.xMin + fx * (e.xMax - e.xMin), e.yMin + fy * (e.yMax - e.yMin), type, 1);
        made++;
    }
}
