// The particle and effect built-ins called by name: the group's order and
// argument counts, shared handlers, the argument conventions (halves to
// even, flags from one half) and the quiet answers for indices that name
// nothing.
#include "bindings/particles/Function_Particle.h"

#include "particles/Effect.h"
#include "particles/PartSystem.h"

#include "support/BuiltinCall.h"
#include "support/TestParticles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test_support;

// Calls a built-in by name and reads its answer as a double, the form in which indices, counts and
// yes/no answers all come back. Calls made only for their effect go through here too and drop the
// result.
double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }

class FunctionParticle : public BuiltinTest {
protected:
    // Runs once for the suite, ahead of its first test. The group is registered only when its
    // first name cannot be found, so a table that already holds it is not given the names a second
    // time; the index written to id is not used.
    static void SetUpTestSuite() {
        int32_t id;
        if (!Code_Function_Find("part_type_create", &id)) Function_Particle_Init();
    }
};

}  // namespace

TEST_F(FunctionParticle, RegistersTheGroupInItsFixedOrder) {
    // A row's place matters as much as its contents: row i is looked up at the index of
    // part_type_create plus i. A built-in inserted, dropped or moved in the middle therefore fails
    // every row whose place it shifts, not just its own.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"part_type_create", 0}, {"part_type_destroy", 1}, {"part_type_exists", 1}, {"part_type_clear", 1},
        {"part_type_shape", 2}, {"part_type_sprite", 5}, {"part_type_size", 5}, {"part_type_scale", 3},
        {"part_type_life", 3}, {"part_type_step", 3}, {"part_type_death", 3}, {"part_type_speed", 5},
        {"part_type_direction", 5}, {"part_type_orientation", 6}, {"part_type_gravity", 3},
        {"part_type_color_mix", 3}, {"part_type_color_rgb", 7}, {"part_type_color_hsv", 7},
        {"part_type_color1", 2}, {"part_type_color2", 3}, {"part_type_color3", 4}, {"part_type_color", 4},
        {"part_type_alpha1", 2}, {"part_type_alpha2", 3}, {"part_type_alpha3", 4}, {"part_type_alpha", 4},
        {"part_type_blend", 2}, {"part_system_create", 0}, {"part_system_destroy", 1},
        {"part_system_exists", 1}, {"part_system_clear", 1}, {"part_system_draw_order", 2},
        {"part_system_depth", 2}, {"part_system_position", 3}, {"part_system_automatic_update", 2},
        {"part_system_automatic_draw", 2}, {"part_system_update", 1}, {"part_system_drawit", 1},
        {"part_particles_create", 5}, {"part_particles_create_color", 6}, {"part_particles_clear", 1},
        {"part_particles_count", 1}, {"part_emitter_create", 1}, {"part_emitter_destroy", 2},
        {"part_emitter_destroy_all", 1}, {"part_emitter_exists", 2}, {"part_emitter_clear", 2},
        {"part_emitter_region", 8}, {"part_emitter_burst", 4}, {"part_emitter_stream", 4},
        {"part_attractor_create", 1}, {"part_attractor_destroy", 2}, {"part_attractor_destroy_all", 1},
        {"part_attractor_exists", 2}, {"part_attractor_clear", 2}, {"part_attractor_position", 4},
        {"part_attractor_force", 6}, {"part_destroyer_create", 1}, {"part_destroyer_destroy", 2},
        {"part_destroyer_destroy_all", 1}, {"part_destroyer_exists", 2}, {"part_destroyer_clear", 2},
        {"part_destroyer_region", 7}, {"part_deflector_create", 1}, {"part_deflector_destroy", 2},
        {"part_deflector_destroy_all", 1}, {"part_deflector_exists", 2}, {"part_deflector_clear", 2},
        {"part_deflector_region", 6}, {"part_deflector_kind", 3}, {"part_deflector_friction", 3},
        {"part_changer_create", 1}, {"part_changer_destroy", 2}, {"part_changer_destroy_all", 1},
        {"part_changer_exists", 2}, {"part_changer_clear", 2}, {"part_changer_region", 7},
        {"part_changer_kind", 3}, {"part_changer_types", 4}, {"effect_create_below", 5},
        {"effect_create_above", 5}, {"effect_clear", 0},
    };
    // The loop below runs only as far as this list, so without a fixed size a row lost from the
    // list would go unnoticed.
    ASSERT_EQ(expected.size(), 82u);
    int32_t first = -1;
    ASSERT_TRUE(Code_Function_Find("part_type_create", &first));
    for (size_t i = 0; i < expected.size(); i++) {
        const BuiltinFunction* f = Code_Function_Get(first + int32_t(i));
        // Stops the test here, since the next lines read through the pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, expected[i].first);
        EXPECT_EQ(f->argCount, expected[i].second) << expected[i].first;
    }
    // Two names share a handler with the three-value form; 80 handlers.
    int32_t color = -1, color3 = -1, alpha = -1, alpha3 = -1;
    Code_Function_Find("part_type_color", &color);
    Code_Function_Find("part_type_color3", &color3);
    Code_Function_Find("part_type_alpha", &alpha);
    Code_Function_Find("part_type_alpha3", &alpha3);
    // The two names have table entries of their own, so it is the handlers that are compared and
    // not the indices.
    EXPECT_EQ(Code_Function_Get(color)->handler, Code_Function_Get(color3)->handler);
    EXPECT_EQ(Code_Function_Get(alpha)->handler, Code_Function_Get(alpha3)->handler);
}

TEST_F(FunctionParticle, ArgumentsAreRoundedAndFlagsStartAtOneHalf) {
    const double t = Num("part_type_create", {});
    // Both halves land on 10: 9.5 goes up and 10.5 goes down to the even neighbour. Rounding
    // halves upwards would give 11 for the maximum.
    Num("part_type_life", {R(t), R(9.5), R(10.5)});
    EXPECT_EQ(PartType_Get(int32_t(t))->lifeMin, 10);
    EXPECT_EQ(PartType_Get(int32_t(t))->lifeMax, 10);
    // Index arguments are rounded as well, so t + 0.4 still names type t.
    Num("part_type_color", {R(t + 0.4), R(1), R(2), R(3)});
    EXPECT_EQ(PartType_Get(int32_t(t))->colourMode, 2);
    EXPECT_EQ(PartType_Get(int32_t(t))->colour[2], 3);
    // Sizes are real values and are not rounded. 0.75 has an exact float form, so it can be
    // compared with plain equality.
    Num("part_type_size", {R(t), R(0.25), R(0.75), R(0.5), R(0.125)});
    EXPECT_EQ(PartType_Get(int32_t(t))->sizeMax, 0.75f);

    const double s = Num("part_system_create", {});
    Num("part_system_automatic_draw", {R(s), R(0.49)});
    EXPECT_EQ(PartSystem_Get(int32_t(s))->automaticDraw, 0);
    // Flags do not follow the rounding of whole numbers: halves to even would turn 0.5 into 0, yet
    // here it means on.
    Num("part_system_automatic_draw", {R(s), R(0.5)});
    EXPECT_EQ(PartSystem_Get(int32_t(s))->automaticDraw, 1);
    // The two conventions meet in one call: the count 2.5 is rounded to the even 2, while the x
    // position 1.5 keeps its fraction.
    Num("part_particles_create_color", {R(s), R(1.5), R(2), R(t), R(0xFF), R(2.5)});
    EXPECT_EQ(Num("part_particles_count", {R(s)}), 2.0);
    EXPECT_EQ(PartSystem_Get(int32_t(s))->particles[0].x, 1.5f);
    EXPECT_EQ(PartSystem_Get(int32_t(s))->particles[0].colour, 0xFF);
}

TEST_F(FunctionParticle, IndicesThatNameNothingAnswerQuietly) {
    const double s = Num("part_system_create", {});
    EXPECT_EQ(Num("part_emitter_exists", {R(s), R(-1)}), 0.0);
    EXPECT_EQ(Num("part_emitter_exists", {R(-1), R(0)}), 0.0);
    // A failed create answers -1, not 0, because 0 is a valid index, as the first record of each
    // kind shows below.
    EXPECT_EQ(Num("part_emitter_create", {R(s + 1)}), -1.0);
    EXPECT_EQ(Num("part_particles_count", {R(-1)}), 0.0);
    // Holds only if no particle type is left over from an earlier test, as 0 is a possible type
    // index.
    EXPECT_EQ(Num("part_type_exists", {R(0)}), 0.0);
    EXPECT_EQ(Num("part_system_exists", {R(s)}), 1.0);
    // The system is real here but has no deflector 3; the two calls after it name a system that
    // does not exist. Their answers are dropped, and the error flag checked below is what shows
    // they passed quietly.
    Num("part_deflector_kind", {R(s), R(3), R(1)});
    Num("part_system_update", {R(99)});
    Num("part_system_drawit", {R(99)});
    EXPECT_FALSE(Script_State.error.occurred);
    // Each record kind through its built-ins.
    for (const char* kind : {"emitter", "attractor", "destroyer", "deflector", "changer"}) {
        SCOPED_TRACE(kind);
        const std::string prefix = std::string("part_") + kind + "_";
        // The joined name is a temporary that lives until the end of the full expression, so its
        // c_str() stays valid throughout the call. Index 0 is then passed back to the exists and
        // destroy calls.
        EXPECT_EQ(Num((prefix + "create").c_str(), {R(s)}), 0.0);
        EXPECT_EQ(Num((prefix + "exists").c_str(), {R(s), R(0)}), 1.0);
        Num((prefix + "destroy").c_str(), {R(s), R(0)});
        EXPECT_EQ(Num((prefix + "exists").c_str(), {R(s), R(0)}), 0.0);
    }
}

TEST_F(FunctionParticle, EffectsThroughTheirBuiltins) {
    // Gives the effects a room of fixed size, with a speed and frame rate of 30, in place of
    // whatever the fixture set up.
    Test_RestartParticles(ParticlesHooks{.room = [] { return EffectRoom{30, 30, 200, 100}; }});
    // Large rain makes 9 particles and small firework 75. As the counts differ, effects sent to
    // the wrong one of the two systems would be caught.
    Num("effect_create_above", {R(EF_RAIN), R(500), R(500), R(2), R(0xFFFFFF)});
    Num("effect_create_below", {R(EF_FIREWORK), R(10), R(10), R(0), R(0xFF)});
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(false)), 9);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(true)), 75);
    Num("effect_clear", {});
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(false)), 0);
    EXPECT_EQ(PartParticles_Count(Test_EffectSystem(true)), 0);
}
