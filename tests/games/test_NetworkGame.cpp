// Networking and the debugger link in running games: a game that serves and
// connects to itself sees its events with their maps in async_load, and a
// debugger client pauses, inspects and resumes a game frame by frame.
#include "host/net/HostNet.h"
#include "network/Debug_Link.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"
#include "script/Code_Function.h"
#include "script/Value.h"
#include "network/NetFixture.h"
#include "support/GameRunner.h"
#include "support/WaitFor.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nettest::Words;

std::vector<std::string> g_trace;
int32_t g_port = 0;

std::string Text(const CValue& v) {
    if (v.Kind() == VALUE_STRING) return v.text ? v.text : "";
    char b[32];
    snprintf(b, sizeof b, "%g", v.real);
    return b;
}

void F_Trace(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string line;
    for (int32_t i = 0; i < argc; ++i) line += (i ? " " : "") + Text(args[i]);
    g_trace.push_back(line);
}
void F_Port(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) { CValue::SetReal(result, g_port); }

void AddFunctions() {
    Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT);
    Code_Function_Add("test_port", F_Port, 0);
}

// A loopback port nothing listens on now.
int32_t FreePort() {
    const int32_t fd = HostNet_Socket(0);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    HostNet_Bind(fd, loopback, 0);
    const int32_t port = HostNet_LocalPort(fd);
    HostNet_Close(fd);
    return port;
}

std::filesystem::path Folder(const char* name) { return std::filesystem::path(QM_TEST_SOURCE_DIR) / "network" / name; }

TEST(NetworkGame, AGameServesAndConnectsToItself) {
    g_trace.clear();
    g_port = FreePort();
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    GameRunnerOptions options;
    options.addFunctions = AddFunctions;
    ASSERT_TRUE(runner.Start(Folder("self_echo"), settings, options));
    runner.RunFrames(200);
    runner.Stop();
    const std::vector<std::string> want = {
        "connected 1 127.0.0.1",  // from the server's poll while the connect waits
        "connect 0",
        "sent 17",                // "ping" and its zero byte, framed
        "data 0 ping 5",          // at the server's client
        "data 1 ping 5",          // back at the socket that sent it
    };
    EXPECT_EQ(g_trace, want);
}

// A debugger client of the running game, speaking the protocol's records.
class DebuggerClient {
public:
    explicit DebuggerClient(GameRunner& runner) : m_runner(runner) {}
    ~DebuggerClient() { HostNet_Close(m_fd); }
    bool Connect(int32_t port) {
        m_fd = HostNet_Socket(0);
        const uint8_t loopback[4] = {127, 0, 0, 1};
        if (HostNet_Connect(m_fd, loopback, port) != 0) return false;
        if (Read(kNetGreetingSize) != std::string(kNetGreeting, kNetGreetingSize)) return false;
        Send(Words({kNetHandshakeWord0, kNetHandshakeWord1, uint32_t(kNetHandshakeSize), 0}));
        return Read(kNetAckSize).size() == size_t(kNetAckSize);
    }
    void Command(uint32_t command) {
        std::string r = Words({kNetDebugMagic, uint32_t(kNetDebugRecordSize), command});
        r.resize(size_t(kNetDebugRecordSize), '\0');
        Send(r);
    }
    void Evaluate(const char* text) {
        const uint32_t length = uint32_t(strlen(text) + 1);
        const std::string body = Words({1, 42, length}) + std::string(text, length);
        Send(Words({kNetDebugMagic, 44, DEBUG_EVALUATE, uint32_t(16 + body.size())}) + body);
    }
    // Runs the game's main loop (frames or, while paused, only the link)
    // until n bytes have come.
    std::string Read(size_t n) {
        std::string out;
        for (int32_t pass = 0; pass < 2000 && out.size() < n; ++pass) {
            m_runner.RunFrames(1);
            char b[4096];
            while (out.size() < n && HostNet_Available(m_fd) > 0) {
                const int64_t got = HostNet_Receive(m_fd, b, n - out.size() < sizeof b ? n - out.size() : sizeof b);
                if (got <= 0) break;
                out.append(b, size_t(got));
            }
        }
        return out;
    }

private:
    void Send(const std::string& bytes) { HostNet_Send(m_fd, bytes.data(), bytes.size()); }

    GameRunner& m_runner;
    int32_t m_fd = -1;
};

double WatchValue(const std::string& reply) {
    // head (16), count, id, kind byte, then the real.
    double v = -1;
    if (reply.size() >= 16 + 4 + 4 + 1 + 8 && reply[24] == 0) memcpy(&v, reply.data() + 25, 8);
    return v;
}

TEST(NetworkGame, ADebuggerPausesInspectsAndResumesTheGame) {
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    ASSERT_TRUE(runner.Start(Folder("counting"), settings));
    // The start-up's server may have found its port taken by a parallel
    // run; the test's own goes on any free port.
    Debug_StopServer();
    ASSERT_TRUE(Debug_StartServer(0));
    DebuggerClient debugger(runner);
    ASSERT_TRUE(debugger.Connect(DebugLink_Port()));

    debugger.Command(DEBUG_PAUSE);
    debugger.Command(DEBUG_STATUS);
    const std::string status = debugger.Read(12);
    ASSERT_EQ(status.size(), 12u);
    EXPECT_EQ(status[8], 1);  // paused
    debugger.Evaluate("global.count");
    const double before = WatchValue(debugger.Read(33));
    EXPECT_GT(before, 0);
    runner.RunFrames(10);  // the main loop serves the link; no frame runs
    debugger.Evaluate("global.count");
    EXPECT_EQ(WatchValue(debugger.Read(33)), before);

    debugger.Command(DEBUG_RUN);
    debugger.Command(DEBUG_STATUS);
    EXPECT_EQ(debugger.Read(12)[8], 0);
    runner.RunFrames(5);
    debugger.Evaluate("global.count");
    EXPECT_GT(WatchValue(debugger.Read(33)), before + 4);
    runner.Stop();
    EXPECT_FALSE(World_State.run.paused);
}

// The state in /proc/net/tcp of the socket at 127.0.0.1:port ("01"
// established, "06" time wait, ...), or "" when it is not listed.
std::string LoopbackSocketState(int32_t port) {
    std::ifstream in("/proc/net/tcp");
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        if (fields >> slot >> address >> remote >> state && address == local) return state;
    }
    return "";
}

// A connection whose peer sent its handshake reply and a watch and closed
// at once lingers, by the time the game takes it, as a socket of no process
// listed as root's: the game, whoever it runs as, must not take it for its
// own user's and run the watch.
TEST(NetworkGame, ADebuggerThatLeftBeforeItWasTakenIsRefused) {
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    ASSERT_TRUE(runner.Start(Folder("counting"), settings));
    Debug_StopServer();
    ASSERT_TRUE(Debug_StartServer(0));
    const int32_t fd = HostNet_Socket(0);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    ASSERT_EQ(HostNet_Connect(fd, loopback, DebugLink_Port()), 0);
    const int32_t port = HostNet_LocalPort(fd);
    const char* watch = "game_end()";
    const uint32_t length = uint32_t(strlen(watch) + 1);
    const std::string body = Words({1, 7, length}) + std::string(watch, length);
    const std::string bytes = Words({kNetHandshakeWord0, kNetHandshakeWord1, uint32_t(kNetHandshakeSize), 0}) +
                              Words({kNetDebugMagic, 44, DEBUG_EVALUATE, uint32_t(16 + body.size())}) + body;
    HostNet_Send(fd, bytes.data(), bytes.size());
    HostNet_Close(fd);
    ASSERT_TRUE(test_support::WaitFor([&] {
        const std::string state = LoopbackSocketState(port);
        return !state.empty() && state != "01" && state != "04";
    })) << LoopbackSocketState(port);
    runner.RunFrames(20);
    EXPECT_TRUE(runner.Running()) << "the watch ran\n" << runner.Console();
    EXPECT_NE(runner.Console().find("Debugger connection from 127.0.0.1 refused"), std::string::npos)
        << runner.Console();
    runner.Stop();
}

// ---- a server that drips its handshake ------------------------------------

// Clock reads of the networking layer: each is a second later.
std::atomic<int64_t> g_clockReads{0};
int64_t FakeClock() { return 1000 * ++g_clockReads; }

// Listens on loopback; the one client it takes is sent the greeting and,
// once it replies, the acknowledgement, one of them a byte at a time: the
// next byte once the client's clock has moved four seconds, or a while has
// passed without any clock read at all (an engine that does not read the
// clock while it waits).
class DrippingServer {
public:
    explicit DrippingServer(bool dripGreeting) : m_dripGreeting(dripGreeting) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), n);
        listen(m_listener, 1);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~DrippingServer() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    int32_t Port() const { return m_port; }

private:
    void Serve() {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0) return;
        timeval wait{2, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const std::string greeting(kNetGreeting, kNetGreetingSize);
        const std::string ack = Words({kNetAckWord0, kNetAckWord1, uint32_t(kNetAckSize)});
        if (Send(client, greeting, m_dripGreeting)) {
            char reply[kNetHandshakeSize];
            size_t got = 0;
            for (ssize_t r; got < sizeof reply && (r = recv(client, reply + got, sizeof reply - got, 0)) > 0;)
                got += size_t(r);
            if (got == sizeof reply) Send(client, ack, !m_dripGreeting);
        }
        close(client);
    }
    static bool Send(int client, const std::string& bytes, bool drip) {
        if (!drip) return send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
        for (char byte : bytes) {
            const int64_t from = g_clockReads;
            for (int32_t idle = 0; g_clockReads - from < 4 && idle < 30; ++idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (send(client, &byte, 1, MSG_NOSIGNAL) != 1) return false;
        }
        return true;
    }

    bool m_dripGreeting;
    int m_listener = -1;
    int32_t m_port = 0;
    std::thread m_thread;
};

// One wait for the greeting and one for the acknowledgement, each of
// them whole: a server that sends either a byte at a time cannot hold the
// game (the connect fails within a few clock reads), where a wait begun
// again at every byte held it for minutes.
TEST(NetworkGame, AServerThatDripsItsHandshakeCannotHoldTheGame) {
    for (bool dripGreeting : {true, false}) {
        SCOPED_TRACE(dripGreeting ? "greeting" : "acknowledgement");
        g_trace.clear();
        g_clockReads = 0;
        DrippingServer server(dripGreeting);
        g_port = server.Port();
        GameRunner runner;
        QuillmereSettings settings;
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.addFunctions = AddFunctions;
        options.plug = [](EngineHooks& hooks) { hooks.network.clockMs = FakeClock; };
        ASSERT_TRUE(runner.Start(Folder("slow_server"), settings, options));
        const int64_t reads = g_clockReads;
        runner.RunFrames(5);
        runner.Stop();
        EXPECT_EQ(g_trace, std::vector<std::string>{"connected 0"});
        // The wait is 5 s: the reads that passed it, not the greeting's 17
        // bytes times four.
        EXPECT_LT(reads, 20);
    }
}

}  // namespace
