// The receive side of a connection, shared by plain sockets and a server's
// clients: the bytes of each read go in, records come off the front as they
// complete (framed packets and raw runs; on a server's clients also the
// handshake reply and debugger records), and a record cut by the end of a
// read waits, gathered in place, for the rest.
#pragma once

#include <cstdint>

class nbSocket;

// What a record reader answers besides the count of bytes it used.
constexpr int64_t kNetRecordWait = 0;   // the record is cut: keep it for the next read
constexpr int64_t kNetRecordStop = -1;  // the connection is done with: drop the rest

class NetRecordReader {
public:
    // Takes the record that starts at p (available > 0 bytes): the bytes
    // it used (at most available), kNetRecordWait or kNetRecordStop.
    virtual int64_t Take(const uint8_t* p, int64_t available) = 0;

protected:
    ~NetRecordReader() = default;
};

class NetReceiver {
public:
    NetReceiver() = default;
    ~NetReceiver();
    NetReceiver(const NetReceiver&) = delete;
    NetReceiver& operator=(const NetReceiver&) = delete;

    // Hands the bytes of one read, behind those kept from earlier reads, to
    // the reader a record at a time. Bytes are copied only to be kept, each
    // once, so a large record arriving in many reads costs what it weighs.
    // The reader's events must not feed this receiver again.
    void Feed(const uint8_t* bytes, int64_t count, NetRecordReader& reader);
    // Forgets the kept bytes (a new connection); a feed under way stops.
    void Clear();
    int64_t KeptCount() const { return m_count; }

private:
    void Append(const uint8_t* bytes, int64_t count);

    uint8_t* m_data = nullptr;
    int64_t m_count = 0;
    int64_t m_capacity = 0;
    uint32_t m_generation = 0;
};

// Framed packets and raw runs, the records of every stream once connected:
// a whole framed packet posts its payload, anything else posts all the
// bytes as one raw packet. On a stream (not datagrams) a packet cut by the
// read, or the start of a header, waits for the rest. Posts name the
// socket's slot; a socket a script destroyed stops the delivery.
int64_t Net_TakePacket(nbSocket* socket, const uint8_t* p, int64_t available, bool stream);

