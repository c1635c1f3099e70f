// The entry points platform services call from their own threads (purchase
// events, queued script calls, achievement completion), their dispatch on
// the main thread, the cloud result event, the operating system's pause
// request as a one-frame flag, and the per-frame service tick.
#pragma once

#include <cstdint>

struct CValue;
struct HTTP_REQ_CONTEXT;

constexpr int32_t kIapEvent = 66;
constexpr int32_t kCloudEvent = 67;
constexpr int32_t kScriptCallbackMaxArguments = 16;

// Empties the queues and the pause flags (start and end of the engine).
void Nimb_Services_Reset();

// ---- any thread ----
void Nimb_QueueIAPEvent(double value);
// Copies the arguments (texts duplicated). More than 16 arguments are not
// queued: a script call takes at most 16.
bool Nimb_QueueScriptCallback(int32_t script, int32_t argc, const CValue* args);

// ---- main thread, once a frame, first and second in the asynchronous stage ----
void Nimb_DispatchIAPEvents();
void Nimb_RunScriptCallbacks();
// The purchase event queue's ds_queue index, -1 until the first event.
int32_t Nimb_IAPEventQueue();

// The process callback of a platform cloud request: the event map and 67.
// `status` is the request's (negative: failure, 0: description and result
// texts, positive: result text).
int32_t Nimb_CloudEvent(HTTP_REQ_CONTEXT* request, int32_t status, int32_t* asyncMap);

// ---- pause ----
void Nimb_RaiseOSPauseEvent();
void Nimb_UpdateOSPauseEvent();
bool Nimb_OSPaused();

// The platform's own tick (none here), the achievement queue, the pause flag.
void Nimb_Tick();
// This platform's achievement posts: no service takes them, so they start
// nothing and report no completion (false).
bool Nimb_PostAchievementInt(int32_t kind, const char* name, int32_t value);
bool Nimb_PostAchievementFloat(int32_t kind, const char* name, float value);
