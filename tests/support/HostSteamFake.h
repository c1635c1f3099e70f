// A client library for tests: every operation answers from plain fields
// the test sets, calls are logged one line each, and callbacks and call
// results are delivered by the next RunCallbacks, as the library does.
#pragma once

#include "host/steam/HostSteam.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// How the next open behaves.
struct HostSteamFakeSetup {
    bool loadFails = false;
    int32_t missingEntryPoints = 0;  // the first n entry points are reported missing
    bool initResult = true;
    uint32_t appId = 480;
};

// The fake works in two halves. The test sets public fields directly, and the operations defined
// inline here read them at the moment of the call, so a changed field shows at once with no
// delivery. PostCallback and PostResult go the slower way: they turn a record into bytes and
// append it to m_deliveries, where it waits for RunCallbacks.
class CHostSteamFake final : public IHostSteam {
public:
    explicit CHostSteamFake(const HostSteamFakeSetup& setup);
    ~CHostSteamFake() override;

    // ---- what the test sets ----
    HostSteamFakeSetup setup;
    // Holds the exceptions, since Has looks for the lack of an entry. While the set is empty every
    // interface is present; inserting one makes Has false for that one alone.
    std::set<SteamInterface> absent;
    bool loggedOn = true;
    uint64_t steamId = 76561197960287930ull;
    std::string persona = "Player";
    std::map<uint64_t, std::string> friendNames;
    bool overlayEnabled = true;
    std::map<std::string, std::string> files;  // cloud storage
    // Kept apart from files: FilePersisted looks only here and FileExists only in files. A name in
    // files alone therefore exists but is not persisted, and a file with empty contents still
    // exists.
    std::set<std::string> persisted;
    int32_t quotaTotal = 1000, quotaFree = 400;
    bool cloudAccount = true, cloudApp = true;
    std::map<std::string, double> stats;
    std::map<std::string, bool> achievements;
    bool storeResult = true;
    std::map<uint64_t, std::string> leaderboardNames;
    std::map<uint64_t, std::vector<SteamLeaderboardEntry>> downloads;  // by entries handle

    // ---- what the test reads ----
    std::vector<std::string> calls;  // "Name arg, arg" per operation
    bool started = false, stopped = false;
    // Null until SetWarningMessageHook stores a function. A test can call the stored pointer
    // itself to play a warning through the hook.
    void (*warningHook)(int32_t, const char*) = nullptr;
    uint64_t lastHandle = 0;  // the call handle the last asynchronous operation gave
    int32_t Count(const std::string& prefix) const;
    bool Registered(int32_t callbackId) const;
    // Tells whether a call result object is listed under the handle, not whether a result has been
    // posted for it.
    bool Pending(uint64_t handle) const { return m_results.count(handle) != 0; }

    // ---- deliveries for the next RunCallbacks ----
    template <typename Record>
    void PostCallback(int32_t callbackId, const Record& record) {
        // Handle 0 marks the delivery as a callback. The values follow the field order of
        // Delivery: posting id 7 gives {7, 0, false, bytes}.
        Post({callbackId, 0, false, Bytes(record)});
    }
    template <typename Record>
    void PostResult(uint64_t handle, const Record& record, bool ioFailure = false) {
        // The mirror of PostCallback: id 0 and a real handle. Posting for handle 1000 with
        // ioFailure true gives {0, 1000, true, bytes}. The record is queued even when the failure
        // flag is set.
        Post({0, handle, ioFailure, Bytes(record)});
    }

    bool Init() override;
    void RunCallbacks() override;
    void Shutdown() override;
    void RegisterCallback(CHostSteamCallback* callback, int32_t id) override;
    void UnregisterCallback(CHostSteamCallback* callback) override;
    void RegisterCallResult(CHostSteamCallback* callback, uint64_t handle) override;
    void UnregisterCallResult(CHostSteamCallback* callback, uint64_t handle) override;
    bool Has(SteamInterface which) override { return absent.count(which) == 0; }

    void SetWarningMessageHook(void (*hook)(int32_t, const char*)) override { warningHook = hook; }
    bool BLoggedOn() override { return loggedOn; }
    uint64_t GetSteamID() override { return steamId; }
    // The pointer looks into persona itself, so it holds only until the test assigns another name
    // or the fake is destroyed.
    const char* GetPersonaName() override { return persona.c_str(); }
    const char* GetFriendPersonaName(uint64_t user) override;
    // The argument goes straight into a std::string, so dialog must not be null.
    void ActivateGameOverlay(const char* dialog) override { Log("ActivateGameOverlay " + std::string(dialog)); }
    // Reads the fake's own setup member, so a test can change the id after the open through that
    // field.
    uint32_t GetAppID() override { return setup.appId; }
    bool IsOverlayEnabled() override { return overlayEnabled; }
    bool FileWrite(const char* name, const void* data, int32_t size) override;
    int32_t FileRead(const char* name, void* buffer, int32_t size) override;
    bool FileForget(const char* name) override;
    bool FileDelete(const char* name) override;
    bool FileExists(const char* name) override { return files.count(name) != 0; }
    bool FilePersisted(const char* name) override { return persisted.count(name) != 0; }
    int32_t GetFileSize(const char* name) override;
    void SetSyncPlatforms(const char* name, int32_t platforms) override;
    bool GetQuota(int32_t* total, int32_t* available) override;
    bool IsCloudEnabledForAccount() override { return cloudAccount; }
    bool IsCloudEnabledForApp() override { return cloudApp; }
    uint64_t FileShare(const char* name) override;
    uint64_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                 const char* description) override;
    void HookScreenshots(bool hook) override { Log(hook ? "HookScreenshots 1" : "HookScreenshots 0"); }
    uint32_t AddScreenshotToLibrary(const char* path, int32_t width, int32_t height) override;
    void RequestCurrentStats() override { Log("RequestCurrentStats"); }
    bool GetStatInt(const char* name, int32_t* value) override;
    bool GetStatFloat(const char* name, float* value) override;
    bool SetStatInt(const char* name, int32_t value) override;
    bool SetStatFloat(const char* name, float value) override;
    bool UpdateAvgRateStat(const char* name, float count, double seconds) override;
    bool GetAchievement(const char* name, bool* achieved) override;
    bool SetAchievement(const char* name) override;
    bool ClearAchievement(const char* name) override;
    bool StoreStats() override;
    bool ResetAllStats(bool achievementsToo) override;
    uint64_t FindLeaderboard(const char* name) override;
    uint64_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override;
    const char* GetLeaderboardName(uint64_t leaderboard) override;
    uint64_t DownloadLeaderboardEntries(uint64_t leaderboard, int32_t kind, int32_t first, int32_t last) override;
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry) override;
    uint64_t UploadLeaderboardScore(uint64_t leaderboard, int32_t score) override;

private:
    // One queued answer. Either callbackId or handle is filled in by the posting methods and the
    // other is 0. The record is owned as bytes, which lets records of different types share one
    // queue.
    struct Delivery {
        int32_t callbackId;
        uint64_t handle;
        bool ioFailure;
        std::vector<uint8_t> record;
    };
    template <typename Record>
    static std::vector<uint8_t> Bytes(const Record& record) {
        std::vector<uint8_t> bytes(sizeof record);
        // A raw copy of the object, so Record must be trivially copyable. A pointer inside it is
        // copied as an address only, and what it points to must still be alive at delivery. The
        // test's own record may go out of scope after posting.
        memcpy(bytes.data(), &record, sizeof record);
        return bytes;
    }
    // Taken by value and moved on, so the record's bytes are not copied a second time. Appending
    // keeps the order in which the test posted.
    void Post(Delivery delivery) { m_deliveries.push_back(std::move(delivery)); }
    // Appending keeps the lines in call order. Getters answered inline, such as BLoggedOn,
    // GetPersonaName and Has, do not come through here and leave no line in calls.
    void Log(const std::string& line) { calls.push_back(line); }
    uint64_t NextHandle(const std::string& line);

    std::vector<Delivery> m_deliveries;
    // A multimap, because several callback objects may listen to the same id.
    std::multimap<int32_t, CHostSteamCallback*> m_callbacks;
    // At most one object per handle, unlike m_callbacks. Both maps hold plain pointers, so an
    // object must be unregistered before it is destroyed.
    std::map<uint64_t, CHostSteamCallback*> m_results;
    // Starting above 0 keeps handles apart from the 0 that marks a callback delivery.
    uint64_t m_nextHandle = 1000;
};

// Every later open gives a new fake with this setup (or fails as it says);
// Uninstall returns to the real library.
void HostSteamFake_Install(const HostSteamFakeSetup& setup);
void HostSteamFake_Uninstall();
// The fake the layer holds now, or null.
CHostSteamFake* HostSteamFake_Current();
