// Every test that links graphics on a fresh graphics layer
// (support/TestGraphics.h): a test event listener starts the layer before
// each test and stops it after, so whatever a test left (a device, textures,
// a projection, a blend mode) is released and gone for the next one.
#include "support/TestGraphics.h"

#include <gtest/gtest.h>

GraphicsHooks Test_GraphicsHooks() {
    return GraphicsHooks{
        .findFont = [](int32_t) -> IGRFont* { return nullptr; },
        .makeBuiltinFont = [](const int16_t (*)[4], int32_t, int32_t, int32_t) -> IGRFont* { return nullptr; },
        .viewBasis = [](GRViewBasis*) { return false; },
        .remakePageTextures = [] {},
        .pageOfHandle = [](int32_t) -> const TPE* { return nullptr; },
    };
}

void Test_RestartGraphics(const GraphicsHooks& hooks, const GraphicsSettings& settings) {
    Graphics_Stop();
    Graphics_Start(hooks, settings);
}

namespace {

class GraphicsReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Graphics_Start(Test_GraphicsHooks(), GraphicsSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override { Graphics_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new GraphicsReset), true);

}  // namespace
