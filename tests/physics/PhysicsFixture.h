// A started engine with a room of speed 30 as the running room, the physics
// built-ins registered, QSL run for a given instance, and every console line
// kept so that tests can look for errors and refusals.
#pragma once

#include "../world/RunFixture.h"

#include "base/Console.h"
#include "bindings/physics/Function_Physics.h"
#include "physics/Physics_Room.h"
#include "physics/Physics_World.h"
#include "script/Code.h"
#include "script/Code_Execute.h"
#include "support/TestScript.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"

#include <string>

class PhysicsFixture : public RunFixture {
public:
    void SetUp() override {
        RunFixture::SetUp();
        s_console.clear();
        Console_SetStdoutHook([](const char* text) { s_console += text; });
        int32_t id = -1;
        if (!Code_Function_Find("physics_world_create", &id)) Function_Physics_Init();
        World_State.room.current = new CGameRoom();
        World_State.room.current->speed = 30;
        Room_SetLastInstanceID(100000);
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }

    static CPhysicsWorld* World() { return World_State.room.current->physicsWorld; }
    static void MakeWorld(float scale = 0.1f) { ASSERT_TRUE(Physics_CreateCurrentWorld(scale)); }

    static int32_t NewObject(const char* name) {
        const int32_t index = Object_Add();
        Object_Find(index)->SetName(name);
        return index;
    }
    static CGameInstance* Spawn(int32_t object, float x, float y) {
        return World_State.room.current->AddInstance(x, y, object);
    }

    // Runs the code for self (null: a scratch instance); the returned real.
    static double Q(const std::string& text, CGameInstance* self = nullptr) {
        CCode code(text.c_str(), false);
        if (!code.Compile("physics_test")) {
            ADD_FAILURE() << text << ": " << (Script_State.error.text ? Script_State.error.text : "");
            return 0;
        }
        CGameInstance scratch(0, 0, 0, -1);
        CGameInstance* me = self ? self : &scratch;
        CValue result = {};
        Code_Execute(me, me, &code, &result);
        const double r = result.Kind() == VALUE_REAL ? result.real : 0;
        CValue::Free(&result);
        return r;
    }
    // One frame of the world as the motion stage runs it.
    static void Frame(bool anyPath = false) { World()->Update(World_State.room.current->speed, anyPath); }

    static bool ConsoleHas(const std::string& text) { return s_console.find(text) != std::string::npos; }
    static void ClearConsole() {
        s_console.clear();
        Test_ClearScriptError();
        World_State.run.newRoom = RUN_ROOM_NONE;
    }

    static inline std::string s_console;
};
