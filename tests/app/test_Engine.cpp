// The lifecycle table: a started engine holds what its subsystems made, a
// stopped one holds nothing, and a reset starts from a fresh engine.
#include "app/Engine.h"
#include "base/MemoryManager.h"
#include "base/Settings.h"
#include "script/Code_Constant.h"
#include "world/Object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class EngineLifecycle : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};

TEST_F(EngineLifecycle, StopGivesBackEverythingStartMade) {
    QuillmereSettings settings;
    // The first round warms what the host libraries keep for the process.
    Engine_Start(settings);
    Engine_Stop();
    const int32_t blocks = MemoryManager::BlockCount();
    Engine_Start(settings);
    EXPECT_GT(Code_Constant_Count(), 0);
    EXPECT_GT(MemoryManager::BlockCount(), blocks);
    Engine_Stop();
    EXPECT_EQ(MemoryManager::BlockCount(), blocks);
    EXPECT_EQ(Code_Constant_Count(), 0);
}

TEST_F(EngineLifecycle, ResetForgetsTheGameAndFollowsTheSettings) {
    QuillmereSettings settings;
    Engine_Start(settings);
    const int32_t constants = Code_Constant_Count();
    Code_Constant_AddReal("k_extra", 1);
    Object_Insert(new CGameObject(3));
    ASSERT_NE(Object_Find(3), nullptr);

    settings.sandbox = true;  // leaves out the native calling conventions
    Engine_Reset(settings);
    EXPECT_EQ(Object_Find(3), nullptr);
    EXPECT_LT(Code_Constant_Count(), constants);
    CValue out{};
    EXPECT_FALSE(Code_Constant_Find("k_extra", &out));
    EXPECT_FALSE(Code_Constant_Find("dll_cdecl", &out));
    Engine_Stop();
}

TEST_F(EngineLifecycle, EverySubsystemIsNamedAndDoesSomething) {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NE(table[i].name, nullptr);
        EXPECT_TRUE(table[i].init != nullptr || table[i].shutdown != nullptr) << table[i].name;
        for (int32_t j = 0; j < i; ++j) EXPECT_STRNE(table[i].name, table[j].name);
    }
}

}  // namespace
