#include "services/Service_Events.h"

#include "data/DS_Async.h"
#include "services/AchievementCache.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Services_State.h"
#include "services/Steam.h"
#include "world/Run_Async.h"

namespace {

const ServiceEventOps* Recorder() { return Services_State.recorders.events; }

}  // namespace

void Services_Reset() {
    Services_State.achievements = ServicesAchievements{};
    Services_State.recorders = ServicesRecorders{};
}

void Services_Stop() {
    Steam_Shutdown();
    // Every change of the queue was written as it came; what came before a
    // player was known is written now, and the queue goes with the layer.
    AchievementCache_SaveUnsaved();
    AchievementCache_Clear();
    Nimb_Services_Reset();
    Nimb_ResetGuiSize();
    Services_Reset();
}

int32_t Service_MakeMap() {
    if (const ServiceEventOps* r = Recorder()) return r->makeMap ? r->makeMap() : -1;
    return DS_CreateMap({});
}

void Service_MapEntry(int32_t map, const char* key, const char* text, double value) {
    if (map < 0) return;
    if (const ServiceEventOps* r = Recorder()) {
        if (text && r->setString) r->setString(map, key, text);
        else if (!text && r->setReal) r->setReal(map, key, value);
    } else if (text) {
        DS_MapAddString(map, key, text);
    } else {
        DS_MapAddReal(map, key, value);
    }
}

void Service_Perform(int32_t number, int32_t map) {
    if (const ServiceEventOps* r = Recorder()) {
        if (r->perform) r->perform(number, map);
    } else {
        Run_PerformAsyncWith(number, map);
    }
}

int32_t Service_MakeQueue() {
    if (const ServiceEventOps* r = Recorder()) return r->makeQueue ? r->makeQueue() : -1;
    return DS_QueueCreate();
}

void Service_EnqueueReal(int32_t queue, double value) {
    if (const ServiceEventOps* r = Recorder()) {
        if (r->enqueueReal) r->enqueueReal(queue, value);
    } else {
        const DSMapEntry entry{"", value};
        DS_QueueEnqueue(queue, 1, &entry);
    }
}

void Service_ClearQueue(int32_t queue) {
    if (const ServiceEventOps* r = Recorder()) {
        if (r->clearQueue) r->clearQueue(queue);
    } else {
        DS_QueueClear(queue);
    }
}
