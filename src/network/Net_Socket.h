// One socket of the networking subsystem: its host handles and options
// (the layer every other part goes through), the client side of the connect
// handshake, packet framing and the split of received bytes into data
// events.
#pragma once

#include "network/Net_Receiver.h"
#include "network/Network_State.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IBuffer;
class nbServer;

enum NetSocketState : int32_t {
    NET_STATE_NEW = 0,
    NET_STATE_GREETED = 1,    // a server's client, waiting for the handshake reply
    NET_STATE_CONNECTED = 2,
    NET_STATE_CLOSED = 3,
};

// The most bytes a packet split over several reads may gather; a header
// declaring more is taken as raw bytes.
constexpr int32_t kNetPacketCap = 16 * 1024 * 1024;
// The most bytes that may wait for a peer that does not read; sends beyond
// are refused whole.
constexpr int64_t kNetSendBacklog = 16 * 1024 * 1024;

// The last socket error is Network_State.socketLastError.
// Prints the console text of the host layer's last error (nothing for codes
// without one).
void Socket_PrintError();
void Socket_PrintErrorCode(int32_t code);
// A new 4-byte IPv4 address (network order) or null with Network_State.socketLastError
// set; "localhost" exactly is 127.0.0.1 without asking the resolver. The
// caller frees it with delete[].
uint8_t* Socket_ResolveHost(const char* name);
// Dotted text of a name's address into out (16 bytes); false when the name
// does not resolve.
bool Socket_ResolveToText(const char* name, char* out);

class nbSocket {
public:
    explicit nbSocket(int32_t kind);
    nbSocket(int32_t acceptedHandle, int32_t kind);
    ~nbSocket();
    nbSocket(const nbSocket&) = delete;
    nbSocket& operator=(const nbSocket&) = delete;

    // --- host operations ---
    int32_t Create();
    int32_t Open();
    int32_t SetTimeouts();
    int32_t SetNonBlocking();
    // loopbackOnly: reachable from this machine only.
    int32_t Bind(int32_t port, bool loopbackOnly = false);
    int32_t Listen(int32_t backlog);
    int32_t Accept();
    int64_t Receive(uint8_t* buffer, int32_t length);
    int64_t Read(uint8_t* buffer, int32_t length, char* sender);
    int64_t Available();
    int64_t Write(const uint8_t* data, int32_t length);
    // Sends the bytes whole or not at all, so a frame is never cut on the
    // stream: what the system does not take now waits, behind whatever
    // waits already, and goes out at later polls (FlushPending). The
    // length when taken; -1 when refused, nothing sent, because more than
    // kNetSendBacklog bytes wait for a peer that does not read; or the
    // error of a failed send. Datagrams are sent as they are (Write).
    int64_t SendWhole(const uint8_t* data, int32_t length);
    // Sends what waits, as much as the system takes.
    void FlushPending();
    int64_t PendingCount() const { return int64_t(m_pending.size() - m_pendingSent); }
    void Disconnect();
    void Close();
    int32_t ConnectRaw(const char* host, int32_t port);
    int32_t SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length);
    int32_t SendBroadcast(int32_t port, const uint8_t* data, int32_t length);

    // --- protocol ---
    bool AllocBuffer(int32_t size);
    // Reads what is waiting into the receive buffer (after any bytes kept
    // from an earlier read); the count read, 0 when nothing came.
    int32_t ReadAll();
    // ReadAll until bytes come, serving the program's own servers between
    // tries; false once Network_NowMs reaches deadlineMs first.
    bool WaitForData(int64_t deadlineMs);
    int32_t Connect(const char* host, int32_t port);
    int64_t SendPacket(const uint8_t* data, int32_t length);
    int32_t SendPacketTo(const char* host, int32_t port, const uint8_t* data, int32_t length);
    // Delivers count received bytes (from the receive buffer when bytes is
    // null) as data events; a framed packet cut off at the end of the bytes
    // is kept and completed by later bytes.
    void PostData(int32_t count, const uint8_t* bytes);
    // Delivers the receive buffer's unread bytes (those ReadAll added to the
    // kept ones).
    void PostReceived();

    int32_t m_socket = -1;
    int32_t m_broadcast = -1;
    int32_t m_kind = 0;
    int32_t m_flags = 0;
    int32_t m_state = NET_STATE_NEW;
    bool m_debuggerLink = false;
    IBuffer* m_reply = nullptr;
    uint8_t* m_receive = nullptr;
    int32_t m_receiveCapacity = 0;
    int32_t m_receiveCount = 0;  // bytes in the receive buffer not yet delivered
    int32_t m_slot = -1;
    char m_peer[16] = {};
    int32_t m_receiveTimeout = 120;
    int32_t m_sendTimeout = 120;
    // When a server greeted this client (Network_NowMs).
    int64_t m_greetedAt = 0;
    // The server that accepted this client (null for others, and once the
    // server is gone).
    nbServer* m_owner = nullptr;
    // Set while events of this socket run; a destroy then only marks it.
    int32_t m_busy = 0;
    bool m_doomed = false;
    // Bytes of a record cut by the end of a read (Net_Receiver.h).
    NetReceiver m_received;

private:
    int32_t Handshake(const char* host, int32_t port);
    void DropPending();
    bool Stage(int32_t length);
    bool GrowReceive(int64_t needed);

    uint8_t* m_staging = nullptr;
    int32_t m_stagingCapacity = 0;
    // Bytes taken by SendWhole that the system has not taken yet; the
    // first m_pendingSent of them have gone.
    std::vector<uint8_t> m_pending;
    size_t m_pendingSent = 0;
};

// The greeting client side of a received batch: true when the bytes are
// exactly the greeting.
bool Net_IsGreeting(const uint8_t* bytes, int64_t count);
