// The Steam backend's state record: the opener chosen at start.
// HostSteam_Stop leaves it fresh.
#pragma once

#include "host/HostRecord.h"
#include "host/steam/HostSteam.h"

struct HostSteamRecord {
    HostSteamOpener opener = nullptr;  // null: the real library
    bool operator==(const HostSteamRecord&) const = default;
};

extern HostSteamRecord HostSteam_State;  // the backend's one mutable record
