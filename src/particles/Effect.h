// The twelve built-in effects (explosion, ring, ellipse, firework, smoke,
// smoke up, star, spark, flare, cloud, rain, snow), each in three sizes:
// ordinary particle types in the shared table and two ordinary systems,
// one below everything (depth 100000) and one above (depth -100000), made
// on the first effect. The room's speed, measured frame rate and size come
// from the world through the layer's hook (Particles_State.hooks.room).
#pragma once

#include <cstdint>

enum : int32_t {
    EF_EXPLOSION = 0, EF_RING, EF_ELLIPSE, EF_FIREWORK, EF_SMOKE, EF_SMOKEUP,
    EF_STAR, EF_SPARK, EF_FLARE, EF_CLOUD, EF_RAIN, EF_SNOW,
    EF_KIND_COUNT
};

constexpr float EFFECT_BELOW_DEPTH = 100000.0f;
constexpr float EFFECT_ABOVE_DEPTH = -100000.0f;
// The types the effects make, once: two per size for the explosion, one per
// size for ring to cloud (the firework uses its first for every size), one
// each for rain and snow.
constexpr int32_t EFFECT_TYPE_COUNT = 35;

#include "particles/Particles_State.h"

// An effect of a kind (EF_*) in the below or the above system; size 0
// small, 2 large, anything else medium; a kind outside 0..11 makes nothing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The two systems (made again if destroyed) and, once, the types.
void Effect_Prepare();
// Empties both effect systems (effect_clear, every room start).
void Effect_Clear();
// Speeds and lives follow the frame rate, so an effect lasts about as long
// in time at any room speed.
float Effect_SpeedFactor();
// Forgets the systems and types (after the tables are freed).
void Effect_Forget();

// One operation per kind, into the given system.
void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Rain(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Snow(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_CreateTypes();
