// The particle layer's state record. Only the effect types live here so
// far: the particle systems and types are owned by their modules' tables,
// which Part_Shutdown empties.
#pragma once

#include <cstdint>

// The effect types' indices, made at the first effect, shared by the effect
// modules of this folder.
struct EffectTypes {
    bool made = false;
    int32_t explosionA[3] = {-1, -1, -1}, explosionB[3] = {-1, -1, -1};
    int32_t ring[3] = {-1, -1, -1}, ellipse[3] = {-1, -1, -1}, firework[3] = {-1, -1, -1};
    int32_t smoke[3] = {-1, -1, -1}, smokeUp[3] = {-1, -1, -1}, star[3] = {-1, -1, -1};
    int32_t spark[3] = {-1, -1, -1}, flare[3] = {-1, -1, -1}, cloud[3] = {-1, -1, -1};
    int32_t rain = -1, snow = -1;
    bool operator==(const EffectTypes&) const = default;
};

struct ParticlesState {
    EffectTypes effectTypes;
    bool operator==(const ParticlesState&) const = default;
};

extern ParticlesState Particles_State;
