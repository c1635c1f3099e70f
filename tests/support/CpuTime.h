// CPU time of the calling thread, for tests that compare how work grows with
// the size of the input. Waiting for a processor on a loaded machine does not
// count, and no test compares it with a fixed limit: only one input's time
// with another's.
#pragma once

#include <ctime>

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The least CPU time of a few runs of work(), which keeps a single slow run
// (caches, page faults) from deciding.
template <class Work>
double LeastCpuSeconds(Work&& work, int runs = 3) {
    double least = 0;
    for (int i = 0; i < runs; ++i) {
        const double start = ThreadCpuSeconds();
        work();
        const double spent = ThreadCpuSeconds() - start;
        if (i == 0 || spent < least) least = spent;
    }
    return least;
}
