// A reusable snapshot of instances, by pointer and by id, for the frame's
// event passes. The pointers are good only while no event has run since the
// snapshot was taken (only an event can free an instance); after that each
// is found again by its id.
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
        Reserve(object->ownInstances.Count());
        for (auto* n = object->ownInstances.m_first; n && count < capacity; n = n->next)
            items[count++] = {n->data, n->data->i_id};
    }
    void TakeList(const InstanceList& list) {
        count = 0;
        stale = false;
        Reserve(list.count);
        for (CGameInstance* in = list.first; in && count < capacity; in = in->next) items[count++] = {in, in->i_id};
    }
    // The instance of entry i, or null when it was freed.
    CGameInstance* At(int32_t i) const { return stale ? Instance_Find(items[i].id) : items[i].instance; }
};
