// Leaderboards by name: a table of known handles, finds and find-or-creates
// on demand, score posts and downloads queued until their leaderboard is
// known, finds and uploads retried, and every finished download handed to
// scripts as asynchronous event 69 with its entries as JSON text.
#include "services/Steam.h"

#include "base/Console.h"
#include "base/Http.h"
#include "host/steam/HostSteam.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"
#include "services/Steam_Callback.h"
#include "services/Steam_Internal.h"

#include <string>
#include <vector>

namespace {

// Turns leaderboard names into handles and runs score posts and downloads against them, holding
// back those whose name has no handle yet. The public calls ask Find for a handle: a known one
// starts the transfer at once, while an unknown one starts a lookup and leaves the request in the
// queue. When the lookup answers, SendQueued releases the waiting requests, or a failed lookup
// drops them and marks their downloads as failed. Each handler object deletes itself once its work
// is settled. The table, the queue and the list of live handlers all sit in
// Services_State.steamLeaderboards.
IHostSteam* Api() { return Steam_Api(); }

constexpr int32_t kCountedSlots = kSteamLeaderboardSlots - 1;  // the count stops here; the last slot is overwritten
constexpr int32_t kMaxEntries = 100;

SteamLeaderboardsState& State() { return Services_State.steamLeaderboards; }

using LeaderboardSlot = SteamLeaderboardSlot;
using QueuedRequest = SteamLeaderboardRequest;

// The asynchronous event a finished download raises.
constexpr int32_t kLeaderboardEvent = 69;

// The download's delivery, which the asynchronous stage calls: fills a new
// map with id, status, lb_name, num_entries and entries (the JSON text),
// hands it back through asyncMap and returns the event.
int32_t DownloadResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);

}  // namespace

// A download's request: the result block lives with it until delivery.
struct LeaderboardDownloadContext : HTTP_REQ_CONTEXT {
    // DownloadResult is passed as the process callback, which is also the mark FindContext uses to
    // recognise this type in the shared request list.
    LeaderboardDownloadContext() : HTTP_REQ_CONTEXT(nullptr, 0, DownloadResult, nullptr, nullptr) {}
    // Stays 0 until an answer comes, then 1 for success or -1 for failure. DownloadResult treats a
    // negative value as failed.
    int32_t status = 0;
    uint64_t leaderboard = 0;
    std::string name;
    std::vector<SteamLeaderboardEntry> entries;
};

// Every find, upload and download in flight, so the end of the layer frees
// those whose answer never came.
class CInFlight {
public:
    // Handlers register themselves here on construction, so a handler must be made with new:
    // SteamLeaderboards_Stop deletes whatever is still listed.
    CInFlight() { State().inFlight.push_back(this); }
    // Virtual because the stop code deletes through this base. Taking itself off the list is also
    // what lets that loop end.
    virtual ~CInFlight() { std::erase(State().inFlight, this); }
    CInFlight(const CInFlight&) = delete;
    CInFlight& operator=(const CInFlight&) = delete;
};

namespace {

// Looks through the counted slots only. The pointer points into the table, and a failed lookup
// moves the last slot into the gap, so don't keep it across one.
LeaderboardSlot* SlotOf(const std::string& name) {
    for (int32_t i = 0; i < State().count; ++i)
        if (State().slots[i].name == name) return &State().slots[i];
    return nullptr;
}

// Clears the slot before filling it, so no handle or found flag of an earlier name stays behind.
LeaderboardSlot* NewSlot(const std::string& name, bool createRequested) {
    LeaderboardSlot* slot = &State().slots[State().count];
    *slot = {};
    slot->name = name;
    slot->createRequested = createRequested;
    if (State().count < kCountedSlots) ++State().count;
    return slot;
}

// Comparing the callback as well as the id makes the downcast valid, since other kinds of request
// share this list. Returns null when the request is no longer listed.
LeaderboardDownloadContext* FindContext(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = Http_FirstRequest(); r; r = r->next)
        if (r->id == id && r->process == DownloadResult) return static_cast<LeaderboardDownloadContext*>(r);
    return nullptr;
}

// Declared early because the find handler releases the queue, while the definition needs the
// upload and download starters below.
void SendQueued();

// Looks up one name and settles its slot. It lives across retries and deletes itself when the
// lookup is answered or its slot is missing.
class CLeaderboardFindHandler : public CInFlight {
public:
    CLeaderboardFindHandler(std::string name, bool create, int32_t sort, int32_t display)
        : m_name(std::move(name)), m_create(create), m_sort(sort), m_display(display) {}
    // Also the retry path: an I/O failure calls it again with the stored name and options, and the
    // same handler waits for the new answer. Sort and display matter only when creating.
    void Start() {
        const uint64_t handle = m_create ? Api()->FindOrCreateLeaderboard(m_name.c_str(), m_sort, m_display)
                                         : Api()->FindLeaderboard(m_name.c_str());
        m_result.Set(handle, this, &CLeaderboardFindHandler::OnLeaderboardFound);
    }
    void OnLeaderboardFound(const SteamLeaderboardFound* record, bool ioFailure) {
        // The slot is looked up by name at answer time, because the table may have changed since
        // the request was sent.
        LeaderboardSlot* slot = SlotOf(m_name);
        if (!slot) {
            DebugConsole->Failure("ERROR: failed to find entry for leaderboard: %s\n", m_name.c_str());
            delete this;
            return;
        }
        if (ioFailure) {
            DebugConsole->Failure("IO Error finding leaderboard \"%s\" - retrying\n", m_name.c_str());
            Start();
            return;
        }
        // The name is copied because deleting the handler destroys m_name, which the rest of the
        // method still needs. The slot belongs to the table and outlives the handler.
        const std::string name = m_name;
        delete this;
        if (record->found) {
            DebugConsole->Output("found leaderboard: %s\n", name.c_str());
            // Handle and flag are set before SendQueued runs, as it skips requests whose slot is
            // not marked found.
            slot->handle = record->handle;
            slot->found = true;
            SendQueued();
            return;
        }
        DebugConsole->Failure("Failed to find leaderboard \"%s\"\n", name.c_str());
        // Requests waiting for this name can no longer be sent. Posts are simply dropped.
        for (auto it = State().queue.begin(); it != State().queue.end();) {
            if (it->name != name) {
                ++it;
                continue;
            }
            // A script holds this download's id, so the request is finished as failed and still
            // raises its event.
            if (it->download) {
                it->download->status = -1;
                it->download->state = HTTP_STATE_DONE;
            }
            it = State().queue.erase(it);
        }
        *slot = State().slots[State().count - 1];
        // The last counted slot has filled the gap, so its old place is cleared. With A, B and C
        // in the table and A failing, C goes to slot 0, slot 2 is emptied and the count becomes 2.
        // The name is then unknown again, and a later call starts a new lookup.
        State().slots[State().count - 1] = {};
        --State().count;
    }

private:
    CCallResult<CLeaderboardFindHandler, SteamLeaderboardFound> m_result{kSteamCbLeaderboardFind};
    std::string m_name;
    bool m_create;
    int32_t m_sort, m_display;
};

// Carries one score post and deletes itself on success. Any other answer sends the post again
// through the same handler.
class CLeaderboardUploadHandler : public CInFlight {
public:
    void Upload(uint64_t leaderboard, int32_t score) {
        m_result.Set(Api()->UploadLeaderboardScore(leaderboard, score), this, &CLeaderboardUploadHandler::OnScoreUploaded);
    }
    void OnScoreUploaded(const SteamScoreUploaded* record, bool ioFailure) {
        const char* name = Api()->GetLeaderboardName(record->handle);
        if (!ioFailure && record->success) {
            DebugConsole->Output("uploaded score %d to lb %s\n", record->score, name);
            delete this;
            return;
        }
        if (ioFailure) DebugConsole->Failure("IO Error uploading score %d to \"%s\"\n", record->score, name);
        else DebugConsole->Failure("Failed to upload score %d to \"%s\"\n", record->score, name);
        DebugConsole->Output("Retrying upload...\n");
        Upload(record->handle, record->score);
    }

private:
    CCallResult<CLeaderboardUploadHandler, SteamScoreUploaded> m_result{kSteamCbLeaderboardUploaded};
};

class CLeaderboardDownloadHandler : public CInFlight {
public:
    // Keeps the request's id, not a pointer, so an answer that arrives after the request has gone
    // is noticed through FindContext.
    explicit CLeaderboardDownloadHandler(int32_t requestId) : m_id(requestId) {}
    void Start(uint64_t leaderboard, int32_t kind, int32_t first, int32_t last) {
        m_result.Set(Api()->DownloadLeaderboardEntries(leaderboard, kind, first, last), this,
                     &CLeaderboardDownloadHandler::OnScoresDownloaded);
    }
    void OnScoresDownloaded(const SteamScoresDownloaded* record, bool ioFailure) {
        // The context is looked up before the handler is deleted, because m_id goes with it.
        LeaderboardDownloadContext* context = FindContext(m_id);
        delete this;
        if (!context) {
            DebugConsole->Failure("ERROR: failed to identify context for leaderboard download result\n");
            return;
        }
        context->state = HTTP_STATE_DONE;
        if (ioFailure) {
            context->status = -1;
            DebugConsole->Failure("Download leaderboard scores: IO Failure\n");
            return;
        }
        context->status = 1;
        // Limits the count to 0 through kMaxEntries before it sizes the vector: 250 becomes 100
        // and -1 becomes 0.
        const int32_t count = record->count < 0 ? 0 : (record->count > kMaxEntries ? kMaxEntries : record->count);
        context->leaderboard = record->leaderboard;
        context->name = Api()->GetLeaderboardName(record->leaderboard);
        DebugConsole->Output("got scores for lb:%s %d entries\n", context->name.c_str(), count);
        // The vector gets its full size first, so each library call below writes straight into its
        // own element.
        context->entries.assign(static_cast<size_t>(count), SteamLeaderboardEntry{});
        for (int32_t i = 0; i < count; ++i)
            Api()->GetDownloadedLeaderboardEntry(record->entries, i, &context->entries[static_cast<size_t>(i)]);
    }

private:
    CCallResult<CLeaderboardDownloadHandler, SteamScoresDownloaded> m_result{kSteamCbLeaderboardDownloaded};
    int32_t m_id;
};

void Upload(uint64_t leaderboard, int32_t score) { (new CLeaderboardUploadHandler)->Upload(leaderboard, score); }

void Download(int32_t requestId, uint64_t leaderboard, int32_t kind, int32_t first, int32_t last) {
    (new CLeaderboardDownloadHandler(requestId))->Start(leaderboard, kind, first, last);
}

// The handle of a known leaderboard; starts a find for a new name.
bool Find(const std::string& name, uint64_t* handle) {
    // A slot whose lookup is still running gives false without starting another, and the caller
    // queues its request.
    if (LeaderboardSlot* slot = SlotOf(name)) {
        *handle = slot->handle;
        return slot->found;
    }
    // The slot must exist before the answer comes, because OnLeaderboardFound gives up when it
    // finds none.
    NewSlot(name, false);
    (new CLeaderboardFindHandler(name, false, 0, 0))->Start();
    return false;
}

void SendQueued() {
    // Goes through the whole queue, not just the name that was found. Requests go in at the front,
    // so the newest is sent first.
    for (auto it = State().queue.begin(); it != State().queue.end();) {
        LeaderboardSlot* slot = SlotOf(it->name);
        if (!slot || !slot->found) {
            ++it;
            continue;
        }
        if (it->isPost) {
            DebugConsole->Output("Sending queued LB post: %s, %d \n", Api()->GetLeaderboardName(slot->handle), it->score);
            Upload(slot->handle, it->score);
        } else {
            DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", it->name.c_str(), it->download->id,
                                 it->kind, it->first, it->last);
            Download(it->download->id, slot->handle, it->kind, it->first, it->last);
        }
        it = State().queue.erase(it);
    }
}

// Persona names go into the JSON text with quotes and backslashes escaped.
void AppendEscaped(std::string* out, const char* text) {
    // Null text adds nothing. The text a"b becomes a\"b.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') *out += '\\';
        *out += *p;
    }
}

}  // namespace

void SteamLeaderboards_Stop() {
    while (!State().inFlight.empty()) delete State().inFlight.back();
    // The handlers must be gone first, since their destructors edit the inFlight list held in this
    // state.
    State() = SteamLeaderboardsState{};
}

// A result of 1 means the leaderboard is known or a request for it is out, not that it has been
// created.
double Steam_CreateLeaderboard(const char* name, int32_t sort, int32_t display) {
    if (!Api()->BLoggedOn()) {
        DebugConsole->Failure("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    LeaderboardSlot* slot = SlotOf(name);
    // A name so far only being looked up goes on, so that a create request is sent for it too.
    if (slot && (slot->found || slot->createRequested)) return 1;
    if (slot) slot->createRequested = true;
    else NewSlot(name, true);
    (new CLeaderboardFindHandler(name, true, sort, display))->Start();
    return 1;
}

// A result of 1 means the score was sent or queued. For a new name with score 50, Find starts the
// lookup and returns false, the post waits, and SendQueued uploads 50 once the handle is known.
double Steam_UploadScore(const char* name, int32_t score) {
    if (!Api()->BLoggedOn()) {
        DebugConsole->Failure("Upload score failed: must be logged on\n");
        return 0;
    }
    uint64_t handle = 0;
    if (Find(name, &handle)) {
        Upload(handle, score);
    } else {
        QueuedRequest post;
        post.name = name;
        post.isPost = true;
        post.score = score;
        State().queue.insert(State().queue.begin(), std::move(post));
    }
    return 1;
}

// Returns the request id, which comes back as "id" in the event's map, or -1 when not logged on.
double Steam_DownloadScores(const char* name, int32_t kind, int32_t first, int32_t last) {
    if (!Api()->BLoggedOn()) {
        DebugConsole->Failure("Download scores failed: must be logged on\n");
        return -1;
    }
    // The request joins the list of asynchronous requests (it takes the next
    // id); it is delivered once marked finished.
    auto* context = new LeaderboardDownloadContext;
    uint64_t handle = 0;
    if (Find(name, &handle)) {
        Download(context->id, handle, kind, first, last);
    } else {
        QueuedRequest get;
        get.name = name;
        get.kind = kind;
        get.first = first;
        get.last = last;
        // The queue entry only points at the request and does not own it.
        get.download = context;
        State().queue.insert(State().queue.begin(), std::move(get));
    }
    return context->id;
}

namespace {

int32_t DownloadResult(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncMap) {
    auto* context = static_cast<LeaderboardDownloadContext*>(request);
    // Success is stored as 1 but reported to scripts as 0, and failure as -1.
    const bool ok = context->status >= 0;
    std::string text;
    if (ok) {
        text = "{\n\"entries\": [\n";
        IHostSteam* api = Api();
        for (size_t i = 0; i < context->entries.size(); ++i) {
            const SteamLeaderboardEntry& e = context->entries[i];
            text += "{ \"name\":\"";
            // Names are fetched at delivery, not when the scores arrive. Without the library they
            // are left blank.
            AppendEscaped(&text, api ? api->GetFriendPersonaName(e.user) : "");
            text += "\" , \"score\":" + std::to_string(e.score) + " , \"rank\":" + std::to_string(e.globalRank) + " }";
            // Only the last entry goes without a comma, which keeps the array valid JSON.
            text += i + 1 < context->entries.size() ? ",\n" : "\n";
        }
        text += "]}";
    }
    const int32_t map = Service_MakeMap();
    Service_MapEntry(map, "id", nullptr, context->id);
    Service_MapEntry(map, "status", nullptr, ok ? 0 : -1);
    Service_MapEntry(map, "lb_name", ok ? context->name.c_str() : nullptr, 0);
    Service_MapEntry(map, "num_entries", nullptr, ok ? static_cast<double>(context->entries.size()) : 0);
    Service_MapEntry(map, "entries", ok ? text.c_str() : nullptr, 0);
    if (asyncMap) *asyncMap = map;
    return kLeaderboardEvent;
}

}  // namespace
