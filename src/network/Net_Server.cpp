#include "network/Net_Server.h"

#include "base/Console.h"
#include "base/Console_Notice.h"
#include "base/MemoryManager.h"
#include "data/Buffer.h"
#include "host/net/HostNet.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"
#include "network/Net_Receiver.h"
#include "network/Net_Socket.h"
#include "network/Debug_Link.h"
#include "network/Network_State.h"

#include <cstring>


namespace {

constexpr int32_t kReceiveStep = 32768;

// The handshake reply could still be right once more bytes arrive.
bool IsHandshakePrefix(const uint8_t* p, int32_t count) {
    uint8_t expected[12];
    Net_PutWord(expected, kNetHandshakeWord0);
    Net_PutWord(expected + 4, kNetHandshakeWord1);
    Net_PutWord(expected + 8, uint32_t(kNetHandshakeSize));
    return memcmp(p, expected, size_t(count < 12 ? count : 12)) == 0;
}

}  // namespace

nbServer::nbServer() {
    m_receive = static_cast<uint8_t*>(MEM_ALLOC(size_t(m_receiveCapacity), false));
}

nbServer::~nbServer() { Shutdown(); }

int32_t nbServer::Listen(int32_t kind, int32_t port, int32_t clientLimit, bool debuggerLink) {
    m_kind = kind;
    if (kind != 0 && kind != 1) return -1;
    auto* listen = new nbSocket(kind);
    listen->m_debuggerLink = debuggerLink;
    m_clientLimit = clientLimit;
    listen->Open();
    if (listen->m_socket < 0) {
        DebugConsole->Failure("Error: Can't open main server socket\n");
        delete listen;
        return -1;
    }
    // The debugger link evaluates code sent to it: it takes clients of
    // this machine only.
    int32_t r = listen->Bind(port, debuggerLink);
    if (r < 0) {
        DebugConsole->Failure("cannot bind port %d\n", port);
        delete listen;
        return r;
    }
    if (kind == 0) {
        r = listen->Listen(5);
        if (r < 0) {
            DebugConsole->Failure("cannot listen on selected port\n");
            delete listen;
            return r;
        }
    } else {
        listen->m_reply = Buffer_New(m_replySize, BUFFER_GROW, 1);
    }
    m_listen = listen;
    m_master = new SocketSet;
    AddSocket(m_master, listen);
    return 0;
}

void nbServer::SetSlot(int32_t slot) {
    m_slot = slot;
    if (m_listen != nullptr) m_listen->m_slot = slot;
}

void nbServer::AddSocket(SocketSet* set, nbSocket* socket) {
    if (set->count >= kNetSetSize) return;
    for (nbSocket*& entry : set->sockets) {
        if (entry == socket) return;
        if (entry == nullptr) {
            entry = socket;
            ++set->count;
            return;
        }
    }
}

void nbServer::RemoveSocket(SocketSet* set, nbSocket* socket) {
    if (set == nullptr) return;
    for (nbSocket*& entry : set->sockets) {
        if (entry == socket) {
            entry = nullptr;
            --set->count;
            ++set->removals;
            return;
        }
    }
}

void nbServer::ForgetClient(nbSocket* client) {
    if (m_master != nullptr) {
        for (nbSocket* entry : m_master->sockets) {
            if (entry == client) {
                RemoveSocket(m_master, client);
                --m_clientCount;
                break;
            }
        }
    }
    client->m_owner = nullptr;
}

void nbServer::Shutdown() {
    if (m_master != nullptr) {
        // Clients stay in their own slots; they only forget their server.
        // A client without a slot (a debugger link's) has no other owner.
        for (nbSocket*& entry : m_master->sockets) {
            if (entry == nullptr || entry == m_listen) continue;
            entry->m_owner = nullptr;
            if (entry->m_slot < 0) {
                if (entry->m_busy > 0) entry->m_doomed = true;
                else delete entry;
            }
            entry = nullptr;
        }
        delete m_master;
        m_master = nullptr;
    }
    delete m_listen;
    m_listen = nullptr;
    MEM_FREE(m_receive);
    m_receive = nullptr;
}

void nbServer::TendClients() {
    int64_t now = -1;
    for (nbSocket* entry : m_master->sockets) {
        if (entry == nullptr || entry == m_listen) continue;
        // Replies waiting for a debugger client; clients in slots are
        // flushed by their slots' poll.
        if (entry->m_slot < 0) entry->FlushPending();
        // Clients that never answer the greeting would hold their places
        // (and slots) for ever.
        if (entry->m_state != NET_STATE_GREETED) continue;
        if (now < 0) now = Network_NowMs();
        if (now - entry->m_greetedAt < kNetHandshakeWaitMs) continue;
        DebugConsole->Failure("Client(%d) Handshake timed out: %s\n", entry->m_slot, entry->m_peer);
        DropClient(entry, false);
    }
}

void nbServer::Process() {
    if (m_listen == nullptr || m_master == nullptr || m_doomed) return;
    if (m_kind == 0) TendClients();
    // The set as it is now; clients accepted during this poll wait for the
    // next one.
    nbSocket* entries[kNetSetSize];
    int32_t handles[kNetSetSize] = {};
    bool ready[kNetSetSize];
    int32_t count = 0;
    for (nbSocket* entry : m_master->sockets) {
        if (entry != nullptr && entry->m_socket >= 0) {
            entries[count] = entry;
            handles[count] = entry->m_socket;
            ++count;
        }
    }
    if (HostNet_PollReadable(handles, ready, count, 100) <= 0) return;
    const uint32_t removalsAtStart = m_master->removals;
    ++m_busy;
    for (int32_t i = 0; i < count && !m_doomed; ++i) {
        if (!ready[i]) continue;
        nbSocket* socket = entries[i];
        // An event earlier in this poll may have destroyed the client.
        // Only when a socket left the set since the poll began can this one
        // be gone: then it is looked for (never touched) before use.
        if (m_master->removals != removalsAtStart) {
            bool present = false;
            for (nbSocket* entry : m_master->sockets) present |= entry == socket;
            if (!present) continue;
        }
        if (m_kind == 1) {
            ProcessUdp();
        } else if (socket == m_listen) {
            Accept();
        } else {
            ReadClient(socket);
        }
    }
    --m_busy;
}

namespace {

// A debugger may pause the game and run code in it: only the user the game
// runs as may connect, whatever else shares the machine.
bool DebuggerPeerAllowed(int32_t handle) {
    uint32_t uid = 0;
    const bool found = Network_State.hooks.debuggerPeerUid(handle, &uid);
    char peer[16] = {};
    HostNet_PeerText(handle, peer);
    if (!found) {
        DebugConsole->Failure("Debugger connection from %s refused: its user cannot be found\n", peer);
        return false;
    }
    if (uid != HostNet_OwnUid()) {
        DebugConsole->Failure("Debugger connection from %s refused: it belongs to user %u\n", peer, uid);
        return false;
    }
    return true;
}

}  // namespace

void nbServer::Accept() {
    const int32_t handle = m_listen->Accept();
    if (handle < 0) return;
    auto* client = new nbSocket(handle, m_kind);
    if (m_listen->m_debuggerLink && !DebuggerPeerAllowed(handle)) {
        delete client;
        return;
    }
    if (m_clientCount >= m_clientLimit) {
        delete client;
        return;
    }
    if (m_listen->m_debuggerLink) {
        client->m_debuggerLink = true;
        client->m_slot = -1;
    } else {
        const int32_t slot = Network_AllocSlot();
        if (slot < 0) {
            delete client;
            return;
        }
        Network_GetSlot(slot)->socket = client;
        client->m_slot = slot;
    }
    client->m_owner = this;
    ++m_clientCount;
    AddSocket(m_master, client);
    HostNet_PeerText(handle, client->m_peer);
    DebugConsole->Output("Client(%d) Conected: %s\n", client->m_slot, client->m_peer);
    client->m_state = NET_STATE_GREETED;
    client->m_greetedAt = Network_NowMs();
    if (client->SendWhole(reinterpret_cast<const uint8_t*>(kNetGreeting), kNetGreetingSize) < kNetGreetingSize) {
        DebugConsole->Failure("send error\n");
        // Nothing more can reach it: it leaves and its slot is freed.
        DropClient(client, false);
        return;
    }
    client->m_reply = Buffer_New(m_replySize, BUFFER_GROW, 1);
}

int32_t nbServer::ReadInto(nbSocket* socket) {
    // The client's handle does not block: reading until the system has no
    // more takes every waiting byte without asking how many first (a system
    // call less a read). A full buffer grows, but only so far: the rest
    // waits for the next poll.
    int32_t total = 0;
    for (;;) {
        if (total == m_receiveCapacity) {
            if (m_receiveCapacity >= kNetServerReceiveCap) break;
            int64_t wanted = int64_t(m_receiveCapacity) + kReceiveStep;
            if (wanted > kNetServerReceiveCap) wanted = kNetServerReceiveCap;
            MEM_SETLENGTH(&m_receive, size_t(wanted));
            m_receiveCapacity = int32_t(wanted);
        }
        const int32_t space = m_receiveCapacity - total;
        const int64_t n = socket->Receive(m_receive + total, space);
        if (n > 0) {
            total += int32_t(n);
            if (n < space) break;  // the system had no more
            continue;
        }
        if (n < 0 && HostNet_LastError() == NET_EWOULDBLOCK) break;
        // Closed, or failed: what came first is still delivered.
        return total > 0 ? total : -1;
    }
    return total;
}

void nbServer::ReadClient(nbSocket* client) {
    const int32_t count = ReadInto(client);
    if (count <= 0) {
        // Ready but nothing to read: the client has gone.
        DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_slot, client->m_peer);
        if (client->m_debuggerLink) {
            if (client->m_state == NET_STATE_CONNECTED)
                Console_Notice("Debugger detached (%s): the game runs on\n", client->m_peer);
            Debug_LinkGone();
        }
        // Only a client that finished its handshake was ever announced.
        DropClient(client, client->m_state == NET_STATE_CONNECTED);
        return;
    }
    HandleData(client, m_receive, count);
}

void nbServer::DropClient(nbSocket* client, bool postEvent) {
    RemoveSocket(m_master, client);
    --m_clientCount;
    client->m_owner = nullptr;
    client->Disconnect();
    client->m_state = NET_STATE_CLOSED;
    if (client->m_debuggerLink || client->m_slot < 0) {
        if (client->m_busy > 0) client->m_doomed = true;
        else delete client;
        return;
    }
    const int32_t clientSlot = client->m_slot;
    char peer[16];
    memcpy(peer, client->m_peer, sizeof(peer));
    Network_FreeSocketSlot(client);
    if (postEvent) Network_PostConnectEvent(m_slot, clientSlot, false, peer);
}

void nbServer::ProcessUdp() {
    // A bounded number per poll, so that a flood cannot hold the frame.
    for (int32_t n = 0; n < 4096; ++n) {
        const int64_t waiting = m_listen->Available();
        if (waiting > m_receiveCapacity) {
            const int64_t wanted = waiting < kNetServerReceiveCap ? waiting : kNetServerReceiveCap;
            MEM_SETLENGTH(&m_receive, size_t(wanted));
            m_receiveCapacity = int32_t(wanted);
        }
        char sender[16] = {};
        // Non-blocking: an empty queue ends the loop, an empty datagram is
        // taken and gives no event.
        const int64_t count = m_listen->Read(m_receive, m_receiveCapacity, sender);
        if (count < 0) return;
        if (count == 0) continue;
        memcpy(m_listen->m_peer, sender, sizeof(sender));
        HandleData(m_listen, m_receive, int32_t(count));
        if (m_doomed || m_listen == nullptr) return;
    }
}

namespace {

// The records of a server's client: the handshake reply while greeted, then
// debugger records on a debugger link, framed packets and raw runs on any
// other.
class ClientReader final : public NetRecordReader {
public:
    ClientReader(nbServer* server, nbSocket* client) : m_server(server), m_client(client) {}
    int64_t Take(const uint8_t* p, int64_t available) override {
        if (m_client->m_doomed || m_server->m_doomed) return kNetRecordStop;
        if (m_client->m_state == NET_STATE_GREETED && m_server->m_kind == 0)
            return m_server->TakeHandshake(m_client, p, available);
        if (m_client->m_debuggerLink) return TakeDebugRecord(p, available);
        return Net_TakePacket(m_client, p, available, m_server->m_kind == 0);
    }

private:
    int64_t TakeDebugRecord(const uint8_t* p, int64_t available) {
        uint8_t head[8];
        Net_PutWord(head, kNetDebugMagic);
        Net_PutWord(head + 4, uint32_t(kNetDebugRecordSize));
        if (available < 8) return memcmp(p, head, size_t(available)) == 0 ? kNetRecordWait : available;
        // Bytes that form no record have no slot to reach: dropped.
        if (memcmp(p, head, 8) != 0) return available;
        if (m_client->m_reply != nullptr) m_client->m_reply->Seek(0, 0);
        return Debug_HandleRecord(m_client, p, int32_t(available));
    }

    nbServer* m_server;
    nbSocket* m_client;
};

}  // namespace

void nbServer::HandleData(nbSocket* client, const uint8_t* bytes, int32_t count) {
    // Held busy to the end: a destroy meanwhile (by this code or by a
    // script in an event) only marks the client, deleted on the way out.
    ++client->m_busy;
    ClientReader reader(this, client);
    client->m_received.Feed(bytes, count, reader);
    --client->m_busy;
    if (client->m_doomed && client->m_busy == 0) delete client;
}

int64_t nbServer::TakeHandshake(nbSocket* client, const uint8_t* p, int64_t available) {
    const int64_t checked = available < kNetHandshakeSize ? available : kNetHandshakeSize;
    if (!IsHandshakePrefix(p, int32_t(checked))) {
        // A wrong reply: the client goes without an event.
        DropClient(client, false);
        return kNetRecordStop;
    }
    if (available < kNetHandshakeSize) return kNetRecordWait;
    uint8_t ack[kNetAckSize];
    Net_PutWord(ack, kNetAckWord0);
    Net_PutWord(ack + 4, kNetAckWord1);
    Net_PutWord(ack + 8, uint32_t(kNetAckSize));
    if (client->m_reply != nullptr) client->m_reply->Seek(0, 0);
    client->SendWhole(ack, kNetAckSize);
    client->m_state = NET_STATE_CONNECTED;
    // Whoever runs the game sees that it can now be paused and read from.
    if (client->m_debuggerLink) Console_Notice("Debugger attached (%s)\n", client->m_peer);
    else Network_PostConnectEvent(m_slot, client->m_slot, true, client->m_peer);
    // What came with the reply is the client's first data.
    return kNetHandshakeSize;
}
