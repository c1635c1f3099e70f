/*
 * Moves game messages over stream and datagram sockets, as a client or as a server's end of a
 * connection. Outgoing packets get their header in a staging block, go out through SendWhole, and
 * what the system will not take yet waits in m_pending until FlushPending. Incoming bytes gather
 * in m_receive through ReadAll, and PostReceived hands them to m_received, whose reader posts them
 * as events. Connect must finish its greeting, reply and acknowledgement before packets flow, and
 * it polls the program's own servers while it waits. Resolve and connect failures are left in
 * Network_State.socketLastError, shared by all sockets.
 */
#include "network/Net_Socket.h"
#include "base/Record.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "data/Buffer.h"
#include "host/net/HostNet.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"

#include <cstdio>
#include <cstring>

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT NetworkState Network_State;

namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {NET_EINTR, "Error (WSAEINTR): interrupted system call\r\n"},
    {NET_EBADF, "Error (WSAEBADF): bad file number\r\n"},
    {NET_EACCES, "Error (WSAEACCES): permission denied\r\n"},
    {NET_EFAULT, "Error (WSAEFAULT): bad address\r\n"},
    {NET_EINVAL, "Error (WSAEINVAL): invalid argument\r\n"},
    {NET_EMFILE, "Error (WSAEMFILE): too many open files\r\n"},
    {NET_EWOULDBLOCK, "Error (WSAEWOULDBLOCK): operation would block\r\n"},
    {NET_EINPROGRESS, "Error (WSAEINPROGRESS): operation now in progress\r\n"},
    {NET_EALREADY, "Error (WSAEALREADY): operation already in progress\r\n"},
    {NET_ENOTSOCK, "Error (WSAENOTSOCK): socket operation on non-socket\r\n"},
    {NET_EDESTADDRREQ, "Error (WSAEDESTADDRREQ): destination address required\r\n"},
    {NET_EMSGSIZE, "Error (WSAEMSGSIZE): message too long\r\n"},
    {NET_EPROTOTYPE, "Error (WSAEPROTOTYPE): protocol wrong type for socket\r\n"},
    {NET_ENOPROTOOPT, "Error (WSAENOPROTOOPT): bad protocol option / protocol not available\r\n"},
    {NET_EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\r\n"},
    {NET_EOPNOTSUPP, "Error (WSAEOPNOTSUPP): operation not supported on socket\r\n"},
    {NET_ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\r\n"},
    {NET_ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\r\n"},
    {NET_SERVICE_NOT_FOUND, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\r\n"},
};

// Grows a tracked block to at least needed bytes (by half again).
bool GrowBlock(uint8_t** block, int32_t* capacity, int64_t needed) {
    // Already large enough: neither the block nor its capacity changes. A capacity of 65536 asked
    // for 70000 grows to 98304, half again; asked for 200000 it grows to exactly 200000.
    if (needed <= *capacity) return true;
    if (needed > 0x7FFFFFFF - 1024) return false;
    int64_t grown = int64_t(*capacity) + *capacity / 2;
    if (grown < needed) grown = needed;
    // Half again may pass the limit although needed itself does not. Falling back to needed,
    // checked above, keeps the cast to int32_t below in range.
    if (grown > 0x7FFFFFFF - 1024) grown = needed;
    MEM_SETLENGTH(block, size_t(grown));
    *capacity = int32_t(grown);
    return true;
}

// Null for a code outside the table. ConnectRaw relies on that to fall back to the bare number.
const char* ErrorTextOf(int32_t code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return nullptr;
}

// A connect that failed says so on standard error, with the host and port
// the game asked for.
void SayNoConnection(const char* host, int32_t port, const char* why) {
    DebugConsole->Failure("cannot connect to %s port %d: %s\n", host != nullptr ? host : "", port, why);
}

}  // namespace

// Prints nothing for a code the table does not hold.
void Socket_PrintErrorCode(int32_t code) {
    if (const char* text = ErrorTextOf(code)) DebugConsole->Failure("%s", text);
}

void Socket_PrintError() { Socket_PrintErrorCode(HostNet_LastError()); }

// Gives four address bytes from new[], which the caller must release with delete[], or null. A
// failed lookup leaves its code in socketLastError, where ConnectRaw and SendTo pick it up.
uint8_t* Socket_ResolveHost(const char* name) {
    if (name == nullptr) return nullptr;
    if (strcmp(name, "localhost") == 0) name = "127.0.0.1";
    uint8_t address[4];
    const int32_t r = HostNet_Resolve(name, address);
    if (r != 0) {
        Network_State.socketLastError = r;
        return nullptr;
    }
    auto* out = new uint8_t[4];
    memcpy(out, address, 4);
    return out;
}

// Writes to out only on success, and frees the resolved address itself.
bool Socket_ResolveToText(const char* name, char* out) {
    uint8_t* address = Socket_ResolveHost(name);
    if (address == nullptr) return false;
    HostNet_AddressText(address, out);
    delete[] address;
    return true;
}

// True also when more bytes follow the greeting. The count is tested first, so the comparison
// stays inside what was received.
bool Net_IsGreeting(const uint8_t* bytes, int64_t count) {
    return count >= kNetGreetingSize && memcmp(bytes, kNetGreeting, size_t(kNetGreetingSize)) == 0;
}

// ---- construction -----------------------------------------------------------

nbSocket::nbSocket(int32_t kind) : m_kind(kind) { Network_State.socketLastError = 0; }

// Takes over the accepted handle: deleting the object closes it, which is how nbServer::Accept
// turns a client away.
nbSocket::nbSocket(int32_t acceptedHandle, int32_t kind) : m_socket(acceptedHandle), m_kind(kind) {
    Network_State.socketLastError = 0;
}

nbSocket::~nbSocket() {
    Close();
    if (m_reply != nullptr) Buffer_Destroy(m_reply);
    MEM_FREE(m_receive);
    MEM_FREE(m_staging);
}

// ---- host operations ---------------------------------------------------------

int32_t nbSocket::Create() {
    // Makes the bare handle only, with none of the options Open sets. Any kind but 1 gives a
    // stream socket here, while Open refuses kinds other than 0 and 1.
    m_socket = HostNet_Socket(m_kind == 1 ? 1 : 0);
    return m_socket;
}

int32_t nbSocket::Open() {
    if (m_kind != 0 && m_kind != 1) return -1;
    m_socket = HostNet_Socket(m_kind);
    if (m_socket < 0) {
        DebugConsole->Failure("Error: Can't create socket\n");
        m_socket = -1;
        return -1;
    }
    // A port left in TIME_WAIT by an earlier run must not stop a new server.
    HostNet_SetReuseAddress(m_socket);
    // No-delay and linger are options of stream connections, so a datagram socket skips them.
    if (m_kind == 0) {
        if (HostNet_SetNoDelay(m_socket) != 0) return -1;
        if (HostNet_SetLingerOff(m_socket) != 0) return -1;
    }
    if (HostNet_SetNonBlocking(m_socket) != 0) DebugConsole->Failure("Error: Can't put sopcket into ASYNC mode\n");
    return SetTimeouts();
}

int32_t nbSocket::SetNonBlocking() { return HostNet_SetNonBlocking(m_socket); }

int32_t nbSocket::SetTimeouts() { return HostNet_SetTimeouts(m_socket, m_receiveTimeout, m_sendTimeout); }

int32_t nbSocket::Bind(int32_t port, bool loopbackOnly) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const int32_t r = HostNet_Bind(m_socket, loopbackOnly ? loopback : nullptr, port);
    if (r < 0) DebugConsole->Failure("Error: Can't bind port %d\n", port);
    return r;
}

int32_t nbSocket::Listen(int32_t backlog) {
    const int32_t r = HostNet_Listen(m_socket, backlog);
    if (r < 0) DebugConsole->Failure("Error: Can't listen to socket\n");
    return r;
}

int32_t nbSocket::Accept() {
    char peer[16];
    const int32_t handle = HostNet_Accept(m_socket, peer);
    if (handle < 0) Socket_PrintError();
    // The peer text is not passed on; nbServer::Accept asks for it again by handle. A negative
    // handle means no client was taken.
    return handle;
}

int64_t nbSocket::Receive(uint8_t* buffer, int32_t length) {
    // For a stream, 0 from the system means the peer closed, so a caller that tells the two apart
    // must ask with a positive length, as nbServer::ReadInto does.
    if (length <= 0) return 0;
    return HostNet_Receive(m_socket, buffer, size_t(length));
}

int64_t nbSocket::Read(uint8_t* buffer, int32_t length, char* sender) {
    if (length <= 0) return 0;
    return HostNet_ReceiveFrom(m_socket, buffer, size_t(length), sender);
}

int64_t nbSocket::Available() {
    const int64_t n = HostNet_Available(m_socket);
    if (n < 0) {
        Socket_PrintError();
        return 1;  // the receive that follows reports the failure
    }
    return n;
}

int64_t nbSocket::Write(const uint8_t* data, int32_t length) {
    if (length < 0) return -1;
    return HostNet_Send(m_socket, data, size_t(length));
}

// Returns length when every byte was sent or queued, so a full count does not mean the peer has
// them. A smaller positive count means the connection failed part way, and a negative one that
// nothing was taken. Queued bytes move only when FlushPending is called.
int64_t nbSocket::SendWhole(const uint8_t* data, int32_t length) {
    if (length < 0) return -1;
    // A datagram goes out in one piece or not at all, so nothing of it is queued.
    if (m_kind == 1) return Write(data, length);
    int32_t sent = 0;
    // Behind bytes that wait, nothing may go ahead of them.
    if (PendingCount() == 0) {
        while (sent < length) {
            const int64_t n = Write(data + sent, length - sent);
            if (n > 0) {
                sent += int32_t(n);
                continue;
            }
            if (n < 0 && HostNet_LastError() == NET_EWOULDBLOCK) break;
            // A failed connection: what went is all that can.
            return sent > 0 ? sent : (n < 0 ? n : -1);
        }
        if (sent == length) return length;
    } else if (PendingCount() + length > kNetSendBacklog) {
        // Refused before a byte is queued, so the stream never carries part of this message. The
        // limit is tested only when bytes already wait: a message whose front has just gone out is
        // queued to its end, or the peer would see it cut.
        return -1;
    }
    // Sent bytes are cut off the front only once they make up at least half of the store, so an
    // erase never moves more bytes than have been sent. With 1000 stored and 600 sent, 400 move
    // down; with 300 sent, everything stays and the offset skips them.
    if (m_pendingSent > 0 && m_pendingSent >= m_pending.size() / 2) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(m_pendingSent));
        m_pendingSent = 0;
    }
    // Only the unsent tail is kept: if 300 of 1000 bytes went out, 700 are appended and the caller
    // is told 1000.
    m_pending.insert(m_pending.end(), data + sent, data + length);
    return length;
}

// Sends waiting bytes in order until none are left, the system takes no more or the connection
// fails. When it would block, m_pendingSent keeps the place and the next call goes on from there.
void nbSocket::FlushPending() {
    while (PendingCount() > 0) {
        const int64_t left = PendingCount();
        // Write takes a 32-bit length, so a larger backlog goes out in pieces of at most
        // 0x40000000 bytes.
        const int64_t n = Write(m_pending.data() + m_pendingSent, int32_t(left < 0x40000000 ? left : 0x40000000));
        if (n > 0) {
            m_pendingSent += size_t(n);
            continue;
        }
        if (n < 0 && HostNet_LastError() == NET_EWOULDBLOCK) return;
        break;  // the connection failed: nothing more will go
    }
    // Reached when all has gone or the connection failed. Either way the store is emptied, so a
    // dead connection is not tried again with the same bytes.
    DropPending();
}

void nbSocket::DropPending() {
    m_pending.clear();
    m_pendingSent = 0;
    // A peer that once fell far behind does not keep its backlog's memory.
    if (m_pending.capacity() > 1024 * 1024) m_pending.shrink_to_fit();
}

// Closes the main handle and forgets unsent bytes, but leaves the broadcast handle and received
// bytes alone. A second call finds m_socket at -1 and closes nothing.
void nbSocket::Disconnect() {
    DropPending();
    if (m_socket < 0) return;
    HostNet_Close(m_socket);
    m_socket = -1;
}

void nbSocket::Close() {
    Disconnect();
    if (m_broadcast >= 0) {
        HostNet_Close(m_broadcast);
        m_broadcast = -1;
    }
}

// Connects without the greeting exchange; returns 0 or the code left in socketLastError.
int32_t nbSocket::ConnectRaw(const char* host, int32_t port) {
    uint8_t* address = Socket_ResolveHost(host);
    if (address == nullptr) {
        char why[64];
        snprintf(why, sizeof why, "the name does not resolve (error %d)", Network_State.socketLastError);
        SayNoConnection(host, port, why);
        return Network_State.socketLastError;
    }
    HostNet_AddressText(address, m_peer);
    // Comes after the lookup, so a name that does not resolve leaves an existing connection as it
    // was.
    Disconnect();
    m_received.Clear();  // a new stream: nothing cut from the old one continues
    m_socket = HostNet_Socket(0);
    if (m_socket < 0) {
        delete[] address;
        SayNoConnection(host, port, "no socket could be made");
        Network_State.socketLastError = -1;
        return Network_State.socketLastError;
    }
    HostNet_SetNoDelay(m_socket);
    // Comes before the handle is made non-blocking: a connect on a non-blocking stream socket
    // usually returns before its outcome is known.
    Network_State.socketLastError = HostNet_Connect(m_socket, address, port);
    delete[] address;
    if (Network_State.socketLastError != 0) {
        // Read before the message and the close below, since either may make system calls that
        // replace the last error.
        const int32_t code = HostNet_LastError();
        char why[64];
        snprintf(why, sizeof why, "error %d", code);
        SayNoConnection(host, port, ErrorTextOf(code) != nullptr ? ErrorTextOf(code) : why);
        Disconnect();
        return Network_State.socketLastError;
    }
    // Connected: reads from here on are polled, never waited for.
    HostNet_SetNonBlocking(m_socket);
    return 0;
}

// Returns 0 when the whole datagram went, -2 when the send failed and -3 when it was cut short; a
// failed lookup returns its own code.
int32_t nbSocket::SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length) {
    uint8_t* address = Socket_ResolveHost(host);
    if (address == nullptr) return Network_State.socketLastError;
    const int64_t sent = HostNet_SendTo(m_socket, address, port, data, size_t(length < 0 ? 0 : length));
    delete[] address;
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

int32_t nbSocket::SendBroadcast(int32_t port, const uint8_t* data, int32_t length) {
    // Broadcasts use a datagram handle of their own, so a stream socket can send them too. It is
    // made at the first call and kept until Close.
    if (m_broadcast < 0) {
        m_broadcast = HostNet_Socket(1);
        if (m_broadcast < 0) return -1;
        HostNet_SetBroadcast(m_broadcast);
    }
    const uint8_t everyone[4] = {255, 255, 255, 255};
    const int64_t sent = HostNet_SendTo(m_broadcast, everyone, port, data, size_t(length < 0 ? 0 : length));
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

// ---- protocol ------------------------------------------------------------------

bool nbSocket::AllocBuffer(int32_t size) {
    MEM_FREE(m_receive);
    // At least one byte is allocated, so m_receive is not null even for size 0; the recorded
    // capacity stays 0 and ReadAll then reads nothing. Bytes held in the old block are lost.
    m_receive = static_cast<uint8_t*>(MEM_ALLOC(size_t(size > 0 ? size : 1), false));
    m_receiveCapacity = size;
    m_receiveCount = 0;
    return true;
}

// Appends to m_receive what the system holds and returns how many bytes this call added. 0 may
// mean nothing waiting, a full buffer, a closed socket or a failure.
int32_t nbSocket::ReadAll() {
    if (m_socket < 0 || m_receive == nullptr) return 0;
    int32_t total = 0;
    for (;;) {
        const int64_t waiting = Available();
        if (waiting <= 0) break;
        const int32_t space = m_receiveCapacity - m_receiveCount;
        // A full buffer stops this call; what is still waiting is read by
        // the next one, after these bytes have been delivered.
        if (space <= 0) break;
        // With 65000 of 65536 bytes used and 2000 waiting, 536 are read and the next round finds
        // no space.
        const int32_t want = waiting < space ? int32_t(waiting) : space;
        const int64_t n = Receive(m_receive + m_receiveCount, want);
        if (n <= 0) break;
        m_receiveCount += int32_t(n);
        total += int32_t(n);
    }
    return total;
}

// True as soon as any new bytes arrive, not when a message is complete, so callers loop with the
// same deadline.
bool nbSocket::WaitForData(int64_t deadlineMs) {
    for (;;) {
        if (ReadAll() > 0) return true;
        if (m_socket < 0) return false;
        // Lets this program's own servers run, so a game can connect to a server it hosts itself.
        // Their events may close this socket; the test of m_socket in the next round then ends the
        // wait.
        Network_PollServers();
        if (Network_NowMs() >= deadlineMs) return false;
        bool ready = false;
        const int32_t handle = m_socket;
        HostNet_PollReadable(&handle, &ready, 1, 1000);
    }
}

int32_t nbSocket::Connect(const char* host, int32_t port) {
    // Servers' events run while we wait; one of them may destroy this
    // socket, which then only closes it.
    ++m_busy;
    const int32_t r = Handshake(host, port);
    --m_busy;
    return r;
}

// Returns 0 when connected, with or without a greeting. Whatever arrived beyond the handshake is
// left at the front of m_receive.
int32_t nbSocket::Handshake(const char* host, int32_t port) {
    const int32_t r = ConnectRaw(host, port);
    if (r != 0) return r;
    // ReadAll reads nothing without a buffer, so the greeting could not arrive.
    if (m_receive == nullptr) AllocBuffer(65536);
    m_receiveCount = 0;
    const int32_t limit = kNetHandshakeWaitMs;
    // The greeting may come in pieces; while what came is the start of it,
    // wait for the rest, all of it within the one wait: a server that drips
    // it a byte at a time must not hold the game for longer.
    const int64_t greetingDeadline = Network_NowMs() + limit;
    char late[64];
    snprintf(late, sizeof late, "the server did not finish the handshake within %d ms", limit);
    for (;;) {
        if (!WaitForData(greetingDeadline)) {
            SayNoConnection(host, port, late);
            Disconnect();
            return -1;
        }
        // The count is tested first, so the comparison covers only a partial greeting and never
        // runs past it. A first byte that differs ends the loop at once, without using up the
        // wait.
        if (m_receiveCount >= kNetGreetingSize ||
            memcmp(m_receive, kNetGreeting, size_t(m_receiveCount)) != 0)
            break;
    }
    if (!Net_IsGreeting(m_receive, m_receiveCount)) {
        // Not one of our servers: connected without a handshake. What it
        // sent stays and is delivered by the next poll.
        return 0;
    }
    // The greeting is taken off the front, so the acknowledgement is looked for at offset 0 even
    // if its first bytes came in the same read.
    m_receiveCount -= kNetGreetingSize;
    memmove(m_receive, m_receive + kNetGreetingSize, size_t(m_receiveCount));

    uint8_t reply[kNetHandshakeSize];
    Net_PutWord(reply, kNetHandshakeWord0);
    Net_PutWord(reply + 4, kNetHandshakeWord1);
    Net_PutWord(reply + 8, uint32_t(kNetHandshakeSize));
    Net_PutWord(reply + 12, 0);
    Write(reply, kNetHandshakeSize);

    // The acknowledgement gets a wait of its own, so the handshake as a whole may take about twice
    // the limit.
    const int64_t ackDeadline = Network_NowMs() + limit;
    while (m_receiveCount < kNetAckSize) {
        if (!WaitForData(ackDeadline)) {
            SayNoConnection(host, port, late);
            Disconnect();
            m_receiveCount = 0;
            return -1;
        }
    }
    const uint8_t* a = m_receive;
    if (Net_GetWord(a) != kNetAckWord0 || Net_GetWord(a + 4) != kNetAckWord1 ||
        Net_GetWord(a + 8) != uint32_t(kNetAckSize)) {
        SayNoConnection(host, port, "the server's answer to the handshake is not ours");
        Disconnect();
        m_receiveCount = 0;
        return -1;
    }
    // Bytes that came with the acknowledgement are the first packets: they
    // are delivered by the next poll.
    m_receiveCount -= kNetAckSize;
    memmove(m_receive, m_receive + kNetAckSize, size_t(m_receiveCount));
    return 0;
}

// Writes the header for a payload of length bytes and makes room behind it; the caller copies the
// payload there. Net_TakePacket reads the length back from offset 8.
bool nbSocket::Stage(int32_t length) {
    // Leaves room for the header below the limit, so the callers' length plus header size cannot
    // overflow.
    if (length < 0 || length > 0x7FFFFFFF - 1024 - kNetPacketHeaderSize) return false;
    if (!GrowBlock(&m_staging, &m_stagingCapacity, int64_t(length) + kNetPacketHeaderSize)) return false;
    Net_PutWord(m_staging, kNetPacketMagic);
    Net_PutWord(m_staging + 4, uint32_t(kNetPacketHeaderSize));
    Net_PutWord(m_staging + 8, uint32_t(length));
    return true;
}

int64_t nbSocket::SendPacket(const uint8_t* data, int32_t length) {
    if (!Stage(length)) return -1;
    if (length > 0) memcpy(m_staging + kNetPacketHeaderSize, data, size_t(length));
    // Header and payload leave as one message, so SendWhole queues or refuses them together.
    return SendWhole(m_staging, length + kNetPacketHeaderSize);
}

int32_t nbSocket::SendPacketTo(const char* host, int32_t port, const uint8_t* data, int32_t length) {
    if (!Stage(length)) return -1;
    if (length > 0) memcpy(m_staging + kNetPacketHeaderSize, data, size_t(length));
    // Both parts must share one datagram: the receiving side does not join datagrams, and a
    // payload sent apart would be posted as a raw packet.
    return SendTo(host, port, m_staging, length + kNetPacketHeaderSize);
}

void nbSocket::PostReceived() {
    const int32_t count = m_receiveCount;
    // Cleared before delivery, so an event that leads back here finds nothing and the same bytes
    // are not posted twice.
    m_receiveCount = 0;
    if (count <= 0) return;
    PostData(count, m_receive);
}

namespace {

// A plain socket's records: framed packets and raw runs.
class SocketReader final : public NetRecordReader {
public:
    explicit SocketReader(nbSocket* socket) : m_socket(socket) {}
    int64_t Take(const uint8_t* p, int64_t available) override {
        // A UDP socket's reads are whole datagrams: nothing continues.
        return Net_TakePacket(m_socket, p, available, m_socket->m_kind != 1);
    }

private:
    // Borrowed: the reader lives only for the length of one PostData call.
    nbSocket* m_socket;
};

}  // namespace

void nbSocket::PostData(int32_t count, const uint8_t* bytes) {
    // Null stands for the socket's own receive buffer.
    if (bytes == nullptr) bytes = m_receive;
    if (count <= 0 || bytes == nullptr) return;
    // Held while events run, so that destroying the socket in one of them only marks it. Unlike
    // nbServer::HandleData, this does not delete a marked socket on the way out.
    ++m_busy;
    SocketReader reader(this);
    m_received.Feed(bytes, count, reader);
    --m_busy;
}

// False when needed is beyond the size limit; the buffer then stays as it was.
bool nbSocket::GrowReceive(int64_t needed) { return GrowBlock(&m_receive, &m_receiveCapacity, needed); }
