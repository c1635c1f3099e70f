// Asynchronous event delivery.
#include "world/Run_Async.h"

#include "base/Http.h"
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "script/Event_Names.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"

namespace {

// This module's part of the world's record.
AsyncState& State() { return World_State.async; }

}  // namespace


namespace {

HTTP_REQ_CONTEXT* NextDone() {
    for (HTTP_REQ_CONTEXT* r = Http_FirstRequest(); r; r = r->next)
        if (r->active && r->state.load() == HTTP_STATE_DONE) return r;
    return nullptr;
}

void Deliver(HTTP_REQ_CONTEXT* request) {
    Http_Unlink(request);
    State().load = -1;
    if (request->process) {
        const int32_t number = request->process(request, request->user, &State().load);
        // Events do not run while a room change is pending; the request is
        // still delivered and its map destroyed.
        if (number >= EVENT_ASYNC_FIRST && World_State.run.newRoom == RUN_ROOM_NONE) Run_PerformAsync(number);
        if (State().load >= 0) DS_MapDestroy(State().load);
    }
    State().load = -1;
    HttpCleanupCallback cleanup = request->cleanup;
    request->cleanup = nullptr;
    if (cleanup) cleanup(request);
    delete request;
}

}  // namespace

void Run_PerformAsync(int32_t number) {
    switch (number) {
        case 60: case 61: case 62: case 63: case 64: case 67: case 69: case 70:
            Run_HandleEventPass(EVENT_OTHER, number);
            break;
        default:
            break;
    }
}

void Run_PerformAsyncWith(int32_t number, int32_t map) {
    const int32_t outer = State().load;
    State().load = map;
    Run_HandleEventPass(EVENT_OTHER, number);
    State().load = outer;
}

void Run_HandleAsync() {
    World_State.hooks.async.purchaseEvents();
    World_State.hooks.async.scriptCallbacks();
    // What other threads handed over becomes maps and done requests here,
    // on the main thread.
    DS_AsyncHandover_Flush();
    Http_Tick();
    // Each delivery starts the walk again from the head: an event may have
    // added or delivered requests.
    while (HTTP_REQ_CONTEXT* request = NextDone()) Deliver(request);
}

int32_t Run_ImageLoadedMap(const char* url, int32_t index, int32_t httpStatus, int32_t status) {
    return DS_CreateMap({{"filename", 0.0, url ? url : ""},
                         {"id", double(index)},
                         {"http_status", double(httpStatus)},
                         {"status", double(status)}});
}
