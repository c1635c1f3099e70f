// A worker of the asynchronous requests and the request it runs. The base's
// record lists the running ones (Base_State.http.workers); one that a stop
// had to leave running keeps itself and its request.
#pragma once

#include "base/Http.h"

#include <atomic>
#include <cstdint>
#include <thread>

struct HttpWorker {
    std::thread thread;
    HTTP_REQ_CONTEXT_WIN32* request = nullptr;
    std::atomic<bool> finished{false};  // ended, not yet reaped
    std::atomic<int32_t> exitCode{0};
    // Set by a stop: the transfer gives up at its next read.
    std::atomic<bool> cancel{false};
    HttpLimits limits;
    bool orphaned = false;  // its request was deleted while the worker ran
};
