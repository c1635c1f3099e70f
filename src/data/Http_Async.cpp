// http_get and http_post_string: the request goes to the platform's client,
// and its result comes back to scripts as a ds_map.
#include "data/Http_Async.h"

#include "base/Http.h"
#include "data/DS_Async.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kHttpEvent = 62;

bool IsWebAddress(const char* url) {
    return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

}  // namespace

int32_t HttpAsync_Get(const char* url) {
    if (!IsWebAddress(url)) return -1;
    const int32_t id = Http_NextRequestId();
    Http_Get(url, -1, Http_OnResult, nullptr, nullptr);
    return id;
}

int32_t HttpAsync_Post(const char* url, const char* body) {
    if (!IsWebAddress(url)) return -1;
    const int32_t id = Http_NextRequestId();
    Http_PostString(url, body ? body : "", Http_OnResult, nullptr, nullptr);
    return id;
}

int32_t Http_OnResult(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncMap) {
    // The length is never trusted past the buffer, and the text ends at the
    // first zero byte, as every script string does.
    const int32_t length = request->data ? std::clamp(request->dataLength, 0, request->dataSize) : 0;
    const std::string result(request->data ? request->data : "", request->data ? strnlen(request->data, size_t(length)) : 0);
    const int32_t map = DS_CreateMap({
        {"id", double(request->id)},
        {"url", 0, request->url ? request->url : ""},
        {"result", 0, result.c_str()},
        {"http_status", double(request->httpStatus)},
        {"status", length > 0 ? 0.0 : -1.0},
    });
    if (asyncMap) *asyncMap = map;
    return kHttpEvent;
}
