// The value rules every built-in variable getter and setter follows: how a
// written value becomes a number, a text, a rounded integer, a flag or a
// float, how results are made, and how an array index picks a slot.
#pragma once

#include "base/Convert.h"
#include "base/String.h"
#include "script/Value.h"

#include <cmath>
#include <cstdint>

// A string (or anything but a real) counts as 0.
inline double BuiltIn_Number(const CValue* v) { return v->Kind() == VALUE_REAL ? v->real : 0.0; }
// A number counts as no text (null).
inline const char* BuiltIn_Text(const CValue* v) { return v->Kind() == VALUE_STRING ? v->text : nullptr; }
// Nearest integer, halves to even.
inline int32_t BuiltIn_Round(double x) { return Convert_RealToInt32(std::nearbyint(x)); }
inline int32_t BuiltIn_Rounded(const CValue* v) { return BuiltIn_Round(BuiltIn_Number(v)); }
// True when the rounded number is 1 or more.
inline bool BuiltIn_Flag(const CValue* v) { return std::nearbyint(BuiltIn_Number(v)) >= 1.0; }
inline float BuiltIn_Float(const CValue* v) { return Convert_RealToFloat(BuiltIn_Number(v)); }
// Taken to single precision first, then rounded (the instance fields' rule).
inline int32_t BuiltIn_Narrowed(const CValue* v) { return BuiltIn_Round(BuiltIn_Float(v)); }

inline bool BuiltIn_Real(CValue* result, double value) {
    // The reader hands in a number mostly: nothing to release then.
    if (result->Kind() == VALUE_REAL) {
        result->kind = VALUE_REAL;
        result->pointer = nullptr;
        result->real = value;
    } else {
        CValue::SetReal(result, value);
    }
    return true;
}
// A new copy of the text; "" when there is none.
inline bool BuiltIn_String(CValue* result, const char* text) {
    CValue::TakeText(result, String_Duplicate(text ? text : ""));
    return true;
}
// Per-slot variables map every index outside 0 .. count - 1 (and no index)
// to slot 0.
inline int32_t BuiltIn_Slot(int32_t index, int32_t count) { return index >= 0 && index < count ? index : 0; }
