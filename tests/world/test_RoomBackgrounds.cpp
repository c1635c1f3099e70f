// Rooms and named constants take what they need of backgrounds from the
// game's table: a registered table answers background names as constants
// and the sizes a room's stretched layer scales to.
#include "game/BackgroundChunk.h"

#include "base/Console.h"
#include "game/Background.h"
#include "game/GameData.h"
#include "script/Code_Constant.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BackgroundTest : public ::testing::Test {
protected:
    static inline std::string s_log;
    void SetUp() override {
        Background_Init();
        s_log.clear();
        Console_SetStdoutHook([](const char* text) { s_log += text; });
    }
    void TearDown() override {
        Background_Free();
    }
    static BgFile Standard() {
        return BgFile({{"bg_sky", 1, 0, 7, 64, 32}, {nullptr, 0, 0, 0, 0, 0}, {"bg_blank", 0, 5, 0, 0, 0}});
    }
};

TEST_F(BackgroundTest, RegistrationServesConstantsRoomsAndStartUp) {
    Background_Register();
    BgFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(GameData_FindReader(GameData_Tag("BGND"))(file, b.Chunk()));

    CValue out{};
    ASSERT_TRUE(Code_Constant_Find("bg_blank", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.real, 2.0);
    CValue::Free(&out);

    int32_t w = -1, h = -1;
    ASSERT_TRUE(Background_GetSize(0, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_FALSE(Background_GetSize(1, &w, &h));
}

}  // namespace
