// Every test on a fresh base (support/TestBase.h): a test event listener
// starts the base before each test and stops it after, through the base's
// own start and stop.
#include "support/TestBase.h"

#include <gtest/gtest.h>

BaseHooks Test_BaseHooks() {
    return BaseHooks{
        .pumpMessages = [] {},
        .leaveFullscreen = [] {},
        .imageTexture = [](const uint8_t*, uint32_t) { return -1; },
    };
}

void Test_RestartBase(const BaseHooks& hooks, const BaseSettings& settings) {
    Base_Stop();
    Base_Start(hooks, settings);
}

void Test_RestartBaseIn(const std::string& gameDirectory, const std::string& saveDirectory) {
    BaseSettings settings;
    settings.gameDirectory = gameDirectory;
    settings.saveDirectory = saveDirectory;
    Test_RestartBase(Test_BaseHooks(), settings);
}

namespace {

class BaseReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Base_Start(Test_BaseHooks(), BaseSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override { Base_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new BaseReset), true);

}  // namespace
