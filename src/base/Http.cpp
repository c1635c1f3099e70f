// Asynchronous requests: the global request list, the HTTP workers (at most
// 8, the rest queued) and the per-frame reaper. Transfers go through the
// host HTTP transport; this module decides states, buffers and error texts.
#include "base/Http.h"

#include "base/Base_State.h"
#include "base/Console.h"
#include "base/Http_Worker.h"
#include "base/MemoryManager.h"
#include "host/http/HostHttp.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kErrorTextSize = 512;
constexpr size_t kMaxCanonicalUrl = 2048;
constexpr auto kShutdownWait = std::chrono::seconds(5);

using WorkerBody = int32_t (*)(HttpWorker* worker);

AsyncRequestsState& State() { return Base_State.http; }

void Http_LogError(const char* operation, const std::string& text) {
    std::string clean = Http_StripUserInfo(text.c_str());
    DebugConsole->Failure("%s: %s\n", operation, clean.c_str());
}

void Http_SetError(HTTP_REQ_CONTEXT_WIN32* request, const char* operation, const std::string& text) {
    if (!request->errorText) {
        request->errorText = static_cast<char*>(malloc(kErrorTextSize));
        if (!request->errorText) return;
    }
    std::string clean = Http_StripUserInfo(text.c_str());
    snprintf(request->errorText, kErrorTextSize, "%s: %s\n", operation, clean.c_str());
}

bool Http_OpenTransport() {
    if (State().transportOpen) return true;
    std::string error;
    if (!HostHttp_Open(&error)) {
        Http_LogError("InternetOpen", error);
        return false;
    }
    State().transportOpen = true;
    return true;
}

// The buffer a worker fills: the request's own, or the larger one it made
// for a long body, which only the reaper puts in the request (the main thread
// may read the request's buffer fields while the worker runs).
char* Http_Buffer(HTTP_REQ_CONTEXT_WIN32* request) {
    return request->grownData ? request->grownData : request->data;
}
int32_t Http_BufferSize(HTTP_REQ_CONTEXT_WIN32* request) {
    return request->grownData ? request->grownSize : request->dataSize;
}

// Receives the response into the request's data buffer, keeping one byte for
// the terminator.
class ResponseSink : public HostHttpSink {
public:
    ResponseSink(HttpWorker* worker, int64_t maxBody)
        : m_request(worker->request), m_cancel(worker->cancel),
          m_maxBody(std::min<int64_t>(maxBody, int64_t{INT32_MAX} - 1)) {}

    bool OnResponse(int32_t status, int64_t contentLength) override {
        m_request->httpStatus = status;
        m_length = 0;
        // A buffer of exactly the declared length would lose the last byte to
        // the terminator, so equal lengths grow too.
        if (contentLength < 0 || contentLength < m_request->dataSize) return true;
        if (contentLength > m_maxBody) {
            m_error = "Content-Length " + std::to_string(contentLength) + " exceeds the limit of " +
                      std::to_string(m_maxBody) + " bytes";
            return false;
        }
        // Tracked, so that the text the game receives is this very block.
        auto* grown = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(contentLength) + 1, false));
        MEM_FREE(m_request->grownData);
        m_request->grownData = grown;
        m_request->grownSize = static_cast<int32_t>(contentLength + 1);
        return true;
    }

    bool OnBody(const char* bytes, size_t count) override {
        const int32_t size = Http_BufferSize(m_request);
        int32_t room = size > 0 ? size - 1 - m_length : 0;
        size_t take = count < static_cast<size_t>(room) ? count : static_cast<size_t>(room);
        memcpy(Http_Buffer(m_request) + m_length, bytes, take);
        m_length += static_cast<int32_t>(take);
        return take == count;
    }

    bool Cancelled() override { return m_cancel.load(std::memory_order_relaxed); }

    int32_t Length() const { return m_length; }
    const std::string& Error() const { return m_error; }

private:
    HTTP_REQ_CONTEXT_WIN32* m_request;
    const std::atomic<bool>& m_cancel;
    int64_t m_maxBody;
    int32_t m_length = 0;
    std::string m_error;
};

void Http_Terminate(HTTP_REQ_CONTEXT_WIN32* request, int32_t length) {
    request->dataLength = length;
    if (char* buffer = Http_Buffer(request)) buffer[length] = 0;
}

// Main thread, once the worker has ended: a buffer grown for the body
// replaces the request's.
void Http_TakeGrownBuffer(HTTP_REQ_CONTEXT_WIN32* request) {
    if (!request->grownData) return;
    MEM_FREE(request->data);
    request->data = request->grownData;
    request->dataSize = request->grownSize;
    request->grownData = nullptr;
    request->grownSize = 0;
}

// The body of both workers: 0 when a response was read (even if its body
// failed), -1 when no response arrived. The limits are the main thread's,
// copied when the worker started.
int32_t Http_RunTransfer(HttpWorker* worker, const char* method) {
    HTTP_REQ_CONTEXT_WIN32* request = worker->request;
    const HttpLimits& limits = worker->limits;
    HttpUrlParts parts;
    Http_CrackUrl(request->url, &parts);

    HostHttpRequest transfer;
    transfer.method = method;
    transfer.target = {parts.scheme, parts.host, parts.user, parts.port, parts.path};
    transfer.deadlines = limits.deadlines;
    if (strcmp(method, "POST") == 0) {
        transfer.body = request->data;
        transfer.bodyLength = static_cast<size_t>(request->postLength);
        transfer.header = "Content-Type: application/x-www-form-urlencoded";
        transfer.acceptAny = true;
    }

    request->state.store(HTTP_STATE_SENT);
    ResponseSink sink(worker, limits.maxBody);
    HostHttpResult result;
    HostHttp_Transfer(transfer, sink, &result);

    switch (result.stage) {
    case HostHttpStage::None:
        Http_Terminate(request, sink.Length());
        return 0;
    case HostHttpStage::Connect:
        Http_SetError(request, "InternetConnect", result.error);
        return -1;
    case HostHttpStage::Open:
        Http_SetError(request, "HttpOpenRequest", result.error);
        return -1;
    case HostHttpStage::Send:
        Http_SetError(request, "HttpSendRequest", result.error);
        return -1;
    case HostHttpStage::Read:
        Http_SetError(request, "InternetReadFile", sink.Error().empty() ? result.error : sink.Error());
        Http_Terminate(request, 0);
        return 0;
    }
    return -1;
}

int32_t Http_GetThread(HttpWorker* worker) { return Http_RunTransfer(worker, "GET"); }
int32_t Http_PostThread(HttpWorker* worker) { return Http_RunTransfer(worker, "POST"); }

// False only when every worker slot is taken. A thread that cannot be made
// costs the request, which is then gone without an event.
bool Http_StartThread(HTTP_REQ_CONTEXT_WIN32* request, WorkerBody body) {
    if (static_cast<int32_t>(State().workers.size()) >= kHttpMaxWorkers) return false;
    auto* worker = new (std::nothrow) HttpWorker;
    if (!worker) {
        Http_LogError("Create Http Thread", "Out of memory");
        Http_DeleteRequest(request);
        return true;
    }
    worker->request = request;
    worker->limits = State().limits;
    try {
        worker->thread = std::thread([worker, body] {
            worker->exitCode.store(body(worker), std::memory_order_relaxed);
            worker->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        delete worker;
        Http_LogError("Create Http Thread", e.what());
        Http_DeleteRequest(request);
        return true;
    }
    State().workers.push_back(worker);
    return true;
}


HttpWorker* Http_WorkerOf(const HTTP_REQ_CONTEXT* request) {
    for (HttpWorker* worker : State().workers)
        if (worker->request == request) return worker;
    return nullptr;
}

// The last worker takes the freed place, as the slots always did.
void Http_RemoveWorker(size_t index) {
    std::vector<HttpWorker*>& workers = State().workers;
    delete workers[index];
    workers[index] = workers.back();
    workers.pop_back();
}

// The list runs newest first, so the oldest waiting request is the last one.
HTTP_REQ_CONTEXT_WIN32* Http_OldestWaiting() {
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    for (HTTP_REQ_CONTEXT* p = State().requests; p; p = p->next) {
        int32_t state = p->state.load();
        if (!p->active || (state != HTTP_STATE_POST_WAITING && state != HTTP_STATE_GET_WAITING)) continue;
        if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(p)) oldest = http;
    }
    return oldest;
}

bool IsSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// Characters a browser escapes before sending a path or query.
bool NeedsEscape(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c) != nullptr;
}

bool Http_ParsePort(const std::string& text, int32_t* port) {
    if (text.empty() || text.size() > 5) return false;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

int32_t Http_DefaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

// Splits without logging; the reason for a failure goes to *why.
bool Http_SplitUrl(const char* url, HttpUrlParts* parts, const char** why) {
    *why = "malformed URL";
    if (!url) return false;
    const char* begin = url;
    const char* end = url + strlen(url);
    while (begin < end && static_cast<unsigned char>(*begin) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 0x20) --end;

    const char* p = begin;
    if (p == end || !IsSchemeChar(*p, true)) return false;
    while (p < end && IsSchemeChar(*p, false)) ++p;
    if (end - p < 3 || strncmp(p, "://", 3) != 0) return false;
    for (const char* s = begin; s < p; ++s) parts->scheme += static_cast<char>(tolower(*s));

    const char* authority = p + 3;
    const char* authorityEnd = authority;
    while (authorityEnd < end && !strchr("/?#", *authorityEnd)) ++authorityEnd;
    const char* hostBegin = authority;
    for (const char* s = authority; s < authorityEnd; ++s)
        if (*s == '@') hostBegin = s + 1;
    if (hostBegin != authority) {
        const char* userEnd = authority;
        while (userEnd < hostBegin - 1 && *userEnd != ':') ++userEnd;
        parts->user.assign(authority, userEnd);  // the password after ':' is dropped
    }

    std::string hostPort(hostBegin, authorityEnd);
    size_t colon = std::string::npos;
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < hostPort.size() && hostPort[close + 1] != ':') return false;
        if (close + 1 < hostPort.size()) colon = close + 1;
    } else {
        colon = hostPort.find(':');
    }
    parts->host = hostPort.substr(0, colon);
    if (parts->host.empty()) return false;
    parts->port = Http_DefaultPort(parts->scheme);
    if (colon != std::string::npos && colon + 1 < hostPort.size()) {
        *why = "bad port number";
        if (!Http_ParsePort(hostPort.substr(colon + 1), &parts->port)) return false;
    }

    // The fragment is never sent.
    const char* pathEnd = authorityEnd;
    while (pathEnd < end && *pathEnd != '#') ++pathEnd;
    if (authorityEnd == pathEnd || *authorityEnd != '/') parts->path.assign(1, '/');  // plain assignment trips a false -Wrestrict in GCC 12 at -O3
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* s = authorityEnd; s < pathEnd; ++s) {
        auto c = static_cast<unsigned char>(*s);
        if (NeedsEscape(c)) {
            parts->path += '%';
            parts->path += kHex[c >> 4];
            parts->path += kHex[c & 15];
        } else {
            parts->path += static_cast<char>(c);
        }
    }
    *why = "URL too long";
    return parts->scheme.size() + 3 + (authorityEnd - authority) + parts->path.size() <= kMaxCanonicalUrl;
}

// Joins every worker that has ended and takes it out of the table, then
// hands done its request, exit code and whether the request was orphaned.
// True when any had ended.
template <class Done>
bool ReapFinished(Done done) {
    bool any = false;
    std::vector<HttpWorker*>& workers = State().workers;
    for (size_t i = 0; i < workers.size();) {
        HttpWorker* worker = workers[i];
        if (!worker->finished.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        worker->thread.join();
        HTTP_REQ_CONTEXT_WIN32* request = worker->request;
        const int32_t exitCode = worker->exitCode.load(std::memory_order_relaxed);
        const bool orphaned = worker->orphaned;
        Http_RemoveWorker(i);
        any = true;
        done(request, exitCode, orphaned);
    }
    return any;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, HttpProcessCallback process,
                                   HttpCleanupCallback cleanup, void* user)
    : process(process), cleanup(cleanup), user(user) {
    if (url) {
        size_t n = strlen(url) + 1;
        this->url = static_cast<char*>(MEM_ALLOC(n, false));
        memcpy(this->url, url, n);
    }
    if (dataSize > 0) {
        data = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(dataSize), false));
        memset(data, 0xFF, static_cast<size_t>(dataSize));
        this->dataSize = dataSize;
    }
    AsyncRequestsState& http = State();
    id = http.nextId;
    http.nextId = static_cast<int32_t>(static_cast<uint32_t>(http.nextId) + 1u);
    next = http.requests;
    http.requests = this;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    MEM_FREE(data);
    if (url) MEM_FREE(url);
}

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, HttpProcessCallback process,
                                               HttpCleanupCallback cleanup, void* user)
    : HTTP_REQ_CONTEXT(url, kHttpBufferSize, process, cleanup, user) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() {
    free(errorText);
    MEM_FREE(grownData);
}

bool Http_Get(const char* url, int32_t, HttpProcessCallback process, HttpCleanupCallback cleanup, void* user) {
    if (!Http_OpenTransport()) return false;
    auto* request = new HTTP_REQ_CONTEXT_WIN32(url, process, cleanup, user);
    if (Http_StartThread(request, Http_GetThread)) return true;
    request->state.store(HTTP_STATE_GET_WAITING);
    return false;
}

bool Http_PostString(const char* url, const char* body, HttpProcessCallback process,
                     HttpCleanupCallback cleanup, void* user) {
    if (!Http_OpenTransport()) return false;
    auto* request = new HTTP_REQ_CONTEXT_WIN32(url, process, cleanup, user);
    size_t length = body ? strlen(body) : 0;
    if (length > static_cast<size_t>(request->dataSize)) length = static_cast<size_t>(request->dataSize);
    if (length) memcpy(request->data, body, length);
    request->postLength = static_cast<int32_t>(length);
    if (Http_StartThread(request, Http_PostThread)) return true;
    request->state.store(HTTP_STATE_POST_WAITING);
    return false;
}

// A request that ends without being delivered still hands its user object
// to its cleanup callback, which owns it.
static void Http_ReleaseUser(HTTP_REQ_CONTEXT* request) {
    HttpCleanupCallback cleanup = request->cleanup;
    request->cleanup = nullptr;
    if (cleanup) cleanup(request);
}

void Http_DeleteRequest(HTTP_REQ_CONTEXT* request) {
    if (!request) return;
    Http_Unlink(request);
    Http_ReleaseUser(request);
    if (HttpWorker* worker = Http_WorkerOf(request)) {
        worker->orphaned = true;  // the reaper deletes it once the worker is gone
        return;
    }
    delete request;
}

void Http_Tick() {
    const bool freed = ReapFinished([](HTTP_REQ_CONTEXT_WIN32* request, int32_t exitCode, bool orphaned) {
        Http_TakeGrownBuffer(request);
        if (request->errorText) DebugConsole->Failure("HttpError:%s\n", request->errorText);
        if (orphaned)
            delete request;
        else if (exitCode == 0)
            request->state.store(HTTP_STATE_DONE);
        else
            Http_DeleteRequest(request);
    });
    // Several workers can end in one frame: every free slot takes a waiting request.
    if (freed) Http_StartWaiting();
}

void Http_StartWaiting() {
    while (static_cast<int32_t>(State().workers.size()) < kHttpMaxWorkers) {
        HTTP_REQ_CONTEXT_WIN32* request = Http_OldestWaiting();
        if (!request) return;
        bool post = request->state.load() == HTTP_STATE_POST_WAITING;
        request->state.store(HTTP_STATE_NEW);
        Http_StartThread(request, post ? Http_PostThread : Http_GetThread);
    }
}

void Http_Shutdown() {
    AsyncRequestsState& http = State();
    for (HttpWorker* worker : http.workers) worker->cancel.store(true);
    auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    while (!http.workers.empty() && std::chrono::steady_clock::now() < deadline) {
        ReapFinished([](HTTP_REQ_CONTEXT_WIN32* request, int32_t, bool orphaned) {
            if (orphaned) delete request;
        });
        if (!http.workers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A worker stuck past the wait keeps its request and entry: both stay
    // valid for as long as the thread may still use them.
    http.abandonedWorkers += static_cast<int32_t>(http.workers.size());
    for (HttpWorker* worker : http.workers) {
        worker->thread.detach();
        Http_Unlink(worker->request);
    }
    http.workers.clear();
    while (HTTP_REQ_CONTEXT* request = http.requests) {
        http.requests = request->next;
        Http_ReleaseUser(request);
        delete request;
    }
}

void Http_Unlink(HTTP_REQ_CONTEXT* request) {
    for (HTTP_REQ_CONTEXT** link = &State().requests; *link; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            return;
        }
    }
}

HTTP_REQ_CONTEXT* Http_FirstRequest() { return State().requests; }

char* Http_TakeData(HTTP_REQ_CONTEXT* request, int32_t* length) {
    *length = 0;
    if (!request || !request->data) return nullptr;
    char* data = request->data;
    // The length is never trusted past the buffer, which keeps a byte for the 0.
    const int32_t n = request->dataLength < 0 ? 0 : std::min(request->dataLength, request->dataSize - 1);
    data[n] = 0;
    *length = n;
    request->data = nullptr;
    request->dataSize = 0;
    request->dataLength = 0;
    return data;
}

int32_t Http_NextRequestId() { return State().nextId; }

bool Http_CrackUrl(const char* url, HttpUrlParts* parts) {
    *parts = HttpUrlParts();
    const char* why = nullptr;
    if (Http_SplitUrl(url, parts, &why)) return true;
    *parts = HttpUrlParts();
    Http_LogError("InternetCanonicalizeUrl", why);
    return false;
}

std::string Http_StripUserInfo(const char* text) {
    std::string out;
    if (!text) return out;
    const char* p = text;
    while (const char* mark = strstr(p, "://")) {
        const char* authority = mark + 3;
        const char* end = authority;
        while (*end && !strchr("/?#\"'<> \t\r\n", *end)) ++end;
        const char* at = nullptr;
        for (const char* s = authority; s < end; ++s)
            if (*s == '@') at = s;
        out.append(p, authority);
        p = at ? at + 1 : authority;
    }
    out += p;
    return out;
}
