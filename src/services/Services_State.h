// The services layer's state record: the table it was started with, the
// platform services' queues and switches, Steam's library, callbacks and
// flags, and this platform's achievement service. Services_Stop, the
// program's end and a test's, leaves it fresh.
#pragma once

#include "base/Hook.h"
#include "base/Mutex.h"
#include "script/Value.h"
#include "services/AchievementCache.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IHostSteam;
class CSteamFriendsCallbacks;
class UserStatCallbacks;
class RemoteStorageCallbacks;
class ScreenshotCallbacks;
class CFileShareResultHandler;
class CInFlight;
struct LeaderboardDownloadContext;

// Steam (Steam.h): the library while it is open; whether it started, failed
// (never retried while the engine runs) or was asked for by the game; and
// the callback objects the library calls into.
struct SteamLayerState {
    IHostSteam* api = nullptr;
    bool started = false;
    bool failed = false;
    bool requested = false;
    CSteamFriendsCallbacks* friends = nullptr;
    UserStatCallbacks* stats = nullptr;
    bool operator==(const SteamLayerState&) const = default;
};

// The cloud: a workshop publish under way (failed once a share of it did,
// the shares it still waits for, what it publishes), the shares whose
// answer has not come (the stop frees them) and the callback objects.
struct SteamCloudState {
    bool publishing = false;
    bool publishFailed = false;
    int32_t pendingShares = 0;
    std::string file, preview, title, description;
    RemoteStorageCallbacks* storage = nullptr;
    std::vector<CFileShareResultHandler*> shares;
    ScreenshotCallbacks* screenshots = nullptr;
    bool operator==(const SteamCloudState&) const = default;
};

// The leaderboards by name: the known handles (the count stops one short of
// the table; its last slot is overwritten), score posts and downloads
// queued until their leaderboard is known (newest first), and every find,
// upload and download in flight (the stop frees those never answered).
constexpr int32_t kSteamLeaderboardSlots = 32;
struct SteamLeaderboardSlot {
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    bool createRequested = false;
    bool operator==(const SteamLeaderboardSlot&) const = default;
};
struct SteamLeaderboardRequest {
    std::string name;
    bool isPost = false;
    int32_t kind = 0, score = 0, first = 0, last = 0;
    LeaderboardDownloadContext* download = nullptr;
    bool operator==(const SteamLeaderboardRequest&) const = default;
};
struct SteamLeaderboardsState {
    std::array<SteamLeaderboardSlot, kSteamLeaderboardSlots> slots{};
    int32_t count = 0;
    std::vector<SteamLeaderboardRequest> queue;
    std::vector<CInFlight*> inFlight;
    bool operator==(const SteamLeaderboardsState&) const = default;
};

struct SteamStatsState {
    bool ready = false;  // the statistics arrived
    bool dirty = false;  // changed since they were last stored
    bool operator==(const SteamStatsState&) const = default;
};

// One queued script callback: its script and its own copies of the
// arguments (texts on the tracked heap). Two calls are the same only when
// they hold the same arguments.
struct NimbScriptCall {
    int32_t script = -1;
    std::vector<CValue> args;
    bool operator==(const NimbScriptCall& other) const {
        return script == other.script && args.size() == other.args.size() && args.data() == other.args.data();
    }
};

// The platform services (Nimb_Services.h): the purchase events' queue (-1
// none) and whether one waits for the frame, the queued script callbacks,
// and the operating system's pause, raised and seen this frame.
struct NimbState {
    int32_t iapQueue = -1;
    bool iapPending = false;
    std::vector<NimbScriptCall> calls;
    bool pausePending = false;
    bool paused = false;
    // Services' threads queue events and calls: one lock over the purchase
    // queue and its flag, one over the calls.
    RecordMutex iapLock{"comsiapevents"};
    RecordMutex callbackLock{"comsqslcallbacks"};
    bool operator==(const NimbState&) const = default;
};

// The GUI size the game set (Nimb_Device.h), -1 while none.
struct NimbGuiSize {
    int32_t width = -1;
    int32_t height = -1;
    bool operator==(const NimbGuiSize&) const = default;
};

// The achievement and score queue (AchievementCache.h), oldest first, and
// its state machine: whether it changed since it was saved, its state,
// whether the head was handed to the service, the frames left to wait.
struct AchievementQueueState {
    std::vector<AchievementCacheEntry> entries;
    bool changed = false;
    int32_t state = ACH_IDLE;
    bool hasCurrent = false;
    int32_t wait = 0;
    RecordMutex lock{"comsachievementcache"};  // the service's thread reports through it
    bool operator==(const AchievementQueueState&) const = default;
};

// This platform's achievement service: whether it is reachable, and the
// player id that prefixes the queue's file name (empty: no file).
struct ServicesAchievements {
    bool available = false;
    std::string playerId = "player";
    bool operator==(const ServicesAchievements&) const = default;
};

// Where the services hand their results and requests, chosen when the
// layer starts: in a game (Services_GameHooks) the events go to the ds
// tables and the instances, the posts to this platform's achievement
// service, the queued script calls to the script table and the addresses to
// the desktop; a test starts the layer with recorders in their place.
struct ServicesHooks {
    // The asynchronous events: a map made (-1 when none can be) and filled,
    // and "other" event `number` performed for every instance that has it,
    // async_load naming map (-1: none is set).
    Hook<int32_t()> makeMap;
    Hook<void(int32_t map, const char* key, double value)> setReal;
    Hook<void(int32_t map, const char* key, const char* value)> setString;
    Hook<void(int32_t number, int32_t map)> perform;
    // The purchase event queue (a ds_queue scripts read).
    Hook<int32_t()> makeQueue;
    Hook<void(int32_t queue, double value)> enqueueReal;
    Hook<void(int32_t queue)> clearQueue;
    // The achievement queue's head handed to the service (AchievementCache.h);
    // the service reports later through AchievementCache_SetState.
    Hook<bool(int32_t kind, const char* name, int32_t value)> postInt;
    Hook<bool(int32_t kind, const char* name, float value)> postFloat;
    // A queued call run with no self or other; false when the script left
    // an error.
    Hook<bool(int32_t script, int32_t argc, const CValue* args)> runScript;
    // A web or mail address handed over to be opened; true when an opener
    // started.
    Hook<bool(const char* address)> openAddress;
    bool operator==(const ServicesHooks&) const = default;
};

struct ServicesState {
    ServicesHooks hooks = Hooks_Unplugged<ServicesHooks>();
    NimbState nimb;
    AchievementQueueState achievementQueue;
    NimbGuiSize gui;
    SteamLayerState steam;
    SteamCloudState steamCloud;
    SteamLeaderboardsState steamLeaderboards;
    SteamStatsState steamStats;
    ServicesAchievements achievements;
    bool operator==(const ServicesState&) const = default;
};

extern ServicesState Services_State;  // the layer's one mutable record: its start, stop and reset own it

// Hands the layer its table; the record must be fresh (stopped).
void Services_Start(const ServicesHooks& hooks);
// The table a game starts the layer with.
ServicesHooks Services_GameHooks();
// Ends Steam, writes what the achievement queue holds unwritten, drops the
// queue, the queued purchase events and script calls and the GUI size, and
// leaves the record fresh.
void Services_Stop();
