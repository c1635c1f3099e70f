// A small world for the script engine's tests, the script layer started with
// it in place of the game's: instances with ids, objects with names and instance
// lists, a script table, and a record of the calls that clear input and stop
// the game. The script tests link the script engine alone, so nothing here
// can reach the real world.
#pragma once

#include "script/Code_World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class CCode;

// The script engine holds instances only by pointer and reads their head; in
// this program these records are what those pointers point to. The head is
// the only base, so it sits at the record's address as Instance_Head needs.
struct CGameInstance : CInstanceHead {
    // The world's constructor arguments; of the position, x is kept (a float
    // of the record, for built-ins read from a field). The record is in no
    // table until the world adopts it (FakeWorld::Spawn).
    CGameInstance(float x, float y, int32_t id, int32_t object);
    ~CGameInstance();
    CGameInstance(const CGameInstance&) = delete;
    CGameInstance& operator=(const CGameInstance&) = delete;

    float i_x;
    int32_t i_id;
    int32_t i_objindex;
    bool i_deactivated = false;
};
static_assert(!std::is_polymorphic_v<CGameInstance>, "the instance head must sit at the record's address");

class FakeWorld {
public:
    // Starts the script layer with this world; one at a time.
    FakeWorld();
    // Frees what the world holds and starts the layer with the test
    // program's world again.
    ~FakeWorld();
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    // Appends an object; returns its index.
    int32_t AddObject(const char* name = "");
    // A new instance of the object with the next id (from 100001), in the id
    // table, its object's list and the all list; the world owns it.
    CGameInstance* Spawn(int32_t object);
    CGameInstance* Find(int32_t id) const;

    // Appends a script, taking its code (may be null); returns its index.
    int32_t AddScript(const char* name, CCode* code);
    void ClearScripts();

    int32_t clearInputCalls = 0;
    int32_t stopGameCalls = 0;

private:
    struct Object {
        std::string name;
        std::vector<CGameInstance*> instances;
    };
    struct Script {
        std::string name;
        CCode* code;
    };

    static bool Collect(int32_t designation, InstanceTargets* out);
    static CGameInstance* First(int32_t designation);
    static const char* ObjectName(int32_t index);
    static int32_t ObjectFind(const char* name);
    static bool ScriptCode(int32_t index, const CCode** code, const char** name);
    static int32_t ScriptCount();
    static int32_t ScriptFind(const char* name);
    const std::vector<CGameInstance*>* Targets(int32_t designation) const;

    static FakeWorld* s_current;
    std::vector<std::unique_ptr<CGameInstance>> m_instances;  // creation order: the all list
    std::vector<std::unique_ptr<Object>> m_objects;
    std::vector<std::unique_ptr<Script>> m_scripts;  // names stay put while the VM holds them
    int32_t m_nextId = 100001;
};

// The instance with that id in the plugged world, as the world's own search
// answers; named alike so that tests read the same against either.
CGameInstance* Instance_Find(int32_t id);

// Every test of the fixture runs in a fresh fake world, plugged before
// SetUp; the test program's world is back after TearDown.
class FakeWorldTest : public ::testing::Test {
protected:
    FakeWorld world;
};
