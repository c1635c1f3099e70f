// The network layer's state record. Only the last socket error lives here
// so far: the network slots are owned by Net_Manager's table, which
// Network_Shutdown empties, and that shutdown leaves the record fresh.
#pragma once

#include <cstdint>

struct NetworkState {
    int32_t socketLastError = 0;  // set by resolving and connecting
    bool operator==(const NetworkState&) const = default;
};

extern NetworkState Network_State;
