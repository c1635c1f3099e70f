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

SteamLayerState& Layer() { return Services_State.steam; }

}  // namespace

class CSteamFriendsCallbacks {
public:
    // Registers through Steam_Api(), so the object must be created after the library is opened and
    // deleted while the layer still holds it, since the member's destructor unregisters the same
    // way.
    CSteamFriendsCallbacks() { m_callback.Register(this, &CSteamFriendsCallbacks::OnGameOverlayActivated, kSteamCbOverlayActivated); }
    void OnGameOverlayActivated(const SteamOverlayActivated* record) {
        overlayActive = record->active != 0;
        DebugConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    // Holds the last state the library reported, and false until the first report.
    bool overlayActive = false;

private:
    CCallback<CSteamFriendsCallbacks, SteamOverlayActivated> m_callback;
};

namespace {

// The library's warnings are data, never a format.
void WarningHook(int32_t, const char* text) { DebugConsole->Output("%s\n", text ? text : ""); }

void ReportMissing(const char* name, int32_t error) {
    DebugConsole->Failure("ERROR: Failed to find function %s error %d\n", name, error);
}

// The app id beside the program, where the library looks for it.
void WriteAppIdFile(int32_t appId) {
    // The folder is everything before the last slash: "/opt/game/run" gives
    // "/opt/game/steam_appid.txt", and a bare "run" gives "./steam_appid.txt". The id is written
    // as plain digits with no line end. A failed write is only logged, and the start goes on.
    const std::string program = Quillmere_GetProgramPath();
    const size_t slash = program.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    const std::string path = folder + "/steam_appid.txt";
    DebugConsole->Output("steamfile:%s\n", path.c_str());
    const std::string text = std::to_string(appId);
    if (!LoadSave_WriteFileRaw(path.c_str(), text.data(), static_cast<uint32_t>(text.size())))
        DebugConsole->Failure("Failed to open %s\n", path.c_str());
}

// Ends a failed start. The flag makes later Steam_Init calls log and return until Steam_Shutdown
// resets the record. The library may be null here, when it never opened, and deleting null does
// nothing.
void Fail(const char* reason) {
    Layer().failed = true;
    DebugConsole->Failure("SteamInit failed: %s\n", reason);
    delete Layer().api;
    Layer().api = nullptr;
}

}  // namespace

// Already set while Steam_Init is still running, before Steam_IsInitialised turns true. The
// callback objects made during the start depend on that to register.
IHostSteam* Steam_Api() { return Layer().api; }

bool Steam_IsInitialised() { return Layer().started; }

void Steam_Init() {
    if (Layer().started || Layer().failed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int32_t appId = Game_State.header.steamAppId;
    // Without an app id neither flag is set, so this is not counted as a failure and a later call
    // checks the header again.
    if (appId == 0) return;
    Layer().requested = true;
    // Must come before Init, because the library reads the id from this file.
    WriteAppIdFile(appId);

    DebugConsole->Output("Steam_Init\n");
    HostSteamOpenReport report;
    report.missing = ReportMissing;
    Layer().api = HostSteam_Open(Quillmere_GetGameDirectory(), &report);
    // Two different failures end here: the library could not be loaded, or it loaded but lacks
    // functions the layer needs. Only the first has a load error to print.
    if (!Layer().api) {
        if (report.loadFailed) {
            DebugConsole->Output("ERROR: Failed to load %s error %d\n", kHostSteamLibrary, report.loadError);
            char reason[64];
            snprintf(reason, sizeof reason, "Error loading %s", kHostSteamLibrary);
            return Fail(reason);
        }
        return Fail("Failed to find steam api functions");
    }
    if (!Layer().api->Init()) {
        DebugConsole->Output("SteamAPI_Init() failed\n");
        return Fail("Steam must be running to play this game (SteamAPI_Init() failed)");
    }
    if (Layer().api->Has(SteamInterface::Client)) Layer().api->SetWarningMessageHook(WarningHook);
    // From here on the library is usable, so the parts can register their callbacks. The started
    // flag is set last, so Steam_RunCallbacks does nothing until every callback object exists.
    SteamStats_Start();
    SteamCloud_Start();
    Layer().friends = new CSteamFriendsCallbacks;
    Layer().started = true;
}

void Steam_RunCallbacks() {
    if (!Layer().started) return;
    // Callbacks run before the store is considered, so a flag they change is acted on in the same
    // frame.
    Layer().api->RunCallbacks();
    if (Services_State.steamStats.ready && Services_State.steamStats.dirty) {
        DebugConsole->Output("StoreStats called\n");
        // A refused store is tried again next frame.
        Services_State.steamStats.dirty = !Layer().api->StoreStats();
    }
}

void Steam_Shutdown() {
    if (!Layer().started) {
        // A failed start is never retried while the program runs; a new
        // engine start begins afresh.
        Layer() = SteamLayerState{};
        Services_State.steamCloud = SteamCloudState{};
        Services_State.steamLeaderboards = SteamLeaderboardsState{};
        Services_State.steamStats = SteamStatsState{};
        return;
    }
    DebugConsole->Output("Steam_Shutdown\n");
    // The callback objects go first: their destructors unregister through Steam_Api(), which needs
    // the library still open. Only then is it shut down and deleted, and the record reset so that
    // a new Steam_Init can start again.
    SteamStats_Stop();
    SteamCloud_Stop();
    delete Layer().friends;
    Layer().friends = nullptr;
    Layer().api->Shutdown();
    delete Layer().api;
    Layer() = SteamLayerState{};
    Services_State.steamCloud = SteamCloudState{};
    Services_State.steamStats = SteamStatsState{};
}

double Steam_ActivateOverlay(int32_t index) {
    static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};
    // Valid indices are 0 to 5, matching the six names: 0 opens "Friends" and 5 "Achievements".
    // Anything else returns 0 without calling the library.
    if (!Layer().api->Has(SteamInterface::Friends) || index < 0 || index > 5) return 0;
    Layer().api->ActivateGameOverlay(kDialogs[index]);
    return 1;
}

double Steam_IsOverlayEnabled() {
    return Layer().api->Has(SteamInterface::Utils) && Layer().api->IsOverlayEnabled() ? 1 : 0;
}

// Needs no library call: it reads the flag kept by the callback object and answers 0 while that
// object does not exist.
double Steam_IsOverlayActivated() { return Layer().friends && Layer().friends->overlayActive ? 1 : 0; }

std::string Steam_GetPersonaName() {
    // A missing interface gives "Unknown", while a null name from the library gives an empty
    // string.
    if (!Layer().api->Has(SteamInterface::Friends)) return "Unknown";
    const char* name = Layer().api->GetPersonaName();
    return name ? name : "";
}

double Steam_IsUserLoggedOn() {
    return Layer().api->Has(SteamInterface::User) && Layer().api->BLoggedOn() ? 1 : 0;
}

double Steam_GetUserSteamId() {
    return Layer().api->Has(SteamInterface::User) ? static_cast<double>(Layer().api->GetSteamID()) : 0;
}
