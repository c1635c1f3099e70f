// The VM's arithmetic, logical, shift, comparison and conversion instructions
// (conv .. sgt). Each handler pops its operands by the types of the
// instruction word, pushes one result and returns the new stack pointer; on an
// error it still consumes its operands and pushes a zero result, so a run that
// VM_Error lets continue stops with a balanced stack.
//
// The inline helpers below are the single definition of the hot cases, for
// the dispatch loop's fast paths: integers wrap in their width, the most
// negative integer divided by -1 wraps instead of trapping, shift counts are
// reduced before shifting, and every real-to-integer step goes through
// base/Convert.h.
#pragma once

#include "base/Convert.h"
#include "script/VM_Format.h"
#include "script/Script_State.h"

#include <cmath>
#include <cstdint>

struct VMContext;

uint8_t* VM_DoConv(VMContext* ctx, uint8_t t1, uint8_t t2, uint8_t* sp);
// mul div rem mod add sub and or xor shl shr
uint8_t* VM_DoBinary(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t t2, uint8_t* sp);
// neg and not, in place on the top entry
uint8_t* VM_DoUnary(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t* sp);
// slt sle seq sne sge sgt; always pushes a boolean
uint8_t* VM_DoCompare(VMContext* ctx, uint8_t op, uint8_t t1, uint8_t t2, uint8_t* sp);

// ---- comparisons -------------------------------------------------------------

// Within the tolerance values are equal, so at exactly +-epsilon neither
// seq nor sne holds; a NaN difference makes every test false. The
// two-sided tests are one comparison of |left - right| (the same for NaN and
// at exactly +-e); the tests that want -(left - right) take right - left,
// which rounds to exactly that: no negated epsilon per test.
inline bool VM_CompareReals(uint8_t op, double left, double right) {
    const double e = Script_State.run.epsilon;
    switch (op) {
        case OP_SLT: return right - left > e;
        case OP_SLE: return left - right <= e;
        case OP_SEQ: return std::fabs(left - right) < e;
        case OP_SNE: return std::fabs(left - right) > e;
        case OP_SGE: return right - left <= e;
        case OP_SGT: return left - right > e;
        default: return false;
    }
}
// The same tests of a difference g already taken (g - 0 is g, 0 - g is -g).
inline bool VM_CompareDiff(uint8_t op, double g) { return VM_CompareReals(op, g, 0.0); }
// The exact difference of two 32-bit integers fits a double.
inline bool VM_CompareInts(uint8_t op, int32_t left, int32_t right) {
    return VM_CompareReals(op, static_cast<double>(left), static_cast<double>(right));
}

// Truth of a real where a boolean is wanted.
inline bool VM_RealTruth(double x) { return x > 0.5; }

// ---- integer arithmetic that wraps -------------------------------------------

inline int32_t VM_AddI(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t VM_SubI(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
inline int32_t VM_MulI(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }
inline int32_t VM_NegI(int32_t a) { return static_cast<int32_t>(0u - uint32_t(a)); }
inline int64_t VM_AddL(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) + uint64_t(b)); }
inline int64_t VM_SubL(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) - uint64_t(b)); }
inline int64_t VM_MulL(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) * uint64_t(b)); }
inline int64_t VM_NegL(int64_t a) { return static_cast<int64_t>(uint64_t{0} - uint64_t(a)); }

// Truncating quotient and remainder; b must not be 0. The one overflowing
// case, the most negative value by -1, gives the wrapped quotient (the value
// itself) and remainder 0.
inline int32_t VM_DivI(int32_t a, int32_t b) { return b == -1 ? VM_NegI(a) : a / b; }
inline int32_t VM_RemI(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t VM_DivL(int64_t a, int64_t b) { return b == -1 ? VM_NegL(a) : a / b; }
inline int64_t VM_RemL(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// A real divisor this close to 0 is a division by zero.
constexpr double VM_MIN_DIVISOR = 1e-10;
inline bool VM_RealDivisorIsZero(double r) { return std::fabs(r) < VM_MIN_DIVISOR; }

// fmod, with integral operands of at most 2^53 done as an integer remainder:
// fmod is exact, so the two agree (the sign of a zero result included).
inline double VM_RealMod(double a, double b) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (a >= -kExact && a <= kExact && b >= -kExact && b <= kExact) {
        const int64_t ia = static_cast<int64_t>(a), ib = static_cast<int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0) {
            const int64_t r = ia % ib;
            return r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
        }
    }
    return std::fmod(a, b);
}

// a % b and a / b (truncating) for a divisor b other than 0 and -1 that a
// code word holds: a positive power of two (x mod 2, x div 4) takes a mask
// or a shift in place of the divide, whose latency a loop carrying the value
// (x = x div 2) waits for.
inline bool VM_PowerOfTwo(int32_t b) { return b > 0 && (b & (b - 1)) == 0; }
inline int32_t VM_RemainderByConstant(int32_t a, int32_t b) {
    if (VM_PowerOfTwo(b)) {
        // |a| masked, a's sign given back; unsigned, so a = INT32_MIN is safe.
        const uint32_t sign = static_cast<uint32_t>(a >> 31);
        const uint32_t magnitude = ((static_cast<uint32_t>(a) ^ sign) - sign) & (static_cast<uint32_t>(b) - 1);
        return static_cast<int32_t>((magnitude ^ sign) - sign);
    }
    return a % b;
}
inline int32_t VM_QuotientByConstant(int32_t a, int32_t b) {
    if (VM_PowerOfTwo(b)) {
        // Negative dividends are biased by b - 1 so the shift truncates toward 0.
        const int64_t biased = int64_t{a} + ((a >> 31) & (b - 1));
        return static_cast<int32_t>(biased >> __builtin_ctz(static_cast<uint32_t>(b)));
    }
    return a / b;
}

// VM_RealMod with a divisor that is a 32-bit integer other than 0 and -1 (a
// constant of the code the quickener checked): a whole dividend within 32 bits
// takes one integer remainder (no overflow with such a divisor); any other
// goes to VM_RealMod, whose 64-bit remainder keeps whole dividends past 32
// bits (a seeded generator's v * 16807) off fmod. NaN and values out of
// range convert to INT32_MIN, which equals none of them.
inline double VM_RealModByInt(double a, int32_t b) {
    const int32_t ia = Convert_RealToInt32(a);
    if (__builtin_expect(static_cast<double>(ia) == a, 1)) {
        const int32_t r = VM_RemainderByConstant(ia, b);
        return r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
    }
    return VM_RealMod(a, static_cast<double>(b));
}

// ---- shifts -------------------------------------------------------------------

// 32-bit shifts use the count modulo 32 (its low five bits, so -1 is 31).
inline int32_t VM_ShlI(int32_t v, int32_t count) { return static_cast<int32_t>(uint32_t(v) << (count & 31)); }
inline int32_t VM_ShrI(int32_t v, int32_t count) { return v >> (count & 31); }
// 64-bit shifts use the count modulo 256 (its low byte, so -1 is 255); 64 and
// more shift every bit out: 0, or the sign in every bit for shr.
inline int64_t VM_ShlL(int64_t v, int64_t count) {
    const unsigned c = static_cast<unsigned>(count & 255);
    return c >= 64 ? 0 : static_cast<int64_t>(uint64_t(v) << c);
}
inline int64_t VM_ShrL(int64_t v, int64_t count) {
    const unsigned c = static_cast<unsigned>(count & 255);
    return c >= 64 ? (v < 0 ? -1 : 0) : v >> c;
}

// The count of a 32-bit shift given as a real: the 32-bit truncation.
inline int32_t VM_ShiftCountI(double count) { return Convert_RealToInt32(count); }
