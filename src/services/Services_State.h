// The services layer's state record. Only the Steam statistics flags live
// here so far; Steam_Shutdown leaves the record fresh.
#pragma once

struct SteamStatsState {
    bool ready = false;  // the statistics arrived
    bool dirty = false;  // changed since they were last stored
    bool operator==(const SteamStatsState&) const = default;
};

struct ServicesState {
    SteamStatsState steamStats;
    bool operator==(const ServicesState&) const = default;
};

extern ServicesState Services_State;
