// The end signals' counting. The handlers stay to the end of the process
// that installs them, so each sequence runs in a child of its own, which
// exits with the number of the first check that failed (0: none).
#include "host/os/HostSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

int InChild(const std::function<void(const std::function<void(bool)>&)>& steps) {
    const pid_t pid = fork();
    if (pid == 0) {
        HostSignal_Install();
        int step = 0;
        steps([&step](bool ok) {
            ++step;
            if (!ok) _exit(step);
        });
        // The second request armed the stuck alarm; the child is not stuck.
        alarm(0);
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
}

TEST(HostSignal, EachEndSignalCountsAndTheFirstWaitsToBeTaken) {
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(InChild([first](const auto& check) {
                      check(HostSignal_Requests() == 0 && !HostSignal_TakeFirst());
                      raise(first);  // the process is still here
                      check(HostSignal_Requests() == 1);
                      check(HostSignal_TakeFirst());
                      check(!HostSignal_TakeFirst());
                      raise(first == SIGINT ? SIGTERM : SIGINT);
                      check(HostSignal_Requests() == 2 && !HostSignal_TakeFirst());
                      // A process that does not act on the second is ended by the alarm.
                      check(alarm(0) > 0);
                      raise(SIGHUP);
                      check(HostSignal_Requests() == 2 && alarm(0) == 0);
                  }),
                  0)
            << first;
    }
}

// The close button's request counts as the first, so the next signal is
// the second; it leaves no signal waiting to be taken.
TEST(HostSignal, ACloseRequestMakesTheNextSignalTheSecond) {
    EXPECT_EQ(InChild([](const auto& check) {
                  HostSignal_CountRequest();
                  HostSignal_CountRequest();
                  check(HostSignal_Requests() == 1 && !HostSignal_TakeFirst());
                  raise(SIGTERM);
                  check(HostSignal_Requests() == 2 && !HostSignal_TakeFirst());
                  HostSignal_CountRequest();
                  check(HostSignal_Requests() == 2);
              }),
              0);
}

}  // namespace
