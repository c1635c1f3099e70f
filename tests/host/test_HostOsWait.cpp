// Waiting on a word: a waiter without a time limit comes back when another
// thread changes the word and wakes it, a word that already differs does not
// wait, and a time limit ends a wait that nobody wakes. A fault here hangs
// the test (the suite's time limit reports it).
#include "host/os/HostOs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(HostOsWait, AWaiterReturnsWhenWokenWhenTheWordDiffersAndAtItsLimit) {
    std::atomic<uint32_t> word{0};
    std::atomic<bool> back{false};
    std::thread waiter([&] {
        while (word.load() == 0) HostOs_WaitWord(&word, 0, -1);
        back = true;
    });
    // Give the waiter time to be asleep, so that the wake is what ends it.
    HostOs_SleepMs(20);
    EXPECT_FALSE(back.load());
    word.store(1);
    HostOs_WakeWord(&word);
    waiter.join();
    EXPECT_TRUE(back.load());

    HostOs_WaitWord(&word, 0, -1);  // holds 1: no wait at all

    std::atomic<uint32_t> quiet{0};
    HostOs_WaitWord(&quiet, 0, 2000);  // nobody wakes it: the limit ends it
}
