// The particle layer's state record: the hooks the app hands the layer when
// it starts, the particle systems and types, the effects' two systems and
// types, and the shapes' textures. Part_Shutdown frees them and leaves the
// record fresh.
#pragma once

#include "base/Hook.h"
#include "particles/PartSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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

// What the effects read of the running room: its speed, the frame rate
// measured over the last second, its size. Zeros without a room (speed
// factor 1, rain and snow over an empty room).
struct EffectRoom {
    int32_t speed, fps, width, height;
};

// The calls the particle layer makes up into the world, plugged by the app.
struct ParticlesHooks {
    Hook<EffectRoom()> room;  // the running room, for the effects
    bool operator==(const ParticlesHooks&) const = default;
};

struct ParticlesState {
    ParticlesHooks hooks = Hooks_Unplugged<ParticlesHooks>();
    // The tables scripts name systems and types by; a slot not in use is
    // reused by the next creation.
    std::vector<std::unique_ptr<CParticleSystem>> systems;
    std::vector<std::unique_ptr<CParticleType>> types;
    // The effects' systems below and above the instances (-1 until the
    // first effect) and their types.
    int32_t effectBelow = -1;
    int32_t effectAbove = -1;
    EffectTypes effectTypes;
    // The embedded shape images made textures (-1 until drawn).
    std::array<int32_t, PT_SHAPE_COUNT> shapeTextures = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool operator==(const ParticlesState&) const = default;
};

extern ParticlesState Particles_State;  // the layer's one mutable record: its start, stop and reset own it

// Plugs the hooks; the record must be fresh (stopped). Part_Shutdown stops.
void Particles_Start(const ParticlesHooks& hooks);
