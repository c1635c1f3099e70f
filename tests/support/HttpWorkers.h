// The asynchronous requests' workers as the base's record lists them.
#pragma once

#include "base/Base_State.h"
#include "base/Http_Worker.h"

#include <cstdint>

// Workers that have ended and wait for the next reap.
inline int32_t Test_FinishedHttpWorkers() {
    int32_t finished = 0;
    for (const HttpWorker* worker : Base_State.http.workers)
        if (worker->finished.load(std::memory_order_acquire)) ++finished;
    return finished;
}
