#include "services/Service_Events.h"

#include "data/DS_Async.h"
#include "world/Run_Async.h"

ServiceEventOps Service_EventOps;

int32_t Service_MakeMap() { return Service_EventOps.makeMap ? Service_EventOps.makeMap() : -1; }

void Service_MapEntry(int32_t map, const char* key, const char* text, double value) {
    if (map < 0) return;
    if (text) {
        if (Service_EventOps.setString) Service_EventOps.setString(map, key, text);
    } else if (Service_EventOps.setReal) {
        Service_EventOps.setReal(map, key, value);
    }
}
