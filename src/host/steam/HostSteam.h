// The Steam client library behind our own interface: the entry points and
// interface operations the Steam layer uses, nothing else. The real backend
// binds the library by name from the game folder; tests install a fake that
// answers every operation and delivers callbacks and call results on demand.
// Results arrive only inside RunCallbacks, on the caller's thread.
#pragma once

#include <cstdint>

// Callback ids and call-result ids the layer registers.
enum : int32_t {
    kSteamCbOverlayActivated = 331,
    kSteamCbUserStatsReceived = 1101,
    kSteamCbUserStatsStored = 1102,
    kSteamCbAchievementStored = 1103,
    kSteamCbLeaderboardFind = 1104,
    kSteamCbLeaderboardDownloaded = 1105,
    kSteamCbLeaderboardUploaded = 1106,
    kSteamCbFileShare = 1307,
    kSteamCbPublishFile = 1309,
    kSteamCbScreenshotRequested = 2302,
};

// The records as this interface hands them over: only the fields the layer
// reads.
struct SteamOverlayActivated { uint8_t active; };
struct SteamUserStatsResult { uint64_t gameId; int32_t result; };  // received and stored
struct SteamAchievementStored { uint64_t gameId; };
struct SteamLeaderboardFound { uint64_t handle; uint8_t found; };
struct SteamScoreUploaded { uint8_t success; uint64_t handle; int32_t score; };
struct SteamScoresDownloaded { uint64_t leaderboard; uint64_t entries; int32_t count; };
struct SteamRemoteResult { int32_t result; };  // file share and publish: 1 = success
struct SteamLeaderboardEntry { uint64_t user; int32_t globalRank; int32_t score; int32_t details; uint64_t content; };

// What the library calls back: a callback (by id) or a call result (by the
// handle it was registered on).
// The library reads the object as it knows it: the three operations in this
// slot order, then the flags byte and the id, so no virtual destructor
// comes first.
class CHostSteamCallback {
public:
    virtual void Run(const void* record, bool ioFailure, uint64_t handle) = 0;
    virtual void Run(const void* record) = 0;
    virtual int32_t GetCallbackSizeBytes() = 0;

    uint8_t flags = 0;  // bit 0: registered with the library
    int32_t id = 0;

protected:
    ~CHostSteamCallback() = default;
};

// The library's interface objects; an accessor that gives none is absent.
enum class SteamInterface { Client, User, Friends, Utils, RemoteStorage, Screenshots, UserStats };

class IHostSteam {
public:
    virtual ~IHostSteam() = default;

    virtual bool Init() = 0;
    virtual void RunCallbacks() = 0;
    virtual void Shutdown() = 0;
    // Stores the id in the object and sets its registered bit.
    virtual void RegisterCallback(CHostSteamCallback* callback, int32_t id) = 0;
    virtual void UnregisterCallback(CHostSteamCallback* callback) = 0;
    virtual void RegisterCallResult(CHostSteamCallback* callback, uint64_t handle) = 0;
    virtual void UnregisterCallResult(CHostSteamCallback* callback, uint64_t handle) = 0;
    virtual bool Has(SteamInterface which) = 0;

    // Texts returned stay valid until the next call of the same operation.
    virtual void SetWarningMessageHook(void (*hook)(int32_t level, const char* text)) = 0;
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;

    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual int32_t FileRead(const char* name, void* buffer, int32_t size) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual void SetSyncPlatforms(const char* name, int32_t platforms) = 0;
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual uint64_t FileShare(const char* name) = 0;
    virtual uint64_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                         const char* description) = 0;

    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, int32_t width, int32_t height) = 0;

    virtual void RequestCurrentStats() = 0;
    virtual bool GetStatInt(const char* name, int32_t* value) = 0;
    virtual bool GetStatFloat(const char* name, float* value) = 0;
    virtual bool SetStatInt(const char* name, int32_t value) = 0;
    virtual bool SetStatFloat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double seconds) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual uint64_t FindLeaderboard(const char* name) = 0;
    virtual uint64_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) = 0;
    virtual const char* GetLeaderboardName(uint64_t leaderboard) = 0;
    virtual uint64_t DownloadLeaderboardEntries(uint64_t leaderboard, int32_t kind, int32_t first, int32_t last) = 0;
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry) = 0;
    virtual uint64_t UploadLeaderboardScore(uint64_t leaderboard, int32_t score) = 0;
};

// Why an open failed: the library could not be loaded (loadError is the
// system's code), or entry points were missing (each named to `missing`).
struct HostSteamOpenReport {
    bool loadFailed = false;
    int32_t loadError = 0;
    int32_t missingCount = 0;
    void (*missing)(const char* name, int32_t error) = nullptr;
};

// Loads "libsteam_api.so" from folder (never a search path) and binds every
// entry point by name, all of them tried. Null on failure, with the report
// filled. The object owns the library and unloads it when deleted.
using HostSteamOpener = IHostSteam* (*)(const char* folder, HostSteamOpenReport* report);
IHostSteam* HostSteam_Open(const char* folder, HostSteamOpenReport* report);
// Chooses the opener: a caller's (a test's fake library), or null for the
// real library. Until a start, the real one.
void HostSteam_Start(HostSteamOpener opener);
// Leaves the record fresh (the real library again).
void HostSteam_Stop();

// The library's file name and the entry points bound by name.
extern const char* const kHostSteamLibrary;
extern const char* const kHostSteamEntryPoints[14];
