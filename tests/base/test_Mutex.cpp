// The named lock: mutual exclusion between threads, and a holder that takes
// it again and must release it as often.
#include "base/Mutex.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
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
    std::atomic<bool> trying{false}, otherGotIt{false};
    std::thread other([&] {
        trying = true;
        lock.Lock();
        otherGotIt = true;
        lock.Unlock();
    });
    // Still held once: the other thread, once it is trying, does not get it
    // in a thousand turns.
    EXPECT_TRUE(test_support::WaitFor([&] { return trying.load(); }));
    EXPECT_FALSE(test_support::WaitFor([&] { return otherGotIt.load(); }, [] { std::this_thread::yield(); }, 1000));
    lock.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt);
}

}  // namespace
