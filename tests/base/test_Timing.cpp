// The microsecond timer and the frame-pacing wait, on a scripted clock so
// that long waits are checked without waiting.
#include "base/MessagePump.h"
#include "base/Timing.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the timer and the wait with a fake clock, a fake sleep and a fake message pump that share
// these globals. A clock read costs g_step, a sleep adds its full length and a pump adds
// g_pumpJump, so waiting moves time forward without real delay. The fixture resets the globals
// before it restarts the base layer and calls Timing_Init, which reads the clock at once.
int64_t g_now;
int64_t g_step;  // what each clock read costs, so a spin ends
std::vector<uint32_t> g_sleeps;
int g_pumps;
int64_t g_pumpJump;  // added to the clock by each pump (negative: backwards)

int64_t FakeClock() {
    // Returns the time before the cost of this read is added.
    int64_t t = g_now;
    g_now += g_step;
    return t;
}
void FakeSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    g_now += static_cast<int64_t>(ms) * 1000;
}
void CountPump() {
    ++g_pumps;
    g_now += g_pumpJump;
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        g_step = 100;
        g_sleeps.clear();
        g_pumps = 0;
        g_pumpJump = 0;
        BaseHooks hooks = Test_BaseHooks();
        hooks.pumpMessages = CountPump;
        BaseSettings settings;
        settings.timing = {FakeClock, FakeSleep};
        Test_RestartBase(hooks, settings);
        Timing_Init();
    }
};

TEST_F(TimingTest, TimeCountsFromTheLastInit) {
    g_step = 0;
    g_now = 3000000;
    Timing_Init();
    EXPECT_EQ(Timing_StartCount(), 3000000);
    g_now = 3500000;
    EXPECT_EQ(Timing_Time(), 500000);
    Timing_Init();
    EXPECT_EQ(Timing_Time(), 0);
}

TEST_F(TimingTest, SleepClampsSleepsCoarselyThenSpins) {
    struct Case {
        int64_t wait;
        std::vector<uint32_t> sleeps;  // platform sleeps, in ms
        int64_t waited;                // at least
    };
    // The coarse sleep leaves the last millisecond to the spin: 3000000 sleeps 2999 ms, 2000
    // sleeps 1, and 1999 does not sleep at all.
    const Case cases[] = {
        {5000000, {2999}, 3000000},  // clamped to three seconds
        {3000000, {2999}, 3000000},
        {2000, {1}, 2000},
        {2999, {1}, 2999},
        {1999, {}, 1999},
        {1500, {}, 1500},  // spin only
        {0, {}, 0},
        {-1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        g_sleeps.clear();
        g_pumps = 0;
        int64_t before = Timing_Time();
        Timing_Sleep(c.wait);
        int64_t waited = Timing_Time() - before;
        EXPECT_EQ(g_sleeps, c.sleeps);
        EXPECT_GE(waited, c.waited);
        if (c.wait > 0) {
            EXPECT_GE(g_pumps, 1);  // messages flow in every wait
            // Allows four clock reads, 400 microseconds, beyond the clamped wait.
            EXPECT_LE(waited, (c.wait > 3000000 ? 3000000 : c.wait) + 4 * g_step);
        } else {
            EXPECT_EQ(g_pumps, 0);
        }
    }
}

TEST_F(TimingTest, SleepStopsWhenTheClockGoesBackwards) {
    g_pumpJump = -50000;
    Timing_Sleep(1500);
    EXPECT_EQ(g_pumps, 1);
}

TEST_F(TimingTest, SleepReturnsTheLowBitsOfTheStopTime) {
    g_step = 0;
    g_now = 0;
    Timing_Init();
    // Just above 32 bits, so the returned low half is 5.
    g_now = (int64_t{1} << 32) + 5;
    EXPECT_EQ(Timing_Sleep(-1), 5u);
    // With free clock reads only the pump moves time, and one pump ends the wait: 5 + 1000.
    g_pumpJump = 1000;
    EXPECT_EQ(Timing_Sleep(1000), 1005u);
}

TEST(TimingRealClock, ShortWaitTakesAboutItsTime) {
    Timing_Init();
    int64_t before = Timing_Time();
    Timing_Sleep(3000);
    int64_t waited = Timing_Time() - before;
    EXPECT_GE(waited, 3000);
    // The upper bound is loose because the scheduler may wake the thread late.
    EXPECT_LT(waited, 500000);
    EXPECT_GE(Timing_Time(), waited);
}

}  // namespace
