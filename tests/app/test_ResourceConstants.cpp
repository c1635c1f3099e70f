// Resource names before named constants, with objects and scripts found
// through the game's own tables as the program wires them.
#include "game/Script.h"
#include "services/Nimb_Constants.h"
#include "script/Code_Constant.h"
#include "world/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The table as the program builds it: the script engine's constants, then
// the platform families.
void InitConstants() {
    Code_Constant_Init();
    Nimb_Functions_InitConstants();
}

class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override { Code_Constant_Free(); }
    void TearDown() override {
        CValue::Free(&out);
        Code_Constant_Free();
    }

    // The real a name resolves to, NAN when it does not resolve to a real.
    double FindReal(const char* name) {
        if (!Code_Constant_Find(name, &out) || out.Kind() != VALUE_REAL) return NAN;
        return out.real;
    }

    CValue out{};
};

int32_t SpriteFinder(const char* name) {
    if (std::string(name) == "spr_shared" || std::string(name) == "c_red") return 3;
    return std::string(name) == "spr_only" ? 7 : -1;
}
int32_t RoomFinder(const char* name) { return std::string(name) == "spr_shared" ? 9 : -1; }

TEST_F(ConstantsTest, ResourceNamesComeBeforeConstantsInTheirOrder) {
    InitConstants();
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, SpriteFinder);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_ROOM, RoomFinder);
    Code_Constant_SetResourceFinder(static_cast<CodeResourceKind>(99), SpriteFinder);  // ignored

    EXPECT_EQ(FindReal("spr_only"), 7);
    EXPECT_EQ(FindReal("spr_shared"), 3);  // sprite before room
    EXPECT_EQ(FindReal("c_red"), 3);       // resource before constant

    // The object and script tables answer without an installed finder.
    Object_Init();
    CGameObject* wall = new CGameObject(4);
    wall->SetName("spr_shared");
    Object_Insert(wall);
    CGameObject* unnamed = new CGameObject(2);
    Object_Insert(unnamed);
    const int32_t script = Script_Add("scr_move", nullptr);
    EXPECT_EQ(FindReal("spr_shared"), 4);  // object before sprite
    EXPECT_EQ(FindReal("scr_move"), script);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, nullptr);
    EXPECT_FALSE(Code_Constant_Find("spr_only", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
}

}  // namespace
