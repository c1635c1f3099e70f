// The 64 network slots scripts name sockets and servers by, their poll once
// a frame, and the networking event (asynchronous "other" event 68) that
// delivers connects, disconnects and packets with a map in async_load.
#pragma once

#include "network/Network_State.h"

#include <cstdint>

constexpr int32_t kNetworkEvent = 68;

// All slots free; registered built-ins are separate.
void Network_Init();
int32_t Network_AllocSlot();
// The slot when it is in use, else null.
Network_Slot* Network_GetSlot(int32_t slot);
void Network_Destroy(int32_t slot);
int32_t Network_FreeSocketSlot(nbSocket* socket);
void Network_Poll();
void Network_PollServers();
void Network_Shutdown();
void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, bool connected, const char* ip);
// A packet: a fixed buffer of exactly its bytes lives for the event.
void Network_PostDataEvent(int32_t slot, const uint8_t* bytes, int32_t size);

// The clock the handshake waits (kNetHandshakeWaitMs) are measured on, in
// milliseconds (NetworkHooks.clockMs). A server's client that has not
// replied to the greeting within the wait is closed.
int64_t Network_NowMs();

// What scripts see of the event:
// the map is a ds_map of 8 buckets in the map table, emptied before each
// later event (made again when a script destroyed it), and the event an
// "other" event 68 pass with async_load naming it.
int32_t Network_PrepareEventMap(int32_t map);
void Network_PerformEvent(int32_t map);
