// A hidden window of W x H on SDL's offscreen driver for a whole suite of
// OpenGL tests. Each test's SetUp skips when s_windowReady is false.
#pragma once

#include "host/window/HostWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

template <int32_t W, int32_t H>
class OffscreenWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        s_windowReady = HostWindow_Init() && HostWindow_Create(0, 0, W, H, 0);
    }
    static void TearDownTestSuite() {
        HostWindow_Destroy();
        HostWindow_Shutdown();
    }
    static inline bool s_windowReady = false;
};
