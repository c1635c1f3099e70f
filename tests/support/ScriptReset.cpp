// Every test on a fresh script record (support/TestScript.h), through the
// layer's own start and reset.
#include "support/TestScript.h"

#include <gtest/gtest.h>

void Test_RestartScript(const ScriptSettings& settings) {
    Script_Reset();
    Script_Start(settings);
}

void Test_ClearScriptError() {
    Script_State.error.aborting = false;
    Script_State.error.occurred = false;
}

namespace {

class ScriptReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Script_Start(ScriptSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override { Script_Reset(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ScriptReset), true);

}  // namespace
