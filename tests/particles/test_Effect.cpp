// The built-in effects: the speed factor, the systems and types they make,
// the particles each kind makes in each size, and where rain and snow fall.
#include "particles/Effect.h"
#include "particles/PartSystem.h"

#include "base/Random.h"
#include "support/TestParticles.h"

#include <gtest/gtest.h>

namespace {

EffectRoom g_room{30, 30, 640, 480};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_RestartParticles(ParticlesHooks{.room = [] { return g_room; }});
        Random_SetSeed(3);
        g_room = EffectRoom{30, 30, 640, 480};
    }
    static const CParticleSystem& Above() { return *PartSystem_Get(Test_EffectSystem(false)); }
};

}  // namespace

TEST_F(EffectTest, TheSpeedFactorFollowsTheFrameRate) {
    struct Case {
        int32_t speed, fps;
        float k;
    };
    const Case cases[] = {
        {60, 60, 0.5f}, {60, 40, 0.75f}, {60, 55, 0.5f}, {30, 200, 1.0f}, {60, 30, 1.0f}, {120, 60, 0.5f}, {0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        g_room.speed = c.speed, g_room.fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.k) << c.speed << " at " << c.fps;
    }
}

// The first effect makes the two systems and the 35 types after whatever
// the game made; later effects make no more.
TEST_F(EffectTest, TheFirstEffectMakesTheSystemsAndTypes) {
    const int32_t own = PartType_Create();
    EXPECT_EQ(Test_EffectSystem(true), -1);
    Effect_Create(true, 99, 0, 0, 1, 0);  // no such kind: nothing but the preparation
    EXPECT_TRUE(Particles_State.effectTypes.made);
    EXPECT_EQ(Particles_State.effectTypes.explosionA[0], own + 1);
    EXPECT_EQ(Test_PartTypeCount(), own + 1 + EFFECT_TYPE_COUNT);
    EXPECT_EQ(PartSystem_Get(Test_EffectSystem(true))->depth, EFFECT_BELOW_DEPTH);
    EXPECT_EQ(PartSystem_Get(Test_EffectSystem(false))->depth, EFFECT_ABOVE_DEPTH);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(true)), 0);

    Effect_Create(false, EF_RING, 5, 5, 0, 0);
    Effect_Create(true, EF_STAR, 5, 5, 0, 0);
    EXPECT_EQ(Test_PartTypeCount(), own + 1 + EFFECT_TYPE_COUNT);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(false)), 1);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(true)), 1);
    Effect_Clear();
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(false)), 0);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(true)), 0);

    // A destroyed effect system is made again.
    const int32_t above = Test_EffectSystem(false);
    PartSystem_Destroy(above);
    Effect_Create(false, EF_RING, 5, 5, 0, 0);
    EXPECT_TRUE(PartSystem_Exists(Test_EffectSystem(false)));
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(false)), 1);
}

TEST_F(EffectTest, EachKindMakesItsParticlesInEachSize) {
    struct Case {
        int32_t kind;
        int32_t counts[3];  // small, medium, large
    };
    const Case cases[] = {
        {EF_EXPLOSION, {21, 21, 21}}, {EF_RING, {1, 1, 1}},     {EF_ELLIPSE, {1, 1, 1}},
        {EF_FIREWORK, {75, 150, 250}}, {EF_SMOKE, {6, 11, 16}}, {EF_SMOKEUP, {6, 11, 16}},
        {EF_STAR, {1, 1, 1}},          {EF_SPARK, {1, 1, 1}},   {EF_FLARE, {1, 1, 1}},
        {EF_CLOUD, {1, 1, 1}},         {EF_RAIN, {2, 5, 9}},    {EF_SNOW, {1, 3, 7}},
    };
    for (const Case& c : cases) {
        for (int32_t size : {0, 1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << size);
            Effect_Clear();
            Effect_Create(false, c.kind, 100, 100, size, 0x00FFFF);
            const int32_t expected = c.counts[size == 0 ? 0 : (size == 2 ? 2 : 1)];
            ASSERT_EQ(PartParticles_Count(Test_EffectSystem(false)), expected);
            // The explosion's last particle is black; all others take the colour.
            const auto& ps = Above().particles;
            EXPECT_EQ(ps.front().colour, 0x00FFFF);
            EXPECT_EQ(ps.back().colour, c.kind == EF_EXPLOSION ? 0 : 0x00FFFF);
        }
    }
}

// With the room at 60 steps a second and measured so, k = 0.5: a small ring
// lives 20 to 24 steps and grows by 0.075 a step.
TEST_F(EffectTest, SpeedsAndLivesFollowTheFactor) {
    g_room.speed = 60, g_room.fps = 60;
    Effect_Create(false, EF_RING, 10, 20, 0, 0);
    const CParticle& p = Above().particles.at(0);
    EXPECT_GE(p.life, 20);
    EXPECT_LE(p.life, 24);
    const CParticleType* ring = PartType_Get(p.type);
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->sizeIncr, 0.075f);
    EXPECT_EQ(ring->shape, 6);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.size, 0.0f);

    // Firework: gravity 0.15 k, speeds 0.5 k to 6 k when medium.
    Effect_Create(false, EF_FIREWORK, 0, 0, 1, 0);
    const CParticleType* firework = PartType_Get(Above().particles.back().type);
    EXPECT_FLOAT_EQ(firework->gravityAmount, 0.075f);
    EXPECT_FLOAT_EQ(firework->speedMin, 0.25f);
    EXPECT_FLOAT_EQ(firework->speedMax, 3.0f);
    EXPECT_EQ(firework->lifeMin, 40);
    EXPECT_EQ(firework->lifeMax, 60);
}

// Rain falls from along the top of the room wherever the call asks; its
// life is a fifth of the room's height in steps.
TEST_F(EffectTest, RainAndSnowFallFromTheTopOfTheRoom) {
    Effect_Create(false, EF_RAIN, 500, 500, 2, 0xFFFFFF);
    ASSERT_EQ(PartParticles_Count(Test_EffectSystem(false)), 9);
    for (const CParticle& p : Above().particles) {
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LT(p.x, 1.2f * 640);
        EXPECT_EQ(p.life, 96);
        EXPECT_EQ(p.direction, 260.0f);
    }
    Effect_Clear();
    Effect_Create(false, EF_SNOW, 500, 500, 2, 0xFFFFFF);
    ASSERT_EQ(PartParticles_Count(Test_EffectSystem(false)), 7);
    for (const CParticle& p : Above().particles) {
        EXPECT_LT(p.y, -10.0f);
        EXPECT_GE(p.x, -60.0f);
        EXPECT_LT(p.x, 1.2f * 640 - 60);
        EXPECT_EQ(p.life, 240);
    }
}
