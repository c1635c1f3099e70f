// The leaderboard download's delivery: the process callback the
// asynchronous stage calls for a finished download.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

constexpr int32_t kSteamLeaderboardEvent = 69;

// Fills a new map with id, status, lb_name, num_entries and entries (the
// JSON text), hands it back through asyncMap and returns 69.
int32_t SteamLeaderboard_Result(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);
// Leaderboard names the table counts (at most 31).
int32_t SteamLeaderboard_CountedSlots();
