// The named lock: mutual exclusion between threads, and a holder that takes
// it again and must release it as often.
#include "base/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Mutex, GivesMutualExclusionBetweenThreads) {
    Mutex lock("OggMutex");
    EXPECT_STREQ(lock.Name(), "OggMutex");
    long counter = 0;  // deliberately not atomic: only the lock protects it
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EXPECT_TRUE(lock.Lock());
            long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
            lock.Unlock();
            if (i % 4096 == 0) std::this_thread::yield();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(Mutex, HolderMayTakeItAgainAndMustReleaseEachTime) {
    Mutex lock("comsqslcallbacks");
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    lock.Unlock();
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        lock.Lock();
        otherGotIt = true;
        lock.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt);  // still held once
    lock.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt);
}

}  // namespace
