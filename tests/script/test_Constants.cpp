// Named constants: newest-first hiding, the two lookups, game constants and
// their validation, evaluated texts. The whole table as the program builds
// it is tested with the services that add to it, and resource names before
// constants, through the real object and script tables, in the app's tests.
#include "FakeWorld.h"

#include "host/dialog/Dialog.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The script engine's own constants; the program adds the platform families
// after them.
void InitConstants() { Code_Constant_Init(false); }

// Takes the place of real dialogs so that tests can read what would have been shown. Message texts
// are kept in order without their titles; questions are answered with no, and fatal messages are
// dropped.
class RecordingDialogs : public DialogProvider {
public:
    void ShowMessage(const char*, const char* text) override { messages.emplace_back(text); }
    bool AskQuestion(const char*, const char*) override { return false; }
    void ShowFatal(const char*, const char*) override {}
    std::vector<std::string> messages;
};

// The constant table and the dialog provider are global, so both are reset around each test. A
// test that wants the engine's constants calls InitConstants itself; the others start from an
// empty table.
class ConstantsTest : public FakeWorldTest {
protected:
    void SetUp() override {
        Code_Constant_Free();
        Dialog_SetProvider(&dialogs);
    }
    // The provider points at a member of this fixture and must be unset before the fixture is
    // destroyed. The last value found may own a text, so it is freed too.
    void TearDown() override {
        Dialog_SetProvider(nullptr);
        CValue::Free(&out);
        Code_Constant_Free();
    }

    // The real a name resolves to, NAN when it does not resolve to a real.
    double FindReal(const char* name) {
        // NAN compares unequal to everything, itself included, so an EXPECT_EQ on a missing or
        // non-real constant fails whatever value it expects.
        if (!Code_Constant_Find(name, &out) || out.Kind() != VALUE_REAL) return NAN;
        return out.real;
    }

    RecordingDialogs dialogs;
    // Shared by the lookups of a test; a later find replaces the value and releases its text.
    CValue out{};
};

struct Expected {
    const char* name;
    double value;
};

TEST_F(ConstantsTest, PiIsTheSinglePrecisionValue) {
    InitConstants();
    const double pi = FindReal("pi");
    // This is pi rounded to a float and widened again. It differs from the double value by about
    // 8.7e-8, which the second check would miss if the constant were stored in full precision.
    EXPECT_EQ(pi, 3.1415927410125732);
    EXPECT_NE(pi, 3.141592653589793);
}

TEST_F(ConstantsTest, NewerEntryHidesOlderOfTheSameName) {
    InitConstants();
    ASSERT_TRUE(Code_Constant_Define("c_red", "5"));
    EXPECT_EQ(FindReal("c_red"), 5);
    // Lookup and Find must agree on the newest entry, though one ignores case and the other does
    // not.
    EXPECT_EQ(Code_Constant_Lookup("C_RED")->real, 5);
    EXPECT_EQ(FindReal("c_blue"), 16711680);

    // Enough entries to grow the table and its index several times over: the
    // newest of each name must survive every rebuild.
    for (int round = 0; round < 3; ++round) {
        // Adds 4500 entries under 1500 names. The last round has the value 2 * 10000 + i, so k0
        // gives 20000, k7 gives 20007 and k1499 gives 21499. c_red, defined before them all, must
        // still hide the engine's own entry.
        for (int i = 0; i < 1500; ++i) {
            Code_Constant_AddReal(("k" + std::to_string(i)).c_str(), round * 10000 + i);
        }
    }
    EXPECT_EQ(FindReal("k0"), 20000);
    EXPECT_EQ(FindReal("k1499"), 21499);
    EXPECT_EQ(FindReal("c_red"), 5);
    EXPECT_EQ(FindReal("self"), -1);
    EXPECT_EQ(Code_Constant_Lookup("K7")->real, 20007);
}

TEST_F(ConstantsTest, TruncateDropsTheNewerEntriesAndUnhidesTheOlder) {
    InitConstants();
    // The count serves as a mark: truncating to it removes what was added later. The index must
    // then lead back to the older c_red, whose value is 255, for both kinds of lookup.
    const int32_t mark = Code_Constant_Count();
    ASSERT_TRUE(Code_Constant_Define("c_red", "5"));
    Code_Constant_AddReal("packed_only", 1);
    Code_Constant_Truncate(mark);
    EXPECT_EQ(Code_Constant_Count(), mark);
    EXPECT_EQ(FindReal("c_red"), 255);
    EXPECT_EQ(Code_Constant_Lookup("C_RED")->real, 255);
    EXPECT_FALSE(Code_Constant_Find("packed_only", &out));
    EXPECT_EQ(Code_Constant_Lookup("packed_only"), nullptr);
}

TEST_F(ConstantsTest, LookupIgnoresCaseAndFindDoesNot) {
    InitConstants();
    const CValue* left = Code_Constant_Lookup("VK_LEFT");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->real, 37);
    EXPECT_FALSE(Code_Constant_Find("VK_LEFT", &out));
    EXPECT_EQ(Code_Constant_Lookup("Mb_Right")->real, 2);
    EXPECT_EQ(Code_Constant_Lookup("vk_nosuchkey"), nullptr);
    // A mere prefix of vk_left must not match.
    EXPECT_EQ(Code_Constant_Lookup("vk_lef"), nullptr);
    EXPECT_EQ(Code_Constant_Lookup(nullptr), nullptr);
}

TEST_F(ConstantsTest, NamelessEntryIsCountedButNeverFound) {
    // The null name adds an entry that is counted. Of the two entries, an empty search text gives
    // the one added with an empty name, value 2.
    Code_Constant_AddReal(nullptr, 1);
    Code_Constant_AddReal("", 2);
    EXPECT_EQ(Code_Constant_Count(), 2);
    ASSERT_NE(Code_Constant_Lookup(""), nullptr);
    EXPECT_EQ(Code_Constant_Lookup("")->real, 2);
    EXPECT_FALSE(Code_Constant_Find(nullptr, &out));
}

TEST_F(ConstantsTest, ValidNames) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a", true}, {"_", true}, {"_x9", true}, {"Z_1_b", true},
        {"", false}, {"9a", false}, {"a-b", false}, {"a b", false}, {"é", false}, {"a.b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.text), c.valid) << c.text;
    EXPECT_FALSE(Code_Constant_IsValidName(nullptr));
}

TEST_F(ConstantsTest, DefineRejectsInvalidNamesWithTheMessage) {
    const struct {
        // The message shows the name after trimming, followed by two spaces. A name of blanks
        // trims to nothing, which leaves three spaces in a row.
        const char* name;
        const char* message;
    } cases[] = {
        {" my const ", "Constant name my const  is not valid."},
        {"1abc", "Constant name 1abc  is not valid."},
        {"   ", "Constant name   is not valid."},
        {"a-b\t", "Constant name a-b  is not valid."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the count of 1 below belongs to this name alone.
        dialogs.messages.clear();
        EXPECT_FALSE(Code_Constant_Define(c.name, "1")) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.messages[0], c.message);
    }
    // The table started empty, so a count of 0 shows that none of the rejected names was added.
    EXPECT_EQ(Code_Constant_Count(), 0);
}

TEST_F(ConstantsTest, DefineTrimsTheNameAndReadsTheValueText) {
    InitConstants();
    const Expected reals[] = {
        {"n_int", 12}, {"n_frac", 1.5}, {"n_hex", 255}, {"n_neg", -2.5},
        {"n_ref", 255}, {"n_expr", 0}, {"n_none", 0}, {"n_empty", 0},
        {"n_calc", 7}, {"n_calc_ref", 256}, {"n_broken", 0}, {"n_failing", 0},
    };
    ASSERT_TRUE(Code_Constant_Define("  n_int\t", "12"));
    ASSERT_TRUE(Code_Constant_Define("n_frac", " 1.5 "));
    ASSERT_TRUE(Code_Constant_Define("n_hex", "$fF"));
    ASSERT_TRUE(Code_Constant_Define("n_neg", "-2.5"));
    ASSERT_TRUE(Code_Constant_Define("n_ref", "c_red"));
    ASSERT_TRUE(Code_Constant_Define("n_expr", "room_width / 2"));
    ASSERT_TRUE(Code_Constant_Define("n_none"));
    ASSERT_TRUE(Code_Constant_Define("n_empty", ""));
    // Other texts are expressions, evaluated once; one that does not compile
    // or fails when run gives 0 and stops nothing.
    ASSERT_TRUE(Code_Constant_Define("n_calc", "2*3+1"));
    // Uses a constant defined a few lines above: 255 + 1 = 256. Since the text is evaluated when
    // it is defined, n_hex has to come first.
    ASSERT_TRUE(Code_Constant_Define("n_calc_ref", "n_hex + 1"));
    ASSERT_TRUE(Code_Constant_Define("n_broken", "2 +* ("));
    ASSERT_TRUE(Code_Constant_Define("n_failing", "'a' - 1"));
    // The failed texts must not leave the engine in its aborting state, nor show a dialog, as
    // checked below.
    EXPECT_FALSE(Script_State.error.aborting);
    for (const Expected& c : reals) EXPECT_EQ(FindReal(c.name), c.value) << c.name;
    EXPECT_TRUE(dialogs.messages.empty());

    // Read digit by digit like a literal in code.
    ASSERT_TRUE(Code_Constant_Define("n_point3", "0.3"));
    // 3 * 0.1 in doubles is 0.30000000000000004, not the nearest double to 0.3, so the expected
    // value is worked out the same way as the reader does it.
    EXPECT_EQ(FindReal("n_point3"), 0.0 + 3 * 0.1);

    ASSERT_TRUE(Code_Constant_Define("s_double", "\"hi there\""));
    ASSERT_TRUE(Code_Constant_Define("s_single", "'x'"));
    ASSERT_TRUE(Code_Constant_Find("s_double", &out));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(out.text, "hi there");
    ASSERT_TRUE(Code_Constant_Find("s_single", &out));  // releases the previous text
    EXPECT_STREQ(out.text, "x");
}

TEST_F(ConstantsTest, PrepareStopsAtTheFirstInvalidName) {
    const char* names[] = {"first", "bad name", "third"};
    const char* values[] = {"1", "2", "3"};
    // What was defined before the bad name stays in the table; what follows it is not reached.
    EXPECT_FALSE(Code_Constant_Prepare(3, names, values));
    EXPECT_EQ(FindReal("first"), 1);
    EXPECT_FALSE(Code_Constant_Find("third", &out));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Constant name bad name  is not valid.");

    const char* good[] = {"a", "b"};
    // Without a values array each name gets 0, and a count of 0 succeeds even with null arrays.
    EXPECT_TRUE(Code_Constant_Prepare(2, good, nullptr));
    EXPECT_EQ(FindReal("b"), 0);
    EXPECT_TRUE(Code_Constant_Prepare(0, nullptr, nullptr));
}

TEST_F(ConstantsTest, EvaluateRunsTheTextAsAnExpression) {
    ASSERT_TRUE(Code_Constant_Evaluate("2*3", &out));
    ASSERT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.real, 6);
    ASSERT_TRUE(Code_Constant_Evaluate("\"a\" + \"b\"", &out));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(out.text, "ab");
    // Drops any earlier record of an error, so that the failing text below starts with none.
    Script_State.error.recorded = false;
    EXPECT_FALSE(Code_Constant_Evaluate("1 +", &out));
}

}  // namespace
