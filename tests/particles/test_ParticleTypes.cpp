// Particle types and the random draws: the three distributions' shapes,
// type defaults and slot reuse, a particle's birth (the order of its random
// draws) and the colour and alpha rules over its life.
#include "particles/Particle.h"
#include "particles/PartSystem.h"

#include "base/Color.h"
#include "base/Random.h"

#include "support/TestParticles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ParticleTypes : public ::testing::Test {
protected:
    void SetUp() override { Random_SetSeed(1234); }
};

// The next raw draw, to tell whether something drew before it.
uint32_t NextDraw() { return Random_Next(); }

}  // namespace

TEST_F(ParticleTypes, AnEmptyOrReversedRangeIsItsMinimumWithoutADraw) {
    Random_SetSeed(7);
    const uint32_t first = NextDraw();
    Random_SetSeed(7);
    EXPECT_EQ(Part_Random(5.0f, 5.0f, PS_DISTR_GAUSSIAN), 5.0f);
    EXPECT_EQ(Part_Random(0.4f, 0.3f, PS_DISTR_LINEAR), 0.4f);
    EXPECT_EQ(Part_Random(1.0f, -1.0f, PS_DISTR_INVGAUSSIAN), 1.0f);
    EXPECT_EQ(NextDraw(), first);
}

// 20,000 draws in [10, 40]: where each distribution puts them, in the
// middle third of the range and in its outer sixths.
TEST_F(ParticleTypes, EachDistributionHasItsShape) {
    struct Case {
        int32_t distribution;
        double middleMin, middleMax;  // share of draws in the middle third
        double edgeMin, edgeMax;      // share in the outer sixths
    };
    // Linear: a third each. Gaussian (±3 sigma over the range): 68% within
    // one sigma (the middle third), 4.5% beyond two (the outer sixths).
    // Inverse gaussian: the bell folded outwards, the other way round.
    const Case cases[] = {
        {PS_DISTR_LINEAR, 0.30, 0.37, 0.30, 0.37},
        {PS_DISTR_GAUSSIAN, 0.64, 0.72, 0.03, 0.06},
        {PS_DISTR_INVGAUSSIAN, 0.03, 0.06, 0.64, 0.72},
        {7, 0.30, 0.37, 0.30, 0.37},  // unknown values are linear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distribution);
        constexpr int32_t kDraws = 20000;
        int32_t middle = 0, edges = 0;
        float lo = 1e9f, hi = -1e9f;
        for (int32_t i = 0; i < kDraws; i++) {
            const float v = Part_Random(10.0f, 40.0f, c.distribution);
            lo = std::fmin(lo, v), hi = std::fmax(hi, v);
            if (v >= 20.0f && v <= 30.0f) middle++;
            if (v < 15.0f || v > 35.0f) edges++;
        }
        EXPECT_GE(lo, 10.0f);
        EXPECT_LE(hi, 40.0f);
        EXPECT_GE(middle, c.middleMin * kDraws);
        EXPECT_LE(middle, c.middleMax * kDraws);
        EXPECT_GE(edges, c.edgeMin * kDraws);
        EXPECT_LE(edges, c.edgeMax * kDraws);
    }
}

TEST_F(ParticleTypes, ANewTypeHasTheDefaults) {
    const int32_t t = PartType_Create();
    const CParticleType* p = PartType_Get(t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sprite, -1);
    EXPECT_EQ(p->animate, 1);
    EXPECT_EQ(p->shape, 0);
    EXPECT_EQ(p->sizeMin, 1.0f);
    EXPECT_EQ(p->xScale, 1.0f);
    EXPECT_EQ(p->lifeMin, 100);
    EXPECT_EQ(p->lifeMax, 100);
    EXPECT_EQ(p->gravityDir, 270.0f);
    EXPECT_EQ(p->colour[0], 0xFFFFFF);
    EXPECT_EQ(p->colour[2], 0xFFFFFF);
    EXPECT_EQ(p->alpha3, 1.0f);
    EXPECT_EQ(p->additive, 0);
}

// A slot freed and taken again starts clean: nothing of the destroyed type
// (its additive flag, its colour ranges) carries over. Clearing a live type
// keeps its additive flag.
TEST_F(ParticleTypes, AReusedSlotInheritsNothingButClearKeepsTheBlend) {
    const int32_t a = PartType_Create();
    const int32_t b = PartType_Create();
    PartType_Blend(a, true);
    PartType_ColorRGB(a, 1, 2, 3, 4, 5, 6);
    PartType_Clear(a);
    EXPECT_EQ(PartType_Get(a)->additive, 1);
    EXPECT_EQ(PartType_Get(a)->colour[5], 6);
    EXPECT_EQ(PartType_Get(a)->colourMode, 0);

    PartType_Destroy(a);
    EXPECT_FALSE(PartType_Exists(a));
    EXPECT_TRUE(PartType_Exists(b));
    EXPECT_EQ(PartType_Create(), a);
    EXPECT_EQ(PartType_Get(a)->additive, 0);
    EXPECT_EQ(PartType_Get(a)->colour[5], 0);
    EXPECT_EQ(PartType_Create(), b + 1);
}

TEST_F(ParticleTypes, SettersStoreAndIgnoreTypesThatDoNotExist) {
    const int32_t t = PartType_Create();
    PartType_Sprite(t, 3, false, true, true);
    PartType_Shape(t, 5);
    EXPECT_EQ(PartType_Get(t)->sprite, -1);
    EXPECT_EQ(PartType_Get(t)->shape, 5);
    PartType_Sprite(t, 3, false, true, true);
    EXPECT_EQ(PartType_Get(t)->sprite, 3);
    EXPECT_EQ(PartType_Get(t)->shape, 5);

    PartType_Alpha2(t, 1.0f, 0.0f);
    EXPECT_EQ(PartType_Get(t)->alpha2, 0.5f);
    // Stored unordered.
    PartType_Size(t, 2.0f, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(PartType_Get(t)->sizeMin, 2.0f);
    EXPECT_EQ(PartType_Get(t)->sizeMax, 1.0f);
    PartType_Color2(t, 0x0000FF, 0xFF0000);
    PartType_ColorMix(t, 0x00FF00, 0x000000);
    EXPECT_EQ(PartType_Get(t)->colourMode, 5);
    EXPECT_EQ(PartType_Get(t)->colour[0], 0x00FF00);

    for (int32_t bad : {-1, t + 1, 1 << 30}) {
        PartType_Shape(bad, 3);
        PartType_Life(bad, 1, 2);
        PartType_Destroy(bad);
        EXPECT_FALSE(PartType_Exists(bad));
    }
    EXPECT_EQ(Test_PartTypeCount(), 1);
}

// The birth draws speed, direction, orientation, life, colour, size, frame
// and seed in that order.
TEST_F(ParticleTypes, BirthDrawsInItsFixedOrder) {
    const int32_t t = PartType_Create();
    PartType_Speed(t, 1.0f, 3.0f, 0.0f, 0.0f);
    PartType_Direction(t, 0.0f, 360.0f, 0.0f, 0.0f);
    PartType_Orientation(t, 10.0f, 20.0f, 0.0f, 0.0f, false);
    PartType_Life(t, 30, 60);
    PartType_ColorMix(t, 0x000000, 0xFFFFFF);
    PartType_Size(t, 0.5f, 1.5f, 0.0f, 0.0f);
    PartType_Sprite(t, 0, true, false, true);

    Random_SetSeed(99);
    CParticle p;
    ASSERT_TRUE(Particle_Init(4.0f, 5.0f, t, &p));

    Random_SetSeed(99);
    const float speed = Part_Random(1.0f, 3.0f, 0);
    const float direction = Part_Random(0.0f, 360.0f, 0);
    const float orientation = Part_Random(10.0f, 20.0f, 0);
    const int32_t life = int32_t(Part_Random(30.0f, 60.0f, 0));
    const uint32_t colour = Color_Merge(0, 0xFFFFFF, Random_Real(1.0));
    const float size = Part_Random(0.5f, 1.5f, 0);
    const int32_t frame = Random_Int(10000);
    const int32_t seed = Random_Int(100000);

    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.type, t);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.yPrev, 5.0f);
    EXPECT_EQ(p.speed, speed);
    EXPECT_EQ(p.direction, direction);
    EXPECT_EQ(p.orientation, orientation);
    EXPECT_EQ(p.life, life);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(uint32_t(p.colour), colour);
    EXPECT_EQ(p.alpha, 1.0f);
    EXPECT_EQ(p.size, size);
    EXPECT_EQ(p.frame, frame);
    EXPECT_EQ(p.seed, seed);
    EXPECT_FALSE(Particle_Init(0.0f, 0.0f, t + 1, &p));
}

TEST_F(ParticleTypes, BirthColourOfEachMode) {
    const int32_t t = PartType_Create();
    CParticle p;
    PartType_Color3(t, 0x112233, 0x445566, 0x778899);
    Particle_Init(0, 0, t, &p);
    EXPECT_EQ(p.colour, 0x112233);
    // Ranges of one value each: red 10, green 20, blue 30.
    PartType_ColorRGB(t, 10, 10, 20, 20, 30, 30);
    Particle_Init(0, 0, t, &p);
    EXPECT_EQ(p.colour, (30 << 16) | (20 << 8) | 10);
    // Hue 0, full saturation and value: pure red.
    PartType_ColorHSV(t, 0, 0, 255, 255, 255, 255);
    Particle_Init(0, 0, t, &p);
    EXPECT_EQ(p.colour, 0x0000FF);
    // Red between 100 and 200.
    PartType_ColorRGB(t, 100, 200, 0, 0, 0, 0);
    for (int32_t i = 0; i < 50; i++) {
        Particle_Init(0, 0, t, &p);
        EXPECT_GE(p.colour & 0xFF, 100);
        EXPECT_LE(p.colour & 0xFF, 200);
        EXPECT_EQ(p.colour & 0xFFFF00, 0);
    }
}

// Over the life: two colours blend from the first to the second; three go
// through the second at half life; alpha follows the three alphas alike.
TEST_F(ParticleTypes, ColourAndAlphaOverTheLife) {
    const int32_t t = PartType_Create();
    PartType_Life(t, 10, 10);
    PartType_Alpha3(t, 1.0f, 0.5f, 0.0f);
    CParticle p;
    Particle_Init(0, 0, t, &p);
    struct Case {
        int32_t age;
        uint32_t two, three;
        float alpha;
    };
    PartType_Color2(t, 0x000000, 0x0000C8);
    const Case cases[] = {
        {0, 0x000000, 0x000000, 1.0f},  // birth: colour 1
        {5, 0x000064, 0x0000C8, 0.5f},
        {10, 0x0000C8, 0xC80000, 0.0f},
        {20, 0x0000C8, 0xC80000, -1.0f},  // past the life: capped colours, alpha runs on
        {2, 0x000028, 0x000050, 0.8f},
        {8, 0x0000A0, 0x780050, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        p.age = c.age;
        PartType_Color2(t, 0x000000, 0x0000C8);
        Particle_ComputeColour(&p, *PartType_Get(t));
        EXPECT_EQ(uint32_t(p.colour), c.two);
        PartType_Color3(t, 0x000000, 0x0000C8, 0xC80000);
        Particle_ComputeColour(&p, *PartType_Get(t));
        EXPECT_EQ(uint32_t(p.colour), c.three);
        Particle_ComputeAlpha(&p, *PartType_Get(t));
        EXPECT_NEAR(p.alpha, c.alpha, 1e-6);
    }
    // A life under one step reads as its end.
    p.life = 0;
    Particle_ComputeAlpha(&p, *PartType_Get(t));
    EXPECT_EQ(p.alpha, 0.5f);
}

TEST_F(ParticleTypes, DirectionFromAVector) {
    struct Case {
        double vx, vy;
        float direction, speed;
    };
    const Case cases[] = {
        {3, 0, 0, 3}, {0, -2, 90, 2}, {-1, 0, 180, 1}, {0, 2, 270, 2}, {1, -1, 45, float(std::sqrt(2.0))},
        {1, 1, 315, float(std::sqrt(2.0))}, {0, 0, 123, 0},  // zero keeps the direction
    };
    for (const Case& c : cases) {
        CParticle p{};
        p.direction = 123.0f;
        Particle_DirectionFromVector(&p, c.vx, c.vy);
        EXPECT_NEAR(p.direction, c.direction, 1e-4) << c.vx << "," << c.vy;
        EXPECT_NEAR(p.speed, c.speed, 1e-6);
    }
}

// The motion's own sine, cosine and arctangent in every quarter and octant,
// signs of both coordinates included, against the library's: each picks its
// quarter or octant by table, so a wrong entry shows in one region only.
TEST(ParticleTrigonometry, EveryQuarterAndOctantAgreesWithTheLibrary) {
    constexpr double kRad = M_PI / 180.0;
    for (double degrees = -725.0; degrees <= 725.0; degrees += 7.25) {
        float s = 0.0f, c = 0.0f;
        Particle_SinCosDegrees(float(degrees), &s, &c);
        EXPECT_NEAR(s, std::sin(double(float(degrees)) * kRad), 2e-6) << degrees;
        EXPECT_NEAR(c, std::cos(double(float(degrees)) * kRad), 2e-6) << degrees;
    }
    // Whole quarter turns are exact, at any number of turns and either sign.
    const struct { float degrees, sine, cosine; } quarters[] = {
        {0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}, {-180, 0, -1}, {450, 1, 0}, {-630, 1, 0},
    };
    for (const auto& q : quarters) {
        float s = 2.0f, c = 2.0f;
        Particle_SinCosDegrees(q.degrees, &s, &c);
        EXPECT_EQ(std::fabs(s), std::fabs(q.sine)) << q.degrees;
        EXPECT_EQ(std::fabs(c), std::fabs(q.cosine)) << q.degrees;
        if (q.sine != 0.0f) {
            EXPECT_EQ(s, q.sine) << q.degrees;
        }
        if (q.cosine != 0.0f) {
            EXPECT_EQ(c, q.cosine) << q.degrees;
        }
    }
    // Ratios below tan 22.5, between it and tan 67.5, and above, in all four
    // quadrants; and the moves they give.
    for (const double ratio : {0.1, 0.4, 0.45, 1.0, 2.4, 2.5, 30.0}) {
        for (const double sx : {1.0, -1.0}) {
            for (const double sy : {1.0, -1.0}) {
                const float x = float(sx * 3.0), y = float(sy * 3.0 * ratio);
                EXPECT_NEAR(Particle_Atan2Degrees(y, x), std::atan2(double(y), double(x)) / kRad, 2e-4)
                    << x << "," << y;
                CParticle p{};
                Particle_DirectionFromVector(&p, x, -y);
                double expected = std::atan2(double(y), double(x)) / kRad;
                if (expected < 0.0) expected += 360.0;
                EXPECT_NEAR(p.direction, expected, 2e-4) << x << "," << y;
            }
        }
    }
}
