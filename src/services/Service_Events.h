// How the platform services hand their results to scripts: a map made and
// filled for asynchronous events, the event performed, and the purchase
// queue scripts read, through the table the layer started with
// (ServicesHooks, services/Services_State.h).
#pragma once

#include <cstdint>

void Service_Perform(int32_t number, int32_t map);
int32_t Service_MakeQueue();
void Service_EnqueueReal(int32_t queue, double value);
void Service_ClearQueue(int32_t queue);

// A new map, -1 when none can be made.
int32_t Service_MakeMap();
// One entry as the event maps take them: a text makes the value a string,
// no text the real value.
void Service_MapEntry(int32_t map, const char* key, const char* text, double value);

