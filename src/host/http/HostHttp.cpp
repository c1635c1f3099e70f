// HTTP transport over libcurl: one easy handle per transfer, so workers share
// nothing but the library's global state.
#include "host/http/HostHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include <strings.h>

namespace {

// Carries out one HTTP or HTTPS exchange on the caller's thread and hands the final response to a
// sink. HostHttp_Transfer builds the URL, configures a fresh handle and blocks in
// curl_easy_perform, while libcurl calls back into OnHeaderLine, OnBodyBytes and OnProgress. Those
// three share one TransferState on the transfer's stack. Its flags record why a callback stopped
// the transfer, since libcurl's code alone cannot tell a refused response from a body the sink had
// enough of. The flags, the code and the still open handle then decide the stage reported.
constexpr const char* kAgent = "Quillmere HTTP";
constexpr long kMaxRedirects = 20;

// The text is a counted line with no terminator to rely on, so the length test has to come before
// strncasecmp may look at n bytes.
bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    size_t n = strlen(prefix);
    if (length < n) return false;
    return strncasecmp(text, prefix, n) == 0;
}

// A Content-Length value, saturating at INT64_MAX so an absurd one still
// reads as too large rather than wrapping; -1 when it is not a number.
int64_t ParseContentLength(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // A sign is not a digit, so "-5" ends here as -1, just as an empty value does.
    if (p == end || *p < '0' || *p > '9') return -1;
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives exactly INT64_MAX, while an 8 lowers the bound to
        // 922337203685477579 and saturates.
        if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
        value = value * 10 + digit;
    }
    // Whatever follows the digits is ignored, the line's own CR LF included: "12\r\n" gives 12.
    return value;
}

// Fields of two lifetimes: sawLocation, chunked and contentLength describe the current head and
// restart at each status line, while the rest last for the whole transfer.
struct TransferState {
    HostHttpSink* sink = nullptr;
    CURL* curl = nullptr;
    std::chrono::steady_clock::time_point start;
    int32_t headMs = 0;
    size_t headBytes = 0;
    const char* headFailure = nullptr;  // why the transfer gave up on the head
    int blocks = 0;            // response heads seen (redirects included)
    bool sawLocation = false;  // in the current head
    bool chunked = false;
    int64_t contentLength = -1;
    bool final = false;        // the final response's head has been passed on
    bool refused = false;      // the sink refused that head
    bool satisfied = false;    // the sink wanted no more body
};

// A head that only leads to another (interim, or a redirect libcurl follows)
// is not the response the caller gets.
bool IsFinalHead(const TransferState& s, long code) {
    if (code >= 100 && code < 200) return false;
    // A 3xx without a Location leads nowhere, so it is final: a plain 304 reaches the sink, a 302
    // with a Location does not.
    if (code >= 300 && code < 400 && s.sawLocation) return false;
    return true;
}

// A server may send its head a byte at a time, or never end it: both fail
// the transfer once the head is too late or too long.
bool HeadOverdue(TransferState* s) {
    // Once the final head is in, this limit no longer applies; a stalled body is left to the
    // low-speed limit set in Configure.
    if (s->final || s->headMs <= 0) return false;
    const auto waited = std::chrono::steady_clock::now() - s->start;
    if (waited < std::chrono::milliseconds(s->headMs)) return false;
    s->headFailure = "The response head did not arrive in time";
    return true;
}

// libcurl calls this once for each complete header line, the status line and the closing blank
// line included. Returning anything but n makes it stop with CURLE_WRITE_ERROR.
size_t OnHeaderLine(char* line, size_t size, size_t count, void* user) {
    auto* s = static_cast<TransferState*>(user);
    size_t n = size * count;
    if (s->final) return n;  // trailers
    s->headBytes += n;
    // The sum runs over all heads of the transfer, so a chain of redirects cannot start it afresh.
    // Exactly 262144 bytes still pass; one more fails.
    if (s->headBytes > kHostHttpMaxHeadBytes) {
        s->headFailure = "The response head is too long";
        return 0;
    }
    if (HeadOverdue(s)) return 0;
    const char* end = line + n;
    if (StartsWithNoCase(line, n, "HTTP/")) {
        // A status line opens a new head, so what the previous one said must go. Otherwise the
        // Location of a 302 would make a following 304 look like another redirect, and the sink
        // would never get it.
        ++s->blocks;
        s->sawLocation = false;
        s->chunked = false;
        s->contentLength = -1;
    } else if (StartsWithNoCase(line, n, "Location:")) {
        s->sawLocation = true;
    } else if (StartsWithNoCase(line, n, "Content-Length:")) {
        // 15 is the length of "Content-Length:", so parsing starts right after the colon.
        s->contentLength = ParseContentLength(line + 15, end);
    } else if (StartsWithNoCase(line, n, "Transfer-Encoding:")) {
        s->chunked = true;  // a length given beside it does not count
    } else if (n <= 2 && (line[0] == '\r' || line[0] == '\n')) {
        // The blank line ends the head. Only now are all its fields known, so this is where the
        // head is judged final or not.
        long code = 0;
        curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &code);
        if (!IsFinalHead(*s, code)) return n;
        s->final = true;
        int64_t length = s->chunked ? -1 : s->contentLength;
        if (!s->sink->OnResponse(static_cast<int32_t>(code), length)) {
            s->refused = true;
            return 0;
        }
    }
    return n;
}

size_t OnBodyBytes(char* bytes, size_t size, size_t count, void* user) {
    auto* s = static_cast<TransferState*>(user);
    size_t n = size * count;
    // Claiming the bytes as handled drops them and lets libcurl go on to the next response;
    // returning 0 would end the transfer at the redirect.
    if (!s->final) return n;  // body of an interim or redirect response
    if (!s->sink->OnBody(bytes, n)) {
        s->satisfied = true;
        return 0;
    }
    return n;
}

// libcurl calls this regularly even when no data moves, so it catches a server that has gone
// silent, which OnHeaderLine cannot. A nonzero return aborts the transfer. Cancellation is tested
// first and leaves headFailure unset.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<TransferState*>(user);
    return s->sink->Cancelled() || HeadOverdue(s) ? 1 : 0;
}

bool IsConnectFailure(CURLcode rc, CURL* curl, const TransferState& s) {
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        rc == CURLE_COULDNT_CONNECT)
        return true;
    // A timeout has one code for all phases. It counts as a connect failure only if no head was
    // seen and the connect time is still 0, meaning the TCP connection was never made; a timeout
    // during the TLS handshake therefore ends up as Send.
    if (rc == CURLE_OPERATION_TIMEDOUT && s.blocks == 0) {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        return connected == 0;
    }
    return false;
}

// The order matters: once the final head is in, any failure is a Read, whatever the code. A
// malformed URL is an Open error only before the first head; after that it came from a redirect
// and counts as Send.
HostHttpStage StageOf(CURLcode rc, CURL* curl, const TransferState& s) {
    if (s.final) return HostHttpStage::Read;
    if (IsConnectFailure(rc, curl, s)) return HostHttpStage::Connect;
    if (s.blocks == 0 && (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL))
        return HostHttpStage::Open;
    return HostHttpStage::Send;
}

bool HostHasBadChar(const std::string& host) {
    // Unsigned, so that bytes from 0x80 up are not negative and caught by the test for control
    // characters. A colon passes, since a bracketed IPv6 literal contains it.
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@')
            return true;
    }
    return false;
}

// Owns the list. libcurl does not copy it, so this object must outlive the transfer that uses it.
struct HeaderList {
    curl_slist* list = nullptr;
    bool ok = true;
    void Add(const char* line) {
        // On failure curl_slist_append returns null and leaves the old list intact; keeping the
        // old pointer lets the destructor still free it.
        curl_slist* grown = curl_slist_append(list, line);
        if (grown) list = grown; else ok = false;
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

// Sets up everything but the callbacks; false when libcurl refuses an option.
bool Configure(CURL* curl, const HostHttpRequest& request, const std::string& url,
               bool secure, HeaderList& headers, char* errorBuffer) {
    bool ok = true;
    // Remembers the first failure: later options are still applied, but none can turn ok back to
    // true.
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer));
    set(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    // A secure request is not quietly downgraded by a redirect.
    set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    const HostHttpDeadlines& deadlines = request.deadlines;
    if (deadlines.connectMs > 0)
        set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(deadlines.connectMs)));
    // libcurl needs both the rate and the duration for this limit, so one without the other sets
    // nothing.
    if (deadlines.lowSpeedBytes > 0 && deadlines.lowSpeedSeconds > 0) {
        set(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(deadlines.lowSpeedBytes)));
        set(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(deadlines.lowSpeedSeconds)));
    }
    set(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    if (!request.target.user.empty())
        set(curl_easy_setopt(curl, CURLOPT_USERNAME, request.target.user.c_str()));

    headers.Add("Cache-Control: no-cache");
    headers.Add("Pragma: no-cache");
    // A name with nothing after the colon tells libcurl to leave out the header it would otherwise
    // add itself.
    headers.Add(request.acceptAny ? "Accept: */*" : "Accept:");
    headers.Add("Expect:");  // no 100-continue round trip before a body
    if (request.header && *request.header) headers.Add(request.header);
    ok = ok && headers.ok;
    set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));

    // Methods are compared case-sensitively. For a POST the size must be set before
    // COPYPOSTFIELDS, which otherwise measures the body with strlen and would cut binary data at
    // its first zero byte.
    if (strcmp(request.method, "POST") == 0) {
        set(curl_easy_setopt(curl, CURLOPT_POST, 1L));
        set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.bodyLength)));
        // Copied: the caller's buffer receives the response while a redirect
        // may still need the body.
        set(curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body ? request.body : ""));
    } else if (strcmp(request.method, "GET") == 0) {
        set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    } else {
        // libcurl has reported nothing in this case, so the caller falls back to its general setup
        // text.
        ok = false;
    }
    return ok;
}

void Fail(HostHttpResult* result, HostHttpStage stage, const char* text) {
    result->stage = stage;
    result->error = text;
}

}  // namespace

// The first call's outcome is kept: later calls return the same result, and a failed
// initialisation is not tried again.
bool HostHttp_Open(std::string* error) {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (rc == CURLE_OK) return true;
    if (error) *error = curl_easy_strerror(rc);
    return false;
}

std::string HostHttp_BuildUrl(const HostHttpTarget& target, std::string* error) {
    auto refuse = [error](const char* why) {
        if (error) *error = why;
        return std::string();
    };
    // The comparison is exact, so "HTTP" is refused as well.
    if (target.scheme != "http" && target.scheme != "https")
        return refuse("Unsupported protocol");
    if (target.host.empty() || HostHasBadChar(target.host)) return refuse("Bad host name");
    if (target.port < 0 || target.port > 65535) return refuse("Bad port number");
    int32_t port = target.port;
    if (port == 0) port = target.scheme == "https" ? 443 : 80;
    bool secure = target.scheme == "https" || port == 443;

    std::string url = secure ? "https://" : "http://";
    url += target.host;
    url += ':';
    url += std::to_string(port);
    // A path that is only a query gets its slash here: "?a=1" becomes "/?a=1".
    if (target.path.empty() || target.path[0] != '/') url += '/';
    url += target.path;
    return url;
}

// The result must not be null; it is reset first, so a stage of None at the end means success.
// Every return after the handle is created has to clean it up.
void HostHttp_Transfer(const HostHttpRequest& request, HostHttpSink& sink, HostHttpResult* result) {
    *result = HostHttpResult();
    std::string why;
    std::string url = HostHttp_BuildUrl(request.target, &why);
    // An accepted target never gives an empty URL, so empty means refused, with the reason in why.
    if (url.empty()) {
        Fail(result, HostHttpStage::Connect, why.c_str());
        return;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        Fail(result, HostHttpStage::Open, "Out of memory");
        return;
    }
    // Zeroed so that its first byte tells whether libcurl wrote a message.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TransferState state;
    state.sink = &sink;
    state.curl = curl;
    state.start = std::chrono::steady_clock::now();
    state.headMs = request.deadlines.headMs;
    HeaderList headers;
    // Read from the finished URL, not from the scheme, because port 443 may have turned http into
    // https.
    bool secure = url.compare(0, 8, "https://") == 0;
    bool ok = Configure(curl, request, url, secure, headers, errorBuffer);
    ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyBytes) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state) == CURLE_OK;
    // Without this libcurl leaves its progress callback uncalled, and neither cancellation nor the
    // silent-server check would work.
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state) == CURLE_OK;
    if (!ok) {
        Fail(result, HostHttpStage::Open, errorBuffer[0] ? errorBuffer : "The request could not be set up");
        curl_easy_cleanup(curl);
        return;
    }

    CURLcode rc = curl_easy_perform(curl);
    // A sink that wants no more body also ends the transfer with CURLE_WRITE_ERROR; the flag is
    // what makes that a success.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && state.satisfied)) {
        curl_easy_cleanup(curl);
        return;
    }
    // Our own reasons come first, as libcurl would only report a failed write or an aborted
    // callback. StageOf queries the handle, so the cleanup must stay last.
    if (state.refused)
        Fail(result, HostHttpStage::Read, "The response was refused");
    else if (state.headFailure)
        Fail(result, HostHttpStage::Send, state.headFailure);
    else
        Fail(result, StageOf(rc, curl, state), errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    curl_easy_cleanup(curl);
}
