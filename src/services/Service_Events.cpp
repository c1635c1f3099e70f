/*
 * Routes what the platform services produce to the functions the layer was started with.
 * Services_Start stores a table, and the Service_ calls forward to whatever that table holds at
 * the moment. A caller makes a map, fills it entry by entry and then performs the event with it.
 * Services_Stop runs the teardown in a fixed order and unplugs the table last.
 */
#include "services/Service_Events.h"

#include "data/DS_Async.h"
#include "game/Script.h"
#include "graphics/Graphics_Device.h"
#include "host/os/HostProcess.h"
#include "services/AchievementCache.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Services_State.h"
#include "services/Steam.h"
#include "world/Run_Async.h"

namespace {

const ServicesHooks& Hooks() { return Services_State.hooks; }

}  // namespace

void Services_Start(const ServicesHooks& hooks) { Services_State.hooks = hooks; }

ServicesHooks Services_GameHooks() {
    return ServicesHooks{
        .makeMap = [] { return DS_CreateMap({}); },
        .setReal = [](int32_t map, const char* key, double value) { DS_MapAddReal(map, key, value); },
        .setString = [](int32_t map, const char* key, const char* value) { DS_MapAddString(map, key, value); },
        .perform = Run_PerformAsyncWith,
        .makeQueue = DS_QueueCreate,
        .enqueueReal =
            [](int32_t queue, double value) {
                const DSMapEntry entry{"", value};
                DS_QueueEnqueue(queue, 1, &entry);
            },
        .clearQueue = DS_QueueClear,
        .postInt = Nimb_PostAchievementInt,
        .postFloat = Nimb_PostAchievementFloat,
        .runScript =
            [](int32_t script, int32_t argc, const CValue* args) {
                CValue result = {};
                // The script runs with null self and other. Its return value may own memory, so
                // the result is freed here and only success is passed on.
                const bool ok = Script_Execute(script, nullptr, nullptr, argc, &result, args);
                CValue::Free(&result);
                return ok;
            },
        .openAddress =
            [](const char* address) {
                // Fullscreen is left first and is not restored, even when no opener starts.
                Graphics::ExitFullscreen();
                return HostProcess_OpenAddress(address);
            },
    };
}

void Services_Stop() {
    Steam_Shutdown();
    // Every change of the queue was written as it came; what came before a
    // player was known is written now, and the queue goes with the layer.
    AchievementCache_SaveUnsaved();
    // Clearing must follow the save, or unwritten entries would be lost. The player id, which
    // names the queue's file, is reset only further down for the same reason.
    AchievementCache_Clear();
    Nimb_Services_Reset();
    Nimb_ResetGuiSize();
    Services_State.achievements = ServicesAchievements{};
    Services_State.hooks = Hooks_Unplugged<ServicesHooks>();
}

int32_t Service_MakeMap() { return Hooks().makeMap(); }

// A map of -1, from a failed Service_MakeMap, is skipped, so callers can fill without checking.
// Only a null text selects the number: "" with 3 stores an empty string, null with 3 stores 3.
void Service_MapEntry(int32_t map, const char* key, const char* text, double value) {
    if (map < 0) return;
    if (text) Hooks().setString(map, key, text);
    else Hooks().setReal(map, key, value);
}

// Unlike the entries, a map of -1 is passed on: the event still runs, just without a map.
void Service_Perform(int32_t number, int32_t map) { Hooks().perform(number, map); }

int32_t Service_MakeQueue() { return Hooks().makeQueue(); }

void Service_EnqueueReal(int32_t queue, double value) { Hooks().enqueueReal(queue, value); }

void Service_ClearQueue(int32_t queue) { Hooks().clearQueue(queue); }
