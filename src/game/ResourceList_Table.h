// The table kept for each resource kind: records by number (an empty slot is
// a deleted resource whose number is never reused) with a parallel array of
// names. The game's record holds one per kind; ResourceList.h adds the
// chunk-reading and registration steps the kinds share.
//
// Plain data: a fresh object is an empty table. Slots past the count are
// always empty records (the heap zero-fills growth), except names a kind
// chooses to keep.
#pragma once

#include "base/MemoryManager.h"
#include "base/String.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

// OwnsNames: names are heap copies freed with their slot; otherwise they
// point into the game data (or outlive the table) and are only forgotten.
template <typename T, bool OwnsNames>
struct ResourceList {
    using Name = std::conditional_t<OwnsNames, char*, const char*>;

    int32_t count = 0;
    int32_t capacity = 0;
    T** records = nullptr;
    Name* names = nullptr;

    void Reserve(int32_t wanted) {
        if (wanted <= capacity) return;
        MEM_SETLENGTH(&records, sizeof(T*) * static_cast<size_t>(wanted));
        MEM_SETLENGTH(&names, sizeof(Name) * static_cast<size_t>(wanted));
        capacity = wanted;
    }

    // Grows the count to at least wanted (new slots empty).
    void EnsureCount(int32_t wanted) {
        Reserve(wanted);
        if (count < wanted) count = wanted;
    }

    // Deletes every record; names stay with their slots.
    void DeleteRecords() {
        for (int32_t i = 0; i < capacity; ++i) {
            delete records[i];
            records[i] = nullptr;
        }
    }

    void FreeNames() {
        for (int32_t i = 0; i < capacity; ++i) ForgetName(i);
    }

    // Deletes every record and name and frees the arrays.
    void Clear() {
        DeleteRecords();
        FreeNames();
        MEM_FREE(records);
        MEM_FREE(names);
        *this = ResourceList{};
    }

    void SetName(int32_t index, const char* name) {
        ForgetName(index);
        if constexpr (OwnsNames) names[index] = name != nullptr ? String_Duplicate(name) : nullptr;
        else names[index] = name;
    }

    // Places a record in an existing slot, replacing any occupant.
    void Put(int32_t index, T* record, const char* name) {
        delete records[index];
        records[index] = record;
        SetName(index, name);
    }

    // Appends a slot; a full table grows by step slots.
    int32_t Append(T* record, const char* name, int32_t step = 1) {
        if (count == capacity) Reserve(capacity + step);
        const int32_t index = count++;
        records[index] = record;
        SetName(index, name);
        return index;
    }

    // Appends under the name prefix followed by the new number.
    int32_t AppendGenerated(T* record, const char* prefix) {
        const int32_t index = Append(record, nullptr);
        SetGeneratedName(index, prefix);
        return index;
    }

    void SetGeneratedName(int32_t index, const char* prefix) {
        char name[48];
        snprintf(name, sizeof(name), "%s%d", prefix, index);
        SetName(index, name);
    }

    // Empties a slot; its number stays taken.
    bool Delete(int32_t index) {
        if (!Exists(index)) return false;
        delete records[index];
        records[index] = nullptr;
        ForgetName(index);
        return true;
    }

    T* Get(int32_t index) const {
        if (index < 0 || index >= count) return nullptr;
        return records[index];
    }

    bool Exists(int32_t index) const { return Get(index) != nullptr; }

    // "<undefined>" for a missing resource, "" for an unnamed one.
    const char* GetName(int32_t index) const {
        if (!Exists(index)) return "<undefined>";
        return names[index] != nullptr ? names[index] : "";
    }

    // Exact match; empty slots are skipped. -1 when none.
    int32_t FindByName(const char* name) const {
        if (name == nullptr) return -1;
        for (int32_t i = 0; i < count; ++i) {
            if (records[i] != nullptr && names[i] != nullptr && strcmp(names[i], name) == 0) return i;
        }
        return -1;
    }

    bool operator==(const ResourceList&) const = default;

private:
    void ForgetName(int32_t index) {
        if constexpr (OwnsNames) MEM_FREE(names[index]);
        names[index] = nullptr;
    }
};

