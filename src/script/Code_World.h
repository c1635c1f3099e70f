// What the script engine needs of the game around it: instances, objects,
// scripts, extension functions and stopping the game. The engine runs and
// compiles code without any of them (tests, tools, the benchmark runner);
// the program plugs the real ones at start-up.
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
// the block for the next use.
struct InstanceTargets {
    CGameInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    InstanceTargets() = default;
    ~InstanceTargets();
    InstanceTargets(const InstanceTargets&) = delete;
    InstanceTargets& operator=(const InstanceTargets&) = delete;

    void Add(CGameInstance* instance);
    void Clear() { count = 0; }
};

struct CodeWorldOps {
    // The instance with that id, or null.
    CGameInstance* (*instanceFind)(int32_t id);
    // Neither marked for deletion nor deactivated.
    bool (*instanceEligible)(const CGameInstance* instance);
    // The eligible instances a designation (object, all) names, in visiting
    // order; false when it names none.
    bool (*instanceCollect)(int32_t designation, InstanceTargets* out);
    CGameInstance* (*instanceFirst)(int32_t designation);
    // A stand-alone instance for evaluating code outside any room, and its end.
    CGameInstance* (*instanceScratch)();
    void (*instanceScratchFree)(CGameInstance* instance);

    // An object's name, or "<undefined>"; the lowest index of a name, or -1.
    const char* (*objectName)(int32_t index);
    int32_t (*objectFind)(const char* name);

    // A script's code (null when it has none yet) and table name; false when
    // the script does not exist.
    bool (*scriptCode)(int32_t index, const CCode** code, const char** name);
    int32_t (*scriptCount)();
    int32_t (*scriptFind)(const char* name);  // -1 when none

    // Extension functions: -1 / BUILTIN_UNKNOWN_COUNT when there are none.
    int32_t (*extensionFind)(const char* name);
    int32_t (*extensionArgCount)(int32_t index);
    void (*extensionCall)(int32_t index, int32_t argc, CValue* args, CValue* result);

    // An error report forgets the keys and buttons held while it was shown.
    void (*clearInput)();
    // A fatal error stops the game: input cleared, the fatal room code set,
    // the main loop asked to end.
    void (*stopGame)();
};

// Starts with answers for a world that has nothing in it.
extern CodeWorldOps Code_World;

// Restores those answers (tests, program end).
void Code_World_Reset();
