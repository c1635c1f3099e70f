// Networking tests: the network slots with an event recorder in place of
// the map and the event pass, and a test peer that speaks the protocol from
// its constants over loopback.
#pragma once

#include "base/Console.h"
#include "data/Buffer.h"
#include "host/net/HostNet.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "network/Network_State.h"

#include "support/DebugLinkPort.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nettest {

struct Event {
    int32_t type = 0;
    int32_t id = -1;
    int32_t socket = -1;
    std::string ip;
    std::string bytes;  // a data event's packet, read from its buffer during the event
    int32_t size = 0;
    int32_t buffer = -1;
};

// The recorder in place of the networking event's map and pass (the
// started layer's hooks); onEvent runs inside the event as a script would.
struct Recorder {
    std::vector<Event> events;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::function<void(const Event&)> onEvent;
    int32_t maps = 0;
};
inline Recorder* g_recorder = nullptr;

// Put in place of the started layer's event hooks, as a test stands in for
// a seam after the engine started.
inline void Install(Recorder* r) {
    g_recorder = r;
    NetworkHooks& hooks = Network_State.hooks;
    hooks.prepareEventMap = [](int32_t map) {
        g_recorder->reals.clear();
        g_recorder->texts.clear();
        if (map < 0) ++g_recorder->maps;
        return map < 0 ? 7 : map;
    };
    hooks.setEventReal = [](int32_t, const char* key, double v) { g_recorder->reals[key] = v; };
    hooks.setEventString = [](int32_t, const char* key, const char* v) { g_recorder->texts[key] = v; };
    hooks.performEvent = [](int32_t) {
        Recorder& r = *g_recorder;
        Event e;
        e.type = int32_t(r.reals["type"]);
        e.id = int32_t(r.reals["id"]);
        if (r.reals.count("socket")) e.socket = int32_t(r.reals["socket"]);
        e.ip = r.texts["ip"];
        if (r.reals.count("buffer")) {
            e.buffer = int32_t(r.reals["buffer"]);
            e.size = int32_t(r.reals["size"]);
            IBuffer* b = Buffer_Get(e.buffer);
            if (b != nullptr)
                e.bytes.assign(reinterpret_cast<const char*>(b->GetData()), size_t(b->GetSize()));
        }
        r.events.push_back(e);
        if (r.onEvent) r.onEvent(e);
    };
}

// What the engine printed on its console since CaptureConsole.
inline std::string& ConsoleText() {
    static std::string text;
    return text;
}
inline void CaptureConsole() {
    ConsoleText().clear();
    Console_SetStdoutHook([](const char* text) { ConsoleText() += text; });
}

inline std::string Framed(const std::string& payload) {
    std::string out(12, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    Net_PutWord(p, kNetPacketMagic);
    Net_PutWord(p + 4, uint32_t(kNetPacketHeaderSize));
    Net_PutWord(p + 8, uint32_t(payload.size()));
    return out + payload;
}

inline std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words) {
        uint8_t b[4];
        Net_PutWord(b, w);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    return out;
}

// A blocking loopback peer written from the protocol's constants.
class Peer {
public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        HostNet_Close(m_handle);
        HostNet_Close(m_listen);
    }
    bool Connect(int32_t port) {
        m_handle = HostNet_Socket(0);
        const uint8_t loopback[4] = {127, 0, 0, 1};
        return HostNet_Connect(m_handle, loopback, port) == 0;
    }
    // A listener on an ephemeral loopback port; the port.
    int32_t Listen() {
        m_listen = HostNet_Socket(0);
        const uint8_t loopback[4] = {127, 0, 0, 1};
        HostNet_Bind(m_listen, loopback, 0);
        HostNet_Listen(m_listen, 4);
        return HostNet_LocalPort(m_listen);
    }
    bool AcceptOne() {
        char peer[16];
        m_handle = HostNet_Accept(m_listen, peer);
        // The peer blocks (within its timeouts); the accept made it non-blocking.
        if (m_handle >= 0) fcntl(m_handle, F_SETFL, fcntl(m_handle, F_GETFL, 0) & ~O_NONBLOCK);
        return m_handle >= 0;
    }
    void Send(const std::string& bytes) {
        if (!bytes.empty()) HostNet_Send(m_handle, bytes.data(), bytes.size());
    }
    // Exactly n bytes, waiting at most a second for them.
    std::string Receive(size_t n) {
        std::string out;
        HostNet_SetTimeouts(m_handle, 1000, 1000);
        while (out.size() < n) {
            char buf[4096];
            const int64_t got = HostNet_Receive(m_handle, buf, n - out.size() < sizeof buf ? n - out.size() : sizeof buf);
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    // The client side of the handshake, as a game built on the protocol
    // does; the server must be polled between the reply and the ack.
    bool ReadGreeting() { return Receive(kNetGreetingSize) == std::string(kNetGreeting, kNetGreetingSize); }
    void SendReply(const std::string& after = "") {
        Send(Words({kNetHandshakeWord0, kNetHandshakeWord1, uint32_t(kNetHandshakeSize), 0}) + after);
    }
    bool ReadAck() { return Receive(kNetAckSize) == Words({kNetAckWord0, kNetAckWord1, uint32_t(kNetAckSize)}); }
    int64_t Waiting() const { return HostNet_Available(m_handle); }
    int32_t LocalPort() const { return HostNet_LocalPort(m_handle); }
    void Close() {
        HostNet_Close(m_handle);
        m_handle = -1;
    }

private:
    int32_t m_handle = -1;
    int32_t m_listen = -1;
};

}  // namespace nettest
