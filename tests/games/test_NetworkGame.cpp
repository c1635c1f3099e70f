// Networking and the debugger link in running games: a game that serves and
// connects to itself sees its events with their maps in async_load, and a
// debugger client pauses, inspects and resumes a game frame by frame.
#include "host/net/HostNet.h"
#include "network/Debug_Link.h"
#include "network/Net_Protocol.h"
#include "script/Code_Function.h"
#include "script/Value.h"
#include "network/NetFixture.h"
#include "support/GameRunner.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <cstring>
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
    ASSERT_TRUE(debugger.Connect(Debug_ServerPort()));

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
    EXPECT_FALSE(Run_Paused);
}

}  // namespace
