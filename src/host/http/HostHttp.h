// HTTP transport of the host layer, over libcurl. One blocking transfer per
// call, made on the caller's thread (the request workers): http and https
// only (redirects included), certificates verified, the system's proxy
// settings. Knows nothing of requests or logging; errors come back as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a transfer goes, already split from its URL.
struct HostHttpTarget {
    std::string scheme;  // "http" or "https" (lower case); others are refused
    std::string host;    // an IPv6 literal keeps its brackets
    std::string user;    // may be empty; a password is never carried
    int32_t port = 0;
    std::string path;    // path and query, escaped; empty means "/"
};

// How long a transfer may take before it fails; 0 leaves a bound out.
struct HostHttpDeadlines {
    int32_t connectMs = 0;        // the connection made, TLS included
    int32_t headMs = 0;           // the final response's head complete, from the start
    int32_t lowSpeedBytes = 0;    // fewer bytes a second than this ...
    int32_t lowSpeedSeconds = 0;  // ... for this long
    bool operator==(const HostHttpDeadlines&) const = default;
};

// The most bytes of response heads (redirects and interim ones included) a
// transfer takes; more fails it as a send error.
constexpr size_t kHostHttpMaxHeadBytes = 256 * 1024;

struct HostHttpRequest {
    const char* method = "GET";  // "GET" or "POST"
    HostHttpTarget target;
    HostHttpDeadlines deadlines;
    const char* body = nullptr;  // POST body (copied by the transport)
    size_t bodyLength = 0;
    const char* header = nullptr;  // one extra header line, or null
    bool acceptAny = false;        // send "Accept: */*"
};

// Receives the final response. Called on the transferring thread.
class HostHttpSink {
public:
    virtual ~HostHttpSink() = default;
    // The head of the final response; contentLength is -1 when none was
    // given. False fails the transfer as a read error.
    virtual bool OnResponse(int32_t status, int64_t contentLength) = 0;
    // Body bytes; false means nothing more is wanted and ends the transfer
    // successfully.
    virtual bool OnBody(const char* bytes, size_t count) = 0;
    // Polled while the transfer runs; true aborts it.
    virtual bool Cancelled() = 0;
};

// The step a failed transfer stopped at.
enum class HostHttpStage {
    None,     // success
    Connect,  // name resolution or connection
    Open,     // the request could not be set up
    Send,     // sending, TLS, redirects, a head too slow or too long: no final response arrived
    Read,     // the final response's head arrived, its body failed
};

struct HostHttpResult {
    HostHttpStage stage = HostHttpStage::None;
    std::string error;  // the transport's text for a failure
};

// Prepares the transport for use from several threads; called once from the
// main thread before the first transfer. False (with a text) on failure.
bool HostHttp_Open(std::string* error);

// The URL handed to libcurl: TLS whenever the scheme is https or the port is
// 443. Empty when the target cannot be fetched (the reason in *error).
std::string HostHttp_BuildUrl(const HostHttpTarget& target, std::string* error);

// Runs one transfer to its end. The result's stage tells where it failed.
void HostHttp_Transfer(const HostHttpRequest& request, HostHttpSink& sink, HostHttpResult* result);
