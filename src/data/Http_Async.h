// The HTTP built-ins' requests: a GET or a form POST through the request
// list, answered at the asynchronous stage by other event 62 with a map of
// the request's id, URL, received text and status in async_load.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The id the request takes (the request counter before it), or -1 without a
// request when the URL does not start with "http://" or "https://" exactly.
int32_t HttpAsync_Get(const char* url);
int32_t HttpAsync_Post(const char* url, const char* body);

// The process callback of those requests: builds the result map, stores its
// index in *asyncMap and answers 62.
int32_t Http_OnResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);
