// Every test that links the shell on a fresh shell (support/TestShell.h): a
// test event listener starts the layer before each test and stops it after
// (after the base's listener starts the base, before it stops it).
#include "support/TestShell.h"

#include <gtest/gtest.h>

ShellHooks Test_ShellHooks() {
    return ShellHooks{
        .input = {.updateVirtualKeys = [] {}},
        .dialogs = {.makeMap = [](int32_t, const InputQueryMapEntry*) { return -1; }},
        .window =
            {
                .start = [](GRWindowStart*) {},
                .altEnterSwitches = [] { return true; },
                .letterbox = [](int32_t*, int32_t*) {},
                .screenScale = [](float*, float*) {},
                .pauseEvent = [] {},
            },
        .profiler =
            {
                .screenSize = [](int32_t*, int32_t*) {},
                .overlayMouse = [](int32_t*, int32_t*) {},
                .leftReleased = [] { return false; },
                .debuggerPaused = [] { return false; },
                .gameLine = [](char*, int32_t) { return false; },
                .markedObjects = [] { return false; },
                .textureSwitches = [] { return 0; },
                .vertexBatches = [] { return 0; },
                .drawBegin = [] {},
                .drawEnd = [] {},
                .drawRect = [](float, float, float, float, uint32_t) {},
                .drawText = [](float, float, uint32_t, const char*) {},
                .textWidth = [](const char*) { return 0; },
            },
        .debugForm =
            {
                .running = [] { return false; },
                .paused = [] { return false; },
                .pause = [] {},
                .run = [] {},
                .step = [] {},
                .restart = [] {},
                .stop = [] {},
                .setFpsDisplay = [](bool) {},
                .fpsDisplay = [] { return false; },
                .roomExists = [] { return false; },
                .roomSpeed = [] { return 0; },
                .frameRate = [] { return 0.0f; },
                .textureSwaps = [] { return 0; },
                .vertexBatches = [] { return 0; },
                .instanceCount = [] { return 0; },
                .mouseInstance = [] { return -1; },
                .ctrlClick = [] { return false; },
                .evaluate = [](const char*, DebugValue*) { return false; },
                .globals = [](DebugRowAdder, void*) {},
                .instances = [](DebugRowAdder, void*) {},
                .locals = [](int32_t, DebugRowAdder, void*, std::string*) { return false; },
                .findInstance = [](const char*) { return -1; },
            },
    };
}

// The stop comes first because the listener has already started the shell for the running test.
// Settings go back to their defaults, whatever the earlier start used.
void Test_RestartShell(const ShellHooks& hooks) {
    Shell_Stop();
    Shell_Start(hooks, ShellSettings{});
}

namespace {

// gtest runs start handlers in the order listeners were appended and end handlers in reverse,
// which nests the layers.
class ShellReset : public ::testing::EmptyTestEventListener {
    // Runs before the fixture is constructed, so its constructor may use the shell; SetUpTestSuite
    // runs earlier still.
    void OnTestStart(const ::testing::TestInfo&) override { Shell_Start(Test_ShellHooks(), ShellSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override { Shell_Stop(); }
};

// Append returns nothing, so the comma supplies the bool's value. gtest owns the listener and
// deletes it.
const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ShellReset), true);

}  // namespace
