// The achievement and score queue: posts for a platform achievement service
// that is not always reachable wait here, first in first out, and survive
// restarts in "<player>achievementcache.dat" in the save area. A per-frame
// state machine hands the oldest entry to the service and drops it on
// success or moves it to the back, after a pause, on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AchievementCacheEntry {
    int32_t kind;  // 1 and 4: an integer value; 2 and 3: a 32-bit float
    std::string name;
    uint32_t value;  // the 32 bits as stored
    bool operator==(const AchievementCacheEntry&) const = default;
};

enum AchievementCacheState : int32_t {
    ACH_IDLE = 0,
    ACH_POSTED_WAITING = 1,
    ACH_POSTED = 2,
    ACH_FAILED = 3,
    ACH_WAITING = 4,
};

constexpr int32_t kAchievementCacheWait = 600;

// The platform's side is Services_State.achievements (availability, the
// player id) and the layer's two post hooks (ServicesHooks), which report
// later through AchievementCache_SetState. The queue, its state and its wait
// are Services_State.achievementQueue's.

// Appends while the queue holds at most 2048 entries, then saves.
void AchievementCache_Add(int32_t kind, const char* name, uint32_t value);
// Empties the queue (state back to idle) and reads the file when a player
// id exists.
void AchievementCache_Load();
// Writes the queue when a player id exists; without one it stays unsaved.
void AchievementCache_Save();
// Writes the queue if a change of it is not yet written (entries queued
// before the player was known); otherwise writes nothing.
void AchievementCache_SaveUnsaved();
void AchievementCache_Tick();
// Completion from any thread: ACH_POSTED or ACH_FAILED.
void AchievementCache_SetState(int32_t state);
void AchievementCache_Clear();

// The file's bytes for the queue as it is.
std::vector<uint8_t> AchievementCache_Serialise();
// Whole records of the bytes in order; a record cut short at the end is
// dropped.
std::vector<AchievementCacheEntry> AchievementCache_Parse(const uint8_t* bytes, uint32_t length);
