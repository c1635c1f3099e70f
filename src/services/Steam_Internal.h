// What the Steam layer's modules share: the statistics flags and the parts
// each module makes at start and frees at the end.
#pragma once

#include "services/Services_State.h"

#include <cstdint>

// The statistics flags are Services_State.steamStats.

// Statistics callbacks (made with the layer) and the leaderboard table and
// queue (made on first use).
void SteamStats_Start();
void SteamStats_Stop();
// The leaderboard table, its queue and the downloads in flight go.
void SteamLeaderboards_Stop();
// Publish state and the screenshot and overlay owners.
void SteamCloud_Start();
void SteamCloud_Stop();
