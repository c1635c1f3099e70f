// Shared set-up of the run-loop tests: a fresh engine (fatal errors and
// console output swallowed, error dialogs off) with the game's globals made
// as the program makes them before the game starts; test built-ins are
// registered by name; events given to objects and the room order. A test
// that watches the world's stages restarts the world with its own table
// (support/TestWorld.h) before it builds rooms.
#pragma once

#include "app/App_WireParts.h"
#include "base/MemoryManager.h"
#include "game/Header.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "world/Object.h"
#include "world/Room.h"

#include "support/EngineFixture.h"
#include "support/TestWorld.h"

#include <gtest/gtest.h>

#include <vector>

class RunFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Variable_Global_Init();
    }
    static void Add(const char* name, BuiltinHandler handler, int32_t argCount = 0) {
        int32_t id = -1;
        if (!Code_Function_Find(name, &id)) Code_Function_Add(name, handler, argCount);
    }
    // Compiles text as the object's event of that kind and number.
    static void GiveEvent(int32_t object, int32_t kind, int32_t sub, const char* text) {
        auto* event = new CEvent();
        event->SetSource(text);
        Script_State.event.object = object;
        ASSERT_TRUE(event->Compile()) << (Script_State.error.text ? Script_State.error.text : "");
        ASSERT_TRUE(Object_Find(object)->SetEvent(kind, sub, event));
    }
    // The game's room order becomes these rooms.
    static void SetOrder(std::vector<int32_t> order) {
        MEM_FREE(Game_State.header.roomOrder);
        Game_State.header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (order.size() + 1), false));
        for (size_t i = 0; i < order.size(); ++i) Game_State.header.roomOrder[i] = order[i];
        Game_State.header.roomOrderCount = int32_t(order.size());
        Room_LoadOrder();
    }
};
