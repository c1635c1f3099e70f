#include "services/Service_Events.h"

#include "data/DS_Async.h"
#include "world/Run_Async.h"

ServiceEventOps Service_EventOps;

ServiceEventOps Service_ScriptEventOps() {
    ServiceEventOps ops;
    ops.makeMap = [] { return DS_CreateMap({}); };
    ops.setReal = DS_MapAddReal;
    ops.setString = DS_MapAddString;
    ops.perform = Run_PerformAsyncWith;
    ops.makeQueue = DS_QueueCreate;
    ops.enqueueReal = [](int32_t queue, double value) {
        const DSMapEntry entry{"", value};
        DS_QueueEnqueue(queue, 1, &entry);
    };
    ops.clearQueue = DS_QueueClear;
    return ops;
}

int32_t Service_MakeMap() { return Service_EventOps.makeMap ? Service_EventOps.makeMap() : -1; }

void Service_MapEntry(int32_t map, const char* key, const char* text, double value) {
    if (map < 0) return;
    if (text) {
        if (Service_EventOps.setString) Service_EventOps.setString(map, key, text);
    } else if (Service_EventOps.setReal) {
        Service_EventOps.setReal(map, key, value);
    }
}
