// The math, random, array and geometry built-ins, called by name through the
// built-in table with script values: registration order, precision (single
// precision results compared with float casts), error reports, the random
// draws and their seeds, and the defined results for NaN and huge numbers.
#include "bindings/data/Function_Math.h"

#include "base/MemoryManager.h"
#include "base/Convert.h"
#include "base/Random.h"
#include "base/String.h"
#include "base/Timing.h"
#include "data/MathSingle.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/VM_Operators.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"
#include "support/TestBase.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }

// Rounds a double to single precision and widens it again. Expected values pass through it where a
// built-in returns a single, so they can be compared for exact equality.
double F(double x) { return static_cast<double>(static_cast<float>(x)); }

void RegisterOnce() {
    int32_t id;
    // math_set_epsilon closes the group's registration order, so finding it means that the whole
    // group is already in the table.
    if (!Code_Function_Find("math_set_epsilon", &id)) Function_Math_Init();
}

class FunctionMath : public BuiltinTest {
protected:
    static void SetUpTestSuite() { RegisterOnce(); }
};

// ---- registration --------------------------------------------------------------

TEST_F(FunctionMath, RegistersTheGroupInItsFixedOrder) {
    struct Entry {
        const char* name;
        int32_t argc;
    };
    // The position in this table is the id relative to is_real, so an entry inserted, removed or
    // moved on one side shifts every id after it. A count of -1 marks built-ins that take any
    // number of arguments.
    const Entry order[] = {
        {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"array_length_1d", 1}, {"array_length_2d", 2},
        {"array_height_2d", 1}, {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2},
        {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0}, {"abs", 1}, {"round", 1},
        {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1},
        {"log2", 1}, {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1},
        {"arctan", 1}, {"arctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2},
        {"min", -1}, {"max", -1}, {"min3", 3}, {"max3", 3}, {"mean", -1}, {"median", -1}, {"choose", -1},
        {"clamp", 3}, {"lerp", 3}, {"real", 1}, {"string", 1}, {"string_format", 3}, {"chr", 1},
        {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_copy", 3},
        {"string_char_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3},
        {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1},
        {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1},
        {"string_replace", 3}, {"string_replace_all", 3}, {"string_count", 2}, {"point_distance", 4},
        {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
        {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_3d", 6},
        {"dot_product_3d_normalised", 6}, {"math_set_epsilon", 1},
    };
    // Holds the table to its full length, since the loop below checks no more entries than are
    // listed here.
    ASSERT_EQ(std::size(order), 79u);
    int32_t base = -1;
    ASSERT_TRUE(Code_Function_Find("is_real", &base));
    for (size_t i = 0; i < std::size(order); ++i) {
        const char* name = nullptr;
        int32_t argc = 0;
        ASSERT_TRUE(Code_Function_GetInfo(base + static_cast<int32_t>(i), &name, nullptr, &argc)) << i;
        EXPECT_STREQ(name, order[i].name) << "id " << base + i;
        EXPECT_EQ(argc, order[i].argc) << order[i].name;
    }
}

// ---- type and array tests --------------------------------------------------------

TEST_F(FunctionMath, TypeTestsReadTheWholeKindWord) {
    CValue marked = R(3);
    // The mark makes the kind word differ from that of a plain real, so is_real answers 0 although
    // the value still holds a number.
    marked.kind = 0x80000000u;  // a real that names a nested ds_map
    struct Case {
        CValue arg;
        double real, string, array;
    };
    CValue array = {};
    CValue one = R(1);
    // Storing an element turns the zeroed value into an array.
    CValue::SetElement(&array, &one, 0);
    for (const Case& c : {Case{R(1), 1, 0, 0}, Case{S("x"), 0, 1, 0}, Case{S(nullptr), 0, 1, 0},
                          Case{marked, 0, 0, 0}}) {
        // A call takes over its arguments, so each of the three gets a copy of its own and the
        // case keeps the original.
        CValue a1 = {}, a2 = {}, a3 = {};
        CValue::Copy(&a1, &c.arg);
        CValue::Copy(&a2, &c.arg);
        CValue::Copy(&a3, &c.arg);
        EXPECT_EQ(Num("is_real", {a1}), c.real) << c.arg.kind;
        EXPECT_EQ(Num("is_string", {a2}), c.string) << c.arg.kind;
        EXPECT_EQ(Num("is_array", {a3}), c.array) << c.arg.kind;
        // The case is const and Free needs a value it can change, so the struct is copied and the
        // string is released through that copy.
        CValue copy = c.arg;
        CValue::Free(&copy);
    }
    EXPECT_EQ(Num("is_array", {array}), 1.0);  // takes over the array
}

TEST_F(FunctionMath, ArrayLengthsAndHeight) {
    // Row 0 holds three elements, row 1 one.
    auto make = [] {
        // Setting just column 2 makes row 0 three long, as a row's length is its highest index
        // plus one. An index of kArrayRowStride is column 0 of row 1.
        CValue a = {};
        CValue x = R(7);
        CValue::SetElement(&a, &x, 2);
        CValue::SetElement(&a, &x, kArrayRowStride);
        return a;
    };
    // An array without a single row can't be made by storing elements, so it is put together by
    // hand.
    auto empty = [] {
        CValue a = {};
        a.kind = VALUE_ARRAY;
        a.array = CValueArray::New();
        return a;
    };
    EXPECT_EQ(Num("array_length_1d", {make()}), 3);
    EXPECT_EQ(Num("array_length_1d", {empty()}), 0);
    EXPECT_EQ(Num("array_length_1d", {R(5)}), 0);
    EXPECT_EQ(Num("array_length_1d", {S("abc")}), 0);

    EXPECT_EQ(Num("array_length_2d", {make(), R(1)}), 1);
    EXPECT_EQ(Num("array_length_2d", {make(), R(0.9)}), 3);  // truncated
    // Asking for a row that does not exist gives 0 and no failure, be it past the end, negative or
    // NaN. The string "1" is not converted to a row number either.
    EXPECT_EQ(Num("array_length_2d", {make(), R(2)}), 0);
    EXPECT_EQ(Num("array_length_2d", {make(), R(-1)}), 0);
    EXPECT_EQ(Num("array_length_2d", {make(), R(kNaN)}), 0);
    EXPECT_EQ(Num("array_length_2d", {make(), S("1")}), 0);
    EXPECT_EQ(Num("array_length_2d", {R(1), R(0)}), 0);

    EXPECT_EQ(Num("array_height_2d", {make()}), 2);
    EXPECT_EQ(Num("array_height_2d", {empty()}), 0);
    EXPECT_EQ(Num("array_height_2d", {R(3)}), 0);
}

// ---- arithmetic ------------------------------------------------------------------

TEST_F(FunctionMath, ArithmeticTable) {
    constexpr double kPi = 3.141592653589793;
    // The smallest 32-bit integer, which round, floor and ceil give for input that has no 32-bit
    // result.
    constexpr double kMin = -2147483648.0;
    struct Case {
        const char* name;
        double x;
        double expected;
    };
    // Halves round to even: 2.5 gives 2 and 3.5 gives 4. 16777217 is 2^24 + 1, which a single
    // can't hold, so abs returns 16777216. The sine of pi is snapped to 0 while 0.00002 is kept,
    // so the snap's limit lies below that.
    const Case cases[] = {
        {"abs", -0.1, F(0.1)},  // single precision: 0.100000001490116
        {"abs", -2, 2},
        {"abs", 16777217, 16777216},
        {"round", 2.5, 2},
        {"round", 3.5, 4},
        {"round", -2.5, -2},
        {"round", -2.6, -3},
        {"floor", -1.5, -2},
        {"ceil", -1.5, -1},
        {"ceil", 1.2, 2},
        // Outside the 32-bit range and NaN: the x86 integer indefinite.
        {"round", 3e9, kMin},
        {"floor", kNaN, kMin},
        {"ceil", -1e20, kMin},
        {"sign", -3, -1},
        {"sign", 0, 0},
        {"sign", 0.001, 1},
        {"frac", -1.5, -0.5},
        {"frac", 2.25, 0.25},
        {"sqrt", 2, std::sqrt(2.0)},  // double precision
        {"sqr", -3, 9},
        {"exp", 0, 1},
        {"ln", 1, 0},
        {"log2", 8, 3},
        {"log10", 1000, 3},
        {"sin", kPi, 0},  // below the snap
        {"sin", 0.00002, F(0.00002)},
        {"sin", kPi / 6, F(0.5)},
        {"cos", kPi / 2, 0},
        {"cos", 0, 1},
        {"tan", kPi / 4, F(1.0)},
        {"arcsin", 1, F(kPi / 2)},
        {"arccos", 1, 0},
        {"arcsin", 1.00000001, F(kPi / 2)},  // 1 once rounded to single: no error
        {"arctan", 1, F(kPi / 4)},
        {"degtorad", 180, 3.1415927410125732},
        {"radtodeg", 3.1415927410125732, 180},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num(c.name, {R(c.x)}), c.expected) << c.name << "(" << c.x << ")";
    }
    // No row of the table may have raised an error, not even those with NaN or out-of-range input.
    EXPECT_FALSE(Script_State.error.occurred);

    EXPECT_EQ(Num("arctan2", {R(1), R(1)}), F(kPi / 4));
    // Both signs count here: the point (-1, -1) lies at -135 degrees, while an arctangent of the
    // plain quotient 1 would give 45.
    EXPECT_EQ(Num("arctan2", {R(-1), R(-1)}), F(-3 * kPi / 4));
    EXPECT_EQ(Num("power", {R(2), R(10)}), 1024);
    EXPECT_EQ(Num("power", {R(2), R(0.5)}), std::sqrt(2.0));
    // The value comes first and the base second: log base 2 of 8 is 3, and with the two swapped
    // the result is 1/3.
    EXPECT_EQ(Num("logn", {R(8), R(2)}), 3);
    EXPECT_DOUBLE_EQ(Num("logn", {R(2), R(8)}), 1.0 / 3);
}

TEST_F(FunctionMath, DomainErrorsReportAndGiveZero) {
    struct Case {
        const char* name;
        double x;
        const char* message;
    };
    for (const Case& c : {Case{"sqrt", -1, "Cannot apply sqrt to negative number."},
                          Case{"arcsin", 1.5, "Error in function arcsin()."},
                          Case{"arccos", -2, "Error in function arccos()."},
                          Case{"arcsin", kNaN, "Error in function arcsin()."}}) {
        // Clears the report of the previous case, so that an old message can't satisfy the checks
        // below.
        ClearError();
        EXPECT_EQ(Num(c.name, {R(c.x)}), 0) << c.name;
        EXPECT_TRUE(Reported(c.message)) << c.name;
        // A domain error is recorded and the result is 0, but the script may go on.
        EXPECT_FALSE(Script_State.error.aborting) << "the report is not fatal";
    }
}

// ---- aggregates ------------------------------------------------------------------

TEST_F(FunctionMath, Aggregates) {
    EXPECT_EQ(Num("min", {R(3), R(1), R(1)}), 1);
    EXPECT_EQ(Num("max", {R(3), R(9), R(-1)}), 9);
    EXPECT_EQ(Num("min", {}), 0);
    EXPECT_EQ(Num("max", {}), 0);
    EXPECT_EQ(Num("min3", {R(4), R(-2), R(8)}), -2);
    EXPECT_EQ(Num("max3", {R(4), R(-2), R(8)}), 8);
    // Ties keep the earliest: 0 and -0 compare equal but differ in sign.
    EXPECT_FALSE(std::signbit(Num("min", {R(0.0), R(-0.0)})));
    EXPECT_TRUE(std::signbit(Num("min", {R(-0.0), R(0.0)})));
    EXPECT_TRUE(std::signbit(Num("max", {R(-0.0), R(0.0)})));

    EXPECT_EQ(Num("mean", {R(1), R(2), R(3), R(4)}), 2.5);
    // The string counts as 0 and still adds to the number of arguments: (4 + 0) / 2 = 2.
    EXPECT_EQ(Num("mean", {R(4), S("x")}), 2);  // kinds are not examined
    EXPECT_EQ(Num("mean", {}), 0);

    // Sorted, the values are 1, 2, 3, 5. Position 4 / 2 = 2, counted from 0, holds 3, so an even
    // count does not average its two middle values.
    EXPECT_EQ(Num("median", {R(5), R(1), R(3), R(2)}), 3);  // upper middle
    EXPECT_EQ(Num("median", {R(7)}), 7);
    EXPECT_EQ(Num("median", {}), 0);
    // Two of these exceed the 32-bit range, so ordering them by a difference cut to an integer
    // would go wrong.
    EXPECT_EQ(Num("median", {R(3e9), R(2147483647), R(5e9)}), 3e9);  // big values order too
    // NaN sorts after every number instead of breaking the order.
    EXPECT_EQ(Num("median", {R(kNaN), R(2), R(1)}), 2);

    // With the limits reversed the order of the steps decides: 5 is first raised to the low limit
    // 10 and then cut to the high limit 0.
    EXPECT_EQ(Num("clamp", {R(5), R(10), R(0)}), 0);  // high wins
    EXPECT_EQ(Num("clamp", {R(5), R(0), R(10)}), 5);
    EXPECT_EQ(Num("clamp", {R(-5), R(0), R(10)}), 0);
    EXPECT_EQ(Num("lerp", {R(0), R(10), R(0.25)}), 2.5);
    // The position is not held to the range 0 to 1: 2 + (4 - 2) * -1 = 0.
    EXPECT_EQ(Num("lerp", {R(2), R(4), R(-1)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionMath, MedianOfManyArguments) {
    // More arguments than the handler keeps on its stack.
    Call call("median", {R(9), R(3), R(14), R(1), R(20), R(7), R(11), R(5), R(18), R(2), R(16), R(8), R(13),
                         R(4), R(19), R(6), R(12), R(10), R(17), R(15)});
    EXPECT_EQ(call.Real(), 11);  // position 10 of 1..20
}

TEST_F(FunctionMath, MinAndMaxRefuseStrings) {
    struct Case {
        const char* name;
        const char* message;
    };
    // min3 and max3 report under the names min() and max().
    for (const Case& c : {Case{"min", "Error min(): illegal argument; strings not permitted"},
                          Case{"max", "Error max(): illegal argument; strings not permitted"},
                          Case{"min3", "Error min(): illegal argument; strings not permitted"},
                          Case{"max3", "Error max(): illegal argument; strings not permitted"}}) {
        ClearError();
        // For "min" and "max" index 3 is the terminating zero, so the read stays inside the
        // string. The three-argument forms are registered with a fixed count and must get exactly
        // three.
        const bool three = c.name[3] == '3';
        Call call(c.name, three ? std::initializer_list<CValue>{R(-5), S("a"), R(9)}
                                : std::initializer_list<CValue>{R(-5), S("a")});
        EXPECT_EQ(call.Real(), 0) << c.name;
        // Even when refused, the result is a plain real 0 and not a copy of the string.
        EXPECT_EQ(call.Value().kind, VALUE_REAL);
        EXPECT_TRUE(Reported(c.message)) << c.name;
    }
    ClearError();
    CValue marked = R(1);
    marked.kind = 0x40000000u;  // a nested ds_list mark is not a plain real either
    // If the mark were ignored, the smaller value -3 would come back; 0 shows that the call was
    // refused.
    EXPECT_EQ(Num("min", {R(-3), marked}), 0);
    EXPECT_TRUE(Reported("Error min()"));
}

TEST_F(FunctionMath, ChooseCopiesOneArgument) {
    // A fixed seed makes the draws repeatable. With 200 draws among three arguments, missing one
    // of them would be next to impossible.
    Random_SetSeed(3);
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Call call("choose", {S("a"), R(2), S("c")});
        const CValue& v = call.Value();
        // The text is copied into the set while the Call still holds its result.
        if (v.kind == VALUE_STRING) seen.insert(v.text);
        else seen.insert(std::to_string(static_cast<int>(v.real)));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a", "2", "c"}));
    // With no arguments there is nothing to pick, and the result is 0.
    EXPECT_EQ(Num("choose", {}), 0);
}

// ---- random ------------------------------------------------------------------------

TEST_F(FunctionMath, SeedIsKeptAsUnsigned32Bits) {
    struct Case {
        double seed;
        double readBack;
    };
    // The fraction is dropped and the low 32 bits are kept: -1 wraps to 4294967295, 2^32 + 5
    // leaves 5, and NaN becomes 0.
    for (const Case& c : {Case{42, 42}, Case{-1, 4294967295.0}, Case{4294967296.0 + 5, 5}, Case{7.9, 7},
                          Case{kNaN, 0}}) {
        EXPECT_EQ(Num("random_set_seed", {R(c.seed)}), 0);
        EXPECT_EQ(Num("random_get_seed", {}), c.readBack) << c.seed;
    }
}

TEST_F(FunctionMath, SameSeedSameDraws) {
    // Seeds afresh on every call, then makes ten draws in a fixed order: eight from random, one
    // from irandom and one from random_range. Adding a draw in between would shift the positions
    // used below.
    auto draws = [] {
        Num("random_set_seed", {R(42)});
        std::vector<double> out;
        for (int i = 0; i < 8; ++i) out.push_back(Num("random", {R(10)}));
        out.push_back(Num("irandom", {R(100)}));
        out.push_back(Num("random_range", {R(5), R(2)}));
        return out;
    };
    const std::vector<double> first = draws();
    EXPECT_EQ(draws(), first);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(first[i], 0);
        EXPECT_LT(first[i], 10);
    }
    // Position 9 is the random_range draw. Its limits are given as 5 and 2, and the result must
    // still lie from 2 up to but not including 5.
    EXPECT_GE(first[9], 2);
    EXPECT_LT(first[9], 5);
}

TEST_F(FunctionMath, IrandomTakesSixtyThreeBitsFromTwoDraws) {
    Random_SetSeed(7);
    const uint64_t low = Random_Next();
    // Dropping the top bit of the second draw keeps the combined number below 2^63, so it is not
    // negative when held as a signed 64-bit integer.
    const uint64_t high = Random_Next() & 0x7FFFFFFF;
    const uint64_t v = (high << 32) | low;
    // The generator is set back before each call, so that the built-in uses the same two draws
    // that made v.
    Random_SetSeed(7);
    EXPECT_EQ(Num("irandom", {R(5)}), static_cast<double>(v % 6));
    Random_SetSeed(7);
    EXPECT_EQ(Num("irandom", {R(-5)}), -static_cast<double>(v % 6));
    Random_SetSeed(7);
    // The range includes both ends, so from 3 to 10 there are 8 values and the remainder is taken
    // by 8. The limits may come in either order.
    EXPECT_EQ(Num("irandom_range", {R(10), R(3)}), 3 + static_cast<double>(v % 8));
}

TEST_F(FunctionMath, IrandomRanges) {
    struct Case {
        const char* name;
        std::vector<double> args;
        std::set<double> outcomes;  // every one must appear, nothing else
    };
    // irandom includes its limit and goes down to it when it is negative; a limit with only a
    // fraction leaves 0. From -2.5 to 2.5 there are six outcomes, -2 to 3, one more than cutting
    // each limit by itself (-2 to 2) would give.
    const Case cases[] = {
        {"irandom", {0}, {0}},
        {"irandom", {0.5}, {0}},
        {"irandom", {-0.5}, {0}},
        {"irandom", {1}, {0, 1}},
        {"irandom", {5}, {0, 1, 2, 3, 4, 5}},
        {"irandom", {-5}, {-5, -4, -3, -2, -1, 0}},
        {"irandom_range", {1, 6}, {1, 2, 3, 4, 5, 6}},
        {"irandom_range", {6, 1}, {1, 2, 3, 4, 5, 6}},
        {"irandom_range", {-2.5, 2.5}, {-2, -1, 0, 1, 2, 3}},
    };
    Random_SetSeed(11);
    for (const Case& c : cases) {
        std::set<double> seen;
        // 300 draws among at most six outcomes make it all but certain that each turns up, and the
        // fixed seed keeps the result the same in every run.
        for (int i = 0; i < 300; ++i) {
            seen.insert(c.args.size() == 1 ? Num(c.name, {R(c.args[0])}) : Num(c.name, {R(c.args[0]), R(c.args[1])}));
        }
        EXPECT_EQ(seen, c.outcomes) << c.name << "(" << c.args[0] << ")";
    }
}

TEST_F(FunctionMath, IrandomOfNaNAndHugeValuesIsDefined) {
    // None of these fits a 64-bit integer, and C++ leaves such a conversion undefined. The results
    // need not have a particular value, but must be whole and no larger than 2^63 in size.
    for (double x : {kNaN, 1e30, -1e30, std::numeric_limits<double>::infinity()}) {
        const double r = Num("irandom", {R(x)});
        EXPECT_EQ(r, std::trunc(r)) << x;
        EXPECT_LE(std::fabs(r), 9223372036854775808.0) << x;
        const double rr = Num("irandom_range", {R(0), R(x)});
        EXPECT_FALSE(std::isnan(rr)) << x;
    }
}

// A global lets the test move the clock between two starts of the timing code, which reads it
// through FixedClock.
int64_t g_clock = 0;
int64_t FixedClock() { return g_clock; }

TEST_F(FunctionMath, RandomizeSeedsFromTheTimer) {
    struct Case {
        int64_t clock;     // the timer reads 0, the start count is the clock
        int32_t expected;  // (high + low) ^ (low >> 16) ^ (low << 16)
    };
    BaseSettings settings;
    settings.timing.clock = FixedClock;
    // The base is started again so that the settings with the fixed clock take effect.
    Test_RestartBase(Test_BaseHooks(), settings);
    // In the first case high is 5 and low is 0x12345678. Their sum 0x1234567D, xor 0x1234, gives
    // 0x12344449, and xor 0x56780000 gives 0x444C4449. In the second high is 0 and the left shift
    // pushes the single set bit out, which leaves 0x80000000 xor 0x8000.
    for (const Case& c : {Case{0x0000000512345678, 0x444C4449}, Case{0x80000000, static_cast<int32_t>(0x80008000u)}}) {
        g_clock = c.clock;
        // Comes after the clock is set, because the start count is taken here.
        Timing_Init();
        EXPECT_EQ(Num("randomize", {}), c.expected);
        // randomize returns the seed as a signed number while random_get_seed reads it as
        // unsigned, so 0x80008000 is negative in the first and positive in the second.
        EXPECT_EQ(Num("random_get_seed", {}), static_cast<double>(static_cast<uint32_t>(c.expected)));
    }
}

// ---- geometry --------------------------------------------------------------------------

TEST_F(FunctionMath, Geometry) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // The y axis points down while angles run anticlockwise: a target at y = 10 lies at 270
    // degrees, and lengthdir_y for 90 degrees is negative. Distances round the coordinates to
    // single before subtracting, so 1.1 - 1 is taken from the rounded 1.1.
    const Case cases[] = {
        {"point_direction", {0, 0, 0, 10}, 270},
        {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, 0, 0}, 0},
        {"point_direction", {0, 0, 10, 0}, 0},
        {"point_direction", {0, 0, -10, 0}, 180},
        {"point_direction", {0, 0, 10, -10}, 45},
        {"point_direction", {0, 0, 10, 10}, 315},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance", {1, 1, 1.1, 1}, F(F(1.1) - 1)},  // the coordinates are singles
        {"point_distance", {1, 1, 1, 1.1}, F(F(1.1) - 1)},
        {"point_distance", {0, 0, 1e39, 0}, HUGE_VAL},  // out of float range: infinite
        {"point_distance_3d", {0, 0, 0, 1, 2, 2}, 3},
        {"lengthdir_x", {10, 90}, 0},  // the tiny cosine snaps
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 0}, 10},
        {"lengthdir_x", {10, 300}, 5},   // 5.0000014 snaps to 5
        {"lengthdir_x", {10, 120}, -5},  // -5.0000005 snaps towards zero
        {"lengthdir_x", {10, 60}, F(4.999999523162842)},  // fraction 0.9999995: kept
        {"lengthdir_y", {2, 45}, F(-std::sqrt(2.0))},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product", {0.1, 0, 0.1, 0}, 0.1 * 0.1},  // double precision
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {1, 0, 0, 1}, 0},
        {"dot_product_normalised", {2, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {1, 0, 0, -3, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        // Call takes an initializer list, whose length is fixed when compiling. The cases differ
        // in length, so the arguments go into a vector and the handler is called directly.
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        CValue result = {};
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        EXPECT_EQ(result.real, c.expected) << c.name << " " << c.args[0] << "," << c.args[1];
        // -0 equals 0 in the comparison above, so a negative zero has to be caught by its sign.
        EXPECT_FALSE(std::signbit(result.real) && c.expected == 0) << c.name << ": -0 instead of 0";
    }
    // The exact value is 1 / sqrt(2), about 0.7071. Singles in that range are about 6e-8 apart,
    // hence a tolerance and not equality.
    EXPECT_NEAR(Num("dot_product_normalised", {R(1), R(1), R(1), R(0)}), std::sqrt(0.5), 1e-7);
}

// The geometry's rounding to single is the careful conversion's for every
// value: at the edges of the float range (the tie above FLT_MAX overflows),
// for NaN, infinities and values that become subnormal or zero.
TEST_F(FunctionMath, SingleRoundsAsTheConversion) {
    // FLT_MAX is 2^128 - 2^104, so adding 2^103 lands halfway to 2^128. The tie goes to the even
    // side and overflows to infinity, while the next double below it still rounds to FLT_MAX.
    const double tie = static_cast<double>(FLT_MAX) + 0x1p103;
    // The small values straddle the lower end: the least positive single is about 1.4e-45, so
    // 7e-46 lies just under half of it and becomes 0, while -1e-40 stays as a subnormal.
    const double cases[] = {0.0, -0.0, 1.1, -1.1, 16777217.0, static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX),
                            std::nextafter(tie, 0.0), tie, -tie, 1e39, -1e300, HUGE_VAL, -HUGE_VAL, kNaN,
                            1e-46, 7e-46, -1e-40, 1e-300};
    for (double x : cases) {
        const double want = Convert_RealToFloat(x);
        const double got = Single(x);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << x;
            continue;
        }
        EXPECT_EQ(got, want) << x;
        // Values that shrink to zero must keep their sign, which the equality above would not
        // notice.
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << x;
    }
}

// ---- math epsilon ----------------------------------------------------------------------

TEST_F(FunctionMath, MathSetEpsilon) {
    EXPECT_EQ(Num("math_set_epsilon", {R(0.25)}), 0);
    EXPECT_EQ(Script_State.run.epsilon, 0.25);
    // 0 is accepted here and 1.0 is refused below, so the valid range includes 0 and excludes 1.
    Num("math_set_epsilon", {R(0)});
    EXPECT_EQ(Script_State.run.epsilon, 0);
    Num("math_set_epsilon", {S("0.5")});  // a string is ignored
    EXPECT_EQ(Script_State.run.epsilon, 0);
    EXPECT_FALSE(Script_State.error.occurred);

    for (double bad : {1.0, -0.1, kNaN}) {
        ClearError();
        Num("math_set_epsilon", {R(bad)});
        EXPECT_TRUE(Reported("math_set_epsilon :: value should be between 0 and 1")) << bad;
        // Unlike the domain errors of sqrt or arcsin, this report stops the script.
        EXPECT_TRUE(Script_State.error.aborting) << "fatal for " << bad;
        // A refused value leaves the previous epsilon, here 0, in place.
        EXPECT_EQ(Script_State.run.epsilon, 0);
    }
}

}  // namespace
