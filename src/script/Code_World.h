// What the script engine needs of the game around it: instances, objects,
// scripts, extension functions and stopping the game. The engine runs and
// compiles code without any of them (tests, tools, the benchmark runner,
// which start it with the empty world); the program hands it the real ones
// when the layer starts.
#pragma once

#include "script/Script_State.h"

#include <cstdint>

class CCode;
class CVariableList;
struct CGameInstance;
struct CValue;

// The head of every instance record: what the run loop reads on its hot
// paths without a call. The world's CGameInstance derives from it as its
// only base and has no virtual functions, so the head sits at the record's
// address (checked where CGameInstance is defined).
struct CInstanceHead {
    CVariableList* variables = nullptr;  // owned by the instance
    bool i_marked = false;               // destroyed; removed at the end of the frame
};

inline CInstanceHead* Instance_Head(CGameInstance* instance) { return reinterpret_cast<CInstanceHead*>(instance); }

// A growable array of instance pointers from the tracked heap; clearing keeps
// the block for the next use. Adding is inline: a with-block collects its
// instances through it, one call per instance.
struct InstanceTargets {
    CGameInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    InstanceTargets() = default;
    ~InstanceTargets();
    InstanceTargets(const InstanceTargets&) = delete;
    InstanceTargets& operator=(const InstanceTargets&) = delete;

    void Add(CGameInstance* instance) {
        if (count == capacity) Grow();
        items[count++] = instance;
    }
    void Grow();
    void Clear() { count = 0; }
};

// The world's table (CodeWorldOps, script/Script_State.h) is the record's,
// Script_State.hooks.world, plugged when the layer starts.

// The answers of a world that has nothing in it: no instances, objects,
// scripts or extensions, and nothing to clear or stop. For tools and tests
// that run code with no game around it.
CodeWorldOps Code_World_Empty();
