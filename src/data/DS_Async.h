// How producers hand data to scripts: an asynchronous event carries a ds_map
// that the engine publishes in async_load while it performs the event, then
// destroys. Everything here but the hand-over runs on the main thread.
//
//   int32_t map = DS_CreateMap({{"id", 7}, {"url", 0, "x"}});
//   DS_MapAddReal(map, "status", 0);
//   DS_AsyncPost(62, map);   // other event 62 at the next asynchronous stage
//
// From another thread, DS_AsyncHandover_Post takes owned entries under a
// lock; the asynchronous stage turns them into maps and events on the main
// thread, in the order they were posted.
#pragma once

#include "base/Mutex.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// One map entry: a key, a real and, when text is given, a string value in
// place of the real.
struct DSMapEntry {
    const char* key;
    double real = 0.0;
    const char* text = nullptr;
};

// A new map (4096 buckets) holding the entries in order (a repeated key keeps
// its first value); answers its index.
int32_t DS_CreateMap(int32_t count, const DSMapEntry* entries);
int32_t DS_CreateMap(std::initializer_list<DSMapEntry> entries);
// One pair with a string key; nothing for an index that names no map, and
// nothing when the key is present.
void DS_MapAddReal(int32_t map, const char* key, double real);
void DS_MapAddString(int32_t map, const char* key, const char* text);
// The same, taking over a tracked text (freed when it is not added): a large
// text reaches the script without a copy.
void DS_MapAddOwnedString(int32_t map, const char* key, char* text);

// Queues an asynchronous event (other event number 60..70) with the map at
// index map (-1: none) for the next asynchronous stage, through the request
// list, as a request that is already done. The map is destroyed after the
// event.
void DS_AsyncPost(int32_t event, int32_t map);

// The thread-safe form: entries copied, delivered by DS_AsyncHandover_Flush.
struct DSOwnedEntry {
    std::string key;
    double real = 0.0;
    bool isText = false;
    std::string text = {};

    static DSOwnedEntry Real(std::string key, double real) { return {std::move(key), real, false}; }
    static DSOwnedEntry Text(std::string key, std::string text) { return {std::move(key), 0.0, true, std::move(text)}; }
    bool operator==(const DSOwnedEntry&) const = default;
};
void DS_AsyncHandover_Post(int32_t event, std::vector<DSOwnedEntry> entries);
// Main thread (the asynchronous stage): each posted item becomes a map and a
// DS_AsyncPost. Answers how many.
int32_t DS_AsyncHandover_Flush();
// The lock over the items posted and not yet flushed.
Mutex& DS_AsyncHandover_Lock();

// Queue helpers for the services. Each acts only on a queue index of 0 or
// more; an index naming no queue reports as the built-ins do.
int32_t DS_QueueCreate();
void DS_QueueEnqueue(int32_t queue, int32_t count, const DSMapEntry* entries);
void DS_QueueClear(int32_t queue);

// A service thread's own locked queue: other threads Push items into it, and
// the main thread's Flush moves them into a ds_queue, making that queue
// first when *queue is below 0, so the queue table is only touched by the
// main thread.
class CDS_QueueFeed {
public:
    void Push(std::vector<DSOwnedEntry> entries);
    int32_t Flush(int32_t* queue);
    int32_t Pending();

private:
    Mutex m_lock{"dsqueuefeed"};
    std::vector<std::vector<DSOwnedEntry>> m_items;
};
