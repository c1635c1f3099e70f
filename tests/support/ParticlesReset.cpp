// Every test of a program that links the particle layer on a fresh record:
// a test event listener starts the layer before each test and stops it
// after (after the graphics listener starts, before it stops: the shapes'
// textures go back to the texture table), so the systems, types and effects
// a test made are gone for the next one without being freed by hand.
#include "support/TestParticles.h"

#include <gtest/gtest.h>

ParticlesHooks Test_ParticlesHooks() {
    return ParticlesHooks{
        .room = [] { return EffectRoom{0, 0, 0, 0}; },
    };
}

void Test_RestartParticles(const ParticlesHooks& hooks) {
    Part_Shutdown();
    Particles_Start(hooks);
}

namespace {

class ParticlesReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Particles_Start(Test_ParticlesHooks()); }
    void OnTestEnd(const ::testing::TestInfo&) override { Part_Shutdown(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ParticlesReset), true);

}  // namespace
