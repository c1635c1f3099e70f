// The services layer's state record: the Steam statistics flags (which
// Steam_Shutdown leaves fresh), this platform's achievement service, and
// the recorders a test may put in place of the ds tables, the instances and
// the achievement posts (Services_Reset leaves those fresh).
#pragma once

#include <cstdint>
#include <string>

struct ServiceEventOps;
struct AchievementPosts;

struct SteamStatsState {
    bool ready = false;  // the statistics arrived
    bool dirty = false;  // changed since they were last stored
    bool operator==(const SteamStatsState&) const = default;
};

// This platform's achievement service: whether it is reachable, and the
// player id that prefixes the queue's file name (empty: no file).
struct ServicesAchievements {
    bool available = false;
    std::string playerId = "player";
    bool operator==(const ServicesAchievements&) const = default;
};

// Null in a game: the events then go to the ds tables and the instances, the
// posts to this platform's service.
struct ServicesRecorders {
    const ServiceEventOps* events = nullptr;
    const AchievementPosts* achievements = nullptr;
    bool operator==(const ServicesRecorders&) const = default;
};

struct ServicesState {
    SteamStatsState steamStats;
    ServicesAchievements achievements;
    ServicesRecorders recorders;
    bool operator==(const ServicesState&) const = default;
};

extern ServicesState Services_State;

// The achievement service and the recorders back to fresh; the program's
// end and a test's.
void Services_Reset();
