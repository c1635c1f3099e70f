// Asynchronous requests and the HTTP client. Every asynchronous request of the
// program (HTTP transfers, images from URLs, dialogs, leaderboard downloads)
// is an HTTP_REQ_CONTEXT in one global list; HTTP transfers run on worker
// threads (at most 8, the rest wait) over the host HTTP transport. The main
// thread creates, links, reaps and deletes requests; a worker touches only
// its own request until it ends.
#pragma once

#include "host/http/HostHttp.h"

#include <atomic>
#include <cstdint>
#include <string>

struct HTTP_REQ_CONTEXT;

// Called at delivery with the request, its user object and the address of
// the async_load index; returns the asynchronous event number (below 60: none).
using HttpProcessCallback = int32_t (*)(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);
// Called at delivery after the event; may be null.
using HttpCleanupCallback = void (*)(HTTP_REQ_CONTEXT* request);

enum HttpState : int32_t {
    HTTP_STATE_NEW = 1,           // created, or taken from the waiting queue
    HTTP_STATE_SENT = 5,          // request sent, response being read
    HTTP_STATE_DONE = 7,          // ready for delivery
    HTTP_STATE_POST_WAITING = 8,  // waiting for a worker slot
    HTTP_STATE_GET_WAITING = 9,
};

constexpr int32_t kHttpMaxWorkers = 8;
constexpr int32_t kHttpBufferSize = 131072;

// What a hostile or dead server can cost: every transfer ends, and no body
// larger than maxBody is taken (its Content-Length fails the read before
// anything is allocated; the request is delivered with no data, and the
// reason goes to standard error). A body without a length is cut at the
// buffer as it always was. The base's settings carry them.
struct HttpLimits {
    HostHttpDeadlines deadlines{
        .connectMs = 30000,
        .headMs = 60000,
        .lowSpeedBytes = 1024,
        .lowSpeedSeconds = 60,
    };
    int64_t maxBody = 32 * 1024 * 1024;
    bool operator==(const HttpLimits&) const = default;
};

struct HTTP_REQ_CONTEXT {
    // Links the request at the front of the list and takes the next id.
    // The data buffer (dataSize bytes of 0xFF, none for 0) comes from the
    // general heap; the url copy from the tracked heap.
    HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, HttpProcessCallback process,
                     HttpCleanupCallback cleanup, void* user);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t active = 1;  // only active requests start from the queue or are delivered
    std::atomic<int32_t> state{HTTP_STATE_NEW};
    HttpProcessCallback process = nullptr;
    HttpCleanupCallback cleanup = nullptr;
    void* user = nullptr;
    char* url = nullptr;
    int32_t id = 0;
    int32_t httpStatus = 200;  // the response's status once one arrived
    char* data = nullptr;      // a tracked block; terminated by a 0 byte after dataLength once read
    int32_t dataSize = 0;
    int32_t dataLength = 0;
};

// The HTTP transfer kind: a request run by a worker.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_WIN32(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                           void* user);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    int32_t postLength = 0;
    char* errorText = nullptr;  // 512 bytes from the general heap, made at the first error
    // The worker's own buffer for a body longer than data; the reaper makes
    // it the request's data buffer.
    char* grownData = nullptr;
    int32_t grownSize = 0;
};

// Every request, newest first (null: none), and the id the next request of
// any kind gets. The list and the ids are the base record's, so a stop ends
// every request and the next start numbers from 0 again.
HTTP_REQ_CONTEXT* Http_FirstRequest();
int32_t Http_NextRequestId();
// Takes the request out of the list without deleting it (its delivery).
void Http_Unlink(HTTP_REQ_CONTEXT* request);
// Hands over the data buffer without copying it: a tracked block ending with
// a 0 byte after *length bytes (the bytes received), which the caller frees;
// the request keeps no data. Null (and 0) when the request has none.
char* Http_TakeData(HTTP_REQ_CONTEXT* request, int32_t* length);

// Starts (or queues, in state 9) a GET. The new request's id is the value
// Http_NextRequestId gave before the call. False when it waits or the transport cannot
// be opened (then no request is made). The second argument has no effect.
bool Http_Get(const char* url, int32_t unused, HttpProcessCallback process, HttpCleanupCallback cleanup,
              void* user);
// The same for a form POST of the body (cut to 131072 bytes); waits in state 8.
bool Http_PostString(const char* url, const char* body, HttpProcessCallback process,
                     HttpCleanupCallback cleanup, void* user);
// Unlinks the request and deletes it. A request whose worker still runs is
// unlinked at once and deleted when the worker has been reaped.
void Http_DeleteRequest(HTTP_REQ_CONTEXT* request);
// The reaper, once per frame on the main thread: finished workers' requests
// go to state 7 (or are deleted, without an event, when the transfer failed)
// and waiting requests take the free slots, oldest first.
void Http_Tick();
// Starts waiting requests, oldest first, while fewer than 8 workers run.
void Http_StartWaiting();
// Program end: cancels running transfers, joins their workers (a worker that
// does not stop in time is left running with its request) and deletes the
// remaining requests.
void Http_Shutdown();

struct HttpUrlParts {
    std::string scheme;  // lower case
    std::string host;
    std::string user;    // a password in the URL is dropped
    int32_t port = 0;    // the scheme's default when none is given
    std::string path;    // escaped path followed by the query
};
// Splits a URL. On failure logs "InternetCanonicalizeUrl" and leaves the
// parts empty.
bool Http_CrackUrl(const char* url, HttpUrlParts* parts);
// Removes user information ("user:password@") from every URL in a text, so
// that no log line carries a password.
std::string Http_StripUserInfo(const char* text);
