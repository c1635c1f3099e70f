// The transition bookkeeping: definitions bound to callable names, the
// built-in kinds that exist, and the step count.
#include "graphics/GR_Transition.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Function.h"
#include "support/TestGraphics.h"
#include "world/Run_Room.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The hook lambda in SetUp captures nothing, so the console text is gathered in a variable outside
// the fixture. Tests clear it between checks, or a message from an earlier call would satisfy a
// later one.
std::string g_console;

QM_BUILTIN(F_TransitionProbe) { (void)result, (void)self, (void)other, (void)argc, (void)args; }

class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown leaves the function registered, so it is looked up first and added only when it
        // is not there yet. Later tests in the same process find the existing entry.
        if (!Code_Function_Find("transition_probe", &probe_)) {
            Code_Function_Add("transition_probe", F_TransitionProbe, 0);
            ASSERT_TRUE(Code_Function_Find("transition_probe", &probe_));
        }
        g_console.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
    }
    void TearDown() override {
        Console_SetStdoutHook(nullptr);
        // Empties the table, so kinds stored by one test are not seen by the next.
        GR_Transition_Free();
    }
    int32_t probe_ = -1;
};

TEST_F(TransitionTest, ADefinedKindIsStoredYetOnlyBuiltInKindsExist) {
    EXPECT_TRUE(GR_Transition_Define(30, "transition_probe"));
    EXPECT_EQ(Test_TransitionFunction(30), probe_);
    EXPECT_STREQ(Test_TransitionName(30), "transition_probe");
    EXPECT_FALSE(GR_Transition_Exists(30));
    EXPECT_NE(g_console.find("TransFunctionExists()\n"), std::string::npos);

    g_console.clear();
    // The range is probed at its ends: 1 and 21 exist, while 22, 0 and -3 do not. The message must
    // appear exactly when the answer is false, so a silent refusal fails as well.
    const struct {
        int32_t kind;
        bool exists;
    } kinds[] = {{1, true}, {21, true}, {22, false}, {0, false}, {-3, false}};
    for (const auto& k : kinds) {
        EXPECT_EQ(GR_Transition_Exists(k.kind), k.exists) << k.kind;
        EXPECT_EQ(g_console.find("TransFunctionExists()") != std::string::npos, !k.exists) << k.kind;
        g_console.clear();
    }
}

TEST_F(TransitionTest, UnknownNamesAndKindsOutOfRangeStoreNothing) {
    // The cast gives the null the same type as the literals; a bare nullptr would leave the list
    // without one common element type.
    for (const char* name : {"no_such_function", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(GR_Transition_Define(5, name)) << (name ? name : "null");
    EXPECT_EQ(Test_TransitionFunction(5), -1);

    // Found, so true, but kinds outside 1..999999 have no entry.
    for (int32_t kind : {0, -1, 1000000}) {
        EXPECT_TRUE(GR_Transition_Define(kind, "transition_probe")) << kind;
        EXPECT_EQ(Test_TransitionFunction(kind), -1) << kind;
        EXPECT_EQ(Test_TransitionName(kind), nullptr) << kind;
    }
    // The largest kind grows the table without disturbing the others.
    GR_Transition_Store(3, "three", 7);
    // Stored after kind 3, so growing the table has to carry over an entry already in use. Kind
    // 500000 lies in the gap between them and must read as empty.
    GR_Transition_Store(999999, "last", 8);
    EXPECT_EQ(Test_TransitionFunction(999999), 8);
    EXPECT_EQ(Test_TransitionFunction(3), 7);
    EXPECT_STREQ(Test_TransitionName(3), "three");
    EXPECT_EQ(Test_TransitionFunction(500000), -1) << "new entries are empty";
    EXPECT_EQ(Test_TransitionName(500000), nullptr);
}

TEST_F(TransitionTest, StoringAgainReplacesTheNameOrForgetsIt) {
    // Taken before the first Store, so the last check covers every block that the calls in between
    // got from the manager and did not give back.
    const uint32_t blocks = MemoryManager_Totals.blocks.load();
    GR_Transition_Store(4, "a_rather_long_name", 1);
    const uint32_t withName = MemoryManager_Totals.blocks.load();
    GR_Transition_Store(4, "short", 2);
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), withName) << "the block is reused";
    EXPECT_STREQ(Test_TransitionName(4), "short");
    GR_Transition_Store(4, "a_name_longer_than_the_first_one", 3);
    EXPECT_STREQ(Test_TransitionName(4), "a_name_longer_than_the_first_one");
    // A null name drops the stored name but still records the function, here 4.
    GR_Transition_Store(4, nullptr, 4);
    EXPECT_EQ(Test_TransitionName(4), nullptr);
    EXPECT_EQ(Test_TransitionFunction(4), 4);
    GR_Transition_Free();
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
}

TEST_F(TransitionTest, StepsAreAtLeastOne) {
    // Values below one are raised to one, so -5 reads back as 1, while 12 stays 12.
    for (auto [set, read] : {std::pair{0, 1}, {-5, 1}, {12, 12}, {1, 1}}) {
        GR_Transition_SetSteps(set);
        EXPECT_EQ(GR_Transition_GetSteps(), read) << set;
    }
}

}  // namespace
