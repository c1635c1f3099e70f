// The one way out, in a child process each: a fatal error raised on another
// thread ends the process only through the main thread, where it next pumps,
// with the fatal status; running out of memory leaves through the exit the
// program sets.
#include "app/Quillmere.h"
#include "base/MemoryManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

TEST(QuillmereExitDeathTest, AFatalErrorOnAnotherThreadEndsTheProcessFromTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Quillmere_MarkMainThread();
            std::thread([] { Quillmere_Fatal(); }).detach();
            // The worker cannot end the process: it waits for this thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fputs("main thread still running\n", stderr);
            for (;;) {
                Quillmere_ExitIfAsked();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        ::testing::ExitedWithCode(QUILLMERE_EXIT_FATAL), "main thread still running");
}

TEST(QuillmereExitDeathTest, RunningOutOfMemoryLeavesThroughTheProgramsExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Quillmere_MarkMainThread();
            OutOfMemory_SetExit([] {
                std::fputs("through the program's exit\n", stderr);
                Quillmere_Fatal();
            });
            OutOfMemoryHandler();
        },
        ::testing::ExitedWithCode(QUILLMERE_EXIT_FATAL), "Out of Memory!.*through the program's exit");
}

}  // namespace
