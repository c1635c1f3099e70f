/*
 * Collects what services report and passes it to scripts at fixed points. Purchase events and
 * script calls are queued under a lock of their own and drained later by Nimb_DispatchIAPEvents
 * and Nimb_RunScriptCallbacks. A cloud reply is turned into a map for its event, and an OS pause
 * goes through two flags that Nimb_Tick advances. The state is shared in Services_State.nimb.
 */
#include "services/Nimb_Services.h"

#include "base/Console.h"
#include "base/Http.h"
#include "base/Mutex.h"
#include "base/String.h"
#include "script/Code_Error.h"
#include "script/Value.h"
#include "services/AchievementCache.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Locked {
    explicit Locked(Mutex& m) : lock(m) { lock.Lock(); }
    ~Locked() { lock.Unlock(); }
    Mutex& lock;
};

NimbState& State() { return Services_State.nimb; }

// The arguments own the string copies made when the call was queued, so they are released before
// the list is cleared.
void FreeCall(NimbScriptCall* call) {
    for (CValue& v : call->args) CValue::Free(&v);
    call->args.clear();
}

}  // namespace

void Nimb_Services_Reset() {
    {
        Locked lock(State().iapLock);
        State().iapQueue = -1;
        State().iapPending = false;
    }
    {
        // Calls still waiting are dropped without being run, and their arguments freed.
        Locked lock(State().callbackLock);
        for (NimbScriptCall& c : State().calls) FreeCall(&c);
        State().calls.clear();
    }
    State().pausePending = State().paused = false;
}

void Nimb_QueueIAPEvent(double value) {
    Locked lock(State().iapLock);
    // The queue is made by the first event. Should that fail, the event is still marked pending
    // and is raised without a value in the queue.
    if (State().iapQueue < 0) State().iapQueue = Service_MakeQueue();
    State().iapPending = true;
    if (State().iapQueue >= 0) Service_EnqueueReal(State().iapQueue, value);
}

int32_t Nimb_IAPEventQueue() { return State().iapQueue; }

// Copies the arguments, strings included, because the call runs later, when the caller's values
// may be gone. Any kind other than a string is carried over as its real.
bool Nimb_QueueScriptCallback(int32_t script, int32_t argc, const CValue* args) {
    if (script < 0 || argc < 0 || argc > kScriptCallbackMaxArguments) return false;
    NimbScriptCall call{script, std::vector<CValue>(static_cast<size_t>(argc), CValue{})};
    for (int32_t i = 0; i < argc; ++i) {
        CValue& v = call.args[static_cast<size_t>(i)];
        if (args[i].Kind() == VALUE_STRING) {
            v.kind = VALUE_STRING;
            v.text = String_Duplicate(args[i].text ? args[i].text : "");
        } else {
            v.real = args[i].real;
        }
    }
    Locked lock(State().callbackLock);
    State().calls.push_back(std::move(call));
    return true;
}

void Nimb_DispatchIAPEvents() {
    // Held until the queue is cleared, so a value from another thread cannot slip in after the
    // event and be cleared unseen.
    Locked lock(State().iapLock);
    if (!State().iapPending) return;
    // Event 66 carries no map: scripts read the queue through iap_event_queue.
    Service_Perform(kIapEvent, -1);
    if (State().iapQueue >= 0) Service_ClearQueue(State().iapQueue);
    State().iapPending = false;
}

void Nimb_RunScriptCallbacks() {
    // The calls queued so far are taken out under the lock and run without
    // it, so a script may queue another call (it runs next frame) and a
    // service thread never waits on a running script.
    std::vector<NimbScriptCall> now;
    {
        Locked lock(State().callbackLock);
        now.swap(State().calls);
    }
    for (NimbScriptCall& call : now) {
        // A failed script does not stop the calls after it; its error is reported if one is
        // pending, and its arguments are freed either way.
        if (!Services_State.hooks.runScript(call.script, static_cast<int32_t>(call.args.size()), call.args.data())) {
            const CodePendingError pending = Code_PendingError();
            if (pending.set) Code_Error_Report(pending.text, false);
        }
        FreeCall(&call);
    }
}

int32_t Nimb_CloudEvent(HTTP_REQ_CONTEXT* request, int32_t status, int32_t* asyncMap) {
    // Copied by length, which keeps zero bytes inside the data and guarantees one at the end. A
    // negative length counts as 0.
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
        // Status 0 carries two texts split by a zero byte: "saved", zero, "abc" gives the
        // description "saved" and the result "abc". Without a zero byte the result is empty.
        description = first;
        const size_t zero = data.find('\0');
        second = zero == std::string::npos ? std::string() : std::string(data.c_str() + zero + 1);
        resultText = second.c_str();
    } else {
        resultText = first;
    }
    const int32_t map = Service_MakeMap();
    Service_MapEntry(map, "id", nullptr, request->id);
    // All five keys are added for every status; texts that do not apply are passed as null.
    Service_MapEntry(map, "errorString", errorText, 0);
    Service_MapEntry(map, "resultString", resultText, 0);
    Service_MapEntry(map, "status", nullptr, status);
    Service_MapEntry(map, "description", description, 0);
    if (asyncMap) *asyncMap = map;
    return kCloudEvent;
}

void Nimb_RaiseOSPauseEvent() {
    DebugConsole->Output("OS has raised a pause event\n");
    State().pausePending = true;
}

// A raised pause lasts from one update to the next: the first sets paused, the second clears it,
// unless another pause was raised in between. Several raised before one update count as one.
void Nimb_UpdateOSPauseEvent() {
    if (State().pausePending) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        State().paused = true;
        State().pausePending = false;
    } else if (State().paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        State().paused = false;
    }
}

bool Nimb_OSPaused() { return State().paused; }

bool Nimb_PostAchievementInt(int32_t, const char*, int32_t) { return false; }
bool Nimb_PostAchievementFloat(int32_t, const char*, float) { return false; }

// Meant to run once per frame: a second call would end a pause early and shorten the achievement
// queue's wait.
void Nimb_Tick() {
    AchievementCache_Tick();
    Nimb_UpdateOSPauseEvent();
}

