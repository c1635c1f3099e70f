// The built-in function table: registration and growth, name resolution
// across scripts and built-ins, argument counts.
#include "FakeWorld.h"
#include "script/Script_State.h"

#include "script/Code.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two handlers so that a test can tell by address which registration it was given. The tests
// compare them but do not call them.
void HandlerA(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) { result->real = 1; }
void HandlerB(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) { result->real = 2; }

class FunctionTable : public FakeWorldTest {
protected:
    // Empties the table, so that the first function a test adds gets id 0 and the capacity starts
    // afresh.
    void SetUp() override { Code_Function_Free(); }
    void TearDown() override { Code_Function_Free(); }
};

TEST_F(FunctionTable, The501stFunctionGrowsTheTableAndIdsStayPositions) {
    // The argument counts cycle through 0, 1 and 2, so f1 takes one argument, as checked below.
    for (int i = 0; i < 500; ++i) Code_Function_Add(("f" + std::to_string(i)).c_str(), HandlerA, i % 3);
    EXPECT_EQ(Script_State.tables.functionCapacity, 500);
    Code_Function_Add("f500", HandlerB, -1);
    EXPECT_EQ(Script_State.tables.functionCapacity, 1000);
    ASSERT_EQ(Code_Function_Count(), 501);

    // Ids from both ends of the first 500 and the one that caused the growth: moving the table
    // must not renumber or lose entries.
    for (int id : {0, 1, 499, 500}) {
        // Neither a valid id nor the -1 of a failed search, so a call that writes nothing would
        // show.
        int32_t found = -2;
        ASSERT_TRUE(Code_Function_Find(("f" + std::to_string(id)).c_str(), &found));
        EXPECT_EQ(found, id);
    }
    const BuiltinFunction* last = Code_Function_Get(500);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "f500");
    EXPECT_EQ(last->handler, &HandlerB);
    EXPECT_EQ(last->callCount, -1);
    EXPECT_EQ(Code_Function_Get(1)->argCount, 1);
    EXPECT_EQ(Code_Function_Get(501), nullptr);
    EXPECT_EQ(Code_Function_Get(-1), nullptr);
}

TEST_F(FunctionTable, ResolutionPrefersScriptsThenTheFirstBuiltinOfTheExactName) {
    Code_Function_Add("draw", HandlerA, 1);
    Code_Function_Add("twice", HandlerA, 1);
    Code_Function_Add("twice", HandlerB, 2);
    Code_Function_Add("shared", HandlerA, 0);
    world.AddScript("other", nullptr);
    world.AddScript("shared", new CCode("", false));

    // Built-ins get ids 0 to 3 in order of adding, scripts count from 100000. "shared" is both
    // built-in 3 and the second script, and the script wins; "twice" gives 1, not 2. A script
    // without code still resolves. The 77 must be overwritten with -1 when the name is unknown,
    // null or empty.
    struct Case {
        const char* name;
        bool known;
        int32_t id;
    } cases[] = {
        {"draw", true, 0},       {"twice", true, 1},   {"shared", true, 100001}, {"other", true, 100000},
        {"Draw", false, -1},     {"dra", false, -1},   {"", false, -1},          {nullptr, false, -1},
    };
    for (const Case& c : cases) {
        int32_t id = 77;
        EXPECT_EQ(Code_Function_Find(c.name, &id), c.known) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }
}

TEST_F(FunctionTable, ArgumentCountsByIdRange) {
    Code_Function_Add("two", HandlerA, 2);
    Code_Function_Add("any", HandlerA, -1);
    // The id range alone decides for scripts: 100000 to 499999 give -1, any number of arguments,
    // though no script was added here. Ids that belong to neither kind give -100, which cannot be
    // mistaken for -1.
    struct Case {
        int32_t id;
        int32_t count;
    } cases[] = {
        {0, 2}, {1, -1}, {2, -100}, {-1, -100}, {99999, -100}, {100000, -1}, {499999, -1}, {500000, -100},
    };
    for (const Case& c : cases) EXPECT_EQ(Code_Function_ArgCount(c.id), c.count) << c.id;
}

TEST_F(FunctionTable, GetInfoFillsOnlyForAnIndexInTheTable) {
    Code_Function_Add("first", HandlerB, 3);
    const char* name = "untouched";
    BuiltinHandler handler = HandlerA;
    int32_t count = 42;
    // With one function in the table, 1 is the first index past its end. A refused index must
    // leave the three outputs as they were.
    EXPECT_FALSE(Code_Function_GetInfo(1, &name, &handler, &count));
    EXPECT_FALSE(Code_Function_GetInfo(-1, &name, &handler, &count));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(handler, &HandlerA);
    EXPECT_EQ(count, 42);

    EXPECT_TRUE(Code_Function_GetInfo(0, &name, &handler, &count));
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(handler, &HandlerB);
    EXPECT_EQ(count, 3);
}

TEST_F(FunctionTable, LongNamesAreCutTo63Characters) {
    const std::string longName(80, 'n');
    Code_Function_Add(longName.c_str(), HandlerA, 0);
    EXPECT_EQ(std::string(Code_Function_Get(0)->name), longName.substr(0, 63));
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(longName.substr(0, 63).c_str(), &id));
    // The name is cut when it is added, not when it is looked up, so the full 80 characters do not
    // match the stored 63.
    EXPECT_FALSE(Code_Function_Find(longName.c_str(), &id));
}

}  // namespace
