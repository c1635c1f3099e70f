// A listening socket with its accepted clients, polled without blocking:
// greets each client, checks its handshake reply and splits its bytes into
// framed packets, raw packets and debugger command records.
#pragma once

#include <cstdint>

class nbSocket;

constexpr int32_t kNetSetSize = 1024;
// A server's shared receive buffer never grows past this; what is still
// waiting is read at the next poll.
constexpr int32_t kNetServerReceiveCap = 4 * 1024 * 1024;

// The debugger link's side of a server that carries it: Debug_HandleRecord
// gets the bytes at a command record of a debugger-link client (magic and
// size already checked) and returns how many it used, 0 when the record is
// not complete yet; Debug_LinkGone runs when a debugger client leaves; the
// started layer's peer lookup (NetworkHooks.debuggerPeerUid) finds the user
// owning the other end of a new connection (only this program's own user
// may connect).

struct SocketSet {
    nbSocket* sockets[kNetSetSize] = {};
    int32_t count = 0;     // handles in the set
    uint32_t removals = 0;  // sockets taken out so far
};

class nbServer {
public:
    nbServer();
    ~nbServer();
    nbServer(const nbServer&) = delete;
    nbServer& operator=(const nbServer&) = delete;

    int32_t Listen(int32_t kind, int32_t port, int32_t clientLimit, bool debuggerLink);
    void SetSlot(int32_t slot);
    void Process();
    void HandleData(nbSocket* client, const uint8_t* bytes, int32_t count);
    static void AddSocket(SocketSet* set, nbSocket* socket);
    static void RemoveSocket(SocketSet* set, nbSocket* socket);
    void Shutdown();
    // A client destroyed from its own slot leaves the server's set first.
    void ForgetClient(nbSocket* client);
    // The handshake reply at the front of a greeted client's bytes: the
    // bytes it used, or the receiver's wait or stop (a wrong reply closes
    // the client).
    int64_t TakeHandshake(nbSocket* client, const uint8_t* p, int64_t available);

    nbSocket* m_listen = nullptr;
    SocketSet* m_master = nullptr;
    uint8_t* m_receive = nullptr;
    int32_t m_receiveCapacity = 65536;
    int32_t m_replySize = 131072;
    int32_t m_slot = -1;
    int32_t m_kind = 0;
    int32_t m_clientLimit = 1014;
    int32_t m_clientCount = 0;
    // Set while the server's events run; a destroy then only marks it.
    int32_t m_busy = 0;
    bool m_doomed = false;

private:
    void Accept();
    // Between reads: replies waiting for debugger clients go out, and
    // clients silent past the handshake wait are closed.
    void TendClients();
    void ReadClient(nbSocket* client);
    void DropClient(nbSocket* client, bool postEvent);
    void ProcessUdp();
    int32_t ReadInto(nbSocket* socket);
};
