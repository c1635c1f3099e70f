// Argument and result conventions shared by the resource built-ins: indices
// rounded, "flag" at least 0.5, "flag>" above 0.5, texts used as they are,
// text results owned by the result.
#pragma once

#include "base/String.h"
#include "script/Builtin_Args.h"
#include "script/Value.h"

namespace ResourceArgs {

using BuiltinArgs::Round;

inline bool Flag(const CValue* args, int32_t k) { return args[k].real >= 0.5; }
inline bool FlagAbove(const CValue* args, int32_t k) { return args[k].real > 0.5; }
inline const char* Text(const CValue* args, int32_t k) {
    return args[k].Kind() == VALUE_STRING && args[k].text != nullptr ? args[k].text : "";
}
inline void Answer(CValue* result, double value) { CValue::SetReal(result, value); }
inline void AnswerText(CValue* result, const char* text) {
    CValue::Free(result);
    result->kind = VALUE_STRING;
    result->text = String_Duplicate(text != nullptr ? text : "");
}

}  // namespace ResourceArgs
