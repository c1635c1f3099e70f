// The Steam layer: started once when the game has a Steam app id, its
// callbacks run once a frame, changed statistics stored, stopped at the
// end. It is optional: while it is not started every back end below is left
// alone by the built-ins, which answer -1.
#pragma once

#include <cstdint>
#include <string>

class IHostSteam;

// ---- binding, callbacks and overlay ----
// Starts the layer with the game header's app id (nothing for 0); a second
// call only logs. The library is looked for in the game folder.
void Steam_Init();
bool Steam_IsInitialised();
void Steam_RunCallbacks();
void Steam_Shutdown();
// The library while the layer holds it (started), else null.
IHostSteam* Steam_Api();

double Steam_ActivateOverlay(int32_t index);
double Steam_IsOverlayEnabled();
double Steam_IsOverlayActivated();
std::string Steam_GetPersonaName();
double Steam_IsUserLoggedOn();
double Steam_GetUserSteamId();

// ---- cloud files, workshop and screenshots ----
double Steam_IsCloudEnabledForApp();
double Steam_IsCloudEnabledForAccount();
double Steam_FilePersisted(const char* name);
double Steam_GetQuotaTotal();
double Steam_GetQuotaFree();
double Steam_FileWrite(const char* name, const char* data, int32_t size);
double Steam_FileWriteFile(const char* cloudName, const char* localName);
std::string Steam_FileRead(const char* name);
double Steam_FileDelete(const char* name);
double Steam_FileExists(const char* name);
double Steam_FileSize(const char* name);
double Steam_FileShare(const char* name);
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
double Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);

// ---- statistics, achievements and leaderboards ----
double Steam_SetAchievement(const char* name);
double Steam_GetAchievement(const char* name);
double Steam_ClearAchievement(const char* name);
double Steam_SetStatInt(const char* name, int32_t value);
double Steam_SetStatFloat(const char* name, float value);
double Steam_SetStatAvgRate(const char* name, float count, double seconds);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_GetStatAvgRate(const char* name);
double Steam_ResetAllStats(bool achievementsToo);
double Steam_StatsReady();
double Steam_CreateLeaderboard(const char* name, int32_t sort, int32_t display);
double Steam_UploadScore(const char* name, int32_t score);
// The asynchronous request's id (event 69 carries it), or -1.
double Steam_DownloadScores(const char* name, int32_t kind, int32_t first, int32_t last);
