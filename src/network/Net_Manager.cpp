/*
 * Keeps the table of network slots, polls what they hold and turns connects, disconnects and
 * packets into script events. Network_Start must install the hooks before anything is polled or
 * posted, since the clock, the map and the event itself are reached through them. Every event goes
 * through the one shared eventMap: prepared, filled, then performed. A script run by an event may
 * destroy the very object being polled, so busy objects are marked doomed and PollSlot deletes
 * them once their calls have returned.
 */
#include "network/Net_Manager.h"
#include "network/Network_State.h"

#include "base/MemoryManager.h"
#include "data/Buffer.h"
#include "data/DS_Async.h"
#include "network/Debug_Link.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"

#include <cstring>

namespace {

// A socket or server whose events are running when it is destroyed is only
// closed and marked; whoever runs its events deletes it afterwards.
void DestroySocket(nbSocket* socket) {
    if (socket->m_owner != nullptr) socket->m_owner->ForgetClient(socket);
    socket->Close();
    // The slot has been released by now and its number may be handed out again while a doomed
    // socket lives on.
    socket->m_slot = -1;
    if (socket->m_busy > 0) socket->m_doomed = true;
    else delete socket;
}

// Unlike a socket, a busy server is not shut down here: that waits with the deletion until Process
// has returned in PollSlot.
void DestroyServer(nbServer* server) {
    if (server->m_busy > 0) {
        server->m_doomed = true;
        return;
    }
    server->Shutdown();
    delete server;
}

void PollSlot(int32_t i, bool serversOnly) {
    Network_Slot& s = Network_State.slots[i];
    if (!s.inUse) return;
    if (s.server != nullptr) {
        // Held in a local because an event may run Network_Destroy on this slot, which nulls its
        // pointers while the doomed check still needs the object.
        nbServer* server = s.server;
        if (server->m_busy > 0) return;  // already polling, further up the stack
        server->Process();
        if (server->m_doomed && server->m_busy == 0) {
            server->Shutdown();
            delete server;
        }
        return;
    }
    if (serversOnly || s.socket == nullptr) return;
    nbSocket* socket = s.socket;
    if (socket->m_busy > 0) return;
    socket->FlushPending();
    socket->ReadAll();
    socket->PostReceived();
    if (socket->m_doomed && socket->m_busy == 0) delete socket;
}

void PerformEvent() { Network_State.hooks.performEvent(Network_State.eventMap); }

// Makes the map the first time, empties it afterwards; a map a script
// destroyed is made again.
bool PrepareMap() {
    // The hook may answer with another id than it was given, so the result is stored; a negative
    // one makes the caller drop the event.
    Network_State.eventMap = Network_State.hooks.prepareEventMap(Network_State.eventMap);
    return Network_State.eventMap >= 0;
}

void SetReal(const char* key, double value) {
    Network_State.hooks.setEventReal(Network_State.eventMap, key, value);
}

void SetString(const char* key, const char* value) {
    Network_State.hooks.setEventString(Network_State.eventMap, key, value);
}

}  // namespace

void Network_Init() {
    for (Network_Slot& s : Network_State.slots) s = Network_Slot{false, nullptr, nullptr};
    Network_State.eventMap = -1;
}

// Takes the lowest free slot: with 0 and 2 in use it returns 1. Both pointers start null for the
// caller to fill; -1 means the table is full.
int32_t Network_AllocSlot() {
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        if (!Network_State.slots[i].inUse) {
            Network_State.slots[i] = Network_Slot{true, nullptr, nullptr};
            return i;
        }
    }
    return -1;
}

Network_Slot* Network_GetSlot(int32_t slot) {
    if (slot < 0 || slot >= kNetworkSlots || !Network_State.slots[slot].inUse) return nullptr;
    return &Network_State.slots[slot];
}

void Network_Destroy(int32_t slot) {
    Network_Slot* s = Network_GetSlot(slot);
    if (s == nullptr) return;
    // The pointers are copied out and the slot freed first, so a lookup during the teardown cannot
    // find a dying object.
    nbServer* server = s->server;
    nbSocket* socket = s->socket;
    *s = Network_Slot{false, nullptr, nullptr};
    if (server != nullptr) DestroyServer(server);
    if (socket != nullptr) DestroySocket(socket);
}

// The socket may already be deleted when this returns, so callers must not touch it afterwards.
int32_t Network_FreeSocketSlot(nbSocket* socket) {
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        if (Network_State.slots[i].inUse && Network_State.slots[i].socket == socket) {
            Network_Destroy(i);
            return i;
        }
    }
    return -1;
}

void Network_Poll() {
    for (int32_t i = 0; i < kNetworkSlots; ++i) PollSlot(i, false);
}

void Network_PollServers() {
    for (int32_t i = 0; i < kNetworkSlots; ++i) PollSlot(i, true);
}

void Network_Start(const NetworkHooks& hooks) {
    Network_State.hooks = hooks;
    Network_Init();
}

// The state is reset last, because the steps before it find their objects there. That clears the
// hooks too, so Network_Start is needed before further use.
void Network_Shutdown() {
    Debug_StopServer();
    for (int32_t i = 0; i < kNetworkSlots; ++i) Network_Destroy(i);
    Network_State = NetworkState{};
}

void Network_PostConnectEvent(int32_t serverSlot, int32_t clientSlot, bool connected, const char* ip) {
    if (!PrepareMap()) return;
    SetReal("type", connected ? 1.0 : 2.0);
    SetReal("id", serverSlot);
    SetReal("socket", clientSlot);
    SetString("ip", ip != nullptr ? ip : "");
    PerformEvent();
}

void Network_PostDataEvent(int32_t slot, const uint8_t* bytes, int32_t size) {
    Network_Slot* s = Network_GetSlot(slot);
    if (s == nullptr || size <= 0) return;
    const char* ip = "";
    if (s->socket != nullptr) ip = s->socket->m_peer;
    else if (s->server != nullptr && s->server->m_listen != nullptr) ip = s->server->m_listen->m_peer;
    char peer[16];
    strncpy(peer, ip, sizeof(peer) - 1);
    peer[sizeof(peer) - 1] = '\0';

    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(size), false));
    memcpy(block, bytes, size_t(size));
    const int32_t buffer = Buffer_CreateFromData(block, size, true);
    if (buffer < 0) {
        MEM_FREE(block);
        return;
    }
    // Remembered to recognise the buffer after the event. Without a map the event is skipped, but
    // the buffer is still deleted.
    IBuffer* made = Buffer_Get(buffer);
    if (PrepareMap()) {
        SetReal("type", 3.0);
        SetReal("id", slot);
        SetReal("buffer", buffer);
        SetReal("size", size);
        SetString("ip", peer);
        PerformEvent();
    }
    // A script may have deleted the buffer (and another taken its slot).
    if (Buffer_Get(buffer) == made) Buffer_Delete(buffer);
}

int64_t Network_NowMs() { return Network_State.hooks.clockMs(); }
