// The ds_* built-ins through the function table: their order and argument
// counts, index tables and argument rounding, reports, and results.
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "bindings/data/Function_DS.h"

#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test_support;

// Shared by the tests that expect this report and by those that expect none, so both sides look
// for the same words.
constexpr char kNoIndex[] = "Data structure with index does not exist.";

// Each test starts with empty index tables, because TearDown resets them. That is why the tests
// can write index 0 as a literal for the first structure of a kind without keeping what the create
// call returned.
class FunctionDS : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        // Registers the group only when its first name is not found yet, so a suite that already
        // did it in the same process does not cause a second set of entries.
        if (!Code_Function_Find("ds_set_precision", &id)) Function_Data_Structures_Init();
    }
    void TearDown() override {
        // The tables are shared by the whole process. Without this reset the next test's first
        // create would not give 0, and its literal indices would address leftovers.
        DS_ResetAll();
        BuiltinTest::TearDown();
    }
    static double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }
};

// Scripts reach a built-in by its id, so the ids of the group must run without a gap in the order
// of the list. The list is first checked against literal names and counts, then the table against
// the list.
TEST_F(FunctionDS, RegistersTheGroupInItsFixedOrder) {
    struct Entry {
        const char* name;
        int32_t argc;
    };
// Picks the name and argument count out of each list item and drops the handler, so the expected
// table is built from the same list that the header offers.
#define QM_DS_ENTRY(name, handler, argCount) {name, argCount},
    const Entry order[] = {QM_DS_BUILTINS(QM_DS_ENTRY)};
#undef QM_DS_ENTRY
    // This must stop the test on failure: the checks below index up to 110, the last of 111
    // entries.
    ASSERT_EQ(std::size(order), 111u);
    // Spot checks of the list itself against the published table.
    EXPECT_STREQ(order[0].name, "ds_set_precision");
    // Positions count from 0, so forty entries come before this one and its id must be the first
    // id plus 40.
    EXPECT_STREQ(order[40].name, "ds_map_create");
    EXPECT_EQ(order[40].argc, 0);
    EXPECT_STREQ(order[89].name, "ds_grid_set_grid_region");
    EXPECT_EQ(order[89].argc, 8);
    EXPECT_STREQ(order[110].name, "ds_grid_sort");
    int32_t base = -1;
    ASSERT_TRUE(Code_Function_Find("ds_set_precision", &base));
    for (size_t i = 0; i < std::size(order); ++i) {
        const char* name = nullptr;
        int32_t argc = 0;
        // The handler is not asked for, hence the null. A failed lookup ends the test here, since
        // name would still be null for the comparison that follows.
        ASSERT_TRUE(Code_Function_GetInfo(base + static_cast<int32_t>(i), &name, nullptr, &argc)) << i;
        EXPECT_STREQ(name, order[i].name);
        EXPECT_EQ(argc, order[i].argc) << order[i].name;
    }
}

// Each kind counts from 0 on its own: the stack at index 0 does not push the first list to 1.
// Within a kind, a freed index is given out again before a new one is made.
TEST_F(FunctionDS, IndicesAreReusedAndSeparatePerKind) {
    EXPECT_EQ(Num("ds_stack_create", {}), 0);
    EXPECT_EQ(Num("ds_list_create", {}), 0);
    EXPECT_EQ(Num("ds_list_create", {}), 1);
    EXPECT_EQ(Num("ds_list_create", {}), 2);
    Call("ds_list_destroy", {R(1)});
    // Lists 0 and 2 are alive and 1 was just freed, so 1 comes back first. With no hole left, the
    // next create gives 3.
    EXPECT_EQ(Num("ds_list_create", {}), 1);
    EXPECT_EQ(Num("ds_list_create", {}), 3);
    // Sixteen more lists bring the total to twenty, with indices 0 to 19 and no gap.
    for (int i = 4; i < 20; ++i) EXPECT_EQ(Num("ds_list_create", {}), i);
    Call("ds_list_add", {R(3), R(42)});
    EXPECT_EQ(Num("ds_list_find_value", {R(3), R(0)}), 42) << "indices stay stable as the table grows";
    EXPECT_FALSE(Reported(kNoIndex));
}

// Two conversions are in use. Most calls here round to the nearest integer and a half goes to the
// even neighbour, so 1.5 and 2.5 both become 2. The find-index call cuts the fraction off instead,
// so 1.9 becomes 1.
TEST_F(FunctionDS, IndexArgumentsRoundHalfToEvenExceptFindIndex) {
    for (int i = 0; i < 3; ++i) Call("ds_list_create", {});
    Call("ds_list_add", {R(2), R(7)});
    // Lists 1 and 2 hold different values, so a search by value tells which of them was addressed.
    Call("ds_list_add", {R(1), R(8)});
    EXPECT_EQ(Num("ds_list_size", {R(1.5)}), 1) << "1.5 addresses list 2";
    // Rounding halves upward would give 3 here, and no list has that index.
    EXPECT_EQ(Num("ds_list_size", {R(2.5)}), 1) << "2.5 addresses list 2";
    EXPECT_EQ(Num("ds_list_find_index", {R(1.9), R(8)}), 0) << "1.9 addresses list 1";
    // The value 7 is in list 2 only. Not finding it through 1.9 confirms that the index was cut to
    // 1 and not rounded to 2.
    EXPECT_EQ(Num("ds_list_find_index", {R(1.9), R(7)}), -1);
}

// One stack, one list and one map exist, each at index 0, and no grid. So 5, 3 and -1 name nothing
// for any kind, and even 0 names nothing for grids.
TEST_F(FunctionDS, ReportsForIndicesThatNameNothing) {
    Call("ds_stack_create", {});
    Call("ds_list_create", {});
    Call("ds_map_create", {});
    struct Case {
        const char* name;
        std::vector<double> args;
        // False for the map lookup: map 0 exists and only the key is absent, which gives 0 without
        // a report. For the stack copy, one good index of the two is not enough.
        bool reports;
    } cases[] = {
        {"ds_stack_size", {5}, true},
        {"ds_list_destroy", {5}, true},
        {"ds_map_destroy", {-1}, true},
        {"ds_stack_copy", {0, 3}, true},
        {"ds_grid_width", {0}, true},
        {"ds_map_find_value", {0, 0}, false},
    };
    for (const Case& c : cases) {
        // Without this, the report of one case would still be there for the next, and the case
        // that expects none would fail.
        ClearError();
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        CValue result{};
        // The arguments are built at run time in a vector, so the handler is fetched by id and
        // called directly. The result starts zeroed and must still read 0 after a report.
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(Reported(kNoIndex), c.reports) << c.name;
        EXPECT_EQ(result.real, 0.0) << c.name;
    }
    // A second destroy of a list or map inside the table is silent; of a stack it reports.
    Call("ds_list_destroy", {R(0)});
    // Cleared after the first destroy so that the check below judges the repeated destroys.
    ClearError();
    Call("ds_list_destroy", {R(0)});
    Call("ds_map_destroy", {R(0)});
    Call("ds_map_destroy", {R(0)});
    EXPECT_FALSE(Reported(kNoIndex));
    Call("ds_stack_destroy", {R(0)});
    // The first destroy frees stack 0. This second one names an empty place in the table and must
    // report, unlike the list and map calls above.
    Call("ds_stack_destroy", {R(0)});
    EXPECT_TRUE(Reported(kNoIndex));
}

// Stacks give back the last value put in, queues the first. Taking from an empty stack yields 0,
// which a script can't tell from a stored 0 without asking for the size or emptiness.
TEST_F(FunctionDS, StacksAndQueues) {
    Call("ds_stack_create", {});
    for (double v : {1, 2, 3}) Call("ds_stack_push", {R(0), R(v)});
    EXPECT_EQ(Num("ds_stack_pop", {R(0)}), 3);
    EXPECT_EQ(Num("ds_stack_top", {R(0)}), 2);
    EXPECT_EQ(Num("ds_stack_size", {R(0)}), 2);
    Call("ds_stack_clear", {R(0)});
    EXPECT_EQ(Num("ds_stack_pop", {R(0)}), 0);
    EXPECT_EQ(Num("ds_stack_empty", {R(0)}), 1);
    // An empty stack still writes a text of sixteen characters, not an empty one.
    EXPECT_EQ(Call("ds_stack_write", {R(0)}).Text(), "6500000000000000");

    Call("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(0), S("a")});
    Call("ds_queue_enqueue", {R(0), R(2)});
    EXPECT_EQ(Call("ds_queue_dequeue", {R(0)}).Text(), "a");
    // One value is left after the dequeue, so head and tail are the same element.
    EXPECT_EQ(Num("ds_queue_head", {R(0)}), 2);
    EXPECT_EQ(Num("ds_queue_tail", {R(0)}), 2);
    EXPECT_EQ(Num("ds_queue_size", {R(0)}), 1);
}

// Covers sorting of mixed values, reading past the end, and entries whose kind carries a mark.
// Index 0 is the list under test and index 1 receives the written text.
TEST_F(FunctionDS, ListsAndTheirMarks) {
    Call("ds_list_create", {});
    Call("ds_list_add", {R(0), R(5)});
    Call("ds_list_add", {R(0), S("x")});
    Call("ds_list_add", {R(0), R(3)});
    Call("ds_list_sort", {R(0), R(0.5)});  // ascending from one half
    // The order is now 3, 5, "x": numbers sort among themselves and the text comes after them.
    // Position 3 is one past the end and gives 0.
    EXPECT_EQ(Num("ds_list_find_value", {R(0), R(0)}), 3);
    EXPECT_EQ(Call("ds_list_find_value", {R(0), R(2)}).Text(), "x");
    EXPECT_EQ(Num("ds_list_find_value", {R(0), R(3)}), 0);

    CValue marked = R(4);
    marked.kind = kDSMarkMap;
    // The mark is set through the list object itself, replacing the 3 at the front, so that the
    // lookup below meets an entry whose stored kind is not a plain real.
    DS_Lists().Get(0)->Replace(0, &marked);
    Call found("ds_list_find_value", {R(0), R(0)});
    EXPECT_EQ(found.Value().kind, VALUE_REAL) << "the mark does not reach scripts";
    EXPECT_EQ(found.Value().real, 4);

    // Written while the first entry still carries its mark, so reading back three entries shows
    // that a marked entry survives the round trip.
    const std::string text = Call("ds_list_write", {R(0)}).Text();
    Call("ds_list_create", {});
    Call("ds_list_read", {R(1), R(12)});
    EXPECT_EQ(Num("ds_list_size", {R(1)}), 0) << "a real in place of the text is ignored";
    Call("ds_list_read", {R(1), S(text.c_str())});
    EXPECT_EQ(Num("ds_list_size", {R(1)}), 3);
}

// Add and replace differ on an existing key: add keeps the old value and returns 0, replace stores
// the new one and returns 1. The return value tells whether the key was new or found.
TEST_F(FunctionDS, Maps) {
    Call("ds_map_create", {});
    EXPECT_EQ(Num("ds_map_add", {R(0), S("k"), R(1)}), 1);
    EXPECT_EQ(Num("ds_map_add", {R(0), S("k"), R(2)}), 0);
    EXPECT_EQ(Num("ds_map_find_value", {R(0), S("k")}), 1);
    EXPECT_EQ(Num("ds_map_replace", {R(0), S("k"), R(2)}), 1);
    // Replacing an absent key returns 0 but stores the pair all the same, which is why the size is
    // 2 afterwards.
    EXPECT_EQ(Num("ds_map_replace", {R(0), S("new"), R(5)}), 0);
    EXPECT_EQ(Num("ds_map_size", {R(0)}), 2);
    EXPECT_EQ(Num("ds_map_exists", {R(0), S("new")}), 1);
    Call("ds_map_delete", {R(0), S("new")});
    EXPECT_EQ(Num("ds_map_exists", {R(0), S("new")}), 0);
    EXPECT_EQ(Call("ds_map_find_first", {R(0)}).Text(), "k");
    // The key "k" is the only one left, so nothing follows it and the result is 0.
    EXPECT_EQ(Num("ds_map_find_next", {R(0), S("k")}), 0);
    // Kind, key and value are parted by colons. 6B is the character code of k in hex, and 40 is
    // the top byte of the double 2.0, with the zero digits behind it left off.
    EXPECT_EQ(Call("ds_map_write", {R(0)}).Text(), "1:6B:40");
    // Reading replaces the whole content: "k" is gone afterwards. The entry with 1 holds the real
    // 1.0 (3FF0) under "a", the one with 3 holds the text "z" (7A) under "b".
    Call("ds_map_read", {R(0), S("1:61:3FF0,3:62:7A")});
    EXPECT_EQ(Call("ds_map_find_value", {R(0), S("b")}).Text(), "z");
    EXPECT_EQ(Num("ds_map_exists", {R(0), S("k")}), 0);
    // Copying a map onto itself leaves it empty, and this test fixes that as the expected outcome.
    Call("ds_map_copy", {R(0), R(0)});
    EXPECT_EQ(Num("ds_map_empty", {R(0)}), 1);
    EXPECT_FALSE(Reported(kNoIndex));
}

// Values are added with priorities 5, 1 and 1, so the lowest is a tie between "b" and "c". The one
// added first, "b", is taken.
TEST_F(FunctionDS, PriorityQueues) {
    Call("ds_priority_create", {});
    Call("ds_priority_add", {R(0), S("a"), R(5)});
    Call("ds_priority_add", {R(0), S("b"), R(1)});
    Call("ds_priority_add", {R(0), S("c"), R(1)});
    EXPECT_EQ(Call("ds_priority_delete_min", {R(0)}).Text(), "b");
    EXPECT_EQ(Call("ds_priority_find_max", {R(0)}).Text(), "a");
    // An unknown value has priority 0, the same answer a stored priority of 0 would give.
    EXPECT_EQ(Num("ds_priority_find_priority", {R(0), S("zz")}), 0);
    // Raising "c" from 1 to 9 puts it above "a" with 5, so the next delete of the maximum must
    // return "c".
    Call("ds_priority_change_priority", {R(0), S("c"), R(9)});
    EXPECT_EQ(Call("ds_priority_delete_max", {R(0)}).Text(), "c");
    Call("ds_priority_clear", {R(0)});
    EXPECT_EQ(Num("ds_priority_delete_min", {R(0)}), 0);
}

// Grid 0 is 3 wide and 2 high and serves the region and disk checks. Grid 1 is a single column
// used for sorting and resizing.
TEST_F(FunctionDS, Grids) {
    EXPECT_EQ(Num("ds_grid_create", {R(3), R(2)}), 0);
    Call("ds_grid_set", {R(0), R(2), R(1), R(5)});
    EXPECT_EQ(Num("ds_grid_get", {R(0), R(2), R(1)}), 5);
    EXPECT_EQ(Num("ds_grid_get", {R(0), R(3), R(0)}), 0);
    // The corners are given in reverse, from (2,1) to (0,0), and still cover all six cells.
    Call("ds_grid_set_region", {R(0), R(2), R(1), R(0), R(0), R(7)});
    // A region that reaches past the edges is cut to the grid. Each cell goes from 7 to 8, and six
    // cells of 8 make the sum of 48.
    Call("ds_grid_add_region", {R(0), R(-5), R(-5), R(10), R(10), R(1)});
    EXPECT_EQ(Num("ds_grid_get_sum", {R(0), R(0), R(0), R(2), R(1)}), 48);
    // With radius 0.5 around (0,0) the neighbours at distance 1 stay outside, so one cell doubles
    // from 8 to 16.
    Call("ds_grid_multiply_disk", {R(0), R(0), R(0), R(0.5), R(2)});
    EXPECT_EQ(Num("ds_grid_get_max", {R(0), R(0), R(0), R(2), R(1)}), 16);
    EXPECT_EQ(Num("ds_grid_value_disk_exists", {R(0), R(0), R(0), R(1), R(16)}), 1);
    // The value 8 is in five cells. The answer (0,1) and not (1,0) shows that the search runs down
    // a column before it moves to the next.
    EXPECT_EQ(Num("ds_grid_value_x", {R(0), R(0), R(0), R(2), R(1), R(8)}), 0);
    EXPECT_EQ(Num("ds_grid_value_y", {R(0), R(0), R(0), R(2), R(1), R(8)}), 1);

    // Sorting: ascending only above one half, and only for three reals.
    Call("ds_grid_create", {R(1), R(3)});
    Call("ds_grid_set", {R(1), R(0), R(0), R(1)});
    Call("ds_grid_set", {R(1), R(0), R(1), R(3)});
    Call("ds_grid_set", {R(1), R(0), R(2), R(2)});
    Call("ds_grid_sort", {R(1), S("0"), R(1)});
    EXPECT_EQ(Num("ds_grid_get", {R(1), R(0), R(0)}), 1);
    EXPECT_FALSE(Reported(kNoIndex));
    // The index 1.9 still means grid 1 here. Descending order puts 3 on top, where ascending would
    // have put 1.
    Call("ds_grid_sort", {R(1.9), R(0), R(0.5)});
    EXPECT_EQ(Num("ds_grid_get", {R(1), R(0), R(0)}), 3) << "0.5 sorts descending";

    // Sizes: the resize test is on the argument before rounding.
    Call("ds_grid_resize", {R(1), R(0.4), R(5)});
    EXPECT_EQ(Num("ds_grid_width", {R(1)}), 0);
    EXPECT_EQ(Num("ds_grid_height", {R(1)}), 5);
    EXPECT_FALSE(Script_State.error.occurred);
    Call("ds_grid_resize", {R(1), R(0), R(5)});
    EXPECT_TRUE(Reported("Can not resize a grid with a dimension of 0"));
    ClearError();
    EXPECT_EQ(Num("ds_grid_create", {R(-1), R(5)}), -1);
    // This size would need ten billion cells, more than a 32-bit count can hold.
    EXPECT_EQ(Num("ds_grid_create", {R(100000), R(100000)}), -1);
    EXPECT_EQ(DS_Grids().Count(), 2) << "refused sizes make no grid";
}

TEST_F(FunctionDS, PrecisionBuiltin) {
    // The sign is dropped: -0.5 is stored as 0.5.
    Call("ds_set_precision", {R(-0.5)});
    EXPECT_EQ(DS_GetPrecision(), 0.5);
}

}  // namespace

namespace {

// The services' queue helpers act as the built-ins do, and a negative index
// (a queue not made yet) does nothing at all.
TEST_F(FunctionDS, QueueHelpers) {
    // An entry with a null text counts as its number, here 1. An entry with a text counts as the
    // text and its number is ignored.
    DSMapEntry entries[] = {{"", 1.0, nullptr}, {"", 0.0, "two"}};
    DS_QueueEnqueue(-1, 2, entries);
    DS_QueueClear(-1);
    EXPECT_FALSE(Script_State.error.occurred);
    // Index 3 is not negative but names no queue, so unlike -1 it is reported.
    DS_QueueEnqueue(3, 2, entries);
    EXPECT_TRUE(Reported(kNoIndex));
    ClearError();

    const int32_t q = DS_QueueCreate();
    // The count decides how many entries are read: 0 adds nothing although the array has two.
    DS_QueueEnqueue(q, 0, entries);
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 0);
    DS_QueueEnqueue(q, 2, entries);
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 2);
    EXPECT_EQ(Num("ds_queue_dequeue", {R(q)}), 1);
    EXPECT_EQ(Call("ds_queue_dequeue", {R(q)}).Text(), "two");
    DS_QueueEnqueue(q, 1, entries);
    DS_QueueClear(q);
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
}

// Event maps: a repeated key keeps its first value; adds to an index that
// names no map do nothing.
TEST_F(FunctionDS, EventMaps) {
    // The second "id" does not overwrite the first, so 7 stays and 8 is dropped.
    const int32_t m = DS_CreateMap({{"id", 7}, {"url", 0, "x"}, {"id", 8}});
    DS_MapAddReal(m, "status", -1);
    // A null text is stored as an empty text and the key still counts as present.
    DS_MapAddString(m, "text", nullptr);
    DS_MapAddReal(m + 5, "lost", 1);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("id")}), 7);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("url")}).Text(), "x");
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("status")}), -1);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("text")}).Text(), "");
    // The four keys are id, url, status and text. Neither the repeated "id" nor the add to the
    // absent map is counted.
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 4);
}

}  // namespace
