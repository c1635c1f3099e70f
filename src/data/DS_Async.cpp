// Maps for asynchronous events, their hand-over from other threads, and the
// queue helpers of the services.
#include "data/DS_Async.h"

#include "base/Http.h"
#include "data/Data_State.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include <cstring>
#include <utility>

namespace {

// Travels through the request list as the request's user pointer: DS_AsyncPost allocates it,
// DeliverPosted reads it and FreePosted deletes it.
struct PostedEvent {
    int32_t event;
    int32_t map;
};

int32_t DeliverPosted(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap) {
    (void)request;
    const auto* posted = static_cast<const PostedEvent*>(user);
    // The map index goes out through asyncMap and the event number as the result. A caller that
    // passes null gets the event alone.
    if (asyncMap) *asyncMap = posted->map;
    return posted->event;
}

void FreePosted(HTTP_REQ_CONTEXT* request) {
    // The user pointer is untyped, so it is cast back to the type it was allocated as. Clearing it
    // afterwards makes a repeated call delete null, which does nothing.
    delete static_cast<PostedEvent*>(request->user);
    request->user = nullptr;
}

// A value viewing a text it does not own (the containers copy it).
CValue View(const DSMapEntry& entry) {
    CValue v{};
    v.real = entry.real;
    // The pointer decides the kind, not the length: an empty text still makes a string, and only
    // null leaves the entry's real in place.
    if (entry.text) {
        v.kind = VALUE_STRING;
        v.text = const_cast<char*>(entry.text);
    }
    return v;
}

CValue KeyView(const char* key) {
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = const_cast<char*>(key);
    return v;
}

// The result points into the strings of owned, which must outlive it and stay unchanged while it
// is in use.
std::vector<DSMapEntry> Views(const std::vector<DSOwnedEntry>& owned) {
    std::vector<DSMapEntry> entries;
    entries.reserve(owned.size());
    // isText, not the text's length, picks the string form, so an empty text is still delivered as
    // a string.
    for (const DSOwnedEntry& e : owned) entries.push_back({e.key.c_str(), e.real, e.isText ? e.text.c_str() : nullptr});
    return entries;
}


void AddPair(int32_t map, const char* key, const DSMapEntry& entry) {
    CDS_Map* m = DS_Maps().Get(map);
    if (!m) return;
    const CValue k = KeyView(key);
    const CValue v = View(entry);
    m->Add(&k, &v);
}

}  // namespace

int32_t DS_CreateMap(int32_t count, const DSMapEntry* entries) {
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < count; ++i) {
        const CValue k = KeyView(entries[i].key);
        const CValue v = View(entries[i]);
        map->Add(&k, &v);
    }
    return DS_Maps().Add(map);
}

int32_t DS_CreateMap(std::initializer_list<DSMapEntry> entries) {
    return DS_CreateMap(static_cast<int32_t>(entries.size()), entries.begin());
}

void DS_MapAddReal(int32_t map, const char* key, double real) { AddPair(map, key, {key, real, nullptr}); }

void DS_MapAddString(int32_t map, const char* key, const char* text) {
    // A null text would read as a real; an absent text is the empty one.
    AddPair(map, key, {key, 0.0, text ? text : ""});
}

// Takes over text on each path: it is freed when the map is absent or the key is already there,
// and otherwise belongs to the map. The caller must not use it afterwards.
void DS_MapAddOwnedString(int32_t map, const char* key, char* text) {
    CDS_Map* m = DS_Maps().Get(map);
    const CValue k = KeyView(key);
    if (!m || m->Find(&k)) {
        MEM_FREE(text);
        return;
    }
    CValue ownedKey = k;
    // The map keeps this key without copying it, so it needs a tracked duplicate; the caller's key
    // is only borrowed.
    ownedKey.text = String_Duplicate(key);
    CValue value{};
    value.kind = VALUE_STRING;
    value.text = text;
    m->AppendOwned(&ownedKey, &value);
}

void DS_AsyncPost(int32_t event, int32_t map) {
    auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, DeliverPosted, FreePosted, new PostedEvent{event, map});
    // No transfer runs for this request. Being done is what makes it ready for the next
    // asynchronous stage.
    request->state.store(HTTP_STATE_DONE);
}

Mutex& DS_AsyncHandover_Lock() { return Data_State.handoverLock; }

void DS_AsyncHandover_Post(int32_t event, std::vector<DSOwnedEntry> entries) {
    Mutex& lock = DS_AsyncHandover_Lock();
    lock.Lock();
    Data_State.handover.emplace_back(event, std::move(entries));
    lock.Unlock();
}

int32_t DS_AsyncHandover_Flush() {
    Mutex& lock = DS_AsyncHandover_Lock();
    std::vector<std::pair<int32_t, std::vector<DSOwnedEntry>>> items;
    lock.Lock();
    // The swap takes the whole batch at once, so the maps are built without holding the lock.
    // Items posted meanwhile land in the emptied list and wait for the next flush.
    items.swap(Data_State.handover);
    lock.Unlock();
    for (const auto& [event, owned] : items) {
        const std::vector<DSMapEntry> entries = Views(owned);
        DS_AsyncPost(event, DS_CreateMap(static_cast<int32_t>(entries.size()), entries.data()));
    }
    return static_cast<int32_t>(items.size());
}

int32_t DS_QueueCreate() { return DS_Queues().Add(new CDS_Queue()); }

void DS_QueueEnqueue(int32_t queue, int32_t count, const DSMapEntry* entries) {
    // Tested before the lookup, so an empty batch or a negative index stays silent while an
    // unknown index is reported.
    if (queue < 0 || count < 1) return;
    CDS_Queue* q = DS_Queues().Get(queue);
    if (!q) return DS_ReportNoIndex();
    for (int32_t i = 0; i < count; ++i) {
        // Only the value is queued; the entry's key is ignored.
        const CValue v = View(entries[i]);
        q->Enqueue(&v);
    }
}

void DS_QueueClear(int32_t queue) {
    if (queue < 0) return;
    CDS_Queue* q = DS_Queues().Get(queue);
    if (!q) return DS_ReportNoIndex();
    q->Clear();
}

void CDS_QueueFeed::Push(std::vector<DSOwnedEntry> entries) {
    m_lock.Lock();
    m_items.push_back(std::move(entries));
    m_lock.Unlock();
}

int32_t CDS_QueueFeed::Pending() {
    m_lock.Lock();
    // A snapshot: other threads may push more as soon as the lock is released.
    const int32_t n = static_cast<int32_t>(m_items.size());
    m_lock.Unlock();
    return n;
}

// Counts pushed items, not values: two items of three entries each put six values in the queue and
// answer 2.
int32_t CDS_QueueFeed::Flush(int32_t* queue) {
    std::vector<std::vector<DSOwnedEntry>> items;
    m_lock.Lock();
    items.swap(m_items);
    m_lock.Unlock();
    // Leaving here keeps a feed that received nothing from creating a queue.
    if (items.empty()) return 0;
    // The new index is written back to the caller, so later flushes go on filling the same queue.
    if (*queue < 0) *queue = DS_QueueCreate();
    for (const auto& owned : items) {
        const std::vector<DSMapEntry> entries = Views(owned);
        DS_QueueEnqueue(*queue, static_cast<int32_t>(entries.size()), entries.data());
    }
    return static_cast<int32_t>(items.size());
}
