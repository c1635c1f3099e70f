// The network layer's state record: the hooks the app hands the layer when
// it starts, the slots scripts name sockets and servers by, the networking
// event's map, the bytes received, the last socket error and the debugger
// link.
// Network_Shutdown destroys what the slots and the link hold and leaves the
// record fresh.
#pragma once

#include "base/Hook.h"

#include <array>
#include <cstdint>

class SaveWriter;
class nbServer;
class nbSocket;
struct CGameInstance;

constexpr int32_t kNetworkSlots = 64;
// The wait for a greeting or an acknowledgement, in milliseconds.
constexpr int32_t kNetHandshakeWaitMs = 5000;

struct Network_Slot {
    bool inUse = false;
    nbSocket* socket = nullptr;  // owned; a plain socket or a client a server accepted
    nbServer* server = nullptr;  // owned; only in a server's slot
    bool operator==(const Network_Slot&) const = default;
};


// The calls the network layer makes up, plugged by the app.
struct NetworkHooks {
    // The physics fields of the debugger link's instance record (18 values),
    // written by the physics layer; false, with nothing written, for an
    // instance without a body, whose fields are then zeros.
    Hook<bool(SaveWriter& out, CGameInstance* instance)> physicsFields;
    // Milliseconds on a monotonic clock, which the handshake waits are
    // measured on: the host's in the program.
    Hook<int64_t()> clockMs;
    // The networking event: its map made (8 buckets) when `map` names none,
    // else emptied (the map to use), filled, and the event performed for
    // every instance with async_load naming it; the ds tables and the
    // instances in a game.
    Hook<int32_t(int32_t map)> prepareEventMap;
    Hook<void(int32_t map, const char* key, double value)> setEventReal;
    Hook<void(int32_t map, const char* key, const char* value)> setEventString;
    Hook<void(int32_t map)> performEvent;
    // The user owning the other end of a debugger connection (the host's
    // loopback lookup in a game); false when none can be found.
    Hook<bool(int32_t handle, uint32_t* uid)> debuggerPeerUid;
    bool operator==(const NetworkHooks&) const = default;
};

// A step by source line the debugger asked for: the place it started from
// (the frame: run and call depth, code, instances, frame of the game; and
// the line), and whether that frame has been left since. Inactive when none.
struct DebugLineStep {
    bool active = false;
    bool over = false;    // calls run through without stopping
    bool placed = false;  // it started inside code
    bool left = false;
    int32_t runDepth = 0;
    int32_t callDepth = 0;
    const void* code = nullptr;  // the frame's bytecode, as identity only
    const CGameInstance* self = nullptr;
    const CGameInstance* other = nullptr;
    int32_t frame = 0;
    int32_t line = -1;
    bool operator==(const DebugLineStep&) const = default;
};

struct NetworkState {
    NetworkHooks hooks = Hooks_Unplugged<NetworkHooks>();
    int32_t socketLastError = 0;  // set by resolving and connecting
    std::array<Network_Slot, kNetworkSlots> slots{};
    int32_t eventMap = -1;  // the networking event's map, made at its first event
    int64_t receivedBytesCopied = 0;  // into the receivers' stores
    // The debugger link: its server, and the instance watches are evaluated
    // in (never part of a room).
    nbServer* debugServer = nullptr;
    CGameInstance* debugEvaluator = nullptr;
    DebugLineStep lineStep;
    bool operator==(const NetworkState&) const = default;
};

extern NetworkState Network_State;  // the layer's one mutable record: its start, stop and reset own it

// Plugs the hooks and frees every slot; the record must be fresh (stopped).
void Network_Start(const NetworkHooks& hooks);
