// The argument conversions most built-in groups share: arguments read as
// reals without a type check (a text reads as its real field, 0), indices
// and kinds rounded half to even, flags true from one half, coordinates in
// single precision. Groups with other rules keep their own.
#pragma once

#include "base/Convert.h"
#include "script/Value.h"

#include <cmath>
#include <cstdint>

namespace BuiltinArgs {

inline float F32(const CValue* args, int32_t k) { return Convert_RealToFloat(args[k].real); }
inline int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(args[k].real)); }
inline int32_t Trunc(const CValue* args, int32_t k) { return Convert_RealToInt32(args[k].real); }
inline bool Flag(const CValue* args, int32_t k) { return args[k].real >= 0.5; }

}  // namespace BuiltinArgs
