// The one way out, in a child process each: a fatal error raised on another
// thread ends the process only through the main thread, where it next pumps,
// with the fatal status; running out of memory leaves through the exit the
// program sets.
#include "app/Quillmere.h"
#include "base/MemoryManager.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::thread::id g_mainThread;

TEST(QuillmereExitDeathTest, AFatalErrorOnAnotherThreadEndsTheProcessFromTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Quillmere_MarkMainThread();
            g_mainThread = std::this_thread::get_id();
            // Says which thread the process ends on (an _exit says nothing).
            std::atexit([] {
                std::fputs(std::this_thread::get_id() == g_mainThread ? "ended on the main thread\n"
                                                                      : "ended on another thread\n",
                           stderr);
            });
            std::thread([] { Quillmere_Fatal(); }).detach();
            // The worker cannot end the process: it waits for this thread,
            // which ends it where it next pumps.
            for (;;) {
                Quillmere_ExitIfAsked();
                test_support::WaitStep();
            }
        },
        ::testing::ExitedWithCode(QUILLMERE_EXIT_FATAL), "ended on the main thread");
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
