// Waiting in tests for work other threads or processes do: the condition is
// tried again after each step (by default a sleep of a millisecond) until it
// holds or the tries run out. Tries are counted and no clock is read, so a
// loaded machine only makes a wait longer; the suite's own time-out stays
// the last word.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace test_support {

constexpr int32_t kWaitTries = 5000;

inline void WaitStep() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

template <class Done, class Step>
bool WaitFor(Done done, Step step, int32_t tries = kWaitTries) {
    for (int32_t i = 0; i < tries; ++i) {
        if (done()) return true;
        step();
    }
    return done();
}

template <class Done>
bool WaitFor(Done done) {
    return WaitFor(done, WaitStep);
}

}  // namespace test_support
