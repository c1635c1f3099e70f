// Start, frame and end of the Steam layer, and the overlay. Every failure
// is a console line; the game runs on without Steam.
#include "services/Steam.h"
#include "base/Record.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/Paths.h"
#include "game/Header.h"
#include "host/steam/HostSteam.h"
#include "services/Steam_Callback.h"
#include "services/Steam_Internal.h"

#include <cstdio>
#include <string>

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ServicesState Services_State;

namespace {

struct SteamLayerState {
    IHostSteam* api = nullptr;
    bool started = false;
    bool failed = false;
    bool requested = false;
};
SteamLayerState g_layer;

class CSteamFriendsCallbacks {
public:
    CSteamFriendsCallbacks() { m_callback.Register(this, &CSteamFriendsCallbacks::OnGameOverlayActivated, kSteamCbOverlayActivated); }
    void OnGameOverlayActivated(const SteamOverlayActivated* record) {
        overlayActive = record->active != 0;
        DebugConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    bool overlayActive = false;

private:
    CCallback<CSteamFriendsCallbacks, SteamOverlayActivated> m_callback;
};
CSteamFriendsCallbacks* g_friends = nullptr;

// The library's warnings are data, never a format.
void WarningHook(int32_t, const char* text) { DebugConsole->Output("%s\n", text ? text : ""); }

void ReportMissing(const char* name, int32_t error) {
    DebugConsole->Failure("ERROR: Failed to find function %s error %d\n", name, error);
}

// The app id beside the program, where the library looks for it.
void WriteAppIdFile(int32_t appId) {
    const std::string program = Quillmere_GetProgramPath();
    const size_t slash = program.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    const std::string path = folder + "/steam_appid.txt";
    DebugConsole->Output("steamfile:%s\n", path.c_str());
    const std::string text = std::to_string(appId);
    if (!LoadSave_WriteFileRaw(path.c_str(), text.data(), static_cast<uint32_t>(text.size())))
        DebugConsole->Failure("Failed to open %s\n", path.c_str());
}

void Fail(const char* reason) {
    g_layer.failed = true;
    DebugConsole->Failure("SteamInit failed: %s\n", reason);
    delete g_layer.api;
    g_layer.api = nullptr;
}

}  // namespace

IHostSteam* Steam_Api() { return g_layer.api; }

bool Steam_IsInitialised() { return g_layer.started; }

void Steam_Init() {
    if (g_layer.started || g_layer.failed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int32_t appId = Game_State.header.steamAppId;
    if (appId == 0) return;
    g_layer.requested = true;
    WriteAppIdFile(appId);

    DebugConsole->Output("Steam_Init\n");
    HostSteamOpenReport report;
    report.missing = ReportMissing;
    g_layer.api = HostSteam_Open(Quillmere_GetGameDirectory(), &report);
    if (!g_layer.api) {
        if (report.loadFailed) {
            DebugConsole->Output("ERROR: Failed to load %s error %d\n", kHostSteamLibrary, report.loadError);
            char reason[64];
            snprintf(reason, sizeof reason, "Error loading %s", kHostSteamLibrary);
            return Fail(reason);
        }
        return Fail("Failed to find steam api functions");
    }
    if (!g_layer.api->Init()) {
        DebugConsole->Output("SteamAPI_Init() failed\n");
        return Fail("Steam must be running to play this game (SteamAPI_Init() failed)");
    }
    if (g_layer.api->Has(SteamInterface::Client)) g_layer.api->SetWarningMessageHook(WarningHook);
    SteamStats_Start();
    SteamCloud_Start();
    g_friends = new CSteamFriendsCallbacks;
    g_layer.started = true;
}

void Steam_RunCallbacks() {
    if (!g_layer.started) return;
    g_layer.api->RunCallbacks();
    if (Services_State.steamStats.ready && Services_State.steamStats.dirty) {
        DebugConsole->Output("StoreStats called\n");
        // A refused store is tried again next frame.
        Services_State.steamStats.dirty = !g_layer.api->StoreStats();
    }
}

void Steam_Shutdown() {
    if (!g_layer.started) {
        // A failed start is never retried while the program runs; a new
        // engine start begins afresh.
        g_layer = {};
        Services_State.steamStats = SteamStatsState{};
        return;
    }
    DebugConsole->Output("Steam_Shutdown\n");
    SteamStats_Stop();
    SteamCloud_Stop();
    delete g_friends;
    g_friends = nullptr;
    g_layer.api->Shutdown();
    delete g_layer.api;
    g_layer = {};
    Services_State.steamStats = SteamStatsState{};
}

double Steam_ActivateOverlay(int32_t index) {
    static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};
    if (!g_layer.api->Has(SteamInterface::Friends) || index < 0 || index > 5) return 0;
    g_layer.api->ActivateGameOverlay(kDialogs[index]);
    return 1;
}

double Steam_IsOverlayEnabled() {
    return g_layer.api->Has(SteamInterface::Utils) && g_layer.api->IsOverlayEnabled() ? 1 : 0;
}

double Steam_IsOverlayActivated() { return g_friends && g_friends->overlayActive ? 1 : 0; }

std::string Steam_GetPersonaName() {
    if (!g_layer.api->Has(SteamInterface::Friends)) return "Unknown";
    const char* name = g_layer.api->GetPersonaName();
    return name ? name : "";
}

double Steam_IsUserLoggedOn() {
    return g_layer.api->Has(SteamInterface::User) && g_layer.api->BLoggedOn() ? 1 : 0;
}

double Steam_GetUserSteamId() {
    return g_layer.api->Has(SteamInterface::User) ? static_cast<double>(g_layer.api->GetSteamID()) : 0;
}
