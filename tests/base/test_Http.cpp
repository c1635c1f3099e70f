// Asynchronous requests and the HTTP client, against a loopback server the
// test runs itself on 127.0.0.1 (ephemeral port). Nothing else is contacted.
#include "base/Base_State.h"
#include "base/Console.h"
#include "base/Http.h"
#include "host/http/HostHttp.h"
#include "support/HttpWorkers.h"
#include "support/TestBase.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Workers registered (those a stop had to leave running are not).
int32_t RunningWorkers() { return static_cast<int32_t>(Base_State.http.workers.size()); }

char PatternByte(size_t i) { return static_cast<char>((i * 7 + i / 256) & 0xFF); }

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = PatternByte(i);
    return s;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::string Reply(const char* status, const std::string& body, bool withLength = true,
                  const std::string& extra = "") {
    std::string r = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + extra;
    if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// A small HTTP/1.1 server with fixed answers. "/slow/N" holds its answer
// until the test opens gate N, which keeps workers busy deterministically.
class LoopbackServer {
public:
    bool Start() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
        if (listen(m_listen, 32) != 0) return false;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_accepter = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop() {
        ReleaseAll();
        m_stop = true;
        if (m_accepter.joinable()) m_accepter.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            connections.swap(m_connections);
        }
        for (auto& t : connections) t.join();
        close(m_listen);
    }

    void Release(int gate) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open.insert(gate);
        m_gateChanged.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_allOpen = true;
        m_gateChanged.notify_all();
    }
    std::string LastHead() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lastHead;
    }

    int port = 0;
    std::atomic<int> slowArrived{0};
    std::atomic<int> pacedArrived{0};
    std::atomic<bool> sawTls{false};

private:
    void AcceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            timeval timeout{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::lock_guard<std::mutex> guard(m_lock);
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    bool ReadRequest(int fd, std::string* head, std::string* body) {
        std::string in;
        char buf[4096];
        size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, static_cast<size_t>(n));
            if (static_cast<unsigned char>(in[0]) == 0x16) {  // a TLS ClientHello
                sawTls = true;
                return false;
            }
        }
        *head = in.substr(0, headEnd + 4);
        *body = in.substr(headEnd + 4);
        size_t at = head->find("Content-Length: ");
        size_t want = at == std::string::npos ? 0 : strtoul(head->c_str() + at + 16, nullptr, 10);
        while (body->size() < want) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            body->append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    std::string Answer(const std::string& head, const std::string& body) {
        std::string target = head.substr(head.find(' ') + 1);
        target = target.substr(0, target.find(' '));
        std::string path = target.substr(0, target.find('?'));
        std::string here = "127.0.0.1:" + std::to_string(port);
        if (path == "/cl" || path == "/headers") {
            if (path == "/headers") {
                std::lock_guard<std::mutex> guard(m_lock);
                m_lastHead = head;
            }
            return Reply("200 OK", path == "/cl" ? "hello" : head);
        }
        if (path == "/nocl") return Reply("200 OK", "hello", false);
        if (path == "/404") return Reply("404 Not Found", "missing");
        if (path == "/big131072") return Reply("200 OK", Pattern(131072), false);
        if (path == "/big200000") return Reply("200 OK", Pattern(200000));
        if (path == "/clexact") return Reply("200 OK", Pattern(131072));
        if (path == "/echo") return Reply("200 OK", body);
        if (path == "/redir-ok") return Reply("302 Found", "", true, "Location: /cl\r\n");
        if (path == "/redir-ftp")
            return Reply("302 Found", "", true, "Location: ftp://bob:hunter2@" + here + "/x\r\n");
        if (path == "/redir-file") return Reply("302 Found", "", true, "Location: file:///etc/passwd\r\n");
        if (path == "/hugecl")
            return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 300000000\r\n\r\nabc";
        if (path == "/truncated")
            return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n0123456789";
        if (path.rfind("/slow/", 0) == 0) {
            int gate = atoi(path.c_str() + 6);
            ++slowArrived;
            std::unique_lock<std::mutex> lock(m_lock);
            m_gateChanged.wait(lock, [&] { return m_allOpen || m_open.count(gate) != 0; });
            return Reply("200 OK", "slow " + std::to_string(gate));
        }
        return Reply("500 Internal Server Error", "unknown");
    }

    // Answers that come a piece at a time, until the client goes away: head
    // lines every 20 ms, head lines as fast as they go, or a body byte every
    // 50 ms.
    bool Paced(int fd, const std::string& path) {
        const std::string first = path == "/dribble" ? "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"
                                                     : "HTTP/1.1 200 OK\r\n";
        const std::string piece = path == "/dribble" ? "d" : "X-Filler: " + std::string(64, 'f') + "\r\n";
        const int pauseMs = path == "/trickle" ? 20 : path == "/dribble" ? 50 : 0;
        if (path != "/trickle" && path != "/endless" && path != "/dribble") return false;
        ++pacedArrived;
        bool sent = send(fd, first.data(), first.size(), MSG_NOSIGNAL) > 0;
        while (sent && !m_stop) {
            if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            sent = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
        }
        return true;
    }

    void Serve(int fd) {
        std::string head, body;
        if (ReadRequest(fd, &head, &body)) {
            const std::string target = head.substr(head.find(' ') + 1);
            if (Paced(fd, target.substr(0, target.find(' ')))) {
                close(fd);
                return;
            }
            SendAll(fd, Answer(head, body));
            shutdown(fd, SHUT_WR);
            char buf[256];
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
        }
        close(fd);
    }

    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_accepter;
    std::mutex m_lock;
    std::condition_variable m_gateChanged;
    std::set<int> m_open;
    bool m_allOpen = false;
    std::vector<std::thread> m_connections;
    std::string m_lastHead;
};

std::mutex g_logLock;
std::string g_log;
void CaptureLog(const char* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}
std::string Log() {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log;
}

HTTP_REQ_CONTEXT* FindRequest(int32_t id) {
    for (HTTP_REQ_CONTEXT* p = Http_FirstRequest(); p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

int32_t StateOf(int32_t id) {
    HTTP_REQ_CONTEXT* r = FindRequest(id);
    return r ? r->state.load() : -1;
}

// Runs frames until the condition holds (counted tries).
template <class Pred>
bool TickUntil(Pred done) {
    return test_support::WaitFor([&] {
        Http_Tick();
        return done();
    });
}

template <class Pred>
bool WaitUntil(Pred done) {
    return test_support::WaitFor(done);
}

// A loopback port where nothing listens: bound, never listening, so a
// connection is refused at once.
class ClosedPort {
public:
    ClosedPort() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~ClosedPort() { close(m_fd); }
    int port = 0;

private:
    int m_fd = -1;
};

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loopback server must be reached directly, whatever the machine's proxy.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_log.clear();
        }
        Console_SetStdoutHook(CaptureLog);
    }
    void TearDown() override {
        server.ReleaseAll();
        Http_Shutdown();
        server.Stop();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.port) + path;
    }
    int32_t Get(const std::string& path) {
        int32_t id = Http_NextRequestId();
        Http_Get(Url(path).c_str(), -1, nullptr, nullptr, nullptr);
        return id;
    }
    int32_t Post(const std::string& path, const char* body) {
        int32_t id = Http_NextRequestId();
        Http_PostString(Url(path).c_str(), body, nullptr, nullptr, nullptr);
        return id;
    }
    std::string Body(int32_t id) {
        HTTP_REQ_CONTEXT* r = FindRequest(id);
        return r ? std::string(r->data, static_cast<size_t>(r->dataLength)) : "<gone>";
    }
    LoopbackServer server;
};

TEST_F(HttpTest, ResponsesArriveWithStatusLengthAndTerminator) {
    struct Case {
        const char* path;
        int32_t status;
        std::string body;
        int32_t dataSize;
    };
    const Case cases[] = {
        {"/cl", 200, "hello", 131072},
        {"/nocl", 200, "hello", 131072},
        {"/404", 404, "missing", 131072},           // an error status is a response, not a failure
        {"/redir-ok", 200, "hello", 131072},        // redirects within http are followed
        {"/big131072", 200, Pattern(131071), 131072},  // no length: cut one short of the buffer
        {"/big200000", 200, Pattern(200000), 200001},  // a declared length gets a buffer of its own
        {"/clexact", 200, Pattern(131072), 131073},    // a length equal to the buffer loses no byte
    };
    std::vector<int32_t> ids;
    for (const Case& c : cases) ids.push_back(Get(c.path));
    ASSERT_TRUE(TickUntil([&] {
        for (int32_t id : ids)
            if (StateOf(id) != HTTP_STATE_DONE) return false;
        return true;
    }));
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        HTTP_REQ_CONTEXT* r = FindRequest(ids[i]);
        EXPECT_EQ(r->httpStatus, cases[i].status);
        EXPECT_EQ(r->dataSize, cases[i].dataSize);
        EXPECT_EQ(Body(ids[i]), cases[i].body);
        EXPECT_EQ(r->data[r->dataLength], 0);
    }
    // Past the terminator the buffer still holds its 0xFF filling.
    EXPECT_EQ(static_cast<unsigned char>(FindRequest(ids[0])->data[6]), 0xFF);
    EXPECT_EQ(Log().find("HttpError"), std::string::npos);
}

TEST_F(HttpTest, RequestsCarryMethodPathAgentAndNoCacheHeaders) {
    int32_t get = Get("/headers?a=1");
    ASSERT_TRUE(TickUntil([&] { return StateOf(get) == HTTP_STATE_DONE; }));
    std::string head = Body(get);
    EXPECT_EQ(head.rfind("GET /headers?a=1 HTTP/1.1\r\n", 0), 0u) << head;
    for (const char* line : {"User-Agent: Quillmere HTTP\r\n", "Cache-Control: no-cache\r\n", "Pragma: no-cache\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line;
    EXPECT_EQ(head.find("Accept:"), std::string::npos);

    int32_t post = Post("/headers", "a=1&b=2");
    ASSERT_TRUE(TickUntil([&] { return StateOf(post) == HTTP_STATE_DONE; }));
    head = Body(post);
    EXPECT_EQ(head.rfind("POST /headers HTTP/1.1\r\n", 0), 0u) << head;
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded\r\n", "Accept: */*\r\n",
                             "Content-Length: 7\r\n", "User-Agent: Quillmere HTTP\r\n", "Pragma: no-cache\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line;
    EXPECT_EQ(head.find("Expect:"), std::string::npos);

    // The user name travels, the password never does.
    int32_t id = Http_NextRequestId();
    std::string withUser = "http://alice:secret@127.0.0.1:" + std::to_string(server.port) + "/headers";
    Http_Get(withUser.c_str(), -1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(TickUntil([&] { return StateOf(id) == HTTP_STATE_DONE; }));
    head = Body(id);
    EXPECT_NE(head.find("Authorization: Basic YWxpY2U6\r\n"), std::string::npos) << head;  // "alice:"
    EXPECT_EQ(head.find("secret"), std::string::npos);
}

TEST_F(HttpTest, PostBodiesAreSentAndCutToTheBuffer) {
    std::string longBody(140000, 'q');
    longBody[131071] = 'z';
    int32_t small = Post("/echo", "x=1&y=2");
    int32_t big = Post("/echo", longBody.c_str());
    int32_t empty = Post("/echo", nullptr);
    // The echo of the long body needs a larger buffer; the request's own stays
    // as it is until the reaper takes the finished worker's.
    ASSERT_TRUE(WaitUntil([] { return Test_FinishedHttpWorkers() == 3; }));
    EXPECT_EQ(FindRequest(big)->dataSize, 131072);
    ASSERT_TRUE(TickUntil([&] {
        return StateOf(small) == HTTP_STATE_DONE && StateOf(big) == HTTP_STATE_DONE &&
               StateOf(empty) == HTTP_STATE_DONE;
    }));
    EXPECT_EQ(FindRequest(big)->dataSize, 131073);
    EXPECT_EQ(Body(small), "x=1&y=2");
    EXPECT_EQ(Body(big), longBody.substr(0, 131072));
    EXPECT_EQ(Body(empty), "");
}

TEST_F(HttpTest, IdsAreSharedByEveryRequestKindAndTheListRunsNewestFirst) {
    int32_t first = Http_NextRequestId();
    Get("/cl");
    auto* dialog = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr);
    Post("/echo", "a");
    EXPECT_EQ(dialog->id, first + 1);
    EXPECT_EQ(dialog->data, nullptr);
    EXPECT_EQ(dialog->httpStatus, 200);
    EXPECT_EQ(dialog->state.load(), HTTP_STATE_NEW);
    EXPECT_EQ(Http_NextRequestId(), first + 3);
    ASSERT_NE(Http_FirstRequest(), nullptr);
    EXPECT_EQ(Http_FirstRequest()->id, first + 2);
    EXPECT_EQ(Http_FirstRequest()->next, dialog);
    EXPECT_EQ(dialog->next->id, first);
    Http_DeleteRequest(dialog);
    EXPECT_EQ(FindRequest(first + 1), nullptr);
}

TEST_F(HttpTest, TenGetsRunEightAndTheWaitingStartOldestFirst) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) {
        int32_t id = Http_NextRequestId();
        bool started = Http_Get(Url("/slow/" + std::to_string(i)).c_str(), -1, nullptr, nullptr, nullptr);
        EXPECT_EQ(started, i < 8) << i;
        ids.push_back(id);
    }
    EXPECT_EQ(StateOf(ids[8]), HTTP_STATE_GET_WAITING);
    EXPECT_EQ(StateOf(ids[9]), HTTP_STATE_GET_WAITING);
    ASSERT_TRUE(WaitUntil([&] { return server.slowArrived == 8; }));
    for (int i = 0; i < 8; ++i) EXPECT_NE(StateOf(ids[i]), HTTP_STATE_GET_WAITING);

    server.Release(3);
    ASSERT_TRUE(TickUntil([&] { return StateOf(ids[3]) == HTTP_STATE_DONE; }));
    EXPECT_NE(StateOf(ids[8]), HTTP_STATE_GET_WAITING);
    EXPECT_EQ(StateOf(ids[9]), HTTP_STATE_GET_WAITING);
    EXPECT_EQ(RunningWorkers(), 8);

    server.Release(5);
    ASSERT_TRUE(TickUntil([&] { return StateOf(ids[5]) == HTTP_STATE_DONE; }));
    EXPECT_NE(StateOf(ids[9]), HTTP_STATE_GET_WAITING);

    server.ReleaseAll();
    ASSERT_TRUE(TickUntil([&] {
        for (int32_t id : ids)
            if (StateOf(id) != HTTP_STATE_DONE) return false;
        return true;
    }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Body(ids[i]), "slow " + std::to_string(i));
    EXPECT_EQ(RunningWorkers(), 0);
}

TEST_F(HttpTest, WorkersEndingInOneFrameFreeASlotEachForTheWaiting) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(Get("/slow/" + std::to_string(i)));
    ASSERT_TRUE(WaitUntil([&] { return server.slowArrived == 8; }));
    server.Release(0);
    server.Release(1);
    server.Release(2);
    ASSERT_TRUE(WaitUntil([] { return Test_FinishedHttpWorkers() == 3; }));
    Http_Tick();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StateOf(ids[i]), HTTP_STATE_DONE);
    for (int i = 8; i < 11; ++i) EXPECT_NE(StateOf(ids[i]), HTTP_STATE_GET_WAITING) << i;
    EXPECT_EQ(StateOf(ids[11]), HTTP_STATE_GET_WAITING);
    EXPECT_EQ(RunningWorkers(), 8);
}

TEST_F(HttpTest, FailedTransfersAreLoggedAndLeaveWithoutAnEvent) {
    ClosedPort closed;
    struct Case {
        std::string url;
        const char* logged;
    };
    const std::string here = "127.0.0.1:" + std::to_string(server.port);
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed.port) + "/x", "HttpError:InternetConnect: "},
        {"http://" + here + "/redir-ftp", "HttpError:HttpSendRequest: "},   // only http and https,
        {"http://" + here + "/redir-file", "HttpError:HttpSendRequest: "},  // also across redirects
        {"https://" + here + "/cl", "HttpError:HttpSendRequest: "},  // TLS even off port 443
        {"ftp://" + here + "/cl", "HttpError:InternetConnect: "},
    };
    // The user object of a request that never delivers still reaches its
    // cleanup callback, once.
    static int32_t cleanups;
    cleanups = 0;
    const auto cleanup = [](HTTP_REQ_CONTEXT* request) {
        ++cleanups;
        delete static_cast<int*>(request->user);
    };
    int32_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        int32_t id = Http_NextRequestId();
        std::string before = Log();
        Http_Get(c.url.c_str(), -1, nullptr, cleanup, new int(7));
        ASSERT_TRUE(TickUntil([&] { return FindRequest(id) == nullptr; }));
        EXPECT_EQ(RunningWorkers(), 0);
        EXPECT_NE(Log().find(c.logged, before.size()), std::string::npos) << Log();
        EXPECT_EQ(cleanups, ++expected);
    }
    EXPECT_TRUE(server.sawTls);
    EXPECT_EQ(Log().find("hunter2"), std::string::npos);
}

TEST_F(HttpTest, ReadFailuresStillDeliverEmptyTerminatedData) {
    int32_t huge = Get("/hugecl");       // declared length past the limit: nothing is allocated
    int32_t truncated = Get("/truncated");  // the connection ends before the declared length
    ASSERT_TRUE(TickUntil([&] {
        return StateOf(huge) == HTTP_STATE_DONE && StateOf(truncated) == HTTP_STATE_DONE;
    }));
    for (int32_t id : {huge, truncated}) {
        HTTP_REQ_CONTEXT* r = FindRequest(id);
        EXPECT_EQ(r->dataLength, 0);
        EXPECT_EQ(r->data[0], 0);
        EXPECT_EQ(r->httpStatus, 200);
    }
    EXPECT_EQ(FindRequest(huge)->dataSize, 131072);
    std::string log = Log();
    EXPECT_NE(log.find("HttpError:InternetReadFile: Content-Length 300000000 exceeds the limit of 33554432 bytes\n"),
              std::string::npos)
        << log;
    size_t first = log.find("HttpError:InternetReadFile: ");
    EXPECT_NE(log.find("HttpError:InternetReadFile: ", first + 1), std::string::npos) << log;
}

// Servers that never answer, answer a header line at a time, send a head
// without end or a body a byte at a time each lose their worker at a
// deadline, so the request waiting behind eight of them runs.
TEST_F(HttpTest, DeadServersLoseTheirWorkersAtTheDeadlines) {
    BaseSettings settings;
    settings.http.deadlines = {.connectMs = 5000, .headMs = 300, .lowSpeedBytes = 100, .lowSpeedSeconds = 1};
    Test_RestartBase(Test_BaseHooks(), settings);
    Console_SetStdoutHook(CaptureLog);
    std::vector<int32_t> dead;
    for (int i = 0; i < 5; ++i) dead.push_back(Get("/slow/" + std::to_string(i)));
    for (const char* path : {"/trickle", "/endless"}) dead.push_back(Get(path));
    const int32_t dribble = Get("/dribble");
    const int32_t waiting = Get("/cl");
    EXPECT_EQ(StateOf(waiting), HTTP_STATE_GET_WAITING);
    ASSERT_TRUE(WaitUntil([&] { return server.slowArrived == 5 && server.pacedArrived == 3; }));
    ASSERT_TRUE(TickUntil([&] {
        for (int32_t id : dead)
            if (FindRequest(id)) return false;
        return StateOf(dribble) == HTTP_STATE_DONE && StateOf(waiting) == HTTP_STATE_DONE;
    }));
    EXPECT_EQ(Body(waiting), "hello");
    EXPECT_EQ(FindRequest(dribble)->dataLength, 0);  // the head came: delivered, without data
    const std::string log = Log();
    size_t late = 0;
    for (size_t at = 0; (at = log.find("HttpError:HttpSendRequest: The response head did not arrive in time", at)) !=
                        std::string::npos;
         ++at)
        ++late;
    EXPECT_EQ(late, 6u) << log;
    EXPECT_NE(log.find("HttpError:HttpSendRequest: The response head is too long"), std::string::npos) << log;
    EXPECT_NE(log.find("HttpError:InternetReadFile: "), std::string::npos) << log;
}

// The largest body is a setting of the requests: a declared length above it
// is refused before anything is allocated, one at it is taken whole.
TEST_F(HttpTest, TheLargestBodyIsASetting) {
    BaseSettings settings;
    settings.http.maxBody = 199999;
    Test_RestartBase(Test_BaseHooks(), settings);
    Console_SetStdoutHook(CaptureLog);
    const int32_t over = Get("/big200000");
    ASSERT_TRUE(TickUntil([&] { return StateOf(over) == HTTP_STATE_DONE; }));
    EXPECT_EQ(FindRequest(over)->dataLength, 0);
    EXPECT_NE(Log().find("HttpError:InternetReadFile: Content-Length 200000 exceeds the limit of 199999 bytes\n"),
              std::string::npos)
        << Log();
    settings.http.maxBody = 200000;
    Test_RestartBase(Test_BaseHooks(), settings);
    const int32_t at = Get("/big200000");
    ASSERT_TRUE(TickUntil([&] { return StateOf(at) == HTTP_STATE_DONE; }));
    EXPECT_EQ(Body(at), Pattern(200000));
}

TEST_F(HttpTest, PasswordsInUrlsAreNeverLogged) {
    ClosedPort closed;
    const std::string urls[] = {
        "http://bob:hunter2@127.0.0.1:" + std::to_string(closed.port) + "/x",
        "http://bob:hunter2@127.0.0.1:99999/x",  // fails to split: logged by the worker
    };
    for (const std::string& url : urls) {
        int32_t id = Http_NextRequestId();
        Http_Get(url.c_str(), -1, nullptr, nullptr, nullptr);
        ASSERT_TRUE(TickUntil([&] { return FindRequest(id) == nullptr; }));
    }
    std::string log = Log();
    EXPECT_NE(log.find("HttpError:InternetConnect: "), std::string::npos) << log;
    EXPECT_NE(log.find("InternetCanonicalizeUrl: "), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
}

TEST_F(HttpTest, DeletingARunningRequestWaitsForItsWorker) {
    int32_t id = Get("/slow/0");
    ASSERT_TRUE(WaitUntil([&] { return server.slowArrived == 1; }));
    Http_DeleteRequest(FindRequest(id));
    EXPECT_EQ(FindRequest(id), nullptr);
    EXPECT_EQ(RunningWorkers(), 1);
    server.Release(0);
    ASSERT_TRUE(TickUntil([] { return RunningWorkers() == 0; }));
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

TEST_F(HttpTest, ShutdownCancelsRunningTransfersAndEmptiesTheList) {
    Get("/slow/0");
    Get("/slow/1");
    ASSERT_TRUE(WaitUntil([&] { return server.slowArrived == 2; }));
    const int32_t abandoned = Base_State.http.abandonedWorkers;
    Http_Shutdown();
    // Cancelled, not waited out: no worker had to be left running.
    EXPECT_EQ(Base_State.http.abandonedWorkers, abandoned);
    EXPECT_EQ(RunningWorkers(), 0);
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

TEST(HttpUrl, CrackSplitsSchemeHostUserPortAndPath) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* user;
        int32_t port;
        const char* path;
    };
    const Case cases[] = {
        {"http://h:8080/x?a=1", "http", "h", "", 8080, "/x?a=1"},
        {"https://example.org", "https", "example.org", "", 443, "/"},
        {"http://h?q=1", "http", "h", "", 80, "/?q=1"},
        {"HTTPS://u:p@h:8443/p q\"<x>#frag", "https", "h", "u", 8443, "/p%20q%22%3Cx%3E"},
        {"http://u@h/a", "http", "h", "u", 80, "/a"},
        {"http://[::1]:81/x", "http", "[::1]", "", 81, "/x"},
        {"  http://h:/\xC3\xA9  ", "http", "h", "", 80, "/%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpUrlParts parts;
        ASSERT_TRUE(Http_CrackUrl(c.url, &parts));
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.user, c.user);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST(HttpUrl, CrackRefusesMalformedUrlsAndLeavesThePartsEmpty) {
    std::string tooLong = "http://h/" + std::string(2100, 'a');
    const char* bad[] = {"", "nonsense", "http:///x", "http://h:0/", "http://h:99999/", "http://h:8o/",
                         "http://[::1/", "://h/", tooLong.c_str(), nullptr};
    for (const char* url : bad) {
        SCOPED_TRACE(url ? url : "(null)");
        HttpUrlParts parts;
        parts.host = "stale";
        EXPECT_FALSE(Http_CrackUrl(url, &parts));
        EXPECT_TRUE(parts.scheme.empty() && parts.host.empty() && parts.path.empty());
        EXPECT_EQ(parts.port, 0);
    }
}

TEST(HttpUrl, TransferUrlUsesTlsForHttpsOrPort443Only) {
    struct Case {
        HostHttpTarget target;
        const char* url;
    };
    const Case cases[] = {
        {{"http", "h", "", 8080, "/x?a=1"}, "http://h:8080/x?a=1"},
        {{"http", "h", "", 443, "/"}, "https://h:443/"},
        {{"https", "h", "", 443, "/p"}, "https://h:443/p"},
        {{"https", "h", "", 8443, ""}, "https://h:8443/"},
        {{"http", "h", "u", 0, "?q"}, "http://h:80/?q"},
        {{"ftp", "h", "", 21, "/"}, ""},
        {{"file", "", "", 0, "/etc/passwd"}, ""},
        {{"http", "", "", 80, "/"}, ""},
        {{"http", "h@evil", "", 80, "/"}, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(HostHttp_BuildUrl(c.target, &why), c.url) << c.target.scheme << "://" << c.target.host;
        EXPECT_EQ(why.empty(), *c.url != '\0');
    }
}

TEST(HttpUrl, StripUserInfoRemovesCredentialsFromEveryUrl) {
    const char* cases[][2] = {
        {"http://u:p@h/x", "http://h/x"},
        {"see https://a:b@h:1?q and ftp://c@d/e.", "see https://h:1?q and ftp://d/e."},
        {"http://h/x@y", "http://h/x@y"},
        {"Protocol \"ftp\" not supported", "Protocol \"ftp\" not supported"},
        {"http://u:p@", "http://"},
    };
    for (auto& c : cases) EXPECT_EQ(Http_StripUserInfo(c[0]), c[1]) << c[0];
}

}  // namespace
