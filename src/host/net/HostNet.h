// Sockets of the host layer, over POSIX: IPv4 TCP and UDP handles, their
// options, readiness by poll() (no descriptor limit), name resolution and
// the error codes the networking subsystem reports. Sends never raise
// SIGPIPE. Handles are plain descriptors; -1 is "no handle".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kHostNetNoHandle = -1;

// Error codes reported to scripts and printed on the console. They keep the
// numbers games were written against; errno values are mapped onto them.
enum HostNetError : int32_t {
    NET_EINTR = 10004,
    NET_EBADF = 10009,
    NET_EACCES = 10013,
    NET_EFAULT = 10014,
    NET_EINVAL = 10022,
    NET_EMFILE = 10024,
    NET_EWOULDBLOCK = 10035,
    NET_EINPROGRESS = 10036,
    NET_EALREADY = 10037,
    NET_ENOTSOCK = 10038,
    NET_EDESTADDRREQ = 10039,
    NET_EMSGSIZE = 10040,
    NET_EPROTOTYPE = 10041,
    NET_ENOPROTOOPT = 10042,
    NET_EPROTONOSUPPORT = 10043,
    NET_EOPNOTSUPP = 10045,
    NET_ECONNRESET = 10054,
    NET_ETIMEDOUT = 10060,
    NET_ECONNREFUSED = 10061,
    NET_SERVICE_NOT_FOUND = 10108,
    // Resolver failures (always positive).
    NET_HOST_NOT_FOUND = 11001,
    NET_TRY_AGAIN = 11002,
    NET_NO_RECOVERY = 11003,
};

// The code of the last failed call on this thread (0 when the last one
// succeeded or its failure has no code of ours).
int32_t HostNet_LastError();

// kind 1: UDP datagram socket; anything else: TCP stream socket.
int32_t HostNet_Socket(int32_t kind);
// shutdown (both ways) then close; harmless on kHostNetNoHandle.
void HostNet_Close(int32_t handle);
// Each returns 0 or -1 (with HostNet_LastError set).
int32_t HostNet_SetNoDelay(int32_t handle);
int32_t HostNet_SetLingerOff(int32_t handle);
int32_t HostNet_SetNonBlocking(int32_t handle);
int32_t HostNet_SetTimeouts(int32_t handle, int32_t receiveMs, int32_t sendMs);
int32_t HostNet_SetBroadcast(int32_t handle);
int32_t HostNet_SetReuseAddress(int32_t handle);
// Binds to the IPv4 address (network byte order, 4 bytes; null: any) and
// port (host order).
int32_t HostNet_Bind(int32_t handle, const uint8_t* address, int32_t port);
int32_t HostNet_Listen(int32_t handle, int32_t backlog);
// The accepted handle (made non-blocking like its listener) or -1; peer
// receives the dotted address of the peer (at least 16 bytes).
int32_t HostNet_Accept(int32_t handle, char* peer);
// Blocking connect to an IPv4 address and port: 0 or -1.
int32_t HostNet_Connect(int32_t handle, const uint8_t* address, int32_t port);
// The dotted text of the connected peer into peer (16 bytes); false when
// unknown.
bool HostNet_PeerText(int32_t handle, char* peer);

// Byte counts, 0 at the end of a stream, or -1.
int64_t HostNet_Receive(int32_t handle, void* buffer, size_t length);
// A datagram, with the sender's dotted text into sender (16 bytes).
int64_t HostNet_ReceiveFrom(int32_t handle, void* buffer, size_t length, char* sender);
int64_t HostNet_Send(int32_t handle, const void* data, size_t length);
int64_t HostNet_SendTo(int32_t handle, const uint8_t* address, int32_t port, const void* data, size_t length);
// Bytes waiting to be read, or -1 when the query fails.
int64_t HostNet_Available(int32_t handle);

// Readiness for reading of count handles: ready[i] is set for each one that
// is readable, closed or in error. Waits at most timeoutUs microseconds (0
// does not wait). The number ready, or -1.
int32_t HostNet_PollReadable(const int32_t* handles, bool* ready, int32_t count, int32_t timeoutUs);

// Resolves a host name or dotted text to an IPv4 address (4 bytes, network
// order): 0, or a resolver code of HostNetError.
int32_t HostNet_Resolve(const char* name, uint8_t* address);
// Dotted text of an address into out (16 bytes).
void HostNet_AddressText(const uint8_t* address, char* out);
// The local port a handle is bound to (host order), or -1.
int32_t HostNet_LocalPort(int32_t handle);

// Who is at the other end of a loopback TCP connection (handle: our end):
// the user id owning the peer's socket, found in the system's socket
// tables (/proc/net/tcp, and tcp6 for IPv4-mapped peers) by the pair of
// addresses, the peer's own and ours. false when it cannot be found.
bool HostNet_LoopbackPeerUid(int32_t handle, uint32_t* uid);
// The search behind it over one table's text: the established socket,
// held by a process (a non-zero inode), whose local address is
// local:localPort and remote address remote:remotePort (addresses 4
// bytes, network order; ports host order). A closed socket that lingers
// (TIME_WAIT, listed with user 0 and no inode) is no one's; false too when
// the matching socket's owner cannot be read.
bool HostNet_FindSocketOwner(const char* table, const uint8_t* local, int32_t localPort, const uint8_t* remote,
                             int32_t remotePort, uint32_t* uid);
// The user id this program runs as.
uint32_t HostNet_OwnUid();
