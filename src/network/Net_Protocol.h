// The wire constants of the connect handshake, packet framing and debugger
// records. Every program that speaks the protocol (the engine, its own
// servers, debugger clients, the test peers) takes them from here. All words
// go over the wire as 32-bit little-endian unsigned integers.
#pragma once

#include <cstdint>
#include <cstring>

// The greeting a server sends first: the text and its terminating NUL.
constexpr char kNetGreeting[] = "Quillmere-Connect";
constexpr int32_t kNetGreetingSize = 18;
static_assert(sizeof(kNetGreeting) == kNetGreetingSize);

// Client handshake reply: the two words, then 16, then 0.
constexpr uint32_t kNetHandshakeWord0 = 0x514D4321u;
constexpr uint32_t kNetHandshakeWord1 = 0x48656C6Fu;
constexpr int32_t kNetHandshakeSize = 16;
// Server acknowledgement: the two words, then 12.
constexpr uint32_t kNetAckWord0 = 0x514D4F4Bu;
constexpr uint32_t kNetAckWord1 = 0x57656C63u;
constexpr int32_t kNetAckSize = 12;

// Framed packet: magic, header size (12), payload length, payload.
constexpr uint32_t kNetPacketMagic = 0xDEADC0DEu;
constexpr int32_t kNetPacketHeaderSize = 12;

// Debugger command record: magic, 44, command, total size, seven more words.
constexpr uint32_t kNetDebugMagic = 0xBE11C0DEu;
constexpr int32_t kNetDebugRecordSize = 44;

inline uint32_t Net_GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Net_PutWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// True when the bytes open with a packet header (magic then 12).
inline bool Net_IsPacketHeader(const uint8_t* p, int64_t remaining) {
    return remaining >= kNetPacketHeaderSize && Net_GetWord(p) == kNetPacketMagic &&
           Net_GetWord(p + 4) == uint32_t(kNetPacketHeaderSize);
}
