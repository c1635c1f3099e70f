/*
 * Stands in for the Steam library in memory, so code that talks to it runs without a client.
 * HostSteamFake_Install stores the setup and passes OpenFake to HostSteam_Start; OpenFake then
 * either reports a failed open or makes a fake, which HostSteamFake_Current hands to the test
 * while it lives. Files, stats, achievements and leaderboards are answered from the fake's own
 * containers, which decide success or failure by whether a name is present. Requests that finish
 * later return a handle from NextHandle, and their outcome reaches the registered call result in
 * RunCallbacks.
 */
#include "support/HostSteamFake.h"

#include <algorithm>
#include <cerrno>

namespace {

HostSteamFakeSetup g_setup;
// Not an owner: the constructor sets it and the destructor clears it, so it is null while no fake
// exists.
CHostSteamFake* g_current = nullptr;

// A failed load wins over missing entry points. With missingEntryPoints at 2, the first two names
// are reported, missingCount rises by 2 and no fake is made.
IHostSteam* OpenFake(const char*, HostSteamOpenReport* report) {
    if (g_setup.loadFails) {
        report->loadFailed = true;
        report->loadError = ENOENT;
        return nullptr;
    }
    // The second bound keeps the index below 14 however large the setup's number is.
    for (int32_t i = 0; i < g_setup.missingEntryPoints && i < 14; ++i) {
        ++report->missingCount;
        if (report->missing) report->missing(kHostSteamEntryPoints[i], ENOENT);
    }
    if (report->missingCount > 0) return nullptr;
    return new CHostSteamFake(g_setup);
}

}  // namespace

void HostSteamFake_Install(const HostSteamFakeSetup& setup) {
    // Stored before the start, because OpenFake reads it when it is called.
    g_setup = setup;
    HostSteam_Start(OpenFake);
}

void HostSteamFake_Uninstall() { HostSteam_Stop(); }

CHostSteamFake* HostSteamFake_Current() { return g_current; }

CHostSteamFake::CHostSteamFake(const HostSteamFakeSetup& s) : setup(s) { g_current = this; }

CHostSteamFake::~CHostSteamFake() {
    // A newer fake may already have taken the pointer; an older one going away must not clear it.
    if (g_current == this) g_current = nullptr;
}

// Matches by beginning, so "FileWrite a" also counts a write to "ab", and an empty prefix counts
// every call.
int32_t CHostSteamFake::Count(const std::string& prefix) const {
    int32_t n = 0;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

bool CHostSteamFake::Registered(int32_t callbackId) const { return m_callbacks.count(callbackId) != 0; }

bool CHostSteamFake::Init() {
    started = setup.initResult;
    return setup.initResult;
}

void CHostSteamFake::RunCallbacks() {
    // Deliveries posted by handlers run at the next call, as the library's.
    std::vector<Delivery> now;
    // Swapping empties the queue before any handler runs, so a delivery posted meanwhile neither
    // disturbs this loop nor runs in it.
    now.swap(m_deliveries);
    for (const Delivery& d : now) {
        // A nonzero handle goes to the one call result registered for it; zero goes to every
        // callback registered under the id.
        if (d.handle != 0) {
            auto it = m_results.find(d.handle);
            // With nobody waiting for the handle, the delivery is dropped, not kept for a later
            // registration.
            if (it == m_results.end()) continue;
            CHostSteamCallback* target = it->second;
            // Erased before the handler runs: a call result fires once, and the handler may
            // register again under the same handle without losing that entry.
            m_results.erase(it);
            target->Run(d.record.data(), d.ioFailure, d.handle);
        } else {
            // Collected first, since a handler may register or unregister callbacks and so change
            // the container being walked.
            std::vector<CHostSteamCallback*> targets;
            auto range = m_callbacks.equal_range(d.callbackId);
            for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
            for (CHostSteamCallback* t : targets) t->Run(d.record.data());
        }
    }
}

void CHostSteamFake::Shutdown() { stopped = true; }

void CHostSteamFake::RegisterCallback(CHostSteamCallback* callback, int32_t id) {
    callback->id = id;
    callback->flags |= 1;
    m_callbacks.emplace(id, callback);
}

// Removes the callback under every id it was registered for, then clears only the lowest flag bit
// that RegisterCallback set.
void CHostSteamFake::UnregisterCallback(CHostSteamCallback* callback) {
    for (auto it = m_callbacks.begin(); it != m_callbacks.end();) {
        if (it->second == callback) it = m_callbacks.erase(it);
        else ++it;
    }
    callback->flags &= static_cast<uint8_t>(~1u);
}

void CHostSteamFake::RegisterCallResult(CHostSteamCallback* callback, uint64_t handle) { m_results[handle] = callback; }

void CHostSteamFake::UnregisterCallResult(CHostSteamCallback* callback, uint64_t handle) {
    auto it = m_results.find(handle);
    // A later registration may have replaced this callback under the handle; that one stays.
    if (it != m_results.end() && it->second == callback) m_results.erase(it);
}

const char* CHostSteamFake::GetFriendPersonaName(uint64_t user) {
    auto it = friendNames.find(user);
    return it == friendNames.end() ? "" : it->second.c_str();
}

bool CHostSteamFake::FileWrite(const char* name, const void* data, int32_t size) {
    Log("FileWrite " + std::string(name) + " " + std::to_string(size));
    // The free quota is compared but never reduced here: with 100 free, two writes of 60 both
    // succeed. A refused write is still logged and leaves the old content.
    if (size > quotaFree) return false;
    files[name].assign(static_cast<const char*>(data), static_cast<size_t>(size));
    persisted.insert(name);
    return true;
}

int32_t CHostSteamFake::FileRead(const char* name, void* buffer, int32_t size) {
    auto it = files.find(name);
    if (it == files.end()) return 0;
    // A short file gives a short read: asking for 10 bytes of a 4 byte file copies and returns 4,
    // with no terminator added.
    const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(it->second.size()));
    memcpy(buffer, it->second.data(), static_cast<size_t>(n));
    return n;
}

bool CHostSteamFake::FileForget(const char* name) {
    Log("FileForget " + std::string(name));
    // Only the persisted mark goes; the content stays readable. A second call returns false.
    return persisted.erase(name) != 0;
}

bool CHostSteamFake::FileDelete(const char* name) {
    Log("FileDelete " + std::string(name));
    persisted.erase(name);
    // The result tells whether the content existed, whatever the persisted mark was.
    return files.erase(name) != 0;
}

int32_t CHostSteamFake::GetFileSize(const char* name) {
    auto it = files.find(name);
    return it == files.end() ? 0 : static_cast<int32_t>(it->second.size());
}

void CHostSteamFake::SetSyncPlatforms(const char* name, int32_t platforms) {
    Log("SetSyncPlatforms " + std::string(name) + " " + std::to_string(platforms));
}

bool CHostSteamFake::GetQuota(int32_t* total, int32_t* available) {
    *total = quotaTotal;
    *available = quotaFree;
    return true;
}

// Incrementing before use gives each request a new handle, kept in lastHandle so a test can
// address its delivery.
uint64_t CHostSteamFake::NextHandle(const std::string& line) {
    lastHandle = ++m_nextHandle;
    Log(line);
    return lastHandle;
}

uint64_t CHostSteamFake::FileShare(const char* name) { return NextHandle("FileShare " + std::string(name)); }

uint64_t CHostSteamFake::PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                             const char* description) {
    // Null optional texts are logged as empty but keep their separating spaces; file itself must
    // not be null.
    return NextHandle("PublishWorkshopFile " + std::string(file) + " " + (preview ? preview : "") + " " +
                      std::to_string(appId) + " " + (title ? title : "") + " " + (description ? description : ""));
}

uint32_t CHostSteamFake::AddScreenshotToLibrary(const char* path, int32_t width, int32_t height) {
    Log("AddScreenshotToLibrary " + std::string(path) + " " + std::to_string(width) + "x" + std::to_string(height));
    return 0xFFFFFFF0u;
}

// Integer and float stats share one value per name, so 2.75 set as a float reads here as 2. An
// unknown name leaves the output untouched.
bool CHostSteamFake::GetStatInt(const char* name, int32_t* value) {
    auto it = stats.find(name);
    if (it == stats.end()) return false;
    *value = static_cast<int32_t>(it->second);
    return true;
}

bool CHostSteamFake::GetStatFloat(const char* name, float* value) {
    auto it = stats.find(name);
    if (it == stats.end()) return false;
    *value = static_cast<float>(it->second);
    return true;
}

bool CHostSteamFake::SetStatInt(const char* name, int32_t value) {
    Log("SetStatInt " + std::string(name) + " " + std::to_string(value));
    // Checked first because indexing would create the name; stats must be declared by the test
    // beforehand.
    if (!stats.count(name)) return false;
    stats[name] = value;
    return true;
}

bool CHostSteamFake::SetStatFloat(const char* name, float value) {
    if (!stats.count(name)) return false;
    stats[name] = value;
    return true;
}

bool CHostSteamFake::UpdateAvgRateStat(const char* name, float count, double seconds) {
    if (!stats.count(name) || seconds <= 0) return false;
    // Replaces the value with this call's rate alone, with no averaging over earlier calls: 30 in
    // 60 seconds stores 0.5.
    stats[name] = count / seconds;
    return true;
}

bool CHostSteamFake::GetAchievement(const char* name, bool* achieved) {
    auto it = achievements.find(name);
    if (it == achievements.end()) return false;
    *achieved = it->second;
    return true;
}

bool CHostSteamFake::SetAchievement(const char* name) {
    if (!achievements.count(name)) return false;
    achievements[name] = true;
    return true;
}

bool CHostSteamFake::ClearAchievement(const char* name) {
    if (!achievements.count(name)) return false;
    achievements[name] = false;
    return true;
}

bool CHostSteamFake::StoreStats() {
    Log("StoreStats");
    return storeResult;
}

bool CHostSteamFake::ResetAllStats(bool achievementsToo) {
    Log(achievementsToo ? "ResetAllStats 1" : "ResetAllStats 0");
    // Values are zeroed but names stay, so later sets still succeed.
    for (auto& s : stats) s.second = 0;
    if (achievementsToo)
        for (auto& a : achievements) a.second = false;
    return true;
}

uint64_t CHostSteamFake::FindLeaderboard(const char* name) { return NextHandle("FindLeaderboard " + std::string(name)); }

uint64_t CHostSteamFake::FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) {
    return NextHandle("FindOrCreateLeaderboard " + std::string(name) + " " + std::to_string(sort) + " " +
                      std::to_string(display));
}

const char* CHostSteamFake::GetLeaderboardName(uint64_t leaderboard) {
    auto it = leaderboardNames.find(leaderboard);
    return it == leaderboardNames.end() ? "" : it->second.c_str();
}

uint64_t CHostSteamFake::DownloadLeaderboardEntries(uint64_t leaderboard, int32_t kind, int32_t first, int32_t last) {
    return NextHandle("DownloadLeaderboardEntries " + std::to_string(leaderboard) + " " + std::to_string(kind) + " " +
                      std::to_string(first) + " " + std::to_string(last));
}

bool CHostSteamFake::GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry) {
    auto it = downloads.find(entries);
    // Indexes start at 0: with 3 entries, index 3 fails and entry is left as it was.
    if (it == downloads.end() || index < 0 || index >= static_cast<int32_t>(it->second.size())) return false;
    *entry = it->second[static_cast<size_t>(index)];
    return true;
}

uint64_t CHostSteamFake::UploadLeaderboardScore(uint64_t leaderboard, int32_t score) {
    return NextHandle("UploadLeaderboardScore " + std::to_string(leaderboard) + " " + std::to_string(score));
}
