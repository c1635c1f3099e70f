/*
 * Wraps POSIX IPv4 sockets as plain integer descriptors and turns errno into the NET_ codes.
 * Wrappers that report a code do so through Fail, which stores the mapped value in a per-thread
 * variable and returns -1; Check and Count build on it for calls whose success is a plain 0 or a
 * byte count. Address bytes stay in network order throughout, while ports are converted at the
 * system calls. Name resolution returns its code directly instead. The last part finds the user
 * behind a loopback peer by looking up the connection's two ends in the system's socket tables.
 */
#include "host/net/HostNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <vector>

namespace {

thread_local int32_t t_lastError = 0;

// Some errno values share a code, as EPIPE and ECONNRESET do. One with no case here, such as
// ENETUNREACH, gives 0, so a call can return -1 while HostNet_LastError reads 0: callers must test
// the return value, not the code.
int32_t MapErrno(int e) {
    switch (e) {
    case EINTR: return NET_EINTR;
    case EBADF: return NET_EBADF;
    case EACCES: case EPERM: return NET_EACCES;
    case EFAULT: return NET_EFAULT;
    case EINVAL: return NET_EINVAL;
    case EMFILE: case ENFILE: return NET_EMFILE;
    case EAGAIN: return NET_EWOULDBLOCK;
    case EINPROGRESS: return NET_EINPROGRESS;
    case EALREADY: return NET_EALREADY;
    case ENOTSOCK: return NET_ENOTSOCK;
    case EDESTADDRREQ: return NET_EDESTADDRREQ;
    case EMSGSIZE: return NET_EMSGSIZE;
    case EPROTOTYPE: return NET_EPROTOTYPE;
    case ENOPROTOOPT: return NET_ENOPROTOOPT;
    case EPROTONOSUPPORT: return NET_EPROTONOSUPPORT;
    case EOPNOTSUPP: return NET_EOPNOTSUPP;
    case ECONNRESET: case EPIPE: return NET_ECONNRESET;
    case ETIMEDOUT: return NET_ETIMEDOUT;
    case ECONNREFUSED: return NET_ECONNREFUSED;
    default: return 0;
    }
}

// Reads errno, so it must run straight after the failed call, before another library call can
// change it.
int32_t Fail() {
    t_lastError = MapErrno(errno);
    return -1;
}

int32_t Check(int result) {
    if (result < 0) return Fail();
    t_lastError = 0;
    return 0;
}

// The port is cut to its low 16 bits, so 65616 would become 80. A null address selects INADDR_ANY.
sockaddr_in MakeAddress(const uint8_t* address, int32_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (address != nullptr) memcpy(&a.sin_addr.s_addr, address, 4);
    else a.sin_addr.s_addr = htonl(INADDR_ANY);
    return a;
}

void TextOf(const sockaddr_in& a, char* out) {
    const auto* b = reinterpret_cast<const uint8_t*>(&a.sin_addr.s_addr);
    HostNet_AddressText(b, out);
}

int64_t Count(ssize_t n) {
    if (n < 0) return Fail();
    t_lastError = 0;
    return n;
}

}  // namespace

int32_t HostNet_LastError() { return t_lastError; }

int32_t HostNet_Socket(int32_t kind) {
    const int fd = kind == 1 ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                             : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return Fail();
    return fd;
}

// The shutdown ends the connection even if a duplicated descriptor still refers to it, which close
// alone would not do. Its failure on an unconnected socket is ignored.
void HostNet_Close(int32_t handle) {
    if (handle < 0) return;
    shutdown(handle, SHUT_RDWR);
    close(handle);
}

int32_t HostNet_SetNoDelay(int32_t handle) {
    const int on = 1;
    return Check(setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)));
}

// With l_onoff at 0, close returns at once and the system still tries to deliver unsent data in
// the background.
int32_t HostNet_SetLingerOff(int32_t handle) {
    linger l;
    l.l_onoff = 0;
    l.l_linger = 0;
    return Check(setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof(l)));
}

int32_t HostNet_SetNonBlocking(int32_t handle) {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return Fail();
    return Check(fcntl(handle, F_SETFL, flags | O_NONBLOCK));
}

// Milliseconds are split into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero and
// negative values give a zero timeval, which means waiting without limit. A call that times out
// fails with EAGAIN, seen as NET_EWOULDBLOCK. If the receive timeout cannot be set, the send
// timeout is not tried.
int32_t HostNet_SetTimeouts(int32_t handle, int32_t receiveMs, int32_t sendMs) {
    auto toTime = [](int32_t ms) {
        if (ms < 0) ms = 0;
        timeval t;
        t.tv_sec = ms / 1000;
        t.tv_usec = (ms % 1000) * 1000;
        return t;
    };
    const timeval r = toTime(receiveMs);
    if (Check(setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof(r))) != 0) return -1;
    const timeval s = toTime(sendMs);
    return Check(setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof(s)));
}

// Without this option a send to a broadcast address is refused with EACCES, reported as
// NET_EACCES.
int32_t HostNet_SetBroadcast(int32_t handle) {
    const int on = 1;
    return Check(setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)));
}

// Has to precede HostNet_Bind to affect it; on Linux it allows binding a port whose old
// connections are still in TIME_WAIT.
int32_t HostNet_SetReuseAddress(int32_t handle) {
    const int on = 1;
    return Check(setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)));
}

int32_t HostNet_Bind(int32_t handle, const uint8_t* address, int32_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return Check(bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof(a)));
}

int32_t HostNet_Listen(int32_t handle, int32_t backlog) { return Check(listen(handle, backlog)); }

int32_t HostNet_Accept(int32_t handle, char* peer) {
    sockaddr_in a;
    socklen_t length = sizeof(a);
    // Accepted handles do not inherit O_NONBLOCK on Linux: ask for it.
    const int fd = accept4(handle, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return Fail();
    t_lastError = 0;
    if (peer != nullptr) TextOf(a, peer);
    return fd;
}

int32_t HostNet_Connect(int32_t handle, const uint8_t* address, int32_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    int r;
    do {
        r = connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    } while (r < 0 && errno == EINTR);
    return Check(r);
}

bool HostNet_PeerText(int32_t handle, char* peer) {
    sockaddr_in a;
    socklen_t length = sizeof(a);
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET) {
        peer[0] = '\0';
        return false;
    }
    TextOf(a, peer);
    return true;
}

int64_t HostNet_Receive(int32_t handle, void* buffer, size_t length) {
    return Count(recv(handle, buffer, length, MSG_NOSIGNAL));
}

int64_t HostNet_ReceiveFrom(int32_t handle, void* buffer, size_t length, char* sender) {
    sockaddr_in a;
    socklen_t alength = sizeof(a);
    // Zeroed because a receive may leave the address unwritten; sin_family then stays 0 and no
    // stale bytes are printed as a sender.
    memset(&a, 0, sizeof(a));
    const ssize_t n = recvfrom(handle, buffer, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), &alength);
    if (sender != nullptr) {
        if (n >= 0 && a.sin_family == AF_INET) TextOf(a, sender);
        else sender[0] = '\0';
    }
    // On failure only sender[0] can have been written since recvfrom, so errno is still that
    // call's own when Fail reads it.
    return Count(n);
}

// A stream may accept fewer bytes than length, and the caller must then send the rest.
// MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, reported as NET_ECONNRESET.
int64_t HostNet_Send(int32_t handle, const void* data, size_t length) {
    return Count(send(handle, data, length, MSG_NOSIGNAL));
}

int64_t HostNet_SendTo(int32_t handle, const uint8_t* address, int32_t port, const void* data, size_t length) {
    const sockaddr_in a = MakeAddress(address, port);
    return Count(sendto(handle, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof(a)));
}

int64_t HostNet_Available(int32_t handle) {
    int waiting = 0;
    if (ioctl(handle, FIONREAD, &waiting) != 0) return Fail();
    t_lastError = 0;
    return waiting;
}

// The marks in ready are cleared before the wait, so a timeout or failure leaves no old ones.
// ppoll ignores a negative handle, which therefore stays not ready. A signal during the wait gives
// -1 with NET_EINTR.
int32_t HostNet_PollReadable(const int32_t* handles, bool* ready, int32_t count, int32_t timeoutUs) {
    std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        fds[size_t(i)].fd = handles[i];
        fds[size_t(i)].events = POLLIN;
        fds[size_t(i)].revents = 0;
        ready[i] = false;
    }
    timespec wait;
    // 1500000 us becomes 1 s and 500000000 ns; a negative timeout acts like 0.
    wait.tv_sec = timeoutUs <= 0 ? 0 : timeoutUs / 1000000;
    wait.tv_nsec = timeoutUs <= 0 ? 0 : long(timeoutUs % 1000000) * 1000;
    const int n = ppoll(fds.data(), fds.size(), &wait, nullptr);
    if (n < 0) return Fail();
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A closed or failed handle counts as readable: its read reports it.
        if (fds[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ready[i] = true;
            ++found;
        }
    }
    return found;
}

// The code is returned, not stored, so HostNet_LastError keeps its earlier value. address is
// written only on success.
int32_t HostNet_Resolve(const char* name, uint8_t* address) {
    // Dotted text in any of the classic forms ("127.1" too) is taken as is.
    in_addr dotted;
    if (inet_aton(name, &dotted) != 0) {
        memcpy(address, &dotted.s_addr, 4);
        return 0;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(name, nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
        if (found != nullptr) freeaddrinfo(found);
        return r == EAI_AGAIN ? NET_TRY_AGAIN : (r == EAI_NONAME || r == EAI_NODATA ? NET_HOST_NOT_FOUND : NET_NO_RECOVERY);
    }
    // Only the first result is used. The AF_INET hint is what makes this cast valid, and the bytes
    // must be copied out before the list is freed.
    const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    memcpy(address, &a->sin_addr.s_addr, 4);
    freeaddrinfo(found);
    return 0;
}

void HostNet_AddressText(const uint8_t* a, char* out) {
    snprintf(out, 16, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

// After a bind to port 0, this tells which port the system chose.
int32_t HostNet_LocalPort(int32_t handle) {
    sockaddr_in a;
    socklen_t length = sizeof(a);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return Fail();
    return ntohs(a.sin_port);
}

namespace {

// An address field of a socket table: "0100007F:1F90" for IPv4, or 32 hex
// digits for IPv6, of which only IPv4-mapped ones name an IPv4 peer. The
// address is the 32-bit word as it lies in memory, printed as a number.
bool ParseTableAddress(const std::string& field, uint32_t* address, int32_t* port) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return false;
    std::string host = field.substr(0, colon);
    // The last 8 of the 32 digits hold the IPv4 word; once the mapped prefix is checked and
    // dropped, both forms parse alike.
    if (host.size() == 32) {
        if (host.compare(0, 24, "0000000000000000FFFF0000") != 0) return false;
        host = host.substr(24);
    }
    if (host.size() != 8) return false;
    char* end = nullptr;
    *address = uint32_t(strtoul(host.c_str(), &end, 16));
    if (*end != '\0') return false;
    *port = int32_t(strtol(field.c_str() + colon + 1, &end, 16));
    return *end == '\0';
}

}  // namespace

bool HostNet_FindSocketOwner(const char* table, const uint8_t* local, int32_t localPort, const uint8_t* remote,
                             int32_t remotePort, uint32_t* uid) {
    uint32_t wantLocal = 0, wantRemote = 0;
    memcpy(&wantLocal, local, 4);
    memcpy(&wantRemote, remote, 4);
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, owner, timeout, inode;
        // The seven fields up to retransmits must be present, otherwise the row is skipped.
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits)) continue;
        uint32_t a = 0, b = 0;
        int32_t pa = 0, pb = 0;
        if (!ParseTableAddress(localField, &a, &pa) || !ParseTableAddress(remoteField, &b, &pb)) continue;
        if (a != wantLocal || pa != localPort || b != wantRemote || pb != remotePort) continue;
        // Only a live socket that a process holds says who is at the other
        // end: one the peer has closed lingers (TIME_WAIT, FIN_WAIT2) listed
        // as root's and held by no one, and the same pair of addresses may
        // be in use again by anyone.
        if (state != "01") continue;
        char* end = nullptr;
        // Any of these three may be missing, which leaves its string empty. A missing owner ends
        // the search with false, while a missing or all-zero inode only moves on to the next row.
        fields >> owner >> timeout >> inode;
        const unsigned long value = owner.empty() ? 0 : strtoul(owner.c_str(), &end, 10);
        if (owner.empty() || *end != '\0') return false;  // an owner that cannot be read is no one's
        if (inode.empty() || inode.find_first_not_of('0') == std::string::npos) continue;
        *uid = uint32_t(value);
        return true;
    }
    return false;
}

// Both ends must be IPv4. The search runs with the roles swapped, because the row wanted is the
// peer's own. The tcp6 table is tried when the first gives no answer, since a peer using an IPv6
// socket is listed there. uid is written only when the result is true.
bool HostNet_LoopbackPeerUid(int32_t handle, uint32_t* uid) {
    sockaddr_in ours, theirs;
    socklen_t length = sizeof(ours);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&ours), &length) != 0 || ours.sin_family != AF_INET)
        return false;
    length = sizeof(theirs);
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &length) != 0 || theirs.sin_family != AF_INET)
        return false;
    // The peer's socket: its local address is our remote one.
    const auto* peer = reinterpret_cast<const uint8_t*>(&theirs.sin_addr.s_addr);
    const auto* self = reinterpret_cast<const uint8_t*>(&ours.sin_addr.s_addr);
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        if (HostNet_FindSocketOwner(text.str().c_str(), peer, ntohs(theirs.sin_port), self, ntohs(ours.sin_port), uid))
            return true;
    }
    return false;
}

uint32_t HostNet_OwnUid() { return uint32_t(getuid()); }
