// Every test of a program that links the services layer runs on a started
// layer and leaves its record fresh: a test event listener starts the layer
// with a game's table (Services_GameHooks) before each test, and stops it
// after (before the data layer's listener empties the ds tables the
// purchase queue lives in), so Steam, the achievement queue, the queued
// purchase events and script calls, the GUI size and the recorders a test
// started the layer with are gone for the next one without being undone by
// hand. A test that records what the layer hands on starts it again with
// its own table (Test_RestartServices).
#include "support/TestServices.h"

#include <gtest/gtest.h>

void Test_RestartServices(const ServicesHooks& hooks) {
    Services_Stop();
    Services_Start(hooks);
}

namespace {

class ServicesReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Services_Start(Services_GameHooks()); }
    void OnTestEnd(const ::testing::TestInfo&) override { Services_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ServicesReset), true);

}  // namespace
