// One update step of a system: ageing with step and death spawns, motion
// with gravity and attractors, deflectors, changers, destroyers, size,
// colour and alpha, then the emitters' streams. Particles live in one
// contiguous array and the dead are removed by ordered compaction. Ageing,
// motion and (when no deflector, changer or destroyer acts in between)
// colour are one pass over the array: each particle's steps depend only on
// itself, its type and the attractors, so the result is that of the steps
// one after the other, with the array read once instead of three times.
// The plain gravity step runs several particles at once: within the pass,
// block by block, for types that spawn nothing, else after it.
#include "particles/PartSystem.h"

#include "base/Convert.h"
#include "base/Random.h"
#include "particles/Particle_Motion.h"

#include <algorithm>
#include <cmath>

namespace {

// n > 0 particles, or for n < 0 one with chance 1 in |n|.
void Spawn(int32_t system, float x, float y, int32_t type, int32_t n) {
    if (n > 0) {
        PartParticles_Create(system, x, y, type, n);
    } else if (n < 0) {
        const double range = -double(n);
        if (Convert_RealToInt32(Random_Real(1.0) * range) == 0) PartParticles_Create(system, x, y, type, 1);
    }
}

// The type record of the particle before, asked again only when the type
// changes: particles of one type mostly sit together.
class TypeLookup {
public:
    const CParticleType& operator()(int32_t type) {
        if (type != m_type || !m_record) {
            m_type = type;
            m_record = &PartType_Record(type);
        }
        return *m_record;
    }

private:
    int32_t m_type = -1;
    const CParticleType* m_record = nullptr;
};

void RemoveDead(CParticleSystem* s) {
    auto& ps = s->particles;
    ps.erase(std::remove_if(ps.begin(), ps.end(), [](const CParticle& p) { return p.alive == 0; }), ps.end());
}

void Attract(const std::vector<CParticleAttractor>& attractors, const CParticle& p, float* vx, float* vy, float* sx,
             float* sy) {
    for (const CParticleAttractor& a : attractors) {
        if (!a.inUse) continue;
        const float dx = a.x - p.x, dy = a.y - p.y;
        const float dist = std::sqrt(dx * dx + dy * dy);
        if (dist > a.distance || dist == 0.0f || a.force == 0.0f || a.distance == 0.0f) continue;
        float scale = a.force / dist;
        const float near = (a.distance - dist) / a.distance;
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
    float gx = 0.0f, gy = 0.0f;
    void For(const CParticleType& t, int32_t index) {
        if (index == type && t.gravityAmount == amount && t.gravityDir == direction) return;
        type = index, amount = t.gravityAmount, direction = t.gravityDir;
        float sine, cosine;
        Particle_SinCosDegrees(direction, &sine, &cosine);
        gx = amount * cosine;
        gy = -amount * sine;
    }
};

// A type whose particles move by gravity alone (no attractor acting) takes
// the gravity step, after the pass, four particles at a time.
bool MovesByGravity(const CParticleType& t) {
    return t.gravityAmount != 0.0f && t.dirWiggle == 0.0f && t.speedWiggle == 0.0f;
}

// Whether a type's particles, past the ageing, only move by gravity and
// take their colour: they spawn nothing, so the array stays where it is
// while they are aged.
bool AgesQuietly(const CParticleType& t) {
    return t.deathNumber == 0 && t.stepNumber == 0 && MovesByGravity(t);
}

// quietMoved: the pass moved the quiet types' particles already.
void MoveByGravity(CParticleSystem* s, bool quietMoved) {
    auto& ps = s->particles;
    TypeLookup types;
    GravityCache gravity;
    for (size_t i = 0; i < ps.size();) {
        const int32_t type = ps[i].type;
        size_t end = i + 1;
        while (end < ps.size() && ps[end].type == type) end++;
        const CParticleType& t = types(type);
        if (MovesByGravity(t) && !(quietMoved && AgesQuietly(t))) {
            gravity.For(t, type);
            Particle_MoveByGravityAll(&ps[i], end - i, {t.speedIncr, t.dirIncr, t.angIncr, gravity.gx, gravity.gy});
        }
        i = end;
    }
}

// Single precision throughout: positions, speeds and directions are kept
// in single precision, and this runs for every particle every step.
void MoveOne(CParticle& p, const CParticleType& t, const std::vector<CParticleAttractor>* attractors,
             GravityCache& gravity) {
    p.xPrev = p.x;
    p.yPrev = p.y;
    p.speed = std::max(0.0f, p.speed + t.speedIncr);
    p.direction += t.dirIncr;
    p.orientation += t.angIncr;
    const bool wiggles = t.dirWiggle != 0.0f || t.speedWiggle != 0.0f;
    float sx = 0.0f, sy = 0.0f;
    if (t.gravityAmount != 0.0f || attractors) {
        float sine, cosine;
        Particle_SinCosDegrees(p.direction, &sine, &cosine);
        gravity.For(t, p.type);
        float vx = p.speed * cosine + gravity.gx;
        float vy = -p.speed * sine + gravity.gy;
        if (attractors) Attract(*attractors, p, &vx, &vy, &sx, &sy);
        Particle_DirectionFromVector(&p, vx, vy);
        if (!wiggles) {
            // The new speed along the new direction is the vector itself.
            p.x += vx + sx;
            p.y += vy + sy;
            return;
        }
    }
    float dw = 0.0f, sw = 0.0f;
    if (wiggles) {
        const int32_t r = p.seed, a = p.age;
        if (t.dirWiggle != 0.0f) dw = t.dirWiggle * Particle_Triangle(Particle_Phase(a, r, 3, 24) / 6.0f);
        if (t.speedWiggle != 0.0f) sw = t.speedWiggle * Particle_Triangle(Particle_Phase(a, r, 4, 20) / 5.0f);
    }
    float sine, cosine;
    Particle_SinCosDegrees(p.direction + dw, &sine, &cosine);
    const float v = p.speed + sw;
    p.x += cosine * v + sx;
    p.y -= sine * v - sy;
}

// The colour and alpha last computed after birth, and what they followed
// from: past its birth a particle's alpha, and its colour in the blended
// modes, depend on its type, age and life alone, and the particles of a
// burst age together, so a run of them costs one blend.
struct ColourMemo {
    const CParticleType* type = nullptr;
    int32_t age = 0, life = 0;
    int32_t colour = 0;
    float alpha = 0.0f;
};

// Size, colour and alpha of one particle; the blend and the alpha share one
// division of the age by the life.
[[gnu::always_inline]] inline void ColourOne(CParticle& p, const CParticleType& t, ColourMemo& memo) {
    p.size = std::max(0.0f, p.size + t.sizeIncr);
    // A particle a changer made anew is at its birth again.
    if (p.age <= 0 || p.life <= 0) {
        Particle_ComputeColour(&p, t);
        Particle_ComputeAlpha(&p, t);
        return;
    }
    const bool blended = t.colourMode == 1 || t.colourMode == 2;
    if (&t != memo.type || p.age != memo.age || p.life != memo.life) {
        const float ratio = Particle_AgeRatio(p);
        memo.type = &t, memo.age = p.age, memo.life = p.life;
        if (blended) {
            Particle_BlendColourAt(&p, t, ratio);
            memo.colour = p.colour;
        }
        Particle_AlphaAt(&p, t, 2.0f * ratio);
        memo.alpha = p.alpha;
        return;
    }
    if (blended) p.colour = memo.colour;
    p.alpha = memo.alpha;
}

// Ageing with spawning, then motion, and colour when asked, in one pass that
// also drops the dead. Particles born during the pass (appended to the
// array) are aged, moved and coloured with the rest, and one that dies there
// spawns its death type, but none step-spawns until the next step: a type
// that step-spawns itself then grows the system by one generation a step
// instead of never finishing the pass. Chains of deaths in one pass end at
// the system's cap, which counts the dead not yet removed.
// Particles a quiet run moves at a time, while they are in the first-level
// cache from their ageing.
constexpr size_t kQuietBlock = 256;

// From i on, the particles of one quiet type, aged, coloured and moved in
// place and the dead dropped: the pass's own steps for each, and the gravity
// step block by block, without the copy that spawning needs. Motion and
// colour touch separate fields and each particle moves by itself alone, so
// this is the steps one after the other. Returns the first particle not
// taken.
size_t AgeQuietRun(std::vector<CParticle>& ps, size_t i, size_t* kept, const CParticleType& t, ColourMemo& memo,
                   GravityCache& gravity) {
    const int32_t type = ps[i].type;
    gravity.For(t, type);
    const ParticleMotion motion{t.speedIncr, t.dirIncr, t.angIncr, gravity.gx, gravity.gy};
    size_t k = *kept, moved = k;
    for (; i < ps.size() && ps[i].type == type; i++) {
        const int32_t age = ps[i].age + 1;
        if (age >= ps[i].life) continue;
        if (k != i) ps[k] = ps[i];
        CParticle& p = ps[k++];
        p.age = age;
        ColourOne(p, t, memo);
        if (k - moved == kQuietBlock) {
            Particle_MoveByGravityAll(&ps[moved], k - moved, motion);
            moved = k;
        }
    }
    if (k > moved) Particle_MoveByGravityAll(&ps[moved], k - moved, motion);
    *kept = k;
    return i;
}

void AgeAndMove(CParticleSystem* s, int32_t system, bool colour) {
    auto& ps = s->particles;
    const size_t older = ps.size();
    const std::vector<CParticleAttractor>* attractors = s->attractors.empty() ? nullptr : &s->attractors;
    TypeLookup types;
    GravityCache gravity;
    ColourMemo memo;
    size_t kept = 0;
    for (size_t i = 0; i < ps.size(); i++) {
        const CParticleType& t = types(ps[i].type);
        if (colour && !attractors && AgesQuietly(t)) {
            i = AgeQuietRun(ps, i, &kept, t, memo, gravity) - 1;
            continue;
        }
        // A copy: spawning may move the array.
        CParticle p = ps[i];
        p.age++;
        const bool dies = p.age >= p.life;
        if (dies) {
            if (t.deathNumber != 0) Spawn(system, p.x, p.y, t.deathType, t.deathNumber);
            continue;
        }
        if (i < older && t.stepNumber != 0) Spawn(system, p.x, p.y, t.stepType, t.stepNumber);
        // Motion and colour touch separate fields, and motion draws no
        // random number, so the gravity step may come after the pass.
        if (attractors || !MovesByGravity(t)) MoveOne(p, t, attractors, gravity);
        if (colour) ColourOne(p, t, memo);
        ps[kept++] = p;
    }
    ps.resize(kept);
    if (!attractors) MoveByGravity(s, colour);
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
    TypeLookup types;
    ColourMemo memo;
    for (CParticle& p : s->particles) ColourOne(p, types(p.type), memo);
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
    const bool between = !s->deflectors.empty() || !s->changers.empty() || !s->destroyers.empty();
    AgeAndMove(s, system, !between);
    if (!s->deflectors.empty()) Deflect(s);
    if (!s->changers.empty()) Change(s);
    if (!s->destroyers.empty()) Destroy(s);
    if (between) Colour(s);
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
