// A running room with a few objects and sprites for the world query,
// placement and planning tests: squares of 32 and 16 pixels (precise), and
// a 32-pixel ring whose middle is empty.
#pragma once

#include "base/MemoryManager.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "support/TestScript.h"
#include "world/Event.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_Room.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"

#include <cstring>
#include <vector>

class WorldFixture : public RunFixture {
protected:
    // Objects: a solid wall, a mover, a parent with a child, and a non-solid
    // marker.
    static constexpr int32_t kWall = 0, kMover = 1, kParent = 2, kChild = 3, kMarker = 4;

    void SetUp() override {
        RunFixture::SetUp();
        Test_RestartWorld(Hooks(), Stages());
        Room_SetLastInstanceID(100000);
        m_square = AddSprite(32, 32, {{0, 0, 31, 31}});
        m_small = AddSprite(16, 16, {{0, 0, 15, 15}});
        m_ring = AddSprite(32, 32, {{0, 0, 31, 3}, {0, 28, 31, 31}, {0, 0, 3, 31}, {28, 0, 31, 31}});
        for (int32_t o = 0; o < 5; ++o) Object_Add();
        Object_Find(kWall)->flags |= OBJECT_SOLID;
        Object_Find(kWall)->sprite = m_square;
        Object_Find(kMover)->sprite = m_small;
        Object_Find(kParent)->sprite = m_square;
        Object_Find(kChild)->sprite = m_square;
        Object_Find(kMarker)->sprite = m_square;
        Object_SetParent(kChild, kParent);
        World_State.room.current = new CGameRoom();
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }
    // The world's hooks and stages: the program's, unless a test watches
    // some.
    virtual WorldHooks Hooks() { return App_WorldHooks(); }
    virtual const WorldStages* Stages() { return nullptr; }

    struct Rect {
        int32_t l, t, r, b;
    };
    static int32_t AddSprite(int32_t w, int32_t h, std::vector<Rect> opaque) {
        std::vector<uint32_t> px(size_t(w * h), 0);
        for (const Rect& r : opaque)
            for (int32_t y = r.t; y <= r.b; ++y)
                for (int32_t x = r.l; x <= r.r; ++x) px[size_t(y * w + x)] = 0xFF808080u;
        const int32_t index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), w, h, 1, true, true, false, 0, 0, true));
        return index;
    }

    static CGameInstance* Make(int32_t object, float x, float y) {
        return World_State.room.current->AddInstance(x, y, object);
    }

    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
        GiveEvent(object, kind, sub, text);
    }

    static bool Reported(const char* message) {
        return Script_State.error.last != nullptr && strstr(Script_State.error.last, message) != nullptr;
    }
    static void ForgetReport() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }

    int32_t m_square = -1, m_small = -1, m_ring = -1;
};
