// The effect systems and the effect types' table; the kinds themselves are
// in Effect_Kinds.cpp.
#include "particles/Effect.h"
#include "particles/Particles_State.h"
#include "base/Record.h"

#include "particles/Effect_Types.h"
#include "particles/PartSystem.h"

namespace {

// Reuses the system while it still exists, so only a missing one is made and given its depth; a
// depth changed on a live system stays as it is.
int32_t EnsureSystem(int32_t index, float depth) {
    if (PartSystem_Exists(index)) return index;
    const int32_t s = PartSystem_Create();
    PartSystem_Depth(s, depth);
    return s;
}

using Maker = void (*)(int32_t, float, float, int32_t, int32_t);
// Indexed by the EF_* values, so the order must match that enum. An entry left out would compile
// as a null pointer and be called by Effect_Create.
constexpr Maker kMakers[EF_KIND_COUNT] = {Effect_Explosion, Effect_Ring,  Effect_Ellipse, Effect_Firework,
                                          Effect_Smoke,     Effect_SmokeUp, Effect_Star,  Effect_Spark,
                                          Effect_Flare,     Effect_Cloud, Effect_Rain,    Effect_Snow};

}  // namespace

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ParticlesState Particles_State;

void Particles_Start(const ParticlesHooks& hooks) { Particles_State.hooks = hooks; }

EffectRoom Effect_Room() { return Particles_State.hooks.room(); }

float Effect_SpeedFactor() {
    const EffectRoom room = Effect_Room();
    const float s = float(room.speed), f = float(room.fps);
    // Both rates must exceed 30, which also keeps zero out of the divisions. Room speed 60 at 60
    // fps gives 30/60 = 0.5; at a measured 40 fps the ratio is 1.5, so the frame rate is used
    // instead: 30/40 = 0.75.
    if (s > 30.0f && f > 30.0f) return 30.0f / (s / f < 1.2f ? s : f);
    return 1.0f;
}

void Effect_Prepare() {
    Particles_State.effectBelow = EnsureSystem(Particles_State.effectBelow, EFFECT_BELOW_DEPTH);
    Particles_State.effectAbove = EnsureSystem(Particles_State.effectAbove, EFFECT_ABOVE_DEPTH);
    if (!Particles_State.effectTypes.made) Effect_CreateTypes();
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    Effect_Prepare();
    // Keeps the table index in bounds. The systems and types have been made by now even for a kind
    // that is refused.
    if (kind < 0 || kind >= EF_KIND_COUNT) return;
    kMakers[kind](below ? Particles_State.effectBelow : Particles_State.effectAbove, x, y, size, colour);
}

void Effect_Clear() {
    PartParticles_Clear(Particles_State.effectBelow);
    PartParticles_Clear(Particles_State.effectAbove);
}


// Destroys nothing: it only drops the indices, so the next Effect_Prepare makes everything anew.
void Effect_Forget() {
    Particles_State.effectBelow = Particles_State.effectAbove = -1;
    Particles_State.effectTypes = EffectTypes{};
}

void Effect_CreateTypes() {
    EffectTypes& t = Particles_State.effectTypes;
    for (int32_t i = 0; i < 3; i++) {
        t.explosionA[i] = PartType_Create();
        t.explosionB[i] = PartType_Create();
    }
    int32_t* perSize[] = {t.ring, t.ellipse, t.firework, t.smoke, t.smokeUp, t.star, t.spark, t.flare, t.cloud};
    for (int32_t* kind : perSize)
        for (int32_t i = 0; i < 3; i++) kind[i] = PartType_Create();
    t.rain = PartType_Create();
    t.snow = PartType_Create();
    // Only the indices exist so far; each kind writes its type's parameters when it is called.
    t.made = true;
}
