// Statistics and achievements: read and changed in the library, stored once
// a frame by the layer. Every back end answers 0 until the current
// statistics have arrived.
#include "services/Steam.h"

#include "base/Console.h"
#include "host/steam/HostSteam.h"
#include "services/Steam_Callback.h"
#include "services/Steam_Internal.h"

namespace {

// Passes statistic and achievement calls to the library, but only after the current values have
// arrived. SteamStats_Start registers the callbacks and asks for the values, and
// OnUserStatsReceived then sets the ready flag that the getters and setters check. A change the
// library accepts sets the dirty flag in the same shared state. Until ready is set, reads and
// writes alike return 0 without reaching the library.
IHostSteam* Api() { return Steam_Api(); }

}  // namespace

// Registers three callbacks for as long as it exists. Two of them share one record type and are
// told apart by the callback id alone.
class UserStatCallbacks {
public:
    UserStatCallbacks() {
        m_stored.Register(this, &UserStatCallbacks::OnUserStatsStored, kSteamCbUserStatsStored);
        m_achievement.Register(this, &UserStatCallbacks::OnUserAchievementStored, kSteamCbAchievementStored);
        m_received.Register(this, &UserStatCallbacks::OnUserStatsReceived, kSteamCbUserStatsReceived);
    }
    void OnUserStatsReceived(const SteamUserStatsResult* r) {
        // Answers for another game's id are ignored, so they can't set ready for this one.
        if (!OurGame(r->gameId)) return;
        if (r->result == 1) {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            Services_State.steamStats.ready = true;
        } else {
            // A failure leaves ready as it was, so if no values have arrived the calls below go on
            // returning 0.
            DebugConsole->Failure("RequestStats - failed: %d\n", r->result);
        }
    }
    void OnUserStatsStored(const SteamUserStatsResult* r) {
        if (!OurGame(r->gameId)) return;
        if (r->result == 1) DebugConsole->Output("StoreStats - success\n");
        else if (r->result == 8) DebugConsole->Failure("StoreStats - some failed to validate\n");
        else DebugConsole->Failure("Error storing stats\n");
    }
    void OnUserAchievementStored(const SteamAchievementStored* r) {
        if (!OurGame(r->gameId)) return;
        DebugConsole->Output("achievement store SUCCESS\n");
    }

private:
    static bool OurGame(uint64_t gameId) { return gameId == Api()->GetAppID(); }
    CCallback<UserStatCallbacks, SteamUserStatsResult> m_stored;
    CCallback<UserStatCallbacks, SteamAchievementStored> m_achievement;
    CCallback<UserStatCallbacks, SteamUserStatsResult> m_received;
};

namespace {

// Turns the library's answer into the script result. A refused change doesn't set dirty, so it
// asks for no store.
double Changed(bool ok) {
    if (!ok) return 0;
    Services_State.steamStats.dirty = true;
    return 1;
}

}  // namespace

// The callbacks and the cleared flags come before the request, so its answer finds a receiver and
// the ready flag it sets is not wiped again.
void SteamStats_Start() {
    Services_State.steam.stats = new UserStatCallbacks;
    Services_State.steamStats = SteamStatsState{};
    Api()->RequestCurrentStats();
}

// Ends the leaderboards too, since they have no start of their own and are stopped through here.
void SteamStats_Stop() {
    delete Services_State.steam.stats;
    Services_State.steam.stats = nullptr;
    SteamLeaderboards_Stop();
}

double Steam_StatsReady() { return Services_State.steamStats.ready ? 1 : 0; }

double Steam_SetAchievement(const char* name) { return Services_State.steamStats.ready ? Changed(Api()->SetAchievement(name)) : 0; }

double Steam_ClearAchievement(const char* name) {
    return Services_State.steamStats.ready ? Changed(Api()->ClearAchievement(name)) : 0;
}

// Gives 1 only if the library knows the name and reports it achieved. A failed read looks the same
// as not achieved.
double Steam_GetAchievement(const char* name) {
    bool achieved = false;
    return Services_State.steamStats.ready && Api()->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

double Steam_SetStatInt(const char* name, int32_t value) {
    return Services_State.steamStats.ready ? Changed(Api()->SetStatInt(name, value)) : 0;
}

double Steam_SetStatFloat(const char* name, float value) {
    return Services_State.steamStats.ready ? Changed(Api()->SetStatFloat(name, value)) : 0;
}

double Steam_SetStatAvgRate(const char* name, float count, double seconds) {
    return Services_State.steamStats.ready ? Changed(Api()->UpdateAvgRateStat(name, count, seconds)) : 0;
}

// A result of 0 may be the real value, a failed read or statistics that haven't arrived.
// Steam_StatsReady tells the last case apart.
double Steam_GetStatInt(const char* name) {
    int32_t value = 0;
    return Services_State.steamStats.ready && Api()->GetStatInt(name, &value) ? value : 0;
}

double Steam_GetStatFloat(const char* name) {
    float value = 0;
    return Services_State.steamStats.ready && Api()->GetStatFloat(name, &value) ? value : 0;
}

// An average rate is read as an ordinary float statistic. Only its update takes a count and a
// duration.
double Steam_GetStatAvgRate(const char* name) { return Steam_GetStatFloat(name); }

// Sets dirty directly, without Changed, because the library's answer isn't looked at here.
double Steam_ResetAllStats(bool achievementsToo) {
    if (!Services_State.steamStats.ready || !Api()->Has(SteamInterface::UserStats)) return 0;
    Api()->ResetAllStats(achievementsToo);
    Services_State.steamStats.dirty = true;
    return 1;
}
