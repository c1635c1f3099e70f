// Particle types and particles: the recipe a particle is made from (kept in
// one table of types that every system shares, addressed by index), one
// live particle, the random draws between a minimum and a maximum that
// every particle choice makes, and a particle's birth and its colour and
// alpha over its life. Random numbers come from the engine's one generator
// (base/Random.h), so a fixed seed gives the same particles every run.
#pragma once

#include "base/Convert.h"

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Random distributions (the ps_distr_* constants).
enum : int32_t { PS_DISTR_LINEAR = 0, PS_DISTR_GAUSSIAN = 1, PS_DISTR_INVGAUSSIAN = 2 };
// Built-in shapes (pt_shape_*): 0 pixel .. 13 snow.
constexpr int32_t PT_SHAPE_COUNT = 14;

struct CParticleType {
    uint8_t inUse;
    int32_t sprite;  // -1: draw the shape
    uint8_t animate, stretch, randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncr, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;  // a negative number n: one particle with chance 1 in |n|
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncr, speedWiggle;
    float dirMin, dirMax, dirIncr, dirWiggle;  // degrees, counter-clockwise, 0 = right
    float gravityAmount, gravityDir;
    float angMin, angMax, angIncr, angWiggle;
    uint8_t angRelative;  // add the motion direction to the drawn angle
    // 0 one colour, 1 two, 2 three, 3 RGB ranges, 4 HSV ranges, 5 random mix.
    int32_t colourMode;
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    int32_t additive;
};

struct CParticle {
    uint8_t alive;
    int32_t type;
    int32_t age, life;  // steps
    float x, y, xPrev, yPrev;
    float speed, direction, orientation;
    int32_t colour;  // script colour 0x00BBGGRR
    float alpha, size;
    int32_t frame;
    int32_t seed;  // 0..99999, phase of the wiggles
};

// ---- random draws ---------------------------------------------------------------------

// min when max - min <= 0 (no draw); else a value in [min, max] of the
// distribution (any value other than gaussian and inverse gaussian is linear).
float Part_Random(float min, float max, int32_t distribution);

// ---- the type table ---------------------------------------------------------------------
// Every operation ignores an index that names no live type.

// The lowest free slot (else a new one), with every setting at its default:
// nothing of a type that held the slot before survives.
int32_t PartType_Create();
void PartType_Destroy(int32_t type);
bool PartType_Exists(int32_t type);
// Defaults for every setting but the additive flag and the last three
// colour values.
void PartType_Clear(int32_t type);
void PartType_Shape(int32_t type, int32_t shape);
void PartType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void PartType_Size(int32_t type, float min, float max, float increment, float wiggle);
void PartType_Scale(int32_t type, float x, float y);
void PartType_Life(int32_t type, int32_t min, int32_t max);
void PartType_Step(int32_t type, int32_t number, int32_t stepType);
void PartType_Death(int32_t type, int32_t number, int32_t deathType);
void PartType_Speed(int32_t type, float min, float max, float increment, float wiggle);
void PartType_Direction(int32_t type, float min, float max, float increment, float wiggle);
void PartType_Orientation(int32_t type, float min, float max, float increment, float wiggle, bool relative);
void PartType_Gravity(int32_t type, float amount, float direction);
void PartType_Color1(int32_t type, int32_t c1);
void PartType_Color2(int32_t type, int32_t c1, int32_t c2);
void PartType_Color3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
void PartType_ColorRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin, int32_t bmax);
void PartType_ColorHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin, int32_t vmax);
void PartType_ColorMix(int32_t type, int32_t c1, int32_t c2);
void PartType_Alpha1(int32_t type, float a);
void PartType_Alpha2(int32_t type, float a1, float a3);
void PartType_Alpha3(int32_t type, float a1, float a2, float a3);
void PartType_Blend(int32_t type, bool additive);
// Frees every record and the table (start-up reset, program end).
void PartType_FreeAll();

// The live type, or null.
CParticleType* PartType_Get(int32_t type);
// The slot's record whether or not it is in use (particles keep reading the
// record of a type destroyed under them); a record of defaults outside the
// table, so the caller never checks.
const CParticleType& PartType_Record(int32_t type);

// ---- particles ------------------------------------------------------------------------

// A new particle of the type at (x, y); false (the record untouched) when
// the type does not exist.
bool Particle_Init(float x, float y, int32_t type, CParticle* particle);
// The colour rule: at birth (or with a life of 0) the birth colour, which
// may draw random numbers; later the blend over the life for the two- and
// three-colour modes.
void Particle_ComputeColour(CParticle* particle, const CParticleType& type);
// The blend of the two- and three-colour modes at the particle's age, for
// an age and a life above 0 (the colour rule after birth); other modes keep
// the colour.
inline void Particle_BlendColour(CParticle* particle, const CParticleType& type);
// Alpha over the life from the type's three alphas.
inline void Particle_ComputeAlpha(CParticle* particle, const CParticleType& type);
// Direction (degrees in [0, 360)) and speed from a motion vector, y down; a
// zero vector keeps the direction.
inline void Particle_DirectionFromVector(CParticle* particle, float vx, float vy);
// atan2(y, x) in degrees, (-180, 180], for x other than 0.
inline float Particle_Atan2Degrees(float y, float x);
// Sine and cosine of an angle in degrees; whole quarter turns are exact.
inline void Particle_SinCosDegrees(float degrees, float* sine, float* cosine);
// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 at 4.
inline float Particle_Triangle(float m) { return (m > 2.0f ? 4.0f - m : m) - 1.0f; }
// A wiggle's place in its period: (age + k x seed) mod period, in 64 bits so
// that no age of a long-lived particle overflows.
inline float Particle_Phase(int32_t age, int32_t seed, int32_t k, int32_t period) {
    return float((int64_t(age) + int64_t(k) * seed) % period);
}

// ---- the rules of every step, inline for the update loop ----------------------

// Per channel a * (1 - f) + b * f rounded half to even, for f in [0, 1]
// (base/Color.h's Color_Merge without its guards for other factors).
inline int32_t Particle_MergeColour(int32_t a, int32_t b, double f) {
    int32_t out = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const double c = double((a >> shift) & 0xFF) * (1.0 - f) + double((b >> shift) & 0xFF) * f;
#if defined(__SSE2__)
        const int32_t rounded = _mm_cvtsd_si32(_mm_set_sd(c));  // the current mode: half to even
#else
        const int32_t rounded = int32_t(std::nearbyint(c));
#endif
        out |= rounded << shift;
    }
    return out;
}

// age / life for a life of at least one step, which the blend and the alpha
// share: doubling it is exact, so 2 age / life is twice this to the bit.
inline float Particle_AgeRatio(const CParticle& p) { return float(p.age) / float(p.life); }

inline void Particle_BlendColourAt(CParticle* p, const CParticleType& t, float ratio) {
    if (t.colourMode == 1) {
        const float f = ratio > 1.0f ? 1.0f : ratio;
        p->colour = Particle_MergeColour(t.colour[0], t.colour[1], double(f));
    } else if (t.colourMode == 2) {
        const float e = 2.0f * ratio;
        if (e > 2.0f) p->colour = Particle_MergeColour(t.colour[1], t.colour[2], 1.0);
        else if (e >= 1.0f) p->colour = Particle_MergeColour(t.colour[1], t.colour[2], double(e - 1.0f));
        else p->colour = Particle_MergeColour(t.colour[0], t.colour[1], double(e));
    }
}

inline void Particle_BlendColour(CParticle* p, const CParticleType& t) {
    if (t.colourMode == 1 || t.colourMode == 2) Particle_BlendColourAt(p, t, Particle_AgeRatio(*p));
}

// The alpha at d = 2 age / life (1 for a life under one step).
inline void Particle_AlphaAt(CParticle* p, const CParticleType& t, float d) {
    if (d < 1.0f) p->alpha = (1.0f - d) * t.alpha1 + d * t.alpha2;
    else p->alpha = (2.0f - d) * t.alpha2 + (d - 1.0f) * t.alpha3;
}

inline void Particle_ComputeAlpha(CParticle* p, const CParticleType& t) {
    Particle_AlphaAt(p, t, p->life < 1 ? 1.0f : 2.0f * Particle_AgeRatio(*p));
}

// a when which is set, else b: a load by index, so a choice that follows a
// random particle's direction costs no mispredicted branch.
inline float Particle_Choose(bool which, float a, float b) {
    const float both[2] = {b, a};
    return both[which];
}

inline void Particle_SinCosDegrees(float degrees, float* sine, float* cosine) {
    // Reduced to within 45 degrees of a quarter turn, then short polynomials
    // of single precision (as the arctangent above: the same bits on every
    // machine, no libm call per particle).
#if defined(__SSE2__)
    // Rounded half to even, as nearbyint does, without its call.
    const int64_t q = _mm_cvtsd_si64(_mm_set_sd(double(degrees) * (1.0 / 90.0)));
#else
    const int64_t q = Convert_RealToInt64(std::nearbyint(double(degrees) * (1.0 / 90.0)));
#endif
    const double quarters = double(q);
    const float x = float((double(degrees) - quarters * 90.0) * (M_PI / 180.0));
    const float z = x * x;
    const float s = x + x * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
    const float c = 1.0f - 0.5f * z + z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
    // Quarter 0: (s, c); 1: (c, -s); 2: (-s, -c); 3: (-c, s), read by index
    // (the quarter is random from one particle to the next).
    const float turn[4] = {s, c, -s, -c};
    *sine = turn[q & 3];
    *cosine = turn[(q + 1) & 3];
}

inline float Particle_Atan2Degrees(float y, float x) {
    // The arctangent of |y / x| in [0, 90] degrees, reduced about tan(pi/8)
    // and tan(3 pi/8) to a short odd polynomial: within a few units in the
    // last place of single precision, in plain arithmetic, so every machine
    // gives the same bits and no libm call is made per particle.
    // The three reductions are one division of chosen terms (t / 1 is t),
    // and the octant's choices are made without branches: directions are
    // random from one particle to the next.
    const float r = std::fabs(y) / std::fabs(x);
    const int32_t part = int32_t(r > 0.4142135623730950f) + int32_t(r > 2.414213562373095f);
    const float numerator[3] = {r, r - 1.0f, -1.0f}, denominator[3] = {1.0f, r + 1.0f, r};
    static constexpr float kBase[3] = {0.0f, 0.7853981633974483f, 1.5707963267948966f};
    const float base = kBase[part];
    const float t = numerator[part] / denominator[part];
    const float z = t * t;
    float a = ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z) * t + t;
    a += base;
    a = Particle_Choose(x < 0.0f, 3.14159265358979f - a, a);
    a = Particle_Choose(y < 0.0f, -a, a);
    return a * 57.29577951308232f;
}

inline void Particle_DirectionFromVector(CParticle* p, float vx, float vy) {
    float direction = p->direction;
    if (vx != 0.0f) {
        const float c = Particle_Atan2Degrees(vy, vx);
        direction = Particle_Choose(c <= 0.0f, -c, 360.0f - c);
    } else if (vy > 0.0f) {
        direction = 270.0f;
    } else if (vy < 0.0f) {
        direction = 90.0f;
    }
    if (direction < 0.0f || direction >= 360.0f) direction -= std::floor(direction / 360.0f) * 360.0f;
    p->direction = direction;
    p->speed = std::sqrt(vx * vx + vy * vy);
}
