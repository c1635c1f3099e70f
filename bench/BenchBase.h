// The base layer, started once as the engine starts it but with no window:
// the run loop's message pump has nothing to pump.
#pragma once

#include "base/Base_State.h"

inline void Bench_StartBase() {
    static const bool started = (Base_Start(
                                     BaseHooks{
                                         .pumpMessages = [] {},
                                         .leaveFullscreen = [] {},
                                         .imageTexture = [](const uint8_t*, uint32_t) { return -1; },
                                     },
                                     BaseSettings{}),
                                 true);
    (void)started;
}
