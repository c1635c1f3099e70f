// The frame cost of networking: a server with connected, idle clients (each
// past the handshake), polled as the frame polls. Scripts' clients each take
// one of the 64 network slots, so a script's server holds at most 63; the
// 1,000-client case uses a server whose clients take no slot (as the
// debugger's), whose poll is the same work.
#include "app/Engine.h"
#include "base/Settings.h"
#include "host/net/HostNet.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "base/Console.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <vector>

namespace {

void IdleServerPoll(benchmark::State& state) {
    const int32_t clients = int32_t(state.range(0));
    const bool slotless = state.range(1) != 0;
    // Two descriptors a connection (both ends live in this process).
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    Engine_Start(QuillmereSettings{});
    Console_SetStdoutHook([](const char*) {});  // a line per client otherwise
    Network_Init();
    const int32_t slot = Network_AllocSlot();
    auto* server = new nbServer();
    if (server->Listen(0, 0, 1023, slotless) != 0) {
        state.SkipWithError("no server");
        return;
    }
    Network_GetSlot(slot)->server = server;
    server->SetSlot(slot);
    const int32_t port = HostNet_LocalPort(server->m_listen->m_socket);

    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::vector<int32_t> peers;
    uint8_t reply[kNetHandshakeSize];
    Net_PutWord(reply, kNetHandshakeWord0);
    Net_PutWord(reply + 4, kNetHandshakeWord1);
    Net_PutWord(reply + 8, uint32_t(kNetHandshakeSize));
    Net_PutWord(reply + 12, 0);
    for (int32_t i = 0; i < clients; ++i) {
        const int32_t fd = HostNet_Socket(0);
        if (HostNet_Connect(fd, loopback, port) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        peers.push_back(fd);
        while (server->m_clientCount <= i) Network_Poll();
        HostNet_Send(fd, reply, sizeof reply);
    }
    // Until every client is connected: the greetings and acks are read off.
    for (int k = 0; k < 200; ++k) Network_Poll();
    uint8_t sink[4096];
    for (int32_t fd : peers)
        while (HostNet_Available(fd) > 0) HostNet_Receive(fd, sink, sizeof sink);

    for (auto _ : state) Network_Poll();
    state.counters["clients"] = server->m_clientCount;

    for (int32_t fd : peers) HostNet_Close(fd);
    Network_Shutdown();
    Engine_Stop();
}
BENCHMARK(IdleServerPoll)->Args({63, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
