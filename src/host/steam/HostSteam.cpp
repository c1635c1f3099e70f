// The real client library: loaded by explicit path from the game folder,
// its entry points bound by name. Its interface objects are C++ objects
// whose layouts we do not declare, so their operations answer as absent
// interfaces; the library still starts, runs its callbacks and stops.
#include "host/steam/HostSteam.h"
#include "host/steam/HostSteam_State.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <string>

const char* const kHostSteamLibrary = "libsteam_api.so";
// The order is a contract: the constructor of CHostSteamLibrary takes entries 0 to 6 by position.
// The seven accessors after them are looked up too, and a library lacking one is refused, though
// nothing here calls them.
const char* const kHostSteamEntryPoints[14] = {
    "SteamAPI_Init",          "SteamAPI_RunCallbacks",        "SteamAPI_Shutdown",
    "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback", "SteamAPI_RegisterCallResult",
    "SteamAPI_UnregisterCallResult", "SteamClient",           "SteamUser",
    "SteamFriends",           "SteamUtils",                   "SteamRemoteStorage",
    "SteamScreenshots",       "SteamUserStats",
};

RECORD_CONSTINIT HostSteamRecord HostSteam_State;

namespace {

// Seven operations forward to the bound entry points; the rest give fixed answers without touching
// the library.
class CHostSteamLibrary final : public IHostSteam {
public:
    // Reads the table only during construction, so it may be the caller's local array. Takes over
    // the module handle.
    CHostSteamLibrary(void* module, void* const* entries) : m_module(module) {
        m_init = reinterpret_cast<bool (*)()>(entries[0]);
        m_run = reinterpret_cast<void (*)()>(entries[1]);
        m_shutdown = reinterpret_cast<void (*)()>(entries[2]);
        m_register = reinterpret_cast<void (*)(CHostSteamCallback*, int32_t)>(entries[3]);
        m_unregister = reinterpret_cast<void (*)(CHostSteamCallback*)>(entries[4]);
        m_registerResult = reinterpret_cast<void (*)(CHostSteamCallback*, uint64_t)>(entries[5]);
        m_unregisterResult = reinterpret_cast<void (*)(CHostSteamCallback*, uint64_t)>(entries[6]);
    }
    // Unloading leaves the bound pointers dangling, and Shutdown is not called from here, so the
    // caller has to call it before deleting the object.
    ~CHostSteamLibrary() override { dlclose(m_module); }

    bool Init() override { return m_init(); }
    void RunCallbacks() override { m_run(); }
    void Shutdown() override { m_shutdown(); }
    // The object goes through untouched: its flags and id are the library's to set, not this
    // wrapper's.
    void RegisterCallback(CHostSteamCallback* c, int32_t id) override { m_register(c, id); }
    void UnregisterCallback(CHostSteamCallback* c) override { m_unregister(c); }
    void RegisterCallResult(CHostSteamCallback* c, uint64_t h) override { m_registerResult(c, h); }
    void UnregisterCallResult(CHostSteamCallback* c, uint64_t h) override { m_unregisterResult(c, h); }
    bool Has(SteamInterface) override { return false; }

    void SetWarningMessageHook(void (*)(int32_t, const char*)) override {}
    bool BLoggedOn() override { return false; }
    uint64_t GetSteamID() override { return 0; }
    // A literal rather than null, so callers can read the text without a check, and it stays valid
    // for good.
    const char* GetPersonaName() override { return ""; }
    const char* GetFriendPersonaName(uint64_t) override { return ""; }
    void ActivateGameOverlay(const char*) override {}
    uint32_t GetAppID() override { return 0; }
    bool IsOverlayEnabled() override { return false; }
    bool FileWrite(const char*, const void*, int32_t) override { return false; }
    int32_t FileRead(const char*, void*, int32_t) override { return 0; }
    bool FileForget(const char*) override { return false; }
    bool FileDelete(const char*) override { return false; }
    bool FileExists(const char*) override { return false; }
    bool FilePersisted(const char*) override { return false; }
    int32_t GetFileSize(const char*) override { return 0; }
    void SetSyncPlatforms(const char*, int32_t) override {}
    // Unlike the stat getters, which leave their output alone, this writes both values even though
    // it answers false, so neither pointer may be null.
    bool GetQuota(int32_t* total, int32_t* available) override {
        *total = *available = 0;
        return false;
    }
    bool IsCloudEnabledForAccount() override { return false; }
    bool IsCloudEnabledForApp() override { return false; }
    uint64_t FileShare(const char*) override { return 0; }
    uint64_t PublishWorkshopFile(const char*, const char*, uint32_t, const char*, const char*) override { return 0; }
    void HookScreenshots(bool) override {}
    uint32_t AddScreenshotToLibrary(const char*, int32_t, int32_t) override { return 0; }
    void RequestCurrentStats() override {}
    bool GetStatInt(const char*, int32_t*) override { return false; }
    bool GetStatFloat(const char*, float*) override { return false; }
    bool SetStatInt(const char*, int32_t) override { return false; }
    bool SetStatFloat(const char*, float) override { return false; }
    bool UpdateAvgRateStat(const char*, float, double) override { return false; }
    bool GetAchievement(const char*, bool*) override { return false; }
    bool SetAchievement(const char*) override { return false; }
    bool ClearAchievement(const char*) override { return false; }
    bool StoreStats() override { return false; }
    bool ResetAllStats(bool) override { return false; }
    // A zero handle stands for no call started, so there is no result to wait for.
    uint64_t FindLeaderboard(const char*) override { return 0; }
    uint64_t FindOrCreateLeaderboard(const char*, int32_t, int32_t) override { return 0; }
    const char* GetLeaderboardName(uint64_t) override { return ""; }
    uint64_t DownloadLeaderboardEntries(uint64_t, int32_t, int32_t, int32_t) override { return 0; }
    bool GetDownloadedLeaderboardEntry(uint64_t, int32_t, SteamLeaderboardEntry*) override { return false; }
    uint64_t UploadLeaderboardScore(uint64_t, int32_t) override { return 0; }

private:
    void* m_module;
    bool (*m_init)() = nullptr;
    void (*m_run)() = nullptr;
    void (*m_shutdown)() = nullptr;
    void (*m_register)(CHostSteamCallback*, int32_t) = nullptr;
    void (*m_unregister)(CHostSteamCallback*) = nullptr;
    void (*m_registerResult)(CHostSteamCallback*, uint64_t) = nullptr;
    void (*m_unregisterResult)(CHostSteamCallback*, uint64_t) = nullptr;
};

// The report must not be null. Its missingCount is added to and not reset here, so it has to come
// in as zero: a count left from an earlier try would refuse a complete library.
IHostSteam* OpenLibrary(const char* folder, HostSteamOpenReport* report) {
    std::string path = folder ? folder : "";
    // Null and "" become "./", and "game" becomes "game/". The slash matters: dlopen searches the
    // system's library paths for a name without one.
    if (path.empty()) path = "./";
    if (path.back() != '/') path += '/';
    path += kHostSteamLibrary;
    // dlopen describes its errors through dlerror and need not set errno. Clearing it first keeps
    // an older error from being reported; if it is still zero after a failure, ENOENT stands in.
    errno = 0;
    // RTLD_NOW resolves the library's own symbols here, so an unresolved one fails the load and
    // not a later call. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        report->loadFailed = true;
        report->loadError = errno ? errno : ENOENT;
        return nullptr;
    }
    void* entries[14] = {};
    // Goes on after a miss, so one attempt names every absent entry point.
    for (int32_t i = 0; i < 14; ++i) {
        dlerror();
        entries[i] = dlsym(module, kHostSteamEntryPoints[i]);
        if (!entries[i]) {
            ++report->missingCount;
            if (report->missing) report->missing(kHostSteamEntryPoints[i], ENOENT);
        }
    }
    // One miss is enough to refuse the library. No object owns the module yet, so it is closed
    // here; loadFailed is left alone, which tells this case from a failed load.
    if (report->missingCount > 0) {
        dlclose(module);
        return nullptr;
    }
    // Every entry is non-null by now, which is why the forwarding methods call without checking.
    return new CHostSteamLibrary(module, entries);
}

}  // namespace

IHostSteam* HostSteam_Open(const char* folder, HostSteamOpenReport* report) {
    return HostSteam_State.opener ? HostSteam_State.opener(folder, report) : OpenLibrary(folder, report);
}

// Only later opens are affected; an object already handed out keeps working as it was made.
void HostSteam_Start(HostSteamOpener opener) { HostSteam_State.opener = opener; }

// Resets the opener alone: objects from HostSteam_Open belong to their callers and are neither
// shut down nor deleted here.
void HostSteam_Stop() { HostSteam_State = HostSteamRecord{}; }
