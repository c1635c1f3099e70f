// The step of motion most particles take: a pull of constant gravity (or of
// none), no wiggles and no attractors. The direction and speed then follow
// from the moved vector each step, which costs a sine, a cosine, an
// arctangent and a square root per particle; the array form runs four
// particles at a time in the lanes of the vector unit, with exactly the
// operations of the single rule, lane by lane, so that both give the same
// bits.
#pragma once

#include "particles/Particle.h"

#include <cstddef>

// What a type's step adds: the increments and the gravity vector (x right,
// y down).
struct ParticleMotion {
    float speedIncr, dirIncr, angIncr;
    float gx, gy;
};

// One particle's step.
void Particle_MoveByGravity(CParticle& p, const ParticleMotion& m);
// The same for n particles in a row.
void Particle_MoveByGravityAll(CParticle* p, size_t n, const ParticleMotion& m);
