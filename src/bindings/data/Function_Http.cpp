// http_get, http_post_string, json_decode, json_encode. A URL or body that
// is not a string is no URL or the empty body; a map index is truncated.
#include "bindings/data/Function_Http.h"

#include "base/String.h"
#include "data/Http_Async.h"
#include "data/Json.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <string>

namespace {

const char* Text(const CValue& v) { return v.Kind() == VALUE_STRING ? (v.text ? v.text : "") : nullptr; }

QM_BUILTIN(F_HttpGet) { CValue::SetReal(result, HttpAsync_Get(Text(args[0]))); }
QM_BUILTIN(F_HttpPostString) {
    const char* body = Text(args[1]);
    CValue::SetReal(result, HttpAsync_Post(Text(args[0]), body ? body : ""));
}
QM_BUILTIN(F_JsonDecode) {
    int32_t map = -1;
    if (args[0].Kind() == VALUE_REAL) map = Json_DecodeNumber(args[0].real);
    else if (args[0].Kind() == VALUE_STRING) map = Json_Decode(Text(args[0]));
    CValue::SetReal(result, map);
}
QM_BUILTIN(F_JsonEncode) {
    std::string text;
    Json_Encode(BuiltinArgs::Trunc(args, 0), &text);
    CValue::TakeText(result, String_Duplicate(text.c_str()));
}

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry kBuiltins[] = {
    {"http_get", F_HttpGet, 1},
    {"http_post_string", F_HttpPostString, 2},
    {"json_decode", F_JsonDecode, 1},
    {"json_encode", F_JsonEncode, 1},
};

}  // namespace

void Function_Http_Init() {
    for (const BuiltinEntry& b : kBuiltins) Code_Function_Add(b.name, b.handler, b.argCount);
}
