// Sockets, servers and the networking event over loopback: framing and its
// splits, the handshake both ways, client limits, disconnects, UDP, and
// scripts that destroy what is delivering to them.
#include "NetFixture.h"

#include "host/os/HostOs.h"
#include "support/StderrCapture.h"
#include "support/WaitFor.h"

#include <cstring>
#include <functional>
#include <thread>

using namespace nettest;

namespace {

class Network : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Install(&rec);
        CaptureConsole();
    }

    // A TCP (or UDP) server in a slot on an ephemeral port.
    int32_t Server(int32_t kind, int32_t clients, int32_t* port) {
        const int32_t slot = Network_AllocSlot();
        auto* server = new nbServer();
        EXPECT_EQ(server->Listen(kind, 0, clients, false), 0);
        Network_GetSlot(slot)->server = server;
        server->SetSlot(slot);
        *port = HostNet_LocalPort(server->m_listen->m_socket);
        return slot;
    }
    int32_t Socket(int32_t kind) {
        const int32_t slot = Network_AllocSlot();
        auto* socket = new nbSocket(kind);
        socket->AllocBuffer(65536);
        socket->m_slot = slot;
        if (kind == 1) {
            socket->Create();
            socket->SetNonBlocking();
        }
        Network_GetSlot(slot)->socket = socket;
        return slot;
    }
    nbSocket* SocketAt(int32_t slot) { return Network_GetSlot(slot)->socket; }
    // The layer again, its waits measured on the test's clock.
    void StartWithClock(int64_t (*clock)()) {
        NetworkHooks hooks = Network_State.hooks;
        hooks.clockMs = clock;
        Network_Shutdown();
        Network_Start(hooks);
    }

    // Polls every slot until the recorder holds n events (two seconds at most).
    static void PollStep() {
        Network_Poll();
        test_support::WaitStep();
    }
    void PollFor(size_t n) {
        test_support::WaitFor([&] { return rec.events.size() >= n; }, PollStep, 2000);
    }
    // Polls until the condition holds (five seconds at most).
    template <class Condition>
    bool PollUntil(Condition done) {
        return test_support::WaitFor(done, PollStep);
    }
    int32_t Clients(int32_t server) { return Network_GetSlot(server)->server->m_clientCount; }
    void PollSome(int32_t ms) {
        for (int32_t i = 0; i < ms; ++i) PollStep();
    }
    std::vector<std::string> Payloads() const {
        std::vector<std::string> out;
        for (const Event& e : rec.events)
            if (e.type == 3) out.push_back(e.bytes);
        return out;
    }

    // A client a server accepted and greeted, in a slot of its own, whose
    // batches the test hands to the server as its reads would.
    nbSocket* ConnectedClient() {
        const int32_t slot = Network_AllocSlot();
        auto* client = new nbSocket(0);
        client->m_slot = slot;
        client->m_state = NET_STATE_CONNECTED;
        Network_GetSlot(slot)->socket = client;
        return client;
    }
    // The two receivers of a stream: a plain socket, and a server's client.
    struct Receiver {
        const char* name;
        std::function<void(const std::string&)> feed;
        int32_t slot;
    };
    std::vector<Receiver> Receivers() {
        int32_t port = 0;
        const int32_t server = Server(0, 8, &port);
        const int32_t plain = Socket(0);
        nbSocket* client = ConnectedClient();
        nbServer* s = Network_GetSlot(server)->server;
        return {
            {"a plain socket",
             [this, plain](const std::string& b) {
                 SocketAt(plain)->PostData(int32_t(b.size()), reinterpret_cast<const uint8_t*>(b.data()));
             },
             plain},
            {"a server's client",
             [s, client](const std::string& b) {
                 s->HandleData(client, reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size()));
             },
             client->m_slot},
        };
    }

    Recorder rec;
};

// How received bytes become data events, one read at a time, alike on a
// plain socket and on a server's client.
TEST_F(Network, ReceivedBytesSplitIntoPacketsAndRawData) {
    struct Case {
        const char* name;
        std::vector<std::string> batches;
        std::vector<std::string> payloads;
    };
    const std::string stray = "\x01\x02stray";
    const std::string spanning = Framed("spanning");
    const Case cases[] = {
        {"two packets in one read", {Framed("first") + Framed("second!")}, {"first", "second!"}},
        {"a packet then stray bytes", {Framed("pkt") + stray}, {"pkt", stray}},
        {"fewer than 12 bytes", {"tiny"}, {"tiny"}},
        {"12 bytes without the magic", {"abcdefghijkl"}, {"abcdefghijkl"}},
        {"an empty packet gives no event", {Framed("") + Framed("after")}, {"after"}},
        {"a packet over three reads", {spanning.substr(0, 5), spanning.substr(5, 9), spanning.substr(14) + Framed("next")},
         {"spanning", "next"}},
        {"a header cut 5 + 7", {spanning.substr(0, 5), spanning.substr(5)}, {"spanning"}},
        {"a header cut 11 + 1", {spanning.substr(0, 11), spanning.substr(11)}, {"spanning"}},
        {"a header cut after a packet", {Framed("one") + spanning.substr(0, 7), spanning.substr(7)}, {"one", "spanning"}},
        {"a header declaring more than the cap is raw",
         {Words({kNetPacketMagic, 12, uint32_t(kNetPacketCap) + 1}) + "x"},
         {Words({kNetPacketMagic, 12, uint32_t(kNetPacketCap) + 1}) + "x"}},
    };
    for (const Case& c : cases) {
        for (const Receiver& r : Receivers()) {
            SCOPED_TRACE(std::string(c.name) + " on " + r.name);
            rec.events.clear();
            for (const std::string& batch : c.batches) r.feed(batch);
            EXPECT_EQ(Payloads(), c.payloads);
            for (const Event& e : rec.events) {
                EXPECT_EQ(e.id, r.slot);
                EXPECT_EQ(e.size, int32_t(e.bytes.size()));
                EXPECT_EQ(Buffer_Get(e.buffer), nullptr);  // the buffer lives for the event only
            }
        }
        // The shutdown leaves the record fresh: the layer starts again with
        // the test's table.
        const NetworkHooks hooks = Network_State.hooks;
        Network_Shutdown();
        Network_Start(hooks);
    }
    // One map while the layer runs, however many events it carried.
    EXPECT_EQ(rec.maps, static_cast<int32_t>(std::size(cases)));
}

// A large packet arriving a little at a time is gathered in place: the
// bytes copied grow with the bytes received, not with the reads times the
// bytes held.
TEST_F(Network, APacketArrivingPieceByPieceIsCopiedOnce) {
    const std::string packet = Framed(std::string(256 * 1024, 'd'));
    for (const Receiver& r : Receivers()) {
        SCOPED_TRACE(r.name);
        rec.events.clear();
        const int64_t before = Network_State.receivedBytesCopied;
        for (size_t at = 0; at < packet.size(); at += 256) r.feed(packet.substr(at, 256));
        EXPECT_LE(Network_State.receivedBytesCopied - before, int64_t(packet.size()));
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].size, 256 * 1024);
    }
}

// A game that runs a server and connects to it: the connect event comes
// from the server's poll during the connect, and packets flow both ways.
TEST_F(Network, SelfConnectHandshakesAndExchangesPackets) {
    int32_t port = 0;
    const int32_t server = Server(0, 8, &port);
    const int32_t client = Socket(0);
    EXPECT_EQ(SocketAt(client)->Connect("localhost", port), 0);
    ASSERT_EQ(rec.events.size(), 1u);
    const Event connected = rec.events[0];
    EXPECT_EQ(connected.type, 1);
    EXPECT_EQ(connected.id, server);
    EXPECT_EQ(connected.ip, "127.0.0.1");
    ASSERT_NE(Network_GetSlot(connected.socket), nullptr);

    const std::string payload(100, 'p');
    EXPECT_EQ(SocketAt(client)->SendPacket(reinterpret_cast<const uint8_t*>(payload.data()), 100), 112);
    PollFor(2);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[1].id, connected.socket);  // the client's own slot names its data
    EXPECT_EQ(rec.events[1].bytes, payload);

    // The server side answers on the accepted client's slot.
    SocketAt(connected.socket)->SendPacket(reinterpret_cast<const uint8_t*>("pong"), 4);
    PollFor(3);
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[2].id, client);
    EXPECT_EQ(rec.events[2].bytes, "pong");
    EXPECT_EQ(rec.events[2].ip, "127.0.0.1");
}

// A peer that sends its handshake reply and a first packet in one write:
// the packet is delivered, not lost.
TEST_F(Network, APacketSentWithTheHandshakeIsDelivered) {
    int32_t port = 0;
    const int32_t server = Server(0, 8, &port);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 1; }));
    ASSERT_TRUE(peer.ReadGreeting());
    peer.Send(Words({kNetHandshakeWord0, kNetHandshakeWord1, 16, 0}) + Framed("first"));
    PollFor(2);
    EXPECT_EQ(peer.Receive(kNetAckSize), Words({kNetAckWord0, kNetAckWord1, 12}));
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].type, 1);
    EXPECT_EQ(rec.events[1].bytes, "first");
}

TEST_F(Network, AWrongHandshakeFreesTheSlotWithoutEvents) {
    int32_t port = 0;
    const int32_t server = Server(0, 8, &port);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 1; }));
    peer.Receive(kNetGreetingSize);
    peer.Send(Words({1, 2, 16, 0}));
    EXPECT_TRUE(PollUntil([&] { return Clients(server) == 0; }));
    EXPECT_TRUE(rec.events.empty());
    int32_t used = 0;
    for (int32_t i = 0; i < kNetworkSlots; ++i) used += Network_GetSlot(i) != nullptr;
    EXPECT_EQ(used, 1);  // the server alone
}

// The client limit holds at two; a leaving client gives a disconnect event
// with its slot (already free) and address, and makes room for another. A
// client that leaves before its handshake gives no event at all.
TEST_F(Network, ClientLimitAndDisconnects) {
    int32_t port = 0;
    const int32_t server = Server(0, 2, &port);
    Peer a, b, c;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 2; }));
    ASSERT_TRUE(a.ReadGreeting());
    ASSERT_TRUE(b.ReadGreeting());
    a.SendReply();
    b.SendReply();
    PollFor(2);
    EXPECT_TRUE(a.ReadAck());
    EXPECT_TRUE(b.ReadAck());
    ASSERT_TRUE(c.Connect(port));
    PollSome(30);
    EXPECT_EQ(Clients(server), 2);
    EXPECT_EQ(c.Receive(1), "");  // closed at once, never greeted

    b.Close();
    PollFor(3);
    ASSERT_EQ(rec.events.size(), 3u);
    const Event gone = rec.events.back();
    EXPECT_EQ(gone.type, 2);
    EXPECT_EQ(gone.id, server);
    EXPECT_EQ(gone.socket, rec.events[1].socket);
    EXPECT_EQ(gone.ip, "127.0.0.1");
    EXPECT_EQ(Network_GetSlot(gone.socket), nullptr);

    Peer d;
    ASSERT_TRUE(d.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 2; }));
    EXPECT_TRUE(d.ReadGreeting());
    d.Close();
    EXPECT_TRUE(PollUntil([&] { return Clients(server) == 1; }));
    EXPECT_EQ(rec.events.size(), 3u);
}

// A connection that never answers the greeting holds its place only for the
// handshake wait (on the network clock, the test's): then it is closed without
// an event and the next client gets in. A connected client stays.
TEST_F(Network, SilentConnectionsAreClosedAfterTheHandshakeWait) {
    static int64_t now = 1000;
    StartWithClock([] { return now; });
    int32_t port = 0;
    const int32_t server = Server(0, 2, &port);
    Peer connected, silent, locked;
    ASSERT_TRUE(connected.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 1; }));
    ASSERT_TRUE(connected.ReadGreeting());
    connected.SendReply();
    PollFor(1);
    ASSERT_TRUE(connected.ReadAck());
    ASSERT_TRUE(silent.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 2; }));
    ASSERT_TRUE(locked.Connect(port));
    PollSome(20);
    EXPECT_EQ(locked.Receive(1), "");  // the server is full

    now += kNetHandshakeWaitMs - 1;
    PollSome(5);
    EXPECT_EQ(Clients(server), 2);
    now += 1;
    PollSome(5);
    EXPECT_EQ(Clients(server), 1);
    EXPECT_TRUE(silent.ReadGreeting());
    EXPECT_EQ(silent.Receive(1), "");  // closed
    EXPECT_NE(ConsoleText().find("Client(2) Handshake timed out: 127.0.0.1\n"), std::string::npos) << ConsoleText();
    EXPECT_EQ(rec.events.size(), 1u);  // the connect alone

    Peer next;
    ASSERT_TRUE(next.Connect(port));
    EXPECT_TRUE(PollUntil([&] { return Clients(server) == 2; }));
    EXPECT_TRUE(next.ReadGreeting());
    now += 10 * kNetHandshakeWaitMs;
    PollSome(5);
    EXPECT_EQ(Clients(server), 1);  // the connected client is never timed out
}

// A peer that is not one of our servers: connected without a handshake, and
// what it sent first is delivered, not dropped.
TEST_F(Network, ARawPeerConnectsAndItsFirstBytesArrive) {
    Peer peer;
    const int32_t port = peer.Listen();
    const int32_t client = Socket(0);
    // The peer speaks first, as a plain service would.
    std::thread serve([&] {
        if (peer.AcceptOne()) peer.Send("hello, raw");
    });
    EXPECT_EQ(SocketAt(client)->Connect("127.0.0.1", port), 0);
    serve.join();
    PollFor(1);
    ASSERT_EQ(Payloads(), std::vector<std::string>{"hello, raw"});
    EXPECT_EQ(rec.events[0].ip, "127.0.0.1");
}

// A silent peer or a wrong acknowledgement fails the connect within the
// wait and leaves the socket without a handle. Every failed connect says
// why on standard error.
TEST_F(Network, SilentPeersAndWrongAcknowledgementsFailTheConnect) {
    StderrCapture said;
    // On a clock ten times as fast the wait passes within a second.
    StartWithClock([] { return HostOs_MonotonicMicros() / 100; });
    for (bool wrongAck : {false, true}) {
        SCOPED_TRACE(wrongAck ? "wrong acknowledgement" : "silent");
        said.Clear();
        Peer peer;
        const int32_t port = peer.Listen();
        const int32_t client = Socket(0);
        std::thread serve([&] {
            if (!peer.AcceptOne() || !wrongAck) return;
            peer.Send(std::string(kNetGreeting, kNetGreetingSize));
            peer.Receive(kNetHandshakeSize);
            peer.Send(Words({kNetAckWord0, 0, 12}));
        });
        EXPECT_EQ(SocketAt(client)->Connect("127.0.0.1", port), -1);
        serve.join();
        EXPECT_EQ(SocketAt(client)->m_socket, -1);
        EXPECT_EQ(said.Text(), "quillmere: cannot connect to 127.0.0.1 port " + std::to_string(port) +
                            (wrongAck ? ": the server's answer to the handshake is not ours\n"
                                      : ": the server did not finish the handshake within 5000 ms\n"));
    }
    said.Clear();
    EXPECT_NE(SocketAt(Socket(0))->ConnectRaw("no-such-host.invalid", 1), 0);
    EXPECT_GT(Network_State.socketLastError, 0);  // the resolver's code
    const std::string unresolved = said.Text();
    EXPECT_EQ(unresolved.rfind("quillmere: cannot connect to no-such-host.invalid port 1: the name does not resolve", 0), 0u)
        << unresolved;
    // A port nobody listens on any more refuses.
    int32_t closed = 0;
    {
        Peer gone;
        closed = gone.Listen();
    }
    said.Clear();
    EXPECT_NE(SocketAt(Socket(0))->Connect("127.0.0.1", closed), 0);
    EXPECT_EQ(said.Text(), "quillmere: cannot connect to 127.0.0.1 port " + std::to_string(closed) +
                               ": Error (WSAECONNREFUSED): Connection refused.\n");
}

// A peer that stops reading: every packet is taken whole or refused whole,
// so once it reads again it finds each accepted packet intact and in
// order, never a cut one. What waits for it is bounded and goes out at the
// polls that follow.
TEST_F(Network, APeerThatStopsReadingNeverGetsACutPacket) {
    Peer peer;
    const int32_t port = peer.Listen();
    const int32_t s = Socket(0);
    std::thread accept([&] { peer.AcceptOne(); });
    ASSERT_EQ(SocketAt(s)->ConnectRaw("127.0.0.1", port), 0);
    accept.join();

    constexpr int32_t kSize = 64 * 1024;
    std::string payload(kSize, '\0');
    uint32_t accepted = 0;
    bool refused = false;
    for (uint32_t seq = 0; seq < 400 && !refused; ++seq) {
        Net_PutWord(reinterpret_cast<uint8_t*>(payload.data()), seq);
        const int64_t r = SocketAt(s)->SendPacket(reinterpret_cast<const uint8_t*>(payload.data()), kSize);
        if (r == -1) refused = true;
        else ASSERT_EQ(r, kSize + 12) << "packet " << seq;
        accepted += r > 0;
    }
    EXPECT_TRUE(refused);  // the backlog is bounded
    EXPECT_LE(SocketAt(s)->PendingCount(), kNetSendBacklog);

    const size_t expected = size_t(accepted) * (kSize + 12);
    std::string got;
    std::thread read([&] { got = peer.Receive(expected); });
    EXPECT_TRUE(PollUntil([&] { return SocketAt(s)->PendingCount() == 0; }));
    read.join();
    ASSERT_EQ(got.size(), expected);
    const auto* p = reinterpret_cast<const uint8_t*>(got.data());
    for (uint32_t seq = 0; seq < accepted; ++seq, p += kSize + 12) {
        ASSERT_TRUE(Net_IsPacketHeader(p, 12)) << "packet " << seq;
        ASSERT_EQ(Net_GetWord(p + 8), uint32_t(kSize));
        ASSERT_EQ(Net_GetWord(p + 12), seq);
    }
    // Once it has read, the socket takes packets again.
    EXPECT_EQ(SocketAt(s)->SendPacket(reinterpret_cast<const uint8_t*>(payload.data()), kSize), kSize + 12);
}

// UDP: a framed datagram reaches a UDP server as a data event on the
// server's slot with the sender's address.
TEST_F(Network, UdpPacketsReachAServer) {
    int32_t port = 0;
    const int32_t server = Server(1, 8, &port);
    const int32_t client = Socket(1);
    EXPECT_EQ(SocketAt(client)->SendPacketTo("127.0.0.1", port, reinterpret_cast<const uint8_t*>("datagram"), 8), 0);
    PollFor(1);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].id, server);
    EXPECT_EQ(rec.events[0].bytes, "datagram");
    EXPECT_EQ(rec.events[0].ip, "127.0.0.1");
}

// Scripts that destroy, inside an event, the socket or server whose bytes
// are being delivered: delivery stops and nothing freed is used.
TEST_F(Network, DestroyingTheDeliveringSocketOrServerInItsEvent) {
    const int32_t plain = Socket(0);
    rec.onEvent = [&](const Event& e) { Network_Destroy(e.id); };
    const std::string two = Framed("one") + Framed("two");
    nbSocket* delivering = SocketAt(plain);
    delivering->PostData(int32_t(two.size()), reinterpret_cast<const uint8_t*>(two.data()));
    EXPECT_EQ(Payloads(), std::vector<std::string>{"one"});
    EXPECT_EQ(Network_GetSlot(plain), nullptr);
    // Closed and marked; whoever ran its events (the poll, here the test)
    // deletes it.
    EXPECT_TRUE(delivering->m_doomed);
    EXPECT_EQ(delivering->m_socket, -1);
    delete delivering;

    rec.events.clear();
    int32_t port = 0;
    const int32_t server = Server(0, 8, &port);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(PollUntil([&] { return Clients(server) == 1; }));
    ASSERT_TRUE(peer.ReadGreeting());
    rec.onEvent = [&](const Event& e) {
        if (e.type == 3) Network_Destroy(server);  // the server, from its client's packet
    };
    peer.SendReply(Framed("a") + Framed("b"));
    PollFor(2);
    EXPECT_EQ(Payloads(), std::vector<std::string>{"a"});
    EXPECT_EQ(Network_GetSlot(server), nullptr);
    PollSome(10);  // the client stays in its slot, polled by no one, harmlessly
}

}  // namespace
