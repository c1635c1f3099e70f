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

struct Run_Snapshot {
    struct Entry {
        CGameInstance* instance;
        int32_t id;
    };
    Entry* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool stale = false;
    uint64_t tableChanges = 0;  // World_State.instance.tableChanges when taken

    ~Run_Snapshot() { MEM_FREE(items); }
    void Reserve(int32_t n) {
        if (n <= capacity) return;
        int32_t grown = capacity < 64 ? 64 : capacity;
        while (grown < n) grown *= 2;
        items = static_cast<Entry*>(MEM_REALLOC(items, static_cast<size_t>(grown) * sizeof(Entry)));
        capacity = grown;
    }
    void TakeOwn(const CGameObject* object) {
        count = 0;
        stale = false;
        tableChanges = World_State.instance.tableChanges;
        Reserve(object->ownInstances.Count());
        for (auto* n = object->ownInstances.m_first; n && count < capacity; n = n->next)
            items[count++] = {n->data, n->data->i_id};
    }
    void TakeList(const InstanceList& list) { TakeFrom(list.first, list.count); }
    // The instances from the given one to the end of its list, at most limit.
    void TakeFrom(CGameInstance* from, int32_t limit) {
        count = 0;
        stale = false;
        tableChanges = World_State.instance.tableChanges;
        Reserve(limit);
        for (CGameInstance* in = from; in && count < limit; in = in->next) items[count++] = {in, in->i_id};
    }
    // The instance of entry i, or null when it was freed.
    CGameInstance* At(int32_t i) const {
        if (!stale) return items[i].instance;
        if (tableChanges == World_State.instance.tableChanges) {
            CGameInstance* in = items[i].instance;
            return in->inIdTable && in->i_id == items[i].id ? in : Instance_Find(items[i].id);
        }
        return Instance_Find(items[i].id);
    }
};
