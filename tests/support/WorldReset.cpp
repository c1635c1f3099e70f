// Every test of a program that links the world on a fresh world record: a
// test event listener starts the world's record before each test and stops
// it after (after the base's listener starts it, before it stops it), so a
// test that sets a room, the score or a pending room code leaves nothing for
// the next one.
#include "world/World_State.h"

#include <gtest/gtest.h>

namespace {

class WorldReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { World_Start(); }
    void OnTestEnd(const ::testing::TestInfo&) override { World_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new WorldReset), true);

}  // namespace
