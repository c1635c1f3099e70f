// The network layer's state record: the hooks the app hands the layer when
// it starts, the last socket error, and the stand-ins a test may put in
// place of the networking event's delivery and of the debugger link. The network slots are owned by
// Net_Manager's table, which Network_Shutdown empties; that shutdown leaves
// the record fresh.
#pragma once

#include "base/Hook.h"

#include <cstdint>

class SaveWriter;
struct CGameInstance;
struct NetworkEventOps;
struct NetDebugLink;

// The calls the network layer makes up, plugged by the app.
struct NetworkHooks {
    // The physics fields of the debugger link's instance record (18 values),
    // written by the physics layer; false, with nothing written, for an
    // instance without a body, whose fields are then zeros.
    Hook<bool(SaveWriter& out, CGameInstance* instance)> physicsFields;
    bool operator==(const NetworkHooks&) const = default;
};

// Null in a game. The event recorder takes the whole event; a link
// stand-in's null members leave the debugger link's own calls in place.
struct NetworkStandIns {
    const NetworkEventOps* events = nullptr;
    const NetDebugLink* debugLink = nullptr;
    bool operator==(const NetworkStandIns&) const = default;
};

struct NetworkState {
    NetworkHooks hooks = Hooks_Unplugged<NetworkHooks>();
    int32_t socketLastError = 0;  // set by resolving and connecting
    NetworkStandIns standIns;
    bool operator==(const NetworkState&) const = default;
};

extern NetworkState Network_State;

// Plugs the hooks and frees every slot; the record must be fresh (stopped).
void Network_Start(const NetworkHooks& hooks);
