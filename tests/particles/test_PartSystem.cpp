// Particle systems with a fixed seed: creation and its messages, the update
// step in its order (ageing with step and death spawns, motion with gravity
// and attractors, deflectors, changers, destroyers, size, colour and alpha,
// streams), emitters' regions and the cap on a system's particles.
#include "particles/PartSystem.h"

#include "base/Console.h"
#include "base/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string g_console;

class PartSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        Random_SetSeed(42);
        g_console.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        system = PartSystem_Create();
        type = PartType_Create();
    }
    const CParticle& At(int32_t i) const { return PartSystem_Get(system)->particles.at(size_t(i)); }
    // One particle of a still type at (x, y).
    const CParticle& One(float x, float y) {
        PartParticles_Create(system, x, y, type, 1);
        return PartSystem_Get(system)->particles.back();
    }

    int32_t system = -1;
    int32_t type = -1;
};

}  // namespace

TEST_F(PartSystemTest, CreationCountsAndMessages) {
    PartParticles_Create(system, 1, 2, type, 5);
    PartParticles_Create(system, 1, 2, type, 0);
    PartParticles_Create(system, 1, 2, type, -3);
    EXPECT_EQ(PartParticles_Count(system), 5);
    EXPECT_EQ(g_console, "");

    PartParticles_CreateColor(system, 0, 0, type, 0x123456, 2);
    EXPECT_EQ(At(6).colour, 0x123456);
    EXPECT_EQ(At(4).colour, 0xFFFFFF);

    PartParticles_Create(system, 0, 0, type + 1, 3);
    EXPECT_EQ(g_console, "part_particles_create :: particle type does not exist!\n");
    g_console.clear();
    PartSystem_Destroy(system);
    PartParticles_Create(system, 0, 0, type, 3);
    PartParticles_CreateColor(system, 0, 0, type, 0, 3);
    EXPECT_EQ(g_console, "part_particles_create :: particle system does not exist!\n"
                             "part_particles_create :: particle system does not exist!\n");
    EXPECT_EQ(PartParticles_Count(system), 0);
    EXPECT_EQ(PartParticles_Count(-1), 0);
}

TEST_F(PartSystemTest, SlotsAreReusedAndAClearedSystemHasItsDefaults) {
    const int32_t second = PartSystem_Create();
    PartSystem_Depth(system, 7);
    PartSystem_AutomaticDraw(system, false);
    PartEmitter_Create(system);
    PartParticles_Create(system, 0, 0, type, 2);
    PartSystem_Destroy(system);
    EXPECT_FALSE(PartSystem_Exists(system));
    EXPECT_EQ(PartSystem_Create(), system);
    const CParticleSystem* s = PartSystem_Get(system);
    EXPECT_EQ(s->depth, 0.0f);
    EXPECT_EQ(s->automaticDraw, 1);
    EXPECT_EQ(s->automaticUpdate, 1);
    EXPECT_EQ(s->oldToNew, 1);
    EXPECT_TRUE(s->particles.empty());
    EXPECT_TRUE(s->emitters.empty());
    EXPECT_EQ(PartSystem_Create(), second + 1);

    // Sub-records: the lowest free slot is taken again.
    EXPECT_EQ(PartEmitter_Create(system), 0);
    EXPECT_EQ(PartEmitter_Create(system), 1);
    PartEmitter_Destroy(system, 0);
    EXPECT_FALSE(PartEmitter_Exists(system, 0));
    EXPECT_TRUE(PartEmitter_Exists(system, 1));
    EXPECT_EQ(PartEmitter_Create(system), 0);
    EXPECT_FALSE(PartEmitter_Exists(system, -1));
    EXPECT_FALSE(PartEmitter_Exists(-1, 0));
    EXPECT_EQ(PartAttractor_Create(-1), -1);
    EXPECT_EQ(PartAttractor_Create(system), 0);
    EXPECT_EQ(PartSystem_Get(system)->attractors[0].additive, 1);
    EXPECT_EQ(PartChanger_Create(system), 0);
    EXPECT_EQ(PartSystem_Get(system)->changers[0].typeFrom, -1);
    PartChanger_DestroyAll(system);
    EXPECT_FALSE(PartChanger_Exists(system, 0));
}

// A step spawn of 2 from a parent of life 3: children land in the same
// array and are aged once in the step they were born; the parent's death
// spawns its death type.
TEST_F(PartSystemTest, StepAndDeathSpawns) {
    const int32_t child = PartType_Create();
    const int32_t ash = PartType_Create();
    PartType_Life(child, 10, 10);
    PartType_Life(ash, 10, 10);
    PartType_Life(type, 3, 3);
    PartType_Step(type, 2, child);
    PartType_Death(type, 1, ash);
    One(5, 6);
    PartSystem_Update(system);
    ASSERT_EQ(PartParticles_Count(system), 3);
    EXPECT_EQ(At(0).type, type);
    EXPECT_EQ(At(1).type, child);
    EXPECT_EQ(At(1).age, 1);
    EXPECT_EQ(At(2).x, 5.0f);
    PartSystem_Update(system);
    EXPECT_EQ(PartParticles_Count(system), 5);
    // Age 3: the parent dies, leaving ash where it was, no step spawn.
    PartSystem_Update(system);
    ASSERT_EQ(PartParticles_Count(system), 5);
    EXPECT_EQ(At(0).type, child);
    EXPECT_EQ(At(0).age, 3);
    EXPECT_EQ(At(4).type, ash);
    EXPECT_EQ(At(4).age, 1);
}

// Children born in a pass are aged there, and one that dies there spawns
// its death type in the same pass: A (life 1) leaves B (life 1), which
// leaves C.
TEST_F(PartSystemTest, DeathSpawnsOfChildrenBornInThePassChain) {
    const int32_t b = PartType_Create();
    const int32_t c = PartType_Create();
    PartType_Life(type, 1, 1);
    PartType_Life(b, 1, 1);
    PartType_Life(c, 5, 5);
    PartType_Death(type, 1, b);
    PartType_Death(b, 2, c);
    One(3, 4);
    PartSystem_Update(system);
    ASSERT_EQ(PartParticles_Count(system), 2);
    EXPECT_EQ(At(0).type, c);
    EXPECT_EQ(At(0).age, 1);
    EXPECT_EQ(At(1).type, c);
}

// A type that spawns itself every step grows by one generation a step, and
// one that spawns itself at death in the pass stops at the cap; the pass
// always ends.
TEST_F(PartSystemTest, SelfSpawningTypesNeverMakeAPassEndless) {
    PartType_Life(type, 2, 2);
    PartType_Death(type, 2, type);
    One(0, 0);
    PartSystem_Update(system);
    PartSystem_Update(system);
    EXPECT_EQ(PartParticles_Count(system), 2);
    PartSystem_Update(system);
    EXPECT_EQ(PartParticles_Count(system), 4);
    PartType_Life(type, 1, 1);
    PartSystem_Update(system);
    EXPECT_EQ(PartParticles_Count(system), 0);

    const int32_t other = PartType_Create();
    PartType_Step(other, 3, other);
    const int32_t s = PartSystem_Create();
    PartParticles_Create(s, 0, 0, other, 1);
    for (int32_t i = 0; i < 4; i++) PartSystem_Update(s);
    EXPECT_EQ(PartParticles_Count(s), 256);
}

TEST_F(PartSystemTest, ASystemHoldsAtMostTheCap) {
    PartParticles_Create(system, 0, 0, type, PART_MAX_PARTICLES - 2);
    PartParticles_Create(system, 0, 0, type, 5);
    EXPECT_EQ(PartParticles_Count(system), PART_MAX_PARTICLES);
    const int32_t e = PartEmitter_Create(system);
    PartEmitter_Burst(system, e, type, 1000);
    EXPECT_EQ(PartParticles_Count(system), PART_MAX_PARTICLES);
}

TEST_F(PartSystemTest, NegativeNumbersSpawnWithAChance) {
    PartType_Life(type, 1, 1);
    const int32_t child = PartType_Create();
    PartType_Death(type, -4, child);
    PartParticles_Create(system, 0, 0, type, 4000);
    PartSystem_Update(system);
    // One in four deaths, within five standard deviations.
    EXPECT_NEAR(PartParticles_Count(system), 1000, 140);
    for (const CParticle& p : PartSystem_Get(system)->particles) EXPECT_EQ(p.type, child);

    PartType_Death(type, 0, child);
    const int32_t s = PartSystem_Create();
    PartParticles_Create(s, 0, 0, type, 100);
    PartSystem_Update(s);
    EXPECT_EQ(PartParticles_Count(s), 0);

    // A burst of -3 makes one particle a third of the time.
    const int32_t e = PartEmitter_Create(s);
    for (int32_t i = 0; i < 3000; i++) PartEmitter_Burst(s, e, child, -3);
    EXPECT_NEAR(PartParticles_Count(s), 1000, 130);
}

TEST_F(PartSystemTest, LifeZeroDiesInTheNextStep) {
    PartType_Life(type, 0, 0);
    PartType_Color2(type, 0x0000FF, 0x00FF00);
    const CParticle& p = One(0, 0);
    EXPECT_EQ(p.colour, 0x0000FF);
    PartSystem_Update(system);
    EXPECT_EQ(PartParticles_Count(system), 0);
}

// Motion: increments first, then gravity added to the motion vector, which
// gives the new direction and speed; wiggles leave the stored values alone.
TEST_F(PartSystemTest, MotionWithIncrementsAndGravity) {
    PartType_Speed(type, 2, 2, 1, 0);
    PartType_Direction(type, 0, 0, 90, 0);
    PartType_Orientation(type, 0, 0, 5, 0, false);
    One(100, 100);
    PartSystem_Update(system);
    // Speed 3 towards 90 degrees (up).
    EXPECT_NEAR(At(0).x, 100.0f, 1e-4);
    EXPECT_NEAR(At(0).y, 97.0f, 1e-4);
    EXPECT_EQ(At(0).xPrev, 100.0f);
    EXPECT_EQ(At(0).orientation, 5.0f);

    const int32_t falling = PartType_Create();
    PartType_Speed(falling, 1, 1, -2, 0);  // the speed never goes below 0
    PartType_Gravity(falling, 0.5f, 270);
    PartParticles_Create(system, 10, 10, falling, 1);
    PartSystem_Update(system);
    EXPECT_EQ(At(1).direction, 270.0f);
    EXPECT_FLOAT_EQ(At(1).speed, 0.5f);
    EXPECT_NEAR(At(1).y, 10.5f, 1e-5);
    PartSystem_Update(system);
    EXPECT_FLOAT_EQ(At(1).speed, 0.5f);  // 0.5 - 2 floored at 0, plus gravity

    const int32_t wiggly = PartType_Create();
    PartType_Speed(wiggly, 1, 1, 0, 0.5f);
    PartType_Direction(wiggly, 0, 0, 0, 30);
    PartParticles_Create(system, 0, 0, wiggly, 1);
    PartSystem_Update(system);
    EXPECT_EQ(At(2).speed, 1.0f);
    EXPECT_EQ(At(2).direction, 0.0f);
    const int32_t r = At(2).seed;
    const float dw = 30.0f * Particle_Triangle(float((1 + 3 * r) % 24) / 6.0f);
    const float sw = 0.5f * Particle_Triangle(float((1 + 4 * r) % 20) / 5.0f);
    EXPECT_NEAR(At(2).x, std::cos(dw * M_PI / 180) * (1 + sw), 1e-5);
    EXPECT_NEAR(At(2).y, -std::sin(dw * M_PI / 180) * (1 + sw), 1e-5);
}

TEST_F(PartSystemTest, Attractors) {
    struct Case {
        const char* what;
        int32_t kind;
        bool additive;
        float x, y;  // where the particle is after one step
        float speed;
    };
    // A still particle 10 pixels left of an attractor of force 2 and reach 20.
    const Case cases[] = {
        {"constant, additive", PS_FORCE_CONSTANT, true, 2.0f, 0.0f, 2.0f},
        {"linear: half the force halfway", PS_FORCE_LINEAR, true, 1.0f, 0.0f, 1.0f},
        {"quadratic: a quarter", PS_FORCE_QUADRATIC, true, 0.5f, 0.0f, 0.5f},
        {"a displacement only", PS_FORCE_CONSTANT, false, 2.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartParticles_Clear(system);
        PartAttractor_DestroyAll(system);
        const int32_t a = PartAttractor_Create(system);
        PartAttractor_Position(system, a, 10, 0);
        PartAttractor_Force(system, a, 2, 20, c.kind, c.additive);
        PartType_Direction(type, 33, 33, 0, 0);
        One(0, 0);
        PartSystem_Update(system);
        EXPECT_NEAR(At(0).x, c.x, 1e-5);
        EXPECT_NEAR(At(0).y, c.y, 1e-5);
        EXPECT_NEAR(At(0).speed, c.speed, 1e-5);
        // Without motion the direction stays.
        if (!c.additive) {
            EXPECT_EQ(At(0).direction, 33.0f);
        }
    }
    // Out of reach, or of no force: nothing.
    PartParticles_Clear(system);
    PartAttractor_Force(system, 0, 2, 5, PS_FORCE_CONSTANT, true);
    One(0, 0);
    PartSystem_Update(system);
    EXPECT_EQ(At(0).x, 0.0f);
}

TEST_F(PartSystemTest, Deflectors) {
    PartType_Speed(type, 4, 4, 0, 0);
    PartType_Direction(type, 0, 0, 0, 0);
    const int32_t d = PartDeflector_Create(system);
    // A region without width does nothing.
    PartDeflector_Region(system, d, 10, 10, -5, 5);
    One(8, 0);
    PartSystem_Update(system);
    EXPECT_FLOAT_EQ(At(0).x, 12.0f);

    // Moving right into a horizontal deflector: back where it came from,
    // turned round, slowed by the friction. On the edge counts as inside.
    PartParticles_Clear(system);
    PartDeflector_Region(system, d, 12, 20, -5, 5);
    PartDeflector_Kind(system, d, PS_DEFLECT_HORIZONTAL);
    PartDeflector_Friction(system, d, 1);
    One(8, 0);
    PartSystem_Update(system);
    EXPECT_FLOAT_EQ(At(0).x, 4.0f);
    EXPECT_FLOAT_EQ(At(0).direction, 180.0f);
    EXPECT_FLOAT_EQ(At(0).speed, 3.0f);

    // Vertical: falling onto it.
    PartParticles_Clear(system);
    PartType_Direction(type, 270, 270, 0, 0);
    PartDeflector_Region(system, d, -5, 5, 10, 20);
    PartDeflector_Kind(system, d, PS_DEFLECT_VERTICAL);
    PartDeflector_Friction(system, d, 10);
    One(0, 8);
    PartSystem_Update(system);
    EXPECT_FLOAT_EQ(At(0).y, 4.0f);
    EXPECT_FLOAT_EQ(At(0).direction, 90.0f);
    EXPECT_EQ(At(0).speed, 0.0f);
}

TEST_F(PartSystemTest, DestroyersByShape) {
    struct Case {
        int32_t shape;
        float x, y;
        bool destroyed;
    };
    const Case cases[] = {
        {PS_SHAPE_ELLIPSE, 50, 50, true},     {PS_SHAPE_ELLIPSE, 2, 2, false},
        {PS_SHAPE_RECTANGLE, 2, 2, true},     {PS_SHAPE_RECTANGLE, 100, 100, true},
        {PS_SHAPE_RECTANGLE, 101, 50, false}, {PS_SHAPE_DIAMOND, 50, 5, true},
        {PS_SHAPE_DIAMOND, 20, 20, false},    {PS_SHAPE_LINE, 50, 50, false},
    };
    const int32_t d = PartDestroyer_Create(system);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " at " << c.x << "," << c.y);
        PartParticles_Clear(system);
        PartDestroyer_Region(system, d, 0, 100, 0, 100, c.shape);
        One(-50, -50);
        One(c.x, c.y);
        One(-60, -60);
        PartSystem_Update(system);
        EXPECT_EQ(PartParticles_Count(system), c.destroyed ? 2 : 3);
        EXPECT_EQ(At(0).x, -50.0f);  // the survivors keep their order
        EXPECT_EQ(PartSystem_Get(system)->particles.back().x, -60.0f);
    }
}

// A changer from A to B: the particle becomes B and takes what the kind
// says from a new B particle.
TEST_F(PartSystemTest, ChangersByKind) {
    const int32_t b = PartType_Create();
    PartType_Speed(b, 5, 5, 0, 0);
    PartType_Direction(b, 90, 90, 0, 0);
    PartType_Color1(b, 0x00FF00);
    PartType_Size(b, 2, 2, 0, 0);
    PartType_Life(b, 7, 7);
    PartType_Color1(type, 0x0000FF);
    PartType_Life(type, 50, 50);
    const int32_t c = PartChanger_Create(system);
    PartChanger_Region(system, c, 0, 100, 0, 100, PS_SHAPE_RECTANGLE);
    PartChanger_Types(system, c, type, b);
    struct Case {
        int32_t kind;
        float speed, size;
        int32_t colour, age, life;
    };
    const Case cases[] = {
        {PS_CHANGE_MOTION, 5, 1, 0x0000FF, 1, 50},
        {PS_CHANGE_SHAPE, 0, 2, 0x00FF00, 1, 50},
        {PS_CHANGE_ALL, 5, 2, 0x00FF00, 0, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        PartParticles_Clear(system);
        PartChanger_Kind(system, c, k.kind);
        One(50, 50);
        One(150, 50);  // outside: stays A
        PartSystem_Update(system);
        EXPECT_EQ(At(0).type, b);
        EXPECT_EQ(At(0).speed, k.speed);
        EXPECT_EQ(At(0).size, k.size);
        EXPECT_EQ(At(0).colour, k.colour);
        EXPECT_EQ(At(0).age, k.age);
        EXPECT_EQ(At(0).life, k.life);
        EXPECT_EQ(At(1).type, type);
    }
    // The ellipse test works on whole numbers: the corner (99, 99) is still
    // inside, only the rectangle's own corner is not.
    PartParticles_Clear(system);
    PartChanger_Kind(system, c, PS_CHANGE_MOTION);
    PartChanger_Region(system, c, 0, 100, 0, 100, PS_SHAPE_ELLIPSE);
    One(100, 100);
    One(99, 99);
    PartSystem_Update(system);
    EXPECT_EQ(At(0).type, type);
    EXPECT_EQ(At(1).type, b);
}

// The step's order: a particle that moves into a destroyer dies in the same
// step; streamed particles come last, so they are neither aged, moved nor
// destroyed in the step that makes them.
TEST_F(PartSystemTest, TheStepsOrder) {
    PartType_Speed(type, 10, 10, 0, 0);
    PartType_Size(type, 1, 1, -0.25f, 0);
    PartType_Alpha2(type, 1, 0);
    PartType_Life(type, 4, 4);
    const int32_t d = PartDestroyer_Create(system);
    PartDestroyer_Region(system, d, 15, 30, -5, 5, PS_SHAPE_RECTANGLE);
    const int32_t e = PartEmitter_Create(system);
    PartEmitter_Region(system, e, 20, 20, 0, 0, PS_SHAPE_RECTANGLE, PS_DISTR_LINEAR);
    PartEmitter_Stream(system, e, type, 2);
    One(0, 0);   // moves to 10: lives
    One(10, 0);  // moves to 20: destroyed
    PartSystem_Update(system);
    ASSERT_EQ(PartParticles_Count(system), 3);
    EXPECT_EQ(At(0).x, 10.0f);
    EXPECT_EQ(At(0).size, 0.75f);
    EXPECT_EQ(At(0).alpha, 0.75f);
    EXPECT_EQ(At(1).x, 20.0f);
    EXPECT_EQ(At(1).age, 0);
    EXPECT_EQ(At(1).size, 1.0f);
    // A system that does not update itself is left out of the frame's stage.
    PartDestroyer_Destroy(system, d);
    PartSystem_AutomaticUpdate(system, false);
    Part_UpdateAll();
    EXPECT_EQ(At(0).x, 10.0f);
    PartSystem_AutomaticUpdate(system, true);
    Part_UpdateAll();
    EXPECT_EQ(At(0).x, 20.0f);
}

TEST_F(PartSystemTest, EmitterRegions) {
    const int32_t e = PartEmitter_Create(system);
    struct Case {
        int32_t shape, distribution;
    };
    const Case cases[] = {{PS_SHAPE_LINE, PS_DISTR_LINEAR},      {PS_SHAPE_LINE, PS_DISTR_INVGAUSSIAN},
                          {PS_SHAPE_ELLIPSE, PS_DISTR_LINEAR},   {PS_SHAPE_DIAMOND, PS_DISTR_GAUSSIAN},
                          {PS_SHAPE_RECTANGLE, PS_DISTR_INVGAUSSIAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << "/" << c.distribution);
        PartParticles_Clear(system);
        PartEmitter_Region(system, e, 0, 100, 0, 50, c.shape, c.distribution);
        PartEmitter_Burst(system, e, type, 500);
        ASSERT_EQ(PartParticles_Count(system), 500);
        for (const CParticle& p : PartSystem_Get(system)->particles) {
            const float fx = p.x / 100.0f - 0.5f, fy = p.y / 50.0f - 0.5f;
            ASSERT_GE(p.x, 0.0f);
            ASSERT_LE(p.x, 100.0f);
            if (c.shape == PS_SHAPE_LINE) {
                ASSERT_NEAR(p.y, p.x / 2, 1e-4);
            }
            if (c.shape == PS_SHAPE_ELLIPSE) {
                ASSERT_LE(fx * fx + fy * fy, 0.25f + 1e-5f);
            }
            if (c.shape == PS_SHAPE_DIAMOND) {
                ASSERT_LE(std::fabs(fx) + std::fabs(fy), 0.5f + 1e-5f);
            }
        }
    }
    // A stream of a type that does not exist says so once per step.
    PartEmitter_Stream(system, e, type + 5, 10);
    g_console.clear();
    PartSystem_Update(system);
    EXPECT_EQ(g_console, "part_particles_create :: particle type does not exist!\n");
}

// Ageing, motion and colour run as one pass unless a deflector, changer or
// destroyer acts between them; a destroyer far away (which destroys nothing)
// forces the separate passes, and every particle must come out the same,
// step spawns with their random draws included.
TEST_F(PartSystemTest, TheOnePassMatchesTheStepsApart) {
    const int32_t child = PartType_Create();
    PartType_Life(child, 4, 9);
    PartType_Speed(child, 1, 3, 0.1f, 0.5f);
    PartType_Direction(child, 0, 360, 2, 10);
    PartType_Color3(child, 0x0000FF, 0x00FF00, 0xFF0000);
    PartType_Life(type, 6, 12);
    PartType_Speed(type, 0, 2, -0.05f, 0);
    PartType_Direction(type, 0, 360, 0, 0);
    PartType_Gravity(type, 0.3f, 250);
    PartType_Size(type, 0.5f, 1, 0.02f, 0);
    PartType_ColorRGB(type, 0, 255, 0, 255, 0, 255);
    PartType_Alpha3(type, 1, 0.2f, 0);
    PartType_Step(type, -2, child);
    PartType_Death(type, 3, child);
    const int32_t apart = PartSystem_Create();
    const int32_t d = PartDestroyer_Create(apart);
    PartDestroyer_Region(apart, d, 5000, 6000, 5000, 6000, PS_SHAPE_RECTANGLE);
    const int32_t a = PartAttractor_Create(system);
    PartAttractor_Force(system, a, 0.5f, 100, PS_FORCE_LINEAR, true);
    const int32_t b = PartAttractor_Create(apart);
    PartAttractor_Force(apart, b, 0.5f, 100, PS_FORCE_LINEAR, true);
    for (int32_t s : {system, apart}) {
        Random_SetSeed(77);
        PartParticles_Create(s, 20, 30, type, 40);
        for (int32_t step = 0; step < 15; step++) PartSystem_Update(s);
    }
    const auto& one = PartSystem_Get(system)->particles;
    const auto& two = PartSystem_Get(apart)->particles;
    ASSERT_GT(one.size(), 10u);
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(one[i].type, two[i].type);
        EXPECT_EQ(one[i].age, two[i].age);
        EXPECT_EQ(one[i].x, two[i].x);
        EXPECT_EQ(one[i].y, two[i].y);
        EXPECT_EQ(one[i].direction, two[i].direction);
        EXPECT_EQ(one[i].colour, two[i].colour);
        EXPECT_EQ(one[i].alpha, two[i].alpha);
        EXPECT_EQ(one[i].size, two[i].size);
    }
}

// Types that spawn nothing and move by gravity alone are aged and coloured
// in place, run by run; runs of them between other types, with particles
// dying in them, end as the steps apart leave them (a destroyer out of
// reach makes the colour a step of its own and takes the general pass).
TEST_F(PartSystemTest, QuietRunsMatchTheStepsApart) {
    PartType_Life(type, 6, 30);
    PartType_Speed(type, 0, 2, -0.05f, 0);
    PartType_Direction(type, 0, 360, 1, 0);
    PartType_Gravity(type, 0.3f, 250);
    PartType_Size(type, 0.5f, 1, 0.02f, 0);
    PartType_Color2(type, 0x0000FF, 0x00FF00);
    PartType_Alpha3(type, 1, 0.2f, 0);
    const int32_t still = PartType_Create();  // no gravity: moved in the pass
    PartType_Life(still, 5, 25);
    PartType_Speed(still, 1, 2, 0, 0);
    PartType_Color3(still, 0x0000FF, 0x00FF00, 0xFF0000);
    const int32_t wiggly = PartType_Create();  // gravity and a wiggle
    PartType_Life(wiggly, 5, 25);
    PartType_Gravity(wiggly, 0.2f, 270);
    PartType_Speed(wiggly, 1, 2, 0, 0.5f);
    const int32_t apart = PartSystem_Create();
    const int32_t d = PartDestroyer_Create(apart);
    PartDestroyer_Region(apart, d, 5000, 6000, 5000, 6000, PS_SHAPE_RECTANGLE);
    for (int32_t s : {system, apart}) {
        Random_SetSeed(78);
        // The first run is longer than the blocks the pass moves at a time.
        int32_t n = 600;
        for (int32_t t : {type, still, type, wiggly, type}) {
            PartParticles_Create(s, 20, 30, t, n);
            n = 30;
        }
        for (int32_t step = 0; step < 15; step++) PartSystem_Update(s);
    }
    const auto& one = PartSystem_Get(system)->particles;
    const auto& two = PartSystem_Get(apart)->particles;
    ASSERT_GT(one.size(), 40u);
    ASSERT_LT(one.size(), 700u);
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); i++) {
        SCOPED_TRACE(i);
        const CParticle &a = one[i], &b = two[i];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.age, b.age);
        EXPECT_EQ(a.life, b.life);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.xPrev, b.xPrev);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.orientation, b.orientation);
        EXPECT_EQ(a.colour, b.colour);
        EXPECT_EQ(a.alpha, b.alpha);
        EXPECT_EQ(a.size, b.size);
    }
}

// Past birth, colour and alpha follow each particle's own type, age and
// life, also where neighbours share one or two of the three (the update
// reuses a neighbour's blend only when all three agree).
TEST_F(PartSystemTest, ColourAndAlphaFollowEachParticlesTypeAgeAndLife) {
    PartType_Life(type, 6, 12);
    PartType_Color2(type, 0x0000FF, 0x00FF00);
    PartType_Alpha2(type, 1, 0);
    const int32_t other = PartType_Create();
    PartType_Life(other, 9, 9);
    PartType_Color3(other, 0x0000FF, 0x00FF00, 0xFF0000);
    PartType_Alpha3(other, 1, 0.5f, 0.25f);
    for (int32_t burst = 0; burst < 2; burst++) {
        PartParticles_Create(system, 0, 0, type, 20);
        PartParticles_Create(system, 0, 0, other, 3);
        PartSystem_Update(system);
    }
    for (int32_t step = 0; step < 3; step++) PartSystem_Update(system);
    ASSERT_EQ(PartParticles_Count(system), 46);
    int32_t lives = 0, last = -1;
    for (const CParticle& p : PartSystem_Get(system)->particles) {
        CParticle expected = p;
        const CParticleType& t = *PartType_Get(p.type);
        Particle_BlendColour(&expected, t);
        Particle_ComputeAlpha(&expected, t);
        EXPECT_EQ(p.colour, expected.colour) << "type " << p.type << ", age " << p.age << ", life " << p.life;
        EXPECT_EQ(p.alpha, expected.alpha) << "type " << p.type << ", age " << p.age << ", life " << p.life;
        lives += p.life != last;
        last = p.life;
    }
    EXPECT_GT(lives, 10);  // neighbours of one age differ in life
}
