// The effect built-ins: effect_create_below, effect_create_above and
// effect_clear.
#include "bindings/particles/Function_Particle.h"

#include "particles/Effect.h"
#include "script/Builtin_Args.h"

using BuiltinArgs::F32;
using BuiltinArgs::Round;

namespace {
// kind, x, y, size, colour.
void Create(bool below, const CValue* args) {
    Effect_Create(below, Round(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), Round(args, 4));
}
}  // namespace

QM_BUILTIN(F_EffectCreateBelow) { Create(true, args); }
QM_BUILTIN(F_EffectCreateAbove) { Create(false, args); }
QM_BUILTIN(F_EffectClear) { Effect_Clear(); }
