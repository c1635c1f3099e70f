// Every test of a program that links the network layer leaves its record
// fresh: a test event listener shuts the layer down after each test (before
// the world's listener stops the world: the debugger link's evaluator is an
// instance), so the sockets and servers a test opened, the stand-ins it put
// in place and the clock it started the layer with are gone for the next
// one.
#include "network/Net_Manager.h"

#include <gtest/gtest.h>

namespace {

class NetworkReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Network_Shutdown(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new NetworkReset), true);

}  // namespace
