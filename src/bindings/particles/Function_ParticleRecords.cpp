// The built-ins of a system's emitters, attractors, destroyers, deflectors
// and changers.
#include "bindings/particles/Function_Particle.h"

#include "particles/PartSystem.h"
#include "script/Builtin_Args.h"
#include "script/Value.h"

using BuiltinArgs::F32;
using BuiltinArgs::Flag;
using BuiltinArgs::Round;

namespace {
void Answer(CValue* result, double value) { CValue::SetReal(result, value); }
// Turns the bool of the Exists calls into the 1.0 or 0.0 that a script can test.
void AnswerFlag(CValue* result, bool value) { CValue::SetReal(result, value ? 1.0 : 0.0); }
}  // namespace

// The handlers from here on stay outside the anonymous namespace because the registration table in
// Function_Particle.cpp refers to them by name. Argument 0 is the owning system, and the answer is
// the new emitter's id.
QM_BUILTIN(F_PartEmitterCreate) { Answer(result, PartEmitter_Create(Round(args, 0))); }
// A record is addressed by two ids, first the system and then the record within it. The other four
// record kinds below follow the same order.
QM_BUILTIN(F_PartEmitterDestroy) { PartEmitter_Destroy(Round(args, 0), Round(args, 1)); }
// Needs only the system id, since it covers all of that system's emitters.
QM_BUILTIN(F_PartEmitterDestroyAll) { PartEmitter_DestroyAll(Round(args, 0)); }
QM_BUILTIN(F_PartEmitterExists) { AnswerFlag(result, PartEmitter_Exists(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_PartEmitterClear) { PartEmitter_Clear(Round(args, 0), Round(args, 1)); }
// Four fractional bounds in arguments 2 to 5, then two integer codes in 6 and 7, giving 8
// arguments in total.
QM_BUILTIN(F_PartEmitterRegion) {
    PartEmitter_Region(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                       Round(args, 6), Round(args, 7));
}
// Burst and stream read identical arguments and differ only in the engine function they call, so
// their table rows must both say 4.
QM_BUILTIN(F_PartEmitterBurst) { PartEmitter_Burst(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)); }
QM_BUILTIN(F_PartEmitterStream) {
    PartEmitter_Stream(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3));
}

QM_BUILTIN(F_PartAttractorCreate) { Answer(result, PartAttractor_Create(Round(args, 0))); }
QM_BUILTIN(F_PartAttractorDestroy) { PartAttractor_Destroy(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartAttractorDestroyAll) { PartAttractor_DestroyAll(Round(args, 0)); }
QM_BUILTIN(F_PartAttractorExists) { AnswerFlag(result, PartAttractor_Exists(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_PartAttractorClear) { PartAttractor_Clear(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartAttractorPosition) {
    PartAttractor_Position(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3));
}
// Mixes three conversions: arguments 2 and 3 keep their fractions, 4 is an integer code and 5 is a
// switch.
QM_BUILTIN(F_PartAttractorForce) {
    PartAttractor_Force(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3), Round(args, 4), Flag(args, 5));
}

QM_BUILTIN(F_PartDestroyerCreate) { Answer(result, PartDestroyer_Create(Round(args, 0))); }
QM_BUILTIN(F_PartDestroyerDestroy) { PartDestroyer_Destroy(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartDestroyerDestroyAll) { PartDestroyer_DestroyAll(Round(args, 0)); }
QM_BUILTIN(F_PartDestroyerExists) { AnswerFlag(result, PartDestroyer_Exists(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_PartDestroyerClear) { PartDestroyer_Clear(Round(args, 0), Round(args, 1)); }
// Carries a single integer code after the four bounds where the emitter's region has two, so it
// takes 7 arguments.
QM_BUILTIN(F_PartDestroyerRegion) {
    PartDestroyer_Region(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                         Round(args, 6));
}

QM_BUILTIN(F_PartDeflectorCreate) { Answer(result, PartDeflector_Create(Round(args, 0))); }
QM_BUILTIN(F_PartDeflectorDestroy) { PartDeflector_Destroy(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartDeflectorDestroyAll) { PartDeflector_DestroyAll(Round(args, 0)); }
QM_BUILTIN(F_PartDeflectorExists) { AnswerFlag(result, PartDeflector_Exists(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_PartDeflectorClear) { PartDeflector_Clear(Round(args, 0), Round(args, 1)); }
// Has the bounds only, with no trailing code, so it takes 6 arguments.
QM_BUILTIN(F_PartDeflectorRegion) {
    PartDeflector_Region(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5));
}
QM_BUILTIN(F_PartDeflectorKind) { PartDeflector_Kind(Round(args, 0), Round(args, 1), Round(args, 2)); }
// Friction is fractional and therefore uses F32, while the deflector's kind just above is an
// integer code.
QM_BUILTIN(F_PartDeflectorFriction) { PartDeflector_Friction(Round(args, 0), Round(args, 1), F32(args, 2)); }

QM_BUILTIN(F_PartChangerCreate) { Answer(result, PartChanger_Create(Round(args, 0))); }
QM_BUILTIN(F_PartChangerDestroy) { PartChanger_Destroy(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartChangerDestroyAll) { PartChanger_DestroyAll(Round(args, 0)); }
QM_BUILTIN(F_PartChangerExists) { AnswerFlag(result, PartChanger_Exists(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_PartChangerClear) { PartChanger_Clear(Round(args, 0), Round(args, 1)); }
// Laid out like the destroyer's region: four bounds, then one integer code.
QM_BUILTIN(F_PartChangerRegion) {
    PartChanger_Region(Round(args, 0), Round(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                       Round(args, 6));
}
QM_BUILTIN(F_PartChangerKind) { PartChanger_Kind(Round(args, 0), Round(args, 1), Round(args, 2)); }
// All four arguments are ids or codes and are rounded; the last two are passed on in script order.
QM_BUILTIN(F_PartChangerTypes) { PartChanger_Types(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)); }
