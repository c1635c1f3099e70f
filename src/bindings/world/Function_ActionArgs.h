// Argument conventions of the action built-ins: numbers (a string counts as
// 0), "rounded" halves to even, and the relative flag adding the running
// instance's own position or value.
#pragma once

#include "base/Convert.h"
#include "script/Value.h"
#include "world/Event.h"
#include "world/Instance.h"

#include <cmath>

namespace ActionArgs {

inline double Num(const CValue* args, int32_t k) { return args[k].Kind() == VALUE_STRING ? 0.0 : args[k].real; }
inline float F32(const CValue* args, int32_t k) { return Convert_RealToFloat(Num(args, k)); }
inline int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(Num(args, k))); }
inline int32_t Trunc(const CValue* args, int32_t k) { return Convert_RealToInt32(Num(args, k)); }
inline bool Flag(const CValue* args, int32_t k) { return Num(args, k) >= 0.5; }
inline const char* Text(const CValue* args, int32_t k) {
    return args[k].Kind() == VALUE_STRING && args[k].text != nullptr ? args[k].text : "";
}
inline bool IsText(const CValue* args, int32_t k) { return args[k].Kind() == VALUE_STRING && args[k].text != nullptr; }

// A position argument, offset by the instance's own when relative.
inline double RelX(const CGameInstance* self, const CValue* args, int32_t k) {
    return Num(args, k) + (World_State.event.argumentRelative && self != nullptr ? self->i_x : 0.0);
}
inline double RelY(const CGameInstance* self, const CValue* args, int32_t k) {
    return Num(args, k) + (World_State.event.argumentRelative && self != nullptr ? self->i_y : 0.0);
}
// A value argument, added to the current value when relative.
inline double RelValue(const CValue* args, int32_t k, double current) {
    return Num(args, k) + (World_State.event.argumentRelative ? current : 0.0);
}
inline void Answer(CValue* result, double value) { CValue::SetReal(result, value); }

}  // namespace ActionArgs
