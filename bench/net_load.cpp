// The load of the side-by-side networking benchmark (scripts/bench-net): N
// loopback connections to an echo server, each passing the connect
// handshake and then keeping one framed 64-byte packet in flight, for the
// given seconds. Prints "packets N" and "pps X" (echoed packets a second).
//   net_load PORT CONNECTIONS SECONDS
#include "network/Net_Protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected socket, or -1 after 200 attempts with 50 ms between them, about 10 seconds
// of waiting.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int on = 1;
            // Without this, small packets could be held back until earlier data is acknowledged,
            // and the figure would measure that delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        usleep(50000);  // the server may still be starting
    }
    return -1;
}

// Loops because a stream may deliver fewer bytes than asked for. It never takes more than n, so
// what follows stays in the socket for the next read. A closed connection or an error gives false.
bool ReadExactly(int fd, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Waits for the greeting, answers with four words at offsets 0, 4, 8 and 12, then reads the
// acknowledgement. Just the first word of that is compared, but all of it is read, so the bytes
// counted later start at a packet boundary.
bool Handshake(int fd) {
    uint8_t greeting[kNetGreetingSize];
    if (!ReadExactly(fd, greeting, sizeof greeting) || memcmp(greeting, kNetGreeting, sizeof greeting) != 0)
        return false;
    uint8_t reply[kNetHandshakeSize];
    Net_PutWord(reply, kNetHandshakeWord0);
    Net_PutWord(reply + 4, kNetHandshakeWord1);
    Net_PutWord(reply + 8, uint32_t(kNetHandshakeSize));
    Net_PutWord(reply + 12, 0);
    if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) return false;
    uint8_t ack[kNetAckSize];
    return ReadExactly(fd, ack, sizeof ack) && Net_GetWord(ack) == kNetAckWord0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: net_load PORT CONNECTIONS SECONDS\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const int connections = atoi(argv[2]);
    const double seconds = atof(argv[3]);

    constexpr size_t kPayload = 64;
    constexpr size_t kPacket = kPayload + kNetPacketHeaderSize;
    uint8_t packet[kPacket];
    // The header is three words: magic, header size, payload size. The packet is built once and
    // the same bytes are sent on every connection.
    Net_PutWord(packet, kNetPacketMagic);
    Net_PutWord(packet + 4, uint32_t(kNetPacketHeaderSize));
    Net_PutWord(packet + 8, uint32_t(kPayload));
    for (size_t i = 0; i < kPayload; ++i) packet[kNetPacketHeaderSize + i] = uint8_t(i);

    std::vector<pollfd> fds;
    std::vector<size_t> pending;  // bytes of the echo still to come, per connection
    // All connections are made and past the handshake before the clock starts, so setup is not in
    // the rate.
    for (int i = 0; i < connections; ++i) {
        const int fd = ConnectTo(port);
        if (fd < 0 || !Handshake(fd)) {
            fprintf(stderr, "net_load: connection %d failed\n", i);
            return 1;
        }
        // fds and pending share an index, so both must grow together.
        fds.push_back({fd, POLLIN, 0});
        pending.push_back(0);
    }

    long long echoed = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // Primes each connection with one packet. The loop below sends only when an echo is complete,
    // so without this nothing would ever arrive.
    for (size_t i = 0; i < fds.size(); ++i) {
        send(fds[i].fd, packet, kPacket, MSG_NOSIGNAL);
        pending[i] = kPacket;
    }
    // Shared by all connections and overwritten by each read: the echoes are counted by length,
    // and their contents are not compared.
    std::vector<uint8_t> sink(65536);
    while (Clock::now() < end) {
        // The 100 ms timeout lets the end time be checked even when no echo arrives.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t r = recv(fds[i].fd, sink.data(), sink.size(), 0);
            if (r <= 0) {
                fprintf(stderr, "net_load: the server closed connection %zu\n", i);
                return 1;
            }
            size_t got = size_t(r);
            // Echoes may arrive joined or cut: count whole packets.
            while (got >= pending[i]) {
                got -= pending[i];
                ++echoed;
                pending[i] = kPacket;
                send(fds[i].fd, packet, kPacket, MSG_NOSIGNAL);
            }
            // The loop above leaves got below pending, so this unsigned subtraction cannot wrap
            // and pending stays at least 1. With 10 bytes pending and 30 read, 10 finish a packet,
            // which is counted and replaced, and the other 20 leave kPacket - 20 pending.
            pending[i] -= got;
        }
    }
    // Measured afresh, since the last poll or pass may run beyond the requested end.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    printf("packets %lld\npps %.0f\n", echoed, double(echoed) / elapsed);
    for (const pollfd& p : fds) close(p.fd);
    return 0;
}
