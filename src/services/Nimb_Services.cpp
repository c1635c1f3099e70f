#include "services/Nimb_Services.h"

#include "base/Console.h"
#include "base/Http.h"
#include "base/Mutex.h"
#include "base/String.h"
#include "game/Script.h"
#include "script/Code_Error.h"
#include "script/Value.h"
#include "services/AchievementCache.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

Mutex g_iapLock("comsiapevents");
Mutex g_callbackLock("comsqslcallbacks");

struct Locked {
    explicit Locked(Mutex& m) : lock(m) { lock.Lock(); }
    ~Locked() { lock.Unlock(); }
    Mutex& lock;
};

int32_t g_iapQueue = -1;
bool g_iapPending = false;

// One queued call: its script and its own copies of the arguments.
struct ScriptCall {
    int32_t script;
    std::vector<CValue> args;
};
std::deque<ScriptCall> g_calls;

bool g_pausePending = false;
bool g_paused = false;

bool RunScript(int32_t script, int32_t argc, const CValue* args) {
    CValue result = {};
    const bool ok = Script_Execute(script, nullptr, nullptr, argc, &result, args);
    CValue::Free(&result);
    return ok;
}
NimbScriptRunner g_runner = RunScript;

void FreeCall(ScriptCall* call) {
    for (CValue& v : call->args) CValue::Free(&v);
    call->args.clear();
}

}  // namespace

void Nimb_SetScriptRunner(NimbScriptRunner runner) { g_runner = runner ? runner : RunScript; }

void Nimb_Services_Reset() {
    {
        Locked lock(g_iapLock);
        g_iapQueue = -1;
        g_iapPending = false;
    }
    {
        Locked lock(g_callbackLock);
        for (ScriptCall& c : g_calls) FreeCall(&c);
        g_calls.clear();
    }
    g_pausePending = g_paused = false;
}

void Nimb_QueueIAPEvent(double value) {
    Locked lock(g_iapLock);
    if (g_iapQueue < 0) g_iapQueue = Service_MakeQueue();
    g_iapPending = true;
    if (g_iapQueue >= 0) Service_EnqueueReal(g_iapQueue, value);
}

int32_t Nimb_IAPEventQueue() { return g_iapQueue; }

bool Nimb_QueueScriptCallback(int32_t script, int32_t argc, const CValue* args) {
    if (script < 0 || argc < 0 || argc > kScriptCallbackMaxArguments) return false;
    ScriptCall call{script, std::vector<CValue>(static_cast<size_t>(argc), CValue{})};
    for (int32_t i = 0; i < argc; ++i) {
        CValue& v = call.args[static_cast<size_t>(i)];
        if (args[i].Kind() == VALUE_STRING) {
            v.kind = VALUE_STRING;
            v.text = String_Duplicate(args[i].text ? args[i].text : "");
        } else {
            v.real = args[i].real;
        }
    }
    Locked lock(g_callbackLock);
    g_calls.push_back(std::move(call));
    return true;
}

void Nimb_DispatchIAPEvents() {
    Locked lock(g_iapLock);
    if (!g_iapPending) return;
    // Event 66 carries no map: scripts read the queue through iap_event_queue.
    Service_Perform(kIapEvent, -1);
    if (g_iapQueue >= 0) Service_ClearQueue(g_iapQueue);
    g_iapPending = false;
}

void Nimb_RunScriptCallbacks() {
    // The calls queued so far are taken out under the lock and run without
    // it, so a script may queue another call (it runs next frame) and a
    // service thread never waits on a running script.
    std::deque<ScriptCall> now;
    {
        Locked lock(g_callbackLock);
        now.swap(g_calls);
    }
    for (ScriptCall& call : now) {
        if (!g_runner(call.script, static_cast<int32_t>(call.args.size()), call.args.data())) {
            const CodePendingError pending = Code_PendingError();
            if (pending.set) Code_Error_Report(pending.text, false);
        }
        FreeCall(&call);
    }
}

int32_t Nimb_CloudEvent(HTTP_REQ_CONTEXT* request, int32_t status, int32_t* asyncMap) {
    const std::string data(request->data ? request->data : "",
                           request->data ? static_cast<size_t>(std::max(request->dataLength, 0)) : 0u);
    const char* first = data.c_str();
    const char* errorText = nullptr;
    const char* resultText = nullptr;
    const char* description = nullptr;
    std::string second;
    if (status < 0) {
        errorText = first;
    } else if (status == 0) {
        description = first;
        const size_t zero = data.find('\0');
        second = zero == std::string::npos ? std::string() : std::string(data.c_str() + zero + 1);
        resultText = second.c_str();
    } else {
        resultText = first;
    }
    const int32_t map = Service_MakeMap();
    Service_MapEntry(map, "id", nullptr, request->id);
    Service_MapEntry(map, "errorString", errorText, 0);
    Service_MapEntry(map, "resultString", resultText, 0);
    Service_MapEntry(map, "status", nullptr, status);
    Service_MapEntry(map, "description", description, 0);
    if (asyncMap) *asyncMap = map;
    return kCloudEvent;
}

void Nimb_RaiseOSPauseEvent() {
    DebugConsole->Output("OS has raised a pause event\n");
    g_pausePending = true;
}

void Nimb_UpdateOSPauseEvent() {
    if (g_pausePending) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pausePending = false;
    } else if (g_paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool Nimb_OSPaused() { return g_paused; }

bool Nimb_PostAchievementInt(int32_t, const char*, int32_t) { return false; }
bool Nimb_PostAchievementFloat(int32_t, const char*, float) { return false; }

void Nimb_Tick() {
    AchievementCache_Tick();
    Nimb_UpdateOSPauseEvent();
}

void Nimb_Shutdown() {
    AchievementCache_Save();
    // Saved, the queue goes with the services that own it.
    AchievementCache_Clear();
    Services_Reset();
}
