// The microsecond timer and the wait that paces frames while window messages
// keep flowing.
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_Time();
// The raw start count taken by the last Timing_Init (randomize adds it).
int64_t Timing_StartCount();
uint32_t Timing_Sleep(int64_t microseconds);

// Tests replace the clock (microseconds, any origin) and the platform sleep
// so that waits can be checked without waiting; null restores the real one,
// as the base's stop does.
using TimingClock = int64_t (*)();
using TimingSleeper = void (*)(uint32_t milliseconds);
void Timing_SetSource(TimingClock clock, TimingSleeper sleeper);
