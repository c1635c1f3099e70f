// Real-to-integer and real-to-float conversions with the results an x86
// processor gives (truncating conversions produce the "integer indefinite"
// value for NaN and out-of-range inputs), written so that no input is
// undefined behaviour in C++.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Truncation toward zero; INT32_MIN for NaN and values outside the range.
inline int32_t Convert_RealToInt32(double x) {
#if defined(__SSE2__)
    // The processor's own conversion gives exactly this, with no branch
    // (every array index of a script comes through here).
    return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    // The bounds are exact doubles; NaN fails both comparisons.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return std::numeric_limits<int32_t>::min();
#endif
}

// Truncation toward zero; INT64_MIN for NaN and values outside the range.
inline int64_t Convert_RealToInt64(double x) {
    // -2^63 itself converts exactly; 2^63 is the first value out of range.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return std::numeric_limits<int64_t>::min();
}

// Round to single precision as the hardware does (nearest, ties to even),
// including the finite doubles beyond the float range, which C++ leaves
// undefined: those at or past FLT_MAX + half an ulp become infinity.
inline float Convert_RealToFloat(double x) {
    if (std::isnan(x) || std::fabs(x) <= static_cast<double>(FLT_MAX)) return static_cast<float>(x);
    constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    const float big = std::fabs(x) >= kOverflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return x < 0 ? -big : big;
}
