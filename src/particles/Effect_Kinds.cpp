// The twelve effect kinds: each sets its type's parameters for the size
// asked (speeds, increments and gravity times the speed factor k, lives
// divided by it) and makes its particles in the colour given.
#include "particles/Effect.h"

#include "base/Convert.h"
#include "base/Random.h"
#include "particles/Effect_Types.h"
#include "particles/PartSystem.h"

#include <cmath>

namespace {

// 0 small, 2 large, any other size medium.
int32_t SizeIndex(int32_t size) { return size == 0 ? 0 : (size == 2 ? 2 : 1); }

// A value per size.
struct Per3 {
    // Small, medium, large, in the order SizeIndex returns; the index is not checked.
    float v[3];
    float operator[](int32_t i) const { return v[i]; }
};

// A smaller k means more steps: a life of 25 at k = 0.5 becomes 50, and at k = 0.75 it is 33.3,
// rounded to 33.
int32_t Steps(float steps, float k) { return Convert_RealToInt32(std::nearbyint(double(steps / k))); }

void Life(int32_t type, float min, float max, float k) { PartType_Life(type, Steps(min, k), Steps(max, k)); }

// The explosion, ring, ellipse, star, spark and flare make their particles
// at the point, all of the one colour.
void At(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t number) {
    PartParticles_CreateColor(system, x, y, type, colour, number);
}

// Spark and flare differ only in their shape.
void Glint(int32_t type, int32_t shape, int32_t i, float k) {
    PartType_Shape(type, shape);
    const float size = Per3{{0.4f, 0.75f, 1.2f}}[i];
    // The shrink is matched to the life below: medium starts at 0.75 and loses 0.03 a step,
    // reaching zero after 25 steps, just as it dies. With k = 0.5 it loses 0.015 over 50 steps, so
    // the match holds. Change size, increment and life together.
    PartType_Size(type, size, size, Per3{{-0.02f, -0.03f, -0.04f}}[i] * k, 0.0f);
    PartType_Orientation(type, 0.0f, 360.0f, 0.0f, 0.0f, false);
    const float life = Per3{{20.0f, 25.0f, 30.0f}}[i];
    Life(type, life, life, k);
}

// Shared by smoke and smoke up, which keep separate types; speed and direction are left out here
// because only smoke up sets them.
void SmokeType(int32_t type, int32_t i, float k) {
    PartType_Shape(type, 10);
    // At k = 1 a medium puff loses 0.01 over 30 steps, 0.3 in all, so one that starts at 0.7 ends
    // near 0.4 while its alpha fades from 0.4 to nothing.
    PartType_Size(type, Per3{{0.2f, 0.4f, 0.4f}}[i], Per3{{0.4f, 0.7f, 1.0f}}[i], -0.01f * k, 0.0f);
    PartType_Alpha2(type, 0.4f, 0.0f);
    const float life = Per3{{25.0f, 30.0f, 50.0f}}[i];
    Life(type, life, life, k);
}

// Scattered around the point, the y offset drawn first.
void SmokeParticles(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t i) {
    static constexpr int32_t kCount[3] = {6, 11, 16}, kSpread[3] = {10, 30, 60};
    const int32_t spread = kSpread[i], half = spread / 2;
    for (int32_t n = 0; n < kCount[i]; n++) {
        // Two separate statements fix the order of the random draws; as arguments of one call
        // their order would be up to the compiler. For medium the half is 15, so a draw of 0 gives
        // -15 and a draw of 20 gives 5.
        const float dy = float(Random_Int(spread) - half);
        const float dx = float(Random_Int(spread) - half);
        At(system, x + dx, y + dy, type, colour, 1);
    }
}

}  // namespace

void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    // Two types work together: a is a burst flying out in all directions, b a single growing puff
    // at the centre. Both are rewritten at each call because k follows the measured frame rate.
    const int32_t a = Particles_State.effectTypes.explosionA[i], b = Particles_State.effectTypes.explosionB[i];
    const float start = Per3{{0.1f, 0.3f, 0.4f}}[i];
    PartType_Shape(a, 10);
    PartType_Size(a, start, start, Per3{{0.05f, 0.1f, 0.2f}}[i] * k, 0.0f);
    PartType_Orientation(a, 0.0f, 360.0f, 0.0f, 0.0f, false);
    PartType_Direction(a, 0.0f, 360.0f, 0.0f, 0.0f);
    const float speed = Per3{{2.0f, 4.0f, 7.0f}}[i] * k;
    PartType_Speed(a, speed, speed, Per3{{-0.1f, -0.18f, -0.2f}}[i] * k, 0.0f);
    PartType_Alpha2(a, 0.6f, 0.0f);
    Life(a, Per3{{10.0f, 12.0f, 15.0f}}[i], Per3{{15.0f, 17.0f, 20.0f}}[i], k);

    PartType_Shape(b, 10);
    PartType_Size(b, start, start, Per3{{0.1f, 0.2f, 0.4f}}[i] * k, 0.0f);
    PartType_Orientation(b, 0.0f, 360.0f, 0.0f, 0.0f, false);
    PartType_Alpha2(b, 0.8f, 0.0f);
    // The same as the longest life of a for each size, so the centre puff lasts as long as the
    // last of the burst.
    const float life = Per3{{15.0f, 17.0f, 20.0f}}[i];
    Life(b, life, life, k);

    At(system, x, y, a, colour, 20);
    // The puff takes colour 0, black, whatever the caller asked for; only the 20 burst particles
    // use the given colour.
    At(system, x, y, b, 0, 1);
}

void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const int32_t t = Particles_State.effectTypes.ring[i];
    PartType_Shape(t, 6);
    PartType_Alpha2(t, 1.0f, 0.0f);
    // Starts as a point and only grows: medium gains 0.25 a step for 13 to 15 steps, ending
    // between 3.25 and 3.75 as it fades out. At k = 0.5 it gains 0.125 over 26 to 30 steps and
    // ends at the same size.
    PartType_Size(t, 0.0f, 0.0f, Per3{{0.15f, 0.25f, 0.4f}}[i] * k, 0.0f);
    Life(t, Per3{{10.0f, 13.0f, 18.0f}}[i], Per3{{12.0f, 15.0f, 20.0f}}[i], k);
    At(system, x, y, t, colour, 1);
}

void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const int32_t t = Particles_State.effectTypes.ellipse[i];
    PartType_Shape(t, 6);
    PartType_Alpha2(t, 1.0f, 0.0f);
    PartType_Size(t, 0.0f, 0.0f, Per3{{0.2f, 0.35f, 0.6f}}[i] * k, 0.0f);
    // Half the height turns the ring's shape into a flat ellipse.
    PartType_Scale(t, 1.0f, 0.5f);
    Life(t, Per3{{10.0f, 13.0f, 18.0f}}[i], Per3{{12.0f, 15.0f, 20.0f}}[i], k);
    At(system, x, y, t, colour, 1);
}

void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    // Every size writes this one type, so a call replaces the speed, life and gravity left by a
    // firework of another size.
    const int32_t t = Particles_State.effectTypes.firework[0];
    PartType_Shape(t, 8);
    PartType_Size(t, 0.1f, 0.2f, 0.0f, 0.0f);
    // The slowest particles share 0.5 in every size; only the top speed grows, so the burst fills
    // out from its centre instead of forming a hollow ring.
    PartType_Speed(t, 0.5f * k, Per3{{3.0f, 6.0f, 8.0f}}[i] * k, 0.0f, 0.0f);
    PartType_Direction(t, 0.0f, 360.0f, 0.0f, 0.0f);
    PartType_Alpha2(t, 1.0f, 0.4f);
    Life(t, Per3{{15.0f, 20.0f, 30.0f}}[i], Per3{{25.0f, 30.0f, 40.0f}}[i], k);
    // Direction 270 is down, so the sparks arc and fall.
    PartType_Gravity(t, Per3{{0.1f, 0.15f, 0.17f}}[i] * k, 270.0f);
    static constexpr int32_t kCount[3] = {75, 150, 250};
    At(system, x, y, t, colour, kCount[i]);
}

void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const int32_t t = Particles_State.effectTypes.smoke[i];
    SmokeType(t, i, Effect_SpeedFactor());
    SmokeParticles(system, x, y, t, colour, i);
}

void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const int32_t t = Particles_State.effectTypes.smokeUp[i];
    SmokeType(t, i, k);
    // A medium puff rises 5 to 6 a step for 30 steps, 150 to 180 in all; k cancels out, since 2.5
    // to 3 over 60 steps covers the same distance.
    PartType_Speed(t, Per3{{3.0f, 5.0f, 6.0f}}[i] * k, Per3{{4.0f, 6.0f, 7.0f}}[i] * k, 0.0f, 0.0f);
    // Equal limits send every puff straight up; the width of the plume comes from SmokeParticles
    // alone.
    PartType_Direction(t, 90.0f, 90.0f, 0.0f, 0.0f);
    SmokeParticles(system, x, y, t, colour, i);
}

void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const int32_t t = Particles_State.effectTypes.star[i];
    PartType_Shape(t, 4);
    // The minimum is 0.4 for every size (above the maximum when small).
    PartType_Size(t, 0.4f, Per3{{0.3f, 0.75f, 1.2f}}[i], Per3{{-0.02f, -0.03f, -0.04f}}[i] * k, 0.0f);
    PartType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    // Matched to the maximum size as in Glint: 1.2 less 0.04 a step reaches zero at step 30. Stars
    // that start smaller get there sooner.
    const float life = Per3{{20.0f, 25.0f, 30.0f}}[i];
    Life(t, life, life, k);
    At(system, x, y, t, colour, 1);
}

void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const int32_t t = Particles_State.effectTypes.spark[i];
    Glint(t, 9, i, Effect_SpeedFactor());
    At(system, x, y, t, colour, 1);
}

void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const int32_t t = Particles_State.effectTypes.flare[i];
    Glint(t, 8, i, Effect_SpeedFactor());
    At(system, x, y, t, colour, 1);
}

void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const int32_t t = Particles_State.effectTypes.cloud[i];
    PartType_Shape(t, 10);
    const float s = Per3{{2.0f, 4.0f, 8.0f}}[i];
    PartType_Size(t, s, s, 0.0f, 0.0f);
    PartType_Scale(t, 1.0f, 0.5f);
    // Three alphas let the cloud fade in to 0.3 and out again, where the other fading kinds start
    // at their strongest.
    PartType_Alpha3(t, 0.0f, 0.3f, 0.0f);
    Life(t, 100.0f, 100.0f, k);
    At(system, x, y, t, colour, 1);
}

void Effect_Rain(int32_t system, float, float, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const EffectRoom room = Effect_Room();
    const int32_t t = Particles_State.effectTypes.rain;
    PartType_Shape(t, 3);
    PartType_Size(t, 0.2f, 0.3f, 0.0f, 0.0f);
    // The last argument is true only here: the angle follows the direction of travel, so the
    // streak lies along its fall.
    PartType_Orientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
    PartType_Speed(t, 7.0f * k, 7.0f * k, 0.0f, 0.0f);
    PartType_Direction(t, 260.0f, 260.0f, 0.0f, 0.0f);
    PartType_Alpha1(t, 0.4f);
    // The life comes from the room's height so that drops cross it: at height 480 it is 96 steps,
    // and 7 a step covers 672. Changing the speed means changing this factor too.
    const float life = 0.2f * float(room.height);
    Life(t, life, life, k);
    static constexpr int32_t kCount[3] = {2, 5, 9};
    for (int32_t n = 0; n < kCount[i]; n++) {
        // Along the top of the room, wherever the call asked for.
        const float py = float(Random_Real(20.0) - 30.0);
        // Direction 260 leans left, so the start range runs a fifth past the right edge: 0 to 768
        // for a width of 640. Drops from beyond the edge drift in and keep the right side from
        // staying dry.
        const float px = float(Random_Real(1.0) * 1.2 * double(room.width));
        At(system, px, py, t, colour, 1);
    }
}

void Effect_Snow(int32_t system, float, float, int32_t size, int32_t colour) {
    const int32_t i = SizeIndex(size);
    const float k = Effect_SpeedFactor();
    const EffectRoom room = Effect_Room();
    const int32_t t = Particles_State.effectTypes.snow;
    PartType_Shape(t, 13);
    PartType_Size(t, 0.1f, 0.25f, 0.0f, 0.0f);
    PartType_Alpha1(t, 0.6f);
    PartType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    PartType_Speed(t, 2.5f * k, 3.0f * k, 0.0f, 0.0f);
    // Spread evenly about straight down, so flakes drift to both sides.
    PartType_Direction(t, 240.0f, 300.0f, 0.0f, 20.0f);
    // Slower than rain, so a longer life: at height 480 it is 240 steps, a path of 600 to 720.
    const float life = 0.5f * float(room.height);
    Life(t, life, life, k);
    static constexpr int32_t kCount[3] = {1, 3, 7};
    for (int32_t n = 0; n < kCount[i]; n++) {
        const float py = float(Random_Real(20.0) - 30.0);
        // Shifted 60 to the left because flakes also drift rightwards: a width of 640 gives -60 to
        // 708, past both edges.
        const float px = float(Random_Real(1.0) * 1.2 * double(room.width) - 60.0);
        At(system, px, py, t, colour, 1);
    }
}
