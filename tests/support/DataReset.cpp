// Every test that links the data layer leaves it fresh: a test event
// listener stops the layer after each test (before the script's listener
// resets the script layer: the containers hold script values), so the
// buffers, containers, files and precision a test made are gone for the
// next one without being undone by hand.
#include "data/Data_State.h"

#include <gtest/gtest.h>

namespace {

class DataReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Data_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new DataReset), true);

}  // namespace
