// The microsecond timer over the monotonic clock, and the frame-pacing wait
// that keeps window messages flowing while it waits.
#include "base/Timing.h"

#include "base/Base_State.h"
#include "base/MessagePump.h"
#include "host/os/HostOs.h"

#include <algorithm>

namespace {

constexpr int64_t kMaxSleep = 3000000;  // no single wait exceeds three seconds
// After the coarse sleep the thread naps between pumps, never so long that
// window messages wait noticeably. The last nap runs to the end itself: it
// may overshoot by the timer's slack (tens of microseconds), which the run
// loop's pacing takes off the next wait, where spinning on the pump through
// the last stretch cost dozens of pumps a frame.
constexpr int64_t kNapLongest = 500;

TimingState& State() { return Base_State.timing; }

}  // namespace

void Timing_Start(const TimingSource& source) {
    TimingState& s = State();
    s.clock = source.clock ? source.clock : HostOs_MonotonicMicros;
    s.sleeper = source.sleeper ? source.sleeper : HostOs_SleepMs;
    s.napper = source.clock || source.sleeper ? nullptr : HostOs_SleepMicros;
}

void Timing_Init() { State().start.store(State().clock(), std::memory_order_relaxed); }

int64_t Timing_Time() { return State().clock() - State().start.load(std::memory_order_relaxed); }

int64_t Timing_StartCount() { return State().start.load(std::memory_order_relaxed); }

uint32_t Timing_Sleep(int64_t microseconds) {
    if (microseconds <= 0) return static_cast<uint32_t>(Timing_Time());
    if (microseconds > kMaxSleep) microseconds = kMaxSleep;
    const int64_t start = Timing_Time();
    // The coarse sleep leaves at least a millisecond to the spin so the wait
    // ends on time, and the pump always runs at least once.
    if (microseconds >= 2000) State().sleeper(static_cast<uint32_t>((microseconds - 1000) / 1000));
    for (;;) {
        Quillmere_ProcessMessages();
        const int64_t now = Timing_Time();
        if (now < start || now >= start + microseconds) return static_cast<uint32_t>(now);
        const int64_t left = start + microseconds - now;
        if (State().napper) State().napper(static_cast<uint32_t>(std::min(left, kNapLongest)));
    }
}

