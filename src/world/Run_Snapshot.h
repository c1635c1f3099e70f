// A reusable snapshot of instances, by pointer and by id, for the frame's
// event passes. The pointers are good only while no event has run since the
// snapshot was taken (only an event can free an instance); after that each
// is found again by its id, unless the id table has not changed since: then
// the pointer is still what the id finds, as long as the instance is filed
// under that id.
#pragma once

#include "base/MemoryManager.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The snapshot's own type is the world record's (World_State.h); its calls
// are here, inline, for the frame's passes.

inline void Run_Snapshot::Free() {
    MEM_FREE(items);
    *this = Run_Snapshot{};
}
inline void Run_Snapshot::Reserve(int32_t n) {
    if (n <= capacity) return;
    int32_t grown = capacity < 64 ? 64 : capacity;
    while (grown < n) grown *= 2;
    items = static_cast<Entry*>(MEM_REALLOC(items, static_cast<size_t>(grown) * sizeof(Entry)));
    capacity = grown;
}
inline bool Run_Snapshot::Holds(const void* list) const {
    return source == list && listChanges == World_State.instance.listChanges &&
           tableChanges == World_State.instance.tableChanges;
}
inline void Run_Snapshot::Copy(const Run_Snapshot& from) {
    count = 0;
    Reserve(from.count);
    if (from.count > 0) memcpy(items, from.items, static_cast<size_t>(from.count) * sizeof(Entry));
    count = from.count;
    stale = false;
    tableChanges = from.tableChanges;
    source = nullptr;
}
// Copied from the object's kept snapshot, taken again only when a list or
// an id has changed since: the node walk and the read of each instance's
// id are a cache line each of every instance.
inline void Run_Snapshot::TakeOwn(const CGameObject* object) {
    Run_Snapshot& kept = const_cast<CGameObject*>(object)->ownKept;
    if (!kept.Holds(object)) {
        kept.count = 0;
        kept.Reserve(object->ownInstances.Count());
        for (auto* n = object->ownInstances.m_first; n && kept.count < kept.capacity; n = n->next)
            kept.items[kept.count++] = {n->data, n->data->i_id};
        kept.tableChanges = World_State.instance.tableChanges;
        kept.source = object;
        kept.listChanges = World_State.instance.listChanges;
    }
    Copy(kept);
}
// The instances from the given one to the end of its list, at most limit.
inline void Run_Snapshot::TakeFrom(CGameInstance* from, int32_t limit) {
    count = 0;
    stale = false;
    tableChanges = World_State.instance.tableChanges;
    source = nullptr;
    Reserve(limit);
    for (CGameInstance* in = from; in && count < limit; in = in->next) items[count++] = {in, in->i_id};
}
// A list taken again while it stands keeps its entries.
inline void Run_Snapshot::TakeList(const InstanceList& list) {
    if (Holds(&list)) {
        stale = false;
        return;
    }
    TakeFrom(list.first, list.count);
    source = &list;
    listChanges = World_State.instance.listChanges;
}
// How many instances ahead a walk asks for the lines it will read.
constexpr int32_t kPrefetchAhead = 8;
// Asks for an instance's leading two lines (those the frame's passes read)
// ahead of the walk: the walk's misses then overlap instead of each waiting
// in turn. Only a hint: a freed or null record is never read. Always
// inlined: a call of a function doing only this counts as free of effects
// and is dropped.
[[gnu::always_inline]] inline void Run_Prefetch(const CGameInstance* in) {
    __builtin_prefetch(in);
    __builtin_prefetch(reinterpret_cast<const char*>(in) + kInstanceAlign);
}
// Entry i's instance as taken, for a hint only (it may have been freed).
[[gnu::always_inline]] inline void Run_PrefetchEntry(const Run_Snapshot& snap, int32_t i) {
    if (i >= 0 && i < snap.count) Run_Prefetch(snap.items[i].instance);
}
// The instance of entry i, or null when it was freed.
inline CGameInstance* Run_Snapshot::At(int32_t i) const {
    if (!stale) return items[i].instance;
    if (tableChanges == World_State.instance.tableChanges) {
        CGameInstance* in = items[i].instance;
        return in->inIdTable && in->i_id == items[i].id ? in : Instance_Find(items[i].id);
    }
    return Instance_Find(items[i].id);
}
