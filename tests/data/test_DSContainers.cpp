// Stacks, queues, lists, priority queues and grids: the behaviour the
// built-ins rely on, and the list sort agreeing with the insertion sort.
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include "base/Console.h"
#include "base/Random.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::R;
using test_support::S;

// The data layer's listener puts the precision back after each test.
class DSContainers : public test_support::BuiltinTest {};

// Renders a value as text so that whole containers can be compared in one expectation. Strings get
// quotes, so the string '1' and the real 1 stay distinct, and a string with null text shows as ''.
// Twelve significant digits keep 1.0000000001 apart from 1.
std::string Show(const CValue* v) {
    if (!v) return "none";
    if (v->kind == VALUE_STRING) return std::string("'") + (v->text ? v->text : "") + "'";
    char b[32];
    snprintf(b, sizeof b, "%.12g", v->real);
    return b;
}

std::string Items(const CDS_List& list) {
    std::string s;
    for (int32_t i = 0; i < list.Size(); ++i) s += (i ? " " : "") + Show(list.GetValue(i));
    return s;
}

// Frees each value as soon as it is added, so it relies on Add keeping its own copy of a string's
// text.
void Fill(CDS_List& list, std::initializer_list<CValue> values) {
    for (CValue v : values) {
        list.Add(&v);
        CValue::Free(&v);
    }
}

TEST_F(DSContainers, StackAndQueue) {
    CDS_Stack stack;
    for (double v : {1.0, 2.0, 3.0}) {
        CValue x = R(v);
        stack.Push(&x);
    }
    EXPECT_EQ(stack.Pop()->real, 3);
    EXPECT_EQ(stack.Top()->real, 2);
    EXPECT_EQ(stack.Size(), 2);
    stack.Clear();
    EXPECT_EQ(stack.Pop(), nullptr);

    CDS_Queue queue;
    CValue a = S("a"), two = R(2);
    queue.Enqueue(&a);
    queue.Enqueue(&two);
    EXPECT_STREQ(queue.Dequeue()->text, "a");
    EXPECT_EQ(queue.Head()->real, 2);
    EXPECT_EQ(queue.Tail()->real, 2);
    EXPECT_EQ(queue.Size(), 1);
    CValue::Free(&a);

    // A copy of a queue that fills its slots exactly keeps the last value.
    CDS_Queue full;
    for (int i = 0; i < 16; ++i) {
        CValue x = R(i);
        full.Enqueue(&x);
    }
    CDS_Queue copy;
    copy.Copy(&full);
    EXPECT_EQ(copy.Size(), 16);
    EXPECT_EQ(copy.Tail()->real, 15);
}

TEST_F(DSContainers, ListEditing) {
    CDS_List list;
    Fill(list, {R(1), R(2)});
    CValue x = S("x");
    list.Insert(2, &x);  // count appends
    // The list holds three items by now, so -1 and 4 are both out of range and must change
    // nothing. Index 3 equals the size, which Insert accepts but Delete must ignore.
    list.Insert(-1, &x);
    list.Insert(4, &x);
    list.Delete(3);
    EXPECT_EQ(Items(list), "1 2 'x'");
    list.Delete(0);
    EXPECT_EQ(Items(list), "2 'x'");
    list.Replace(1, &x);
    // Index 2 is the size of the list here. Replace must ignore it rather than append.
    list.Replace(2, &x);
    EXPECT_EQ(Items(list), "2 'x'");
    list.Clear();
    EXPECT_EQ(list.Find(&x), -1);
    CValue y = R(7);
    list.Add(&y);
    EXPECT_EQ(Items(list), "7");
    CValue::Free(&x);
}

TEST_F(DSContainers, ListFindUsesThePrecision) {
    CDS_List list;
    Fill(list, {R(1), R(2.00000000001), R(2)});
    CValue two = R(2), a = S("a");
    // 2.00000000001 is only 1e-11 away from 2 and counts as equal, so the search stops at index 1
    // and never reaches the exact 2 at index 2.
    EXPECT_EQ(list.Find(&two), 1);
    EXPECT_EQ(list.Find(&a), -1);
    CValue::Free(&a);
}

// The search for a real has its own loop; it must find exactly the first
// element the general comparison calls equal, at any precision.
TEST_F(DSContainers, ListFindOfARealAgreesWithTheComparison) {
    // These values sit where float and double part ways: 3.5e38 is beyond the float range,
    // 16777217 rounds to 16777216 as a float, and 0.1f differs from 0.1. A search that narrowed
    // its operands would pick a different index.
    const double big = 3.5e38, huge = 1e300, nan = std::nan("");
    const std::vector<double> reals = {0.0,  -0.0, 1.0,  1.00000001, 1.0000001, 16777217.0, 16777216.0, big,
                                       -big, huge, -huge, nan,       1e-40,     -1e-40,     0.1,        0.1f};
    for (double precision : {0.00000001, 0.0, 0.5, -1.0}) {
        DS_SetPrecision(precision);
        CDS_List list;
        CValue text = S("1"), marked = R(1.0);
        // The extra bit makes this kind differ from a plain real. It stands ahead of the unmarked
        // reals, so a search that treats marked values differently from DS_Compare returns another
        // index for 1.0.
        marked.kind |= kDSMarkList;
        list.Add(&text);
        list.Add(&marked);
        for (double r : reals) {
            CValue v = R(r);
            list.Add(&v);
        }
        for (double r : reals) {
            CValue sought = R(r);
            // The expected index comes from a plain scan with DS_Compare that ends at the first
            // match. It stays -1 when nothing compares equal, which is also what Find returns for
            // a missing value.
            int32_t want = -1;
            for (int32_t i = 0; i < list.Size() && want < 0; ++i)
                if (DS_Compare(list.GetValue(i), &sought) == 0) want = i;
            EXPECT_EQ(list.Find(&sought), want) << "sought " << r << " at precision " << precision;
        }
        CValue::Free(&text);
    }
}

TEST_F(DSContainers, ListSortExamples) {
    struct Case {
        std::initializer_list<CValue> values;
        bool ascending;
        const char* want;
    };
    const Case cases[] = {
        {{R(5), S("x"), R(3)}, true, "3 5 'x'"},
        {{R(5), S("x"), R(3)}, false, "'x' 5 3"},
        {{R(1), R(1.0000000001)}, true, "1 1.0000000001"},
        {{R(1), R(1.0000000001)}, false, "1.0000000001 1"},
    };
    for (const Case& c : cases) {
        CDS_List list;
        Fill(list, c.values);
        // The last two cases hold reals 1e-10 apart. Descending order has to swap them, so the
        // sort must not leave them in place as a tie.
        list.Sort(c.ascending);
        EXPECT_EQ(Items(list), c.want);
    }
}

// Lists long enough for the fast path, with values chosen to make ties and
// near-ties likely, sorted both ways and compared with the insertion sort.
TEST_F(DSContainers, ListSortAgreesWithTheInsertionSort) {
    std::mt19937 rng(7);
    const double precisions[] = {1e-8, 0.0, 0.3};
    for (int round = 0; round < 150; ++round) {
        DS_SetPrecision(precisions[round % 3]);
        CDS_List list;
        // Lengths run from 9 to 68.
        const int n = 9 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            CValue v{};
            // Every fourth round also draws strings, while the others hold reals only. The
            // precision changes with a cycle of three, so each precision meets both kinds of
            // round.
            switch (rng() % (round % 4 == 0 ? 6 : 4)) {
                case 0: v = R(double(rng() % 7)); break;                        // exact ties
                case 1: v = R(double(rng() % 7) + (rng() % 3) * 0.25); break;   // near ties
                case 2: v = R(double(rng() % 100000) / 7.0); break;
                // Values three steps apart differ by 9e-9, within 1e-8, but four steps make
                // 1.2e-8. Closeness therefore does not carry along a chain, and the order reached
                // can depend on how the sort compares.
                case 3: v = R(double(rng() % 40) * 3e-9); break;                // chains within 1e-8
                case 4: v = S(rng() % 2 ? "b" : "a"); break;
                default: v = S(nullptr); break;                                  // equals nothing
            }
            list.Add(&v);
            CValue::Free(&v);
        }
        for (bool ascending : {true, false}) {
            std::vector<CValue> reference;
            for (int32_t i = 0; i < list.Size(); ++i) {
                CValue copy{};
                // The reference needs its own strings, because its elements are freed below while
                // the list still holds its values. It is taken before the list is sorted, so both
                // sorts start from the same order; the descending pass starts from the ascending
                // result.
                CValue::Copy(&copy, list.GetValue(i));
                reference.push_back(copy);
            }
            DS_InsertionSort(reference.data(), int32_t(reference.size()), ascending);
            list.Sort(ascending);
            for (int32_t i = 0; i < list.Size(); ++i) {
                EXPECT_EQ(Show(list.GetValue(i)), Show(&reference[size_t(i)])) << "round " << round << " at " << i;
                CValue::Free(&reference[size_t(i)]);
            }
        }
    }
}

TEST_F(DSContainers, ShufflesDrawInOrder) {
    CDS_List list;
    Fill(list, {R(1), R(2), R(3)});
    Random_SetSeed(42);
    list.Shuffle();
    const std::string once = Items(list);
    // 24 swaps of two draws each.
    Random_SetSeed(42);
    for (int i = 0; i < 48; ++i) Random_Next();
    // This is the value that follows exactly 48 draws. The second shuffle must leave the generator
    // at the same point, so a change in the number of draws shows up even if the list order
    // happens to match.
    const uint32_t after = Random_Next();
    Random_SetSeed(42);
    CDS_List again;
    Fill(again, {R(1), R(2), R(3)});
    again.Shuffle();
    EXPECT_EQ(Items(again), once);
    EXPECT_EQ(Random_Next(), after);
    CValue two = R(2);
    EXPECT_GE(list.Find(&two), 0);
}

TEST_F(DSContainers, PriorityQueue) {
    CDS_Priority p;
    CValue a = S("a"), b = S("b"), c = S("c"), five = R(5), one = R(1);
    p.Add(&a, &five);
    p.Add(&b, &one);
    p.Add(&c, &one);
    // The value comes first in Add and its priority second. Here b and c share priority 1, and b
    // was added before c.
    EXPECT_STREQ(p.FindMin()->text, "b") << "ties go to the earliest";
    CValue out{};
    p.DeleteMin(&out);
    EXPECT_STREQ(out.text, "b");
    EXPECT_STREQ(p.FindMax()->text, "a");
    EXPECT_STREQ(p.FindMin()->text, "c");
    CValue missing = S("zz");
    // Changing the priority of an absent value must not add it, which the null result below
    // confirms.
    p.ChangePriority(&missing, &five);
    EXPECT_EQ(p.FindPriority(&missing), nullptr);
    p.DeleteValue(&a);
    EXPECT_EQ(p.Size(), 1);
    CDS_Priority empty;
    // Here out still holds the string from the earlier removal. An empty queue must overwrite it
    // with the real 0 rather than leave it as it was.
    empty.DeleteMin(&out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.real, 0);

    CDS_Priority mixed;
    CValue two = R(2), textOne = S("1");
    mixed.Add(&a, &two);
    // The priority is the string "1". Read as a number it would come before 2 and make b the
    // minimum, so the expected a shows that the kind decides first.
    mixed.Add(&b, &textOne);
    EXPECT_STREQ(mixed.FindMin()->text, "a") << "a real sorts before a string";
    for (CValue* v : {&a, &b, &c, &missing, &textOne, &out}) CValue::Free(v);
}

class GridConsole : public DSContainers {
protected:
    // The hook is a lambda without captures, so it can only reach static storage. The text
    // outlives each test, which is why SetUp clears it.
    static std::string& Captured() {
        static std::string text;
        return text;
    }
    void SetUp() override {
        DSContainers::SetUp();
        Captured().clear();
        Console_SetStdoutHook([](const char* text) { Captured() += text; });
    }
};

TEST_F(GridConsole, CellsAndTheirBounds) {
    CDS_Grid g(3, 2);
    CValue five = R(5);
    g.CombineCell(0, DS_COMBINE_SET, 2, 1, &five);
    EXPECT_EQ(g.Get(0, 2, 1)->real, 5);
    EXPECT_EQ(g.Get(0, 3, 0), nullptr);
    // Comparing the whole text also proves that the valid write and read above printed nothing.
    EXPECT_EQ(Captured(), "Grid 0, index out of bounds reading [3,0] - size is [3,2]\n");
    g.CombineCell(0, DS_COMBINE_ADD, -1, 0, &five);
    // The earlier read message is still in the captured text, so this looks for a part of it
    // instead of comparing everything.
    EXPECT_NE(Captured().find("writing [-1,0] - size is [3,2]"), std::string::npos);
}

TEST_F(DSContainers, GridRegionsAndDisks) {
    CDS_Grid g(3, 2);
    CValue seven = R(7), one = R(1);
    // The corners are given in reverse and must still cover all six cells. The next region reaches
    // far outside and must be clipped to the same six, giving 6 * 7 + 6 * 1 = 48.
    g.CombineArea(DS_COMBINE_SET, g.Region(2, 1, 0, 0), &seven);
    g.CombineArea(DS_COMBINE_ADD, g.Region(-5, -5, 10, 10), &one);
    EXPECT_EQ(g.Sum(g.Region(0, 0, 2, 1)), 48);

    CDS_Grid d(4, 4);
    // The four middle cells lie about 0.707 from the centre, within radius 1, and the next nearest
    // lie about 1.58 away. A radius of 0.7 just misses all of them, so the second disk sets
    // nothing.
    d.CombineArea(DS_COMBINE_SET, d.Disk(1.5, 1.5, 1), &one);
    EXPECT_EQ(d.Sum(d.Region(0, 0, 3, 3)), 4);
    EXPECT_EQ(d.Sum(d.Region(1, 1, 2, 2)), 4);
    CDS_Grid e(4, 4);
    e.CombineArea(DS_COMBINE_SET, e.Disk(1.5, 1.5, 0.7), &one);
    EXPECT_EQ(e.Sum(e.Region(0, 0, 3, 3)), 0);

    CDS_Grid strings(2, 2);
    CValue s = S("s");
    strings.Clear(&s);
    const DSGridArea all = strings.Region(0, 0, 1, 1);
    // With no reals in the region, Max and Min give these fixed limits and Mean gives 0.
    EXPECT_EQ(strings.Max(all), -100000000.0);
    EXPECT_EQ(strings.Min(all), 100000000.0);
    EXPECT_EQ(strings.Mean(all), 0.0);

    CDS_Grid find(2, 4);
    CValue v = R(9);
    find.CombineCell(0, DS_COMBINE_SET, 0, 3, &v);
    int32_t x = -1, y = -1;
    EXPECT_TRUE(find.FindValue(find.Region(0, 0, 1, 3), &v, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 3);
    CValue absent = R(4);
    EXPECT_FALSE(find.FindValue(find.Region(0, 0, 1, 3), &absent, &x, &y));
    // A failed search must leave the outputs alone, so x keeps the column of the previous match.
    EXPECT_EQ(x, 0);
    CValue::Free(&s);
}

std::string Row(const CDS_Grid& g, int32_t y) {
    std::string s;
    for (int32_t x = 0; x < g.Width(); ++x) s += (x ? " " : "") + Show(g.Cell(x, y));
    return s;
}

TEST_F(DSContainers, GridRegionFromItself) {
    CDS_Grid g(4, 1);
    for (int32_t x = 0; x < 4; ++x) {
        CValue v = R(x + 1);
        g.CombineCell(0, DS_COMBINE_SET, x, 0, &v);
    }
    // Source columns 0 to 2 land on columns 1 to 3 of the same grid. Copying left to right in
    // place would read cells already overwritten and give 1 1 1 1.
    g.CombineGridRegion(DS_COMBINE_SET, &g, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Row(g, 0), "1 1 2 3");

    CDS_Grid src(1, 3), dst(1, 3);
    for (int32_t y = 0; y < 3; ++y) {
        CValue v = R(y + 1);
        src.CombineCell(0, DS_COMBINE_SET, 0, y, &v);
    }
    // The target starts at row -1, so the source's first row falls outside and is dropped. Rows 1
    // and 2 land on 0 and 1, and the last target row keeps its 0.
    dst.CombineGridRegion(DS_COMBINE_SET, &src, 0, 0, 0, 2, 0, -1);
    EXPECT_EQ(Show(dst.Cell(0, 0)) + " " + Show(dst.Cell(0, 1)) + " " + Show(dst.Cell(0, 2)), "2 3 0");
}

TEST_F(DSContainers, GridSortAndResize) {
    CDS_Grid g(2, 3);
    CValue cells[] = {R(3), S("a"), R(1)};
    for (int32_t y = 0; y < 3; ++y) {
        g.CombineCell(0, DS_COMBINE_SET, 0, y, &cells[y]);
        // The second column records the original row, which shows that sorting by column 0 moves
        // whole rows together.
        CValue tag = R(y);
        g.CombineCell(0, DS_COMBINE_SET, 1, y, &tag);
    }
    // Ascending order puts strings before reals in a grid, the reverse of the list sort, where 'x'
    // came after the numbers.
    g.Sort(0, true);
    EXPECT_EQ(Row(g, 0) + "|" + Row(g, 1) + "|" + Row(g, 2), "'a' 1|1 2|3 0");
    g.Sort(0, false);
    EXPECT_EQ(Row(g, 0) + "|" + Row(g, 1) + "|" + Row(g, 2), "3 0|1 2|'a' 1");

    // Cells that come back into range after a shrink read 0.
    g.Resize(2, 1);
    g.Resize(2, 3);
    EXPECT_EQ(Row(g, 1) + "|" + Row(g, 2), "0 0|0 0");
    EXPECT_FALSE(CDS_Grid::SizeAllowed(-1, 5));
    // The product is 10,000,000,000 cells. In 32 bits it would wrap to the positive 1,410,065,408,
    // so a check for a negative result alone would not catch it.
    EXPECT_FALSE(CDS_Grid::SizeAllowed(100000, 100000));
    for (CValue& c : cells) CValue::Free(&c);
}

TEST_F(DSContainers, GridShuffleKeepsTheValues) {
    CDS_Grid g(2, 2);
    for (int32_t i = 0; i < 4; ++i) {
        CValue v = R(i);
        g.CombineCell(0, DS_COMBINE_SET, i % 2, i / 2, &v);
    }
    Random_SetSeed(3);
    g.Shuffle();
    // 32 swaps of four draws each.
    const uint32_t next = Random_Next();
    Random_SetSeed(3);
    for (int i = 0; i < 128; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), next);
    // The cells started as 0, 1, 2 and 3, so swapping them must keep the sum at 6.
    EXPECT_EQ(g.Sum(g.Region(0, 0, 1, 1)), 6);
}

}  // namespace
