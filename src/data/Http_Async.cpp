// http_get and http_post_string: the request goes to the platform's client,
// and its result comes back to scripts as a ds_map.
#include "data/Http_Async.h"

#include "base/Http.h"
#include "data/DS_Async.h"

#include "base/String.h"

#include <cstring>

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
    // The body becomes the "result" text as it is, without a copy; the text
    // ends at its first zero byte, as every script string does.
    int32_t length = 0;
    char* body = Http_TakeData(request, &length);
    const int32_t map = DS_CreateMap({
        {"id", double(request->id)},
        {"url", 0, request->url ? request->url : ""},
        {"http_status", double(request->httpStatus)},
        {"status", length > 0 ? 0.0 : -1.0},
    });
    DS_MapAddOwnedString(map, "result", body ? body : String_Duplicate(""));
    if (asyncMap) *asyncMap = map;
    return kHttpEvent;
}
