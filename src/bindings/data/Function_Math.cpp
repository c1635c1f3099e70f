// The "Math.." built-in group: its registrar, and the type-test, random,
// arithmetic and aggregate handlers. String and geometry handlers are in
// Function_String.cpp and Function_Geometry.cpp.
#include "bindings/data/Function_Math.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/Random.h"
#include "base/Timing.h"
#include "data/MathSingle.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <cmath>


namespace {

// Registers the whole "Math.." group from one constant table and computes the type tests, random
// numbers, arithmetic, trigonometry and aggregates. The table may point at handlers defined
// elsewhere, and a row's place in it fixes the function's id. A handler reads args and writes
// result; one that returns early, on a wrong kind or after a report, leaves result as the caller
// set it. Related handlers share a helper: MinMax, Trig, ArcTrig and Random_Signed. The random
// handlers draw from the generator in base/Random.h, so the number of draws each makes affects the
// values that later calls see.
struct MathBuiltin {
    const char* name;
    BuiltinHandler handler;
    int32_t argCount;
    // Rows that leave this out get 0. Handlers that can call Code_Error_Report, such as sqrt,
    // arcsin and min, must not carry BUILTIN_LEAF.
    uint32_t flags = 0;
};

// Ids follow this order; compiled games name built-ins by id. The leaves
// report no error and run no code.
constexpr MathBuiltin kBuiltins[] = {
    {"is_real", F_IsReal, 1},
    {"is_string", F_IsString, 1},
    {"is_array", F_IsArray, 1},
    {"array_length_1d", F_ArrayLength1d, 1},
    {"array_length_2d", F_ArrayLength2d, 2},
    {"array_height_2d", F_ArrayHeight2d, 1},
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_Irandom, 1},
    {"irandom_range", F_IrandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"abs", F_Abs, 1, BUILTIN_LEAF},
    {"round", F_Round, 1, BUILTIN_LEAF},
    {"floor", F_Floor, 1, BUILTIN_LEAF},
    {"ceil", F_Ceil, 1, BUILTIN_LEAF},
    {"sign", F_Sign, 1, BUILTIN_LEAF},
    {"frac", F_Frac, 1, BUILTIN_LEAF},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Sqr, 1, BUILTIN_LEAF},
    {"exp", F_Exp, 1, BUILTIN_LEAF},
    {"ln", F_Ln, 1, BUILTIN_LEAF},
    {"log2", F_Log2, 1, BUILTIN_LEAF},
    {"log10", F_Log10, 1, BUILTIN_LEAF},
    {"sin", F_Sin, 1},
    {"cos", F_Cos, 1},
    {"tan", F_Tan, 1},
    {"arcsin", F_Arcsin, 1},
    {"arccos", F_Arccos, 1},
    {"arctan", F_Arctan, 1},
    {"arctan2", F_Arctan2, 2},
    {"degtorad", F_Degtorad, 1, BUILTIN_LEAF},
    {"radtodeg", F_Radtodeg, 1, BUILTIN_LEAF},
    {"power", F_Power, 2, BUILTIN_LEAF},
    {"logn", F_Logn, 2, BUILTIN_LEAF},
    {"min", F_Min, BUILTIN_ANY_COUNT},
    {"max", F_Max, BUILTIN_ANY_COUNT},
    {"min3", F_Min3, 3},
    {"max3", F_Max3, 3},
    {"mean", F_Mean, BUILTIN_ANY_COUNT},
    {"median", F_Median, BUILTIN_ANY_COUNT},
    {"choose", F_Choose, BUILTIN_ANY_COUNT},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"real", F_Real, 1},
    {"string", F_String, 1},
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersdigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
    {"point_distance", F_PointDistance, 4, BUILTIN_LEAF},
    {"point_direction", F_PointDirection, 4, BUILTIN_LEAF},
    {"lengthdir_x", F_LengthdirX, 2, BUILTIN_LEAF},
    {"lengthdir_y", F_LengthdirY, 2, BUILTIN_LEAF},
    {"point_distance_3d", F_PointDistance3d, 6, BUILTIN_LEAF},
    {"dot_product", F_DotProduct, 4, BUILTIN_LEAF},
    {"dot_product_normalised", F_DotProductNormalised, 4, BUILTIN_LEAF},
    {"dot_product_3d", F_DotProduct3d, 6, BUILTIN_LEAF},
    {"dot_product_3d_normalised", F_DotProduct3dNormalised, 6, BUILTIN_LEAF},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
};
// Stops the build when a row is added or lost by accident. It checks the count alone: two swapped
// rows still pass, though their ids change.
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 79);

void SetReal(CValue* result, double value) { CValue::SetReal(result, value); }

// ---- random ---------------------------------------------------------------

// 63 random bits: the first draw gives the low word, the second the high 31 bits.
uint64_t Random_Draw63() {
    // The two draws stand in separate statements because their order matters: within one
    // expression C++ would not fix which is made first, and a given seed could then give other
    // numbers.
    const uint64_t low = Random_Next();
    // Dropping the top bit keeps the joined value below 2^63, so it fits a signed 64-bit integer.
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    return (high << 32) | low;
}

// A draw modulo |n| carrying n's sign; n is never 0 here. INT64_MIN (what
// NaN and huge arguments convert to) is taken as -2^63 without overflow.
int64_t Random_Signed(int64_t n) {
    // The negation is done unsigned, where it wraps and cannot overflow: INT64_MIN becomes 2^63.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // The remainder is at most magnitude - 1, hence at most 2^63 - 1, and the cast keeps its
    // value. With n = -4 and a draw of 10, 10 % 4 = 2 and the result is -2.
    const int64_t r = static_cast<int64_t>(Random_Draw63() % magnitude);
    return n < 0 ? -r : r;
}

// irandom's count: one past the argument away from zero.
int64_t Random_Count(double x) { return Convert_RealToInt64(x >= 0.0 ? x + 1.0 : x - 1.0); }

// ---- aggregates -----------------------------------------------------------

void MinMax(CValue* result, int32_t argc, const CValue* args, bool largest, const char* error) {
    // Without arguments there is no least or greatest value, so result stays untouched.
    if (argc <= 0) return;
    for (int32_t i = 0; i < argc; ++i) {
        // All kinds are checked before any value is compared, so a string in the last place still
        // prevents a result. The raw kind word is compared, as in is_real.
        if (args[i].kind != VALUE_REAL) {
            Code_Error_Report(error, false);
            return;
        }
    }
    double best = args[0].real;
    for (int32_t i = 1; i < argc; ++i) {
        const double v = args[i].real;
        // The strict comparison keeps the earlier of two equal values. A NaN never wins it: min(1,
        // NaN) is 1, while a NaN in first place stays to the end.
        if (largest ? v > best : v < best) best = v;
    }
    SetReal(result, best);
}

// Shared by min and min3, so both report under the same name.
constexpr const char* kMinError = "Error min(): illegal argument; strings not permitted";
constexpr const char* kMaxError = "Error max(): illegal argument; strings not permitted";

// Ascending order with NaN after every number, so any input sorts.
bool Before(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Stable insertion sort: equal values keep their argument order.
void SortStable(double* values, int32_t n) {
    for (int32_t i = 1; i < n; ++i) {
        const double v = values[i];
        int32_t j = i;
        // Larger values shift up one slot until v fits. For 3, 1, 2: the 1 moves 3 up, giving 1,
        // 3, 2; then the 2 moves 3 up and stops at 1, giving 1, 2, 3. Before is false for equal
        // values, which is what keeps them in order.
        for (; j > 0 && Before(v, values[j - 1]); --j) values[j] = values[j - 1];
        values[j] = v;
    }
}

// ---- trigonometry -----------------------------------------------------------

void Trig(CValue* result, const CValue* args, double (*f)(double)) {
    // The argument is rounded to single first, f runs in double, and Single_Snap treats the result
    // last. Changing that order changes the numbers scripts see.
    SetReal(result, Single_Snap(f(Single(args[0].real))));
}

void ArcTrig(CValue* result, const CValue* args, double (*f)(double), const char* error) {
    const double x = Single(args[0].real);
    // Written as a negated range test so that NaN fails too; x < -1.0 || x > 1.0 would let it
    // through. The test follows the rounding to single, so 1.00000000001 has already become 1 and
    // is accepted.
    if (!(x >= -1.0 && x <= 1.0)) {
        Code_Error_Report(error, false);
        return;
    }
    SetReal(result, Single_Snap(f(x)));
}

// These wrappers give Trig and ArcTrig one plain double signature to point at; the std functions
// are overloaded for other floating types.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }

}  // namespace

void Function_Math_Init() {
    // Moving a row renumbers every function between its old and its new place.
    for (const MathBuiltin& b : kBuiltins) Code_Function_Add(b.name, b.handler, b.argCount, b.flags);
}

// ---- type and array tests ------------------------------------------------------

// The whole kind word counts: a real marked as a nested container is not real.
QM_BUILTIN(F_IsReal) { SetReal(result, args[0].kind == VALUE_REAL ? 1.0 : 0.0); }
// Like is_real, this compares the raw kind word, not Kind().
QM_BUILTIN(F_IsString) { SetReal(result, args[0].kind == VALUE_STRING ? 1.0 : 0.0); }
QM_BUILTIN(F_IsArray) { SetReal(result, args[0].kind == VALUE_ARRAY ? 1.0 : 0.0); }

QM_BUILTIN(F_ArrayLength1d) {
    // Kind() is used here where is_array compares the raw word, so the two need not agree on a
    // marked value.
    const CValueArray* a = args[0].Kind() == VALUE_ARRAY ? args[0].array : nullptr;
    // Row 0 exists only when rowCount is above 0; an empty array leaves result alone.
    if (a != nullptr && a->rowCount > 0) SetReal(result, a->rows[0].length);
}

QM_BUILTIN(F_ArrayLength2d) {
    if (argc != 2 || args[0].Kind() != VALUE_ARRAY || args[1].Kind() != VALUE_REAL) return;
    const CValueArray* a = args[0].array;
    const int32_t row = Convert_RealToInt32(args[1].real);
    // Rows count from 0. A NaN row converts to INT32_MIN and fails the row >= 0 test.
    if (a != nullptr && row >= 0 && row < a->rowCount) SetReal(result, a->rows[row].length);
}

QM_BUILTIN(F_ArrayHeight2d) {
    if (argc != 1 || args[0].Kind() != VALUE_ARRAY || args[0].array == nullptr) return;
    SetReal(result, args[0].array->rowCount);
}

// ---- random ------------------------------------------------------------------

QM_BUILTIN(F_Random) { SetReal(result, Random_Real(1.0) * args[0].real); }

QM_BUILTIN(F_RandomRange) {
    const double a = args[0].real, b = args[1].real;
    // The bounds may come in either order. For (5, 2) and a draw of 0.5 this is 0.5 * 3 + 2 = 3.5.
    SetReal(result, Random_Real(1.0) * std::fabs(b - a) + (a < b ? a : b));
}

// The sign of the argument carries through: irandom(5) counts 6 and gives 0 to 5, irandom(-3)
// counts -4 and gives -3 to 0.
QM_BUILTIN(F_Irandom) { SetReal(result, static_cast<double>(Random_Signed(Random_Count(args[0].real)))); }

QM_BUILTIN(F_IrandomRange) {
    const double a = args[0].real, b = args[1].real;
    const int64_t low = Convert_RealToInt64(a < b ? a : b);
    // Both ends are included. For (3, 7) the distance is 4, the count 5, the offset 0 to 4, and
    // the result 3 to 7.
    const int64_t offset = Random_Signed(Random_Count(std::fabs(b - a)));
    // Wrapping add: only NaN or huge bounds could overflow.
    SetReal(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(low) + static_cast<uint64_t>(offset))));
}

QM_BUILTIN(F_RandomSetSeed) {
    // Going through 64 bits and an unsigned cast keeps the low 32 bits of a large seed: 4294967297
    // becomes 1.
    Random_SetSeed(static_cast<int32_t>(static_cast<uint32_t>(Convert_RealToInt64(args[0].real))));
}

QM_BUILTIN(F_RandomGetSeed) { SetReal(result, Random_GetSeed()); }

QM_BUILTIN(F_Randomize) {
    const uint64_t v = static_cast<uint64_t>(Timing_Time()) + static_cast<uint64_t>(Timing_StartCount());
    const uint32_t low = static_cast<uint32_t>(v);
    const uint32_t high = static_cast<uint32_t>(v >> 32);
    // Folds 64 bits into 32 so that a change in the low bits reaches both halves. With high = 0
    // and low = 0x00010002 the steps give 0x00010002, 0x00010003 and 0x00030003.
    const uint32_t seed = (high + low) ^ ((low >> 16) & 0xFFFFu) ^ (low << 16);
    // The script gets what Random_SetSeed returns.
    SetReal(result, Random_SetSeed(static_cast<int32_t>(seed)));
}

// ---- arithmetic --------------------------------------------------------------

QM_BUILTIN(F_Abs) { SetReal(result, std::fabs(Single(args[0].real))); }
// Out of the 32-bit range (and NaN) these give INT32_MIN, as x86 does.
QM_BUILTIN(F_Round) { SetReal(result, Convert_RealToInt32(std::nearbyint(args[0].real))); }
// Floor comes before the conversion so that negative values go down: -2.5 gives -3.
QM_BUILTIN(F_Floor) { SetReal(result, Convert_RealToInt32(std::floor(args[0].real))); }
QM_BUILTIN(F_Ceil) { SetReal(result, Convert_RealToInt32(std::ceil(args[0].real))); }

QM_BUILTIN(F_Sign) {
    const double x = args[0].real;
    // NaN fails both comparisons and gives 0.
    SetReal(result, x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0);
}

QM_BUILTIN(F_Frac) {
    double whole;
    // The fraction keeps the sign of its argument: -1.25 gives -0.25.
    SetReal(result, std::modf(args[0].real, &whole));
}

QM_BUILTIN(F_Sqrt) {
    const double x = args[0].real;
    // NaN is not below 0, so it passes without a report and comes out as NaN.
    if (x < 0.0) {
        Code_Error_Report("Cannot apply sqrt to negative number.", false);
        return;
    }
    SetReal(result, std::sqrt(x));
}

QM_BUILTIN(F_Sqr) { SetReal(result, args[0].real * args[0].real); }
QM_BUILTIN(F_Exp) { SetReal(result, std::exp(args[0].real)); }
// No range check or report, unlike sqrt: 0 gives minus infinity and a negative number NaN.
QM_BUILTIN(F_Ln) { SetReal(result, std::log(args[0].real)); }
// A quotient of natural logs, which can differ from std::log2 in the last bits.
QM_BUILTIN(F_Log2) { SetReal(result, std::log(args[0].real) / std::log(2.0)); }
QM_BUILTIN(F_Log10) { SetReal(result, std::log10(args[0].real)); }

QM_BUILTIN(F_Sin) { Trig(result, args, Sin); }
QM_BUILTIN(F_Cos) { Trig(result, args, Cos); }
QM_BUILTIN(F_Tan) { Trig(result, args, Tan); }
QM_BUILTIN(F_Arcsin) { ArcTrig(result, args, Asin, "Error in function arcsin()."); }
QM_BUILTIN(F_Arccos) { ArcTrig(result, args, Acos, "Error in function arccos()."); }
QM_BUILTIN(F_Arctan) { Trig(result, args, Atan); }
// The first argument is y and the second x, as in std::atan2.
QM_BUILTIN(F_Arctan2) { SetReal(result, Single_Snap(std::atan2(Single(args[0].real), Single(args[1].real)))); }

// Uses the same constant as radtodeg; the two must change together to remain inverses.
QM_BUILTIN(F_Degtorad) { SetReal(result, args[0].real * kSinglePi / 180.0); }
QM_BUILTIN(F_Radtodeg) { SetReal(result, args[0].real * 180.0 / kSinglePi); }
QM_BUILTIN(F_Power) { SetReal(result, std::pow(args[0].real, args[1].real)); }
// The second argument is the base: logn(8, 2) is 3, up to rounding.
QM_BUILTIN(F_Logn) { SetReal(result, std::log(args[0].real) / std::log(args[1].real)); }

// ---- aggregates ----------------------------------------------------------------

QM_BUILTIN(F_Min) { MinMax(result, argc, args, false, kMinError); }
QM_BUILTIN(F_Max) { MinMax(result, argc, args, true, kMaxError); }
QM_BUILTIN(F_Min3) { MinMax(result, argc, args, false, kMinError); }
QM_BUILTIN(F_Max3) { MinMax(result, argc, args, true, kMaxError); }

QM_BUILTIN(F_Mean) {
    if (argc <= 0) return;
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].real;
    SetReal(result, sum / argc);
}

QM_BUILTIN(F_Median) {
    if (argc <= 0) return;
    double local[16];
    // Up to 16 values sort on the stack; a longer list gets a heap block.
    double* values = argc <= 16 ? local : static_cast<double*>(MEM_ALLOC(sizeof(double) * static_cast<size_t>(argc), false));
    for (int32_t i = 0; i < argc; ++i) values[i] = args[i].real;
    SortStable(values, argc);
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives values[2] =
    // 3.
    SetReal(result, values[argc / 2]);
    // The pointer comparison tells the heap block from the stack array, which must not be freed.
    if (values != local) MEM_FREE(values);
}

QM_BUILTIN(F_Choose) {
    if (argc <= 0) return;
    // Copies the whole value, so strings and arrays can be chosen as well as numbers.
    CValue::Copy(result, &args[Random_Int(argc)]);
}

QM_BUILTIN(F_Clamp) {
    const double x = args[0].real, low = args[1].real, high = args[2].real;
    // The lower bound is applied first, so the upper one wins when they are crossed: clamp(5, 10,
    // 3) is raised to 10 and then cut to 3. A NaN x becomes low.
    const double raised = x > low ? x : low;
    SetReal(result, raised < high ? raised : high);
}

QM_BUILTIN(F_Lerp) {
    const double a = args[0].real, b = args[1].real, t = args[2].real;
    // t is not held to 0..1: lerp(10, 20, 1.5) is 25.
    SetReal(result, a + (b - a) * t);
}
