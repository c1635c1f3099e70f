// The physics layer's state: one record, Physics_State, holding the fixture
// templates and the joint records scripts made, by id. Physics_Stop deletes
// them and assigns a fresh record. The worlds themselves belong to their
// rooms (the world layer's record) and go with them.
//
// The record is constant-initialised: static initialisers and the program
// before Engine_Start find it fresh.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class CPhysicsFixture;
class CPhysicsJoint;

// Records by id in rising id order; the table owns none of them (the
// modules delete what they erase).
template <class T>
struct PhysicsIdTable {
    using Entry = std::pair<int32_t, T*>;
    std::vector<Entry> entries;

    typename std::vector<Entry>::iterator Find(int32_t id) {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, int32_t key) { return e.first < key; });
        return it != entries.end() && it->first == id ? it : entries.end();
    }
    T* Get(int32_t id) {
        auto it = Find(id);
        return it == entries.end() ? nullptr : it->second;
    }
    void Put(int32_t id, T* record) {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, int32_t key) { return e.first < key; });
        if (it != entries.end() && it->first == id) it->second = record;
        else entries.insert(it, Entry{id, record});
    }
    bool operator==(const PhysicsIdTable&) const = default;
};

struct PhysicsState {
    PhysicsIdTable<CPhysicsFixture> fixtures;
    int32_t nextFixtureId = 1;
    PhysicsIdTable<CPhysicsJoint> joints;
    int32_t nextJointId = 1;
    bool operator==(const PhysicsState&) const = default;
};

extern PhysicsState Physics_State;  // the layer's one mutable record: its start, stop and reset own it

// Deletes every fixture template and joint record and leaves the record
// fresh (the worlds of rooms still standing are the rooms').
void Physics_Stop();
