// The argument conversions most built-in groups share: arguments read as
// reals without a type check (a text reads as its real field, 0), indices
// and kinds rounded half to even, flags true from one half, coordinates in
// single precision. Groups with other rules keep their own.
// The drawing group judges colours, kinds and flags as the device sees them,
// after the cut to single precision (RoundSingle, FlagSingle): 2^24 + 1 reads
// as 2^24 and 0.49999999999 as one half there.
#pragma once

#include "base/Convert.h"
#include "script/Code_Error.h"
#include "script/Value.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace BuiltinArgs {

inline float F32(const CValue* args, int32_t k) { return Convert_RealToFloat(args[k].real); }
inline int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(args[k].real)); }
inline int32_t Trunc(const CValue* args, int32_t k) { return Convert_RealToInt32(args[k].real); }
inline bool Flag(const CValue* args, int32_t k) { return args[k].real >= 0.5; }
inline int32_t RoundSingle(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(F32(args, k))); }
inline bool FlagSingle(const CValue* args, int32_t k) { return F32(args, k) >= 0.5f; }

// The exact count and kinds, one letter an argument ('s' string, 'r'
// real), for groups that check both: "Illegal argument count" or "Illegal
// argument type" is reported and false answered at the first mismatch.
inline bool CheckKinds(int32_t argc, const CValue* args, const char* kinds) {
    if (argc != static_cast<int32_t>(strlen(kinds))) {
        Code_Error_Report("Illegal argument count", false);
        return false;
    }
    for (int32_t i = 0; i < argc; ++i) {
        if (args[i].Kind() != (kinds[i] == 's' ? VALUE_STRING : VALUE_REAL)) {
            Code_Error_Report("Illegal argument type", false);
            return false;
        }
    }
    return true;
}

}  // namespace BuiltinArgs
