// The steam_* built-ins: arguments checked (count and kinds, reported but
// not fatal), then -1 (or an empty string) while the Steam layer is not
// started, else the back end's answer.
#include "bindings/services/Function_Steam.h"

#include "base/Convert.h"
#include "base/String.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Value.h"
#include "services/Steam.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The common start: -1, the check, the layer.
bool Ready(CValue* result, int32_t argc, const CValue* args, const char* kinds) {
    // The failure answer is written before any test, so a handler that stops here already leaves
    // -1 behind and needs no else branch.
    CValue::SetReal(result, -1);
    // The argument check stands first in the && so that a wrong call is reported even while Steam
    // is not started. A handler may read args and call the back end only after a true answer.
    return BuiltinArgs::CheckKinds(argc, args, kinds) && Steam_IsInitialised();
}

// The counterpart of Ready for built-ins that give a string: the answer set in advance is an empty
// text, so a script that expects a string does not get the number -1.
bool ReadyText(CValue* result, int32_t argc, const CValue* args, const char* kinds) {
    CValue::TakeText(result, String_Duplicate(""));
    return BuiltinArgs::CheckKinds(argc, args, kinds) && Steam_IsInitialised();
}

// A string value may carry a null pointer; it becomes an empty text here, so neither strlen nor
// the back end is handed null.
const char* Text(const CValue* args, int32_t k) { return args[k].text ? args[k].text : ""; }
// nearbyint follows the current rounding mode, by default to the nearest whole number with halves
// going to the even one: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(args[k].real)); }

// The characters are duplicated because the std::string is often a temporary that dies when the
// calling statement ends, while the result has to keep its text.
void GiveText(CValue* result, const std::string& text) { CValue::TakeText(result, String_Duplicate(text.c_str())); }

QM_BUILTIN(F_SteamActivateOverlay) {
    // Unlike the other integer arguments this one does not go through Round, so what happens to a
    // fraction is decided by Convert_RealToInt32 alone.
    if (Ready(result, argc, args, "r")) CValue::SetReal(result, Steam_ActivateOverlay(Convert_RealToInt32(args[0].real)));
}
QM_BUILTIN(F_SteamIsOverlayEnabled) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsOverlayEnabled());
}
QM_BUILTIN(F_SteamIsOverlayActivated) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsOverlayActivated());
}
QM_BUILTIN(F_SteamGetPersonaName) {
    if (ReadyText(result, argc, args, "")) GiveText(result, Steam_GetPersonaName());
}
// Skips Ready on purpose of its answer: a script uses this call to learn whether the layer runs,
// so it gives 0, not -1, when it does not. Its arguments are not checked either.
QM_BUILTIN(F_SteamInitialised) { CValue::SetReal(result, Steam_IsInitialised() ? 1 : 0); }
QM_BUILTIN(F_SteamIsCloudEnabledForApp) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsCloudEnabledForApp());
}
QM_BUILTIN(F_SteamIsCloudEnabledForAccount) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsCloudEnabledForAccount());
}
QM_BUILTIN(F_SteamFilePersisted) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_FilePersisted(Text(args, 0)));
}
QM_BUILTIN(F_SteamGetQuotaTotal) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_GetQuotaTotal());
}
QM_BUILTIN(F_SteamGetQuotaFree) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_GetQuotaFree());
}
// Writes at most the number of bytes the third argument asks for, taken from the start of the
// second. The count is limited to what the text really holds before the back end sees it.
QM_BUILTIN(F_SteamFileWrite) {
    if (!Ready(result, argc, args, "ssr")) return;
    const char* data = Text(args, 1);
    // Counts bytes up to the terminating zero, not characters, so a UTF-8 letter of two bytes
    // counts as two.
    const int32_t length = static_cast<int32_t>(strlen(data));
    int32_t size = Round(args, 2);
    // Without this limit the back end would be told to read beyond the end of the text. With
    // "hello" and a size of 10, length is 5 and size drops to 5.
    if (size > length) size = length;
    // A negative request becomes an empty write: -3 passes the test above unchanged and turns into
    // 0 here.
    if (size < 0) size = 0;
    CValue::SetReal(result, Steam_FileWrite(Text(args, 0), data, size));
}
QM_BUILTIN(F_SteamFileWriteFile) {
    if (Ready(result, argc, args, "ss")) CValue::SetReal(result, Steam_FileWriteFile(Text(args, 0), Text(args, 1)));
}
QM_BUILTIN(F_SteamFileRead) {
    // An unsuccessful check leaves the empty text from ReadyText, so a script cannot tell that
    // case from a file whose content is empty.
    if (ReadyText(result, argc, args, "s")) GiveText(result, Steam_FileRead(Text(args, 0)));
}
QM_BUILTIN(F_SteamFileDelete) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_FileDelete(Text(args, 0)));
}
QM_BUILTIN(F_SteamFileExists) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_FileExists(Text(args, 0)));
}
QM_BUILTIN(F_SteamFileSize) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_FileSize(Text(args, 0)));
}
QM_BUILTIN(F_SteamFileShare) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_FileShare(Text(args, 0)));
}
QM_BUILTIN(F_SteamPublishWorkshopFile) {
    if (Ready(result, argc, args, "ssss"))
        CValue::SetReal(result, Steam_PublishWorkshopFile(Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3)));
}
QM_BUILTIN(F_SteamIsScreenshotRequested) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsScreenshotRequested());
}
QM_BUILTIN(F_SteamSendScreenshot) {
    if (Ready(result, argc, args, "srr"))
        CValue::SetReal(result, Steam_SendScreenshot(Text(args, 0), Round(args, 1), Round(args, 2)));
}
QM_BUILTIN(F_SteamIsUserLoggedOn) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_IsUserLoggedOn());
}
QM_BUILTIN(F_SteamGetUserSteamId) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_GetUserSteamId());
}
QM_BUILTIN(F_SteamSetAchievement) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_SetAchievement(Text(args, 0)));
}
QM_BUILTIN(F_SteamGetAchievement) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_GetAchievement(Text(args, 0)));
}
QM_BUILTIN(F_SteamClearAchievement) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_ClearAchievement(Text(args, 0)));
}
QM_BUILTIN(F_SteamSetStatInt) {
    if (Ready(result, argc, args, "sr")) CValue::SetReal(result, Steam_SetStatInt(Text(args, 0), Round(args, 1)));
}
QM_BUILTIN(F_SteamSetStatFloat) {
    // The value is narrowed to single precision and not rounded to a whole number, which is the
    // difference from F_SteamSetStatInt.
    if (Ready(result, argc, args, "sr"))
        CValue::SetReal(result, Steam_SetStatFloat(Text(args, 0), Convert_RealToFloat(args[1].real)));
}
// The two numbers are treated differently: the second argument is narrowed to float, while the
// third reaches the back end as the full double.
QM_BUILTIN(F_SteamSetStatAvgRate) {
    if (Ready(result, argc, args, "srr"))
        CValue::SetReal(result,
                        Steam_SetStatAvgRate(Text(args, 0), Convert_RealToFloat(args[1].real), args[2].real));
}
QM_BUILTIN(F_SteamGetStatInt) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_GetStatInt(Text(args, 0)));
}
QM_BUILTIN(F_SteamGetStatFloat) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_GetStatFloat(Text(args, 0)));
}
QM_BUILTIN(F_SteamGetStatAvgRate) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_GetStatAvgRate(Text(args, 0)));
}
// Shares Steam_ResetAllStats with the next built-in; the flag is the only difference, and false
// here leaves achievements out of the request.
QM_BUILTIN(F_SteamResetAllStats) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_ResetAllStats(false));
}
QM_BUILTIN(F_SteamResetAllStatsAchievements) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_ResetAllStats(true));
}
QM_BUILTIN(F_SteamStatsReady) {
    if (Ready(result, argc, args, "")) CValue::SetReal(result, Steam_StatsReady());
}
QM_BUILTIN(F_SteamCreateLeaderboard) {
    if (Ready(result, argc, args, "srr"))
        CValue::SetReal(result, Steam_CreateLeaderboard(Text(args, 0), Round(args, 1), Round(args, 2)));
}
QM_BUILTIN(F_SteamUploadScore) {
    if (Ready(result, argc, args, "sr")) CValue::SetReal(result, Steam_UploadScore(Text(args, 0), Round(args, 1)));
}
// The three download built-ins share one back-end call and differ in its second argument: 1 here,
// 0 for steam_download_scores, 2 for the friends' list. The two rounded numbers are passed on in
// the order the script gave them.
QM_BUILTIN(F_SteamDownloadScoresAroundUser) {
    if (Ready(result, argc, args, "srr"))
        CValue::SetReal(result, Steam_DownloadScores(Text(args, 0), 1, Round(args, 1), Round(args, 2)));
}
QM_BUILTIN(F_SteamDownloadScores) {
    if (Ready(result, argc, args, "srr"))
        CValue::SetReal(result, Steam_DownloadScores(Text(args, 0), 0, Round(args, 1), Round(args, 2)));
}
// A script gives no range for this kind of download, so both range arguments are filled with 0.
QM_BUILTIN(F_SteamDownloadFriendsScores) {
    if (Ready(result, argc, args, "s")) CValue::SetReal(result, Steam_DownloadScores(Text(args, 0), 2, 0, 0));
}

// Each row holds the script name, the handler and the argument count. The count has to agree with
// the kinds string in the handler: steam_file_write has 3 here and "ssr" there. Change both
// together, and keep the rows in place, since their order is the order of registration.
const BuiltinEntry kBuiltins[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
};

}  // namespace

// Registration does not depend on how Steam_Init went. The names exist in either case, and each
// handler except steam_initialised asks for the layer's state again on every call before it uses
// the back end.
void Function_Steam_Init() {
    Steam_Init();
    for (const BuiltinEntry& b : kBuiltins) Code_Function_Add(b.name, b.handler, b.argCount);
}
