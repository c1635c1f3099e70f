// The microsecond timer and the wait that paces frames while window messages
// keep flowing.
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_Time();
// The raw start count taken by the last Timing_Init (randomize adds it).
int64_t Timing_StartCount();
uint32_t Timing_Sleep(int64_t microseconds);

// The clock (microseconds, any origin) and the platform sleep the timer runs
// on, handed to the base at its start; null is the host's monotonic clock and
// sleep, which the program uses. A test gives its own to check waits without
// waiting.
using TimingClock = int64_t (*)();
using TimingSleeper = void (*)(uint32_t milliseconds);
struct TimingSource {
    TimingClock clock = nullptr;
    TimingSleeper sleeper = nullptr;
};
// The base's start: the timer runs on that source until the base stops.
void Timing_Start(const TimingSource& source);
