// Every test of a program that links the physics layer leaves its record
// fresh: a test event listener stops it after each test (before the world's
// listener stops the world, whose rooms own the physics worlds), so the
// fixture templates and joints a test made are gone for the next one.
#include "physics/Physics_State.h"

#include <gtest/gtest.h>

namespace {

class PhysicsReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Physics_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new PhysicsReset), true);

}  // namespace
