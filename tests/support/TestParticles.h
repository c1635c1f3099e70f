// The particle layer as tests find it. Every test program that links it
// runs each test on a freshly started layer (support/ParticlesReset.cpp)
// with the hooks below; after the test the layer stops, freeing the
// systems, types and effects a test made.
#pragma once

#include "particles/Particles_State.h"

// Hooks of no room: the effects see zeros.
ParticlesHooks Test_ParticlesHooks();

// Stops the particle layer and starts it with these hooks, for a test that
// sets the room the effects read.
void Test_RestartParticles(const ParticlesHooks& hooks);

// The record as the tests read it: the below or above effect system's index
// (-1 before the first effect) and the number of particle types.
inline int32_t Test_EffectSystem(bool below) { return below ? Particles_State.effectBelow : Particles_State.effectAbove; }
inline int32_t Test_PartTypeCount() { return static_cast<int32_t>(Particles_State.types.size()); }
