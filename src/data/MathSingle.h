// Single-precision steps of the math and geometry built-ins. The engine these
// built-ins reproduce stored arguments and results as 32-bit floats and did
// the work between in wider precision: here arguments and results go through
// Convert_RealToFloat and the work is done in double.
#pragma once

#include "base/Convert.h"

#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Pi rounded to single precision, as the degree conversions use it.
constexpr double kSinglePi = 3.1415927410125732;
// Trigonometric results smaller than this (as floats) read as exactly 0.
constexpr float kSingleSnap = 0.00001f;
// lengthdir results this close to an integer become that integer.
constexpr double kLengthDirSnap = 0.0001;

// The value rounded to single precision, returned as a real, as
// Convert_RealToFloat rounds it. The SSE conversion is that rounding for
// every value, out of float range and NaN included (IEEE round to nearest:
// the mode the engine never changes), with no range test to branch on.
inline double Single(double x) {
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(x)));
#else
    if (__builtin_expect(std::fabs(x) <= static_cast<double>(FLT_MAX), 1)) return static_cast<float>(x);
    return Convert_RealToFloat(x);
#endif
}

// A trigonometric result rounded to single, with the tiny ones snapped to 0
// so that sin(pi) and friends give exact zeros.
inline double Single_Snap(double r) {
    const float f = Convert_RealToFloat(r);
    return std::fabs(f) < kSingleSnap ? 0.0 : static_cast<double>(f);
}

// sqrt of the sum, the sum rounded to single before the root.
inline double Single_Length(double sumOfSquares) {
    return Single(std::sqrt(Single(sumOfSquares)));
}

inline double Single_PointDistance(double x1, double y1, double x2, double y2) {
#if defined(__SSE2__)
    // Both points rounded to single a pair at a time: the same roundings.
    const __m128d a = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_set_pd(y1, x1)));
    const __m128d b = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_set_pd(y2, x2)));
    const __m128d d = _mm_sub_pd(b, a);
    const __m128d squares = _mm_mul_pd(d, d);
    return Single_Length(_mm_cvtsd_f64(squares) + _mm_cvtsd_f64(_mm_unpackhi_pd(squares, squares)));
#else
    const double dx = Single(x2) - Single(x1);
    const double dy = Single(y2) - Single(y1);
    return Single_Length(dx * dx + dy * dy);
#endif
}

inline double Single_PointDistance3d(double x1, double y1, double z1, double x2, double y2, double z2) {
    const double dx = Single(x2) - Single(x1);
    const double dy = Single(y2) - Single(y1);
    const double dz = Single(z2) - Single(z1);
    return Single_Length(dx * dx + dy * dy + dz * dz);
}

// Degrees counter-clockwise with y growing downwards: 0 right, 90 up.
inline double Single_PointDirection(double x1, double y1, double x2, double y2) {
    const double dx = Single(x2) - Single(x1);
    const double dy = Single(y2) - Single(y1);
    if (dx == 0.0) return dy > 0.0 ? 270.0 : dy < 0.0 ? 90.0 : 0.0;
    const double d = std::atan2(dy, dx) * 180.0 / kSinglePi;
    // 0.0 - d keeps a straight-right direction +0 rather than -0.
    return Single(d <= 0.0 ? 0.0 - d : 360.0 - d);
}

// A lengthdir result: rounded to single, then a near-integer becomes that
// integer (towards zero; +0 rather than -0).
inline double Single_LengthDirSnap(double r) {
    const double f = Single(r);
    const double whole = std::trunc(f);
    return std::fabs(f - whole) < kLengthDirSnap ? whole + 0.0 : f;
}

inline double Single_LengthDirX(double length, double direction) {
    return Single_LengthDirSnap(std::cos(Single(direction) * kSinglePi / 180.0) * Single(length));
}

inline double Single_LengthDirY(double length, double direction) {
    return Single_LengthDirSnap(-(std::sin(Single(direction) * kSinglePi / 180.0) * Single(length)));
}
