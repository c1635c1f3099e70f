// How the platform services hand their results to scripts: a map made and
// filled for asynchronous events, the event performed, and the purchase
// queue scripts read. They go to the ds tables and the instances, or to the
// recorder a test puts in Services_State.recorders.events (whose null
// operations make no map (-1) and do nothing).
#pragma once

#include <cstdint>

struct ServiceEventOps {
    int32_t (*makeMap)();
    void (*setReal)(int32_t map, const char* key, double value);
    void (*setString)(int32_t map, const char* key, const char* value);
    // Performs asynchronous "other" event `number` for every instance that
    // has it; async_load names map (-1: none is set).
    void (*perform)(int32_t number, int32_t map);
    // The purchase event queue (a ds_queue scripts read).
    int32_t (*makeQueue)();
    void (*enqueueReal)(int32_t queue, double value);
    void (*clearQueue)(int32_t queue);
};

void Service_Perform(int32_t number, int32_t map);
int32_t Service_MakeQueue();
void Service_EnqueueReal(int32_t queue, double value);
void Service_ClearQueue(int32_t queue);

// A new map, -1 when none can be made.
int32_t Service_MakeMap();
// One entry as the event maps take them: a text makes the value a string,
// no text the real value.
void Service_MapEntry(int32_t map, const char* key, const char* text, double value);

