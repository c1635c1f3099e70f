// Particle types and particles: the recipe a particle is made from (kept in
// one table of types that every system shares, addressed by index), one
// live particle, the random draws between a minimum and a maximum that
// every particle choice makes, and a particle's birth and its colour and
// alpha over its life. Random numbers come from the engine's one generator
// (base/Random.h), so a fixed seed gives the same particles every run.
#pragma once

#include <cstdint>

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
int32_t PartType_Count();

// ---- particles ------------------------------------------------------------------------

// A new particle of the type at (x, y); false (the record untouched) when
// the type does not exist.
bool Particle_Init(float x, float y, int32_t type, CParticle* particle);
// The colour rule: at birth (or with a life of 0) the birth colour, which
// may draw random numbers; later the blend over the life for the two- and
// three-colour modes.
void Particle_ComputeColour(CParticle* particle, const CParticleType& type);
// Alpha over the life from the type's three alphas.
void Particle_ComputeAlpha(CParticle* particle, const CParticleType& type);
// Direction (degrees in [0, 360)) and speed from a motion vector, y down; a
// zero vector keeps the direction.
void Particle_DirectionFromVector(CParticle* particle, double vx, double vy);
// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 at 4.
inline float Particle_Triangle(float m) { return (m > 2.0f ? 4.0f - m : m) - 1.0f; }
