// Every test of a program that links the services layer leaves its record
// fresh: a test event listener stops the layer after each test (before the
// data layer's listener empties the ds tables the purchase queue lives in),
// so Steam, the achievement queue, the queued purchase events and script
// calls, the GUI size and the recorders a test put in place are gone for the
// next one without being undone by hand.
#include "services/Services_State.h"

#include <gtest/gtest.h>

namespace {

class ServicesReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Services_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ServicesReset), true);

}  // namespace
