#include "network/Net_Receiver.h"

#include "base/MemoryManager.h"
#include "network/Net_Manager.h"
#include "network/Net_Protocol.h"
#include "network/Net_Socket.h"

#include <cstring>

namespace {

// An emptied store larger than this is given back: a client that once sent
// a large packet does not hold its size for ever.
constexpr int64_t kKeptCapacity = 64 * 1024;

// The bytes could still become a packet header once more arrive.
bool IsHeaderPrefix(const uint8_t* p, int64_t count) {
    uint8_t header[8];
    Net_PutWord(header, kNetPacketMagic);
    Net_PutWord(header + 4, uint32_t(kNetPacketHeaderSize));
    return count < kNetPacketHeaderSize && memcmp(p, header, size_t(count < 8 ? count : 8)) == 0;
}

}  // namespace

NetReceiver::~NetReceiver() { MEM_FREE(m_data); }

void NetReceiver::Clear() {
    m_count = 0;
    ++m_generation;
}

void NetReceiver::Append(const uint8_t* bytes, int64_t count) {
    const int64_t needed = m_count + count;
    if (needed > m_capacity) {
        int64_t grown = m_capacity + m_capacity / 2;
        if (grown < needed) grown = needed;
        if (grown < 4096) grown = 4096;
        MEM_SETLENGTH(&m_data, size_t(grown));
        m_capacity = grown;
    }
    memcpy(m_data + m_count, bytes, size_t(count));
    m_count = needed;
    Network_State.receivedBytesCopied += count;
}

void NetReceiver::Feed(const uint8_t* bytes, int64_t count, NetRecordReader& reader) {
    if (count <= 0) return;
    // Without kept bytes the read is taken where it lies; otherwise it joins
    // them at the end of the store.
    const bool fromStore = m_count > 0;
    if (fromStore) Append(bytes, count);
    const uint8_t* p = fromStore ? m_data : bytes;
    const int64_t n = fromStore ? m_count : count;
    const uint32_t generation = m_generation;
    int64_t pos = 0;
    bool stopped = false;
    while (pos < n) {
        const int64_t used = reader.Take(p + pos, n - pos);
        if (m_generation != generation) return;
        if (used == kNetRecordWait) break;
        if (used < 0) {
            stopped = true;
            break;
        }
        pos += used < n - pos ? used : n - pos;
    }
    const int64_t rest = stopped ? 0 : n - pos;
    if (fromStore) {
        // What is left is one cut record: it moves to the front once, and
        // stays there while its remaining bytes arrive.
        if (pos > 0 && rest > 0) {
            memmove(m_data, m_data + pos, size_t(rest));
            Network_State.receivedBytesCopied += rest;
        }
        m_count = rest;
    } else if (rest > 0) {
        Append(p + pos, rest);
    }
    if (m_count == 0 && m_capacity > kKeptCapacity) {
        MEM_FREE(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }
}

int64_t Net_TakePacket(nbSocket* socket, const uint8_t* p, int64_t available, bool stream) {
    if (socket->m_doomed) return kNetRecordStop;
    if (Net_IsPacketHeader(p, available)) {
        const uint32_t declared = Net_GetWord(p + 8);
        if (declared <= uint32_t(kNetPacketCap)) {
            const int64_t whole = kNetPacketHeaderSize + int64_t(declared);
            if (whole <= available) {
                if (declared > 0) Network_PostDataEvent(socket->m_slot, p + kNetPacketHeaderSize, int32_t(declared));
                return whole;
            }
            if (stream) return kNetRecordWait;
        }
    } else if (stream && IsHeaderPrefix(p, available)) {
        return kNetRecordWait;
    }
    Network_PostDataEvent(socket->m_slot, p, int32_t(available));
    return available;
}

