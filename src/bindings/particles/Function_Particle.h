// The particle and effect built-ins ("Particle.." group): part_type_*,
// part_system_*, part_particles_*, the emitter, attractor, destroyer,
// deflector and changer built-ins and effect_*. Handlers convert their
// arguments and call the particle engine; they never report an error.
#pragma once

#include "script/Code_Function.h"

// Registers the 82 names in their fixed order.
void Function_Particle_Init();

// Handlers of the sub-records (Function_ParticleRecords.cpp).
QM_BUILTIN(F_PartEmitterCreate);
QM_BUILTIN(F_PartEmitterDestroy);
QM_BUILTIN(F_PartEmitterDestroyAll);
QM_BUILTIN(F_PartEmitterExists);
QM_BUILTIN(F_PartEmitterClear);
QM_BUILTIN(F_PartEmitterRegion);
QM_BUILTIN(F_PartEmitterBurst);
QM_BUILTIN(F_PartEmitterStream);
QM_BUILTIN(F_PartAttractorCreate);
QM_BUILTIN(F_PartAttractorDestroy);
QM_BUILTIN(F_PartAttractorDestroyAll);
QM_BUILTIN(F_PartAttractorExists);
QM_BUILTIN(F_PartAttractorClear);
QM_BUILTIN(F_PartAttractorPosition);
QM_BUILTIN(F_PartAttractorForce);
QM_BUILTIN(F_PartDestroyerCreate);
QM_BUILTIN(F_PartDestroyerDestroy);
QM_BUILTIN(F_PartDestroyerDestroyAll);
QM_BUILTIN(F_PartDestroyerExists);
QM_BUILTIN(F_PartDestroyerClear);
QM_BUILTIN(F_PartDestroyerRegion);
QM_BUILTIN(F_PartDeflectorCreate);
QM_BUILTIN(F_PartDeflectorDestroy);
QM_BUILTIN(F_PartDeflectorDestroyAll);
QM_BUILTIN(F_PartDeflectorExists);
QM_BUILTIN(F_PartDeflectorClear);
QM_BUILTIN(F_PartDeflectorRegion);
QM_BUILTIN(F_PartDeflectorKind);
QM_BUILTIN(F_PartDeflectorFriction);
QM_BUILTIN(F_PartChangerCreate);
QM_BUILTIN(F_PartChangerDestroy);
QM_BUILTIN(F_PartChangerDestroyAll);
QM_BUILTIN(F_PartChangerExists);
QM_BUILTIN(F_PartChangerClear);
QM_BUILTIN(F_PartChangerRegion);
QM_BUILTIN(F_PartChangerKind);
QM_BUILTIN(F_PartChangerTypes);

// Handlers of the effects (Function_Effect.cpp).
QM_BUILTIN(F_EffectCreateBelow);
QM_BUILTIN(F_EffectCreateAbove);
QM_BUILTIN(F_EffectClear);
