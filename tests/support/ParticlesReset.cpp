// Every test of a program that links the particle layer leaves it fresh: a
// test event listener stops it after each test (before the graphics
// listener stops graphics: the shapes' textures go first), so the systems,
// types and effects a test made are gone for the next one without being
// freed by hand.
#include "particles/PartSystem.h"

#include <gtest/gtest.h>

namespace {

class ParticlesReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Part_Shutdown(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ParticlesReset), true);

}  // namespace
