// json_decode and json_encode over json-c. The parser's nesting limit is
// pinned at json-c's 32 levels, which also bounds the recursion here; the
// printer's flags and the form of every number are pinned so that a text
// does not change with the library's version or the process's locale.
#include "data/Json.h"

#include "base/Convert.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace {

constexpr int kParseDepth = 32;
constexpr int kPrintFlags = JSON_C_TO_STRING_SPACED;
// Marks can only be made by the decoder, but an index whose container was
// destroyed may be handed out again, so chains are cut here and loops where
// they close.
constexpr int kEncodeDepth = 256;

// ---- decoding ------------------------------------------------------------------------------

CValue StringView(const char* text) {
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = const_cast<char*>(text);
    return v;
}

CValue RealValue(double real, uint32_t mark = 0) {
    CValue v{};
    v.kind = VALUE_REAL | mark;
    v.real = real;
    return v;
}

int32_t ObjectToMap(json_object* object);
int32_t ArrayToList(json_object* array);

// The value a non-null JSON value becomes; a string value views json-c's
// text, which the container copies.
CValue Convert(json_object* value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean: return RealValue(json_object_get_boolean(value) ? 1.0 : 0.0);
    case json_type_int:
    case json_type_double: return RealValue(json_object_get_double(value));
    case json_type_string: return StringView(json_object_get_string(value));
    case json_type_object: return RealValue(ObjectToMap(value), kDSMarkMap);
    case json_type_array: return RealValue(ArrayToList(value), kDSMarkList);
    case json_type_null: break;
    }
    return RealValue(0.0);
}

// Each container takes its slot before its members are converted, so that
// the nested ones cannot be handed the same empty slot.
int32_t ObjectToMap(json_object* object) {
    auto* map = new CDS_Map();
    const int32_t index = DS_Maps().Add(map);
    json_object_object_foreach(object, key, member) {
        if (!member) continue;  // null members are left out
        const CValue k = StringView(key);
        const CValue v = Convert(member);
        map->Add(&k, &v);
    }
    return index;
}

int32_t ArrayToList(json_object* array) {
    auto* list = new CDS_List();
    const int32_t index = DS_Lists().Add(list);
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        const CValue v = element ? Convert(element) : RealValue(0.0);
        list->Add(&v);
    }
    return index;
}

// The whole text, as json-c's own one-call parse reads it: the first value,
// whatever follows it.
json_object* Parse(const std::string& text) {
    if (text.size() >= size_t(INT32_MAX)) return nullptr;
    json_tokener* tokener = json_tokener_new_ex(kParseDepth);
    if (!tokener) return nullptr;
    json_object* object = json_tokener_parse_ex(tokener, text.c_str(), int(text.size()) + 1);
    if (json_tokener_get_error(tokener) != json_tokener_success) {
        json_object_put(object);
        object = nullptr;
    }
    json_tokener_free(tokener);
    return object;
}

std::string WrapAsString(const std::string& text) { return "{ \"default\" : \"" + text + "\" }"; }

bool Spans(const std::string& text, char open, char close) {
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return end - begin >= 2 && text[begin] == open && text[end - 1] == close;
}

int32_t DecodeText(const std::string& text) {
    std::string wrapped = text;
    if (!Spans(text, '{', '}'))
        wrapped = Spans(text, '[', ']') ? "{ \"default\" : " + text + " }" : WrapAsString(text);
    json_object* object = Parse(wrapped);
    if (!object) object = Parse(WrapAsString(text));
    if (!object) return -1;
    // A text that spans braces may still hold another value first ("{} x}").
    int32_t index = -1;
    if (json_object_is_type(object, json_type_object)) index = ObjectToMap(object);
    json_object_put(object);
    return index;
}

// ---- encoding ------------------------------------------------------------------------------

struct Encoder {
    std::unordered_set<const void*> open;  // containers being written
    int depth = 0;

    json_object* Map(const CDS_Map* map);
    json_object* List(const CDS_List* list);
    json_object* Value(const CValue* value);
};

std::string KeyText(const CValue* key) {
    if (key->kind == VALUE_STRING) return key->text ? key->text : "";
    if (key->Kind() == VALUE_REAL) return std::to_string(Convert_RealToInt32(key->real));
    return "";
}

json_object* Encoder::Value(const CValue* value) {
    const int32_t index = Convert_RealToInt32(value->real);
    if (value->kind & kDSMarkMap) return Map(DS_Maps().Get(index));
    if (value->kind & kDSMarkList) return List(DS_Lists().Get(index));
    if (value->kind == VALUE_REAL) {
        const std::string number = Json_NumberText(value->real);
        return json_object_new_double_s(value->real, number.c_str());
    }
    if (value->kind == VALUE_STRING) return json_object_new_string(value->text ? value->text : "");
    return nullptr;
}

json_object* Encoder::Map(const CDS_Map* map) {
    if (!map || depth >= kEncodeDepth || !open.insert(map).second) return nullptr;
    ++depth;
    json_object* object = json_object_new_object();
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n))
        json_object_object_add(object, KeyText(&n->key).c_str(), Value(&n->value));
    --depth;
    open.erase(map);
    return object;
}

json_object* Encoder::List(const CDS_List* list) {
    if (!list || depth >= kEncodeDepth || !open.insert(list).second) return nullptr;
    ++depth;
    json_object* array = json_object_new_array_ext(list->Size());
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, Value(list->GetValue(i)));
    --depth;
    open.erase(list);
    return array;
}

}  // namespace

int32_t Json_Decode(const char* text) { return DecodeText(text ? text : ""); }

int32_t Json_DecodeNumber(double number) {
    char digits[512];
    const auto r = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, 2);
    const std::string text(digits, r.ec == std::errc() ? r.ptr : digits);
    return DecodeText("{ \"default\" : \"" + text + "\" }");
}

bool Json_Encode(int32_t map, std::string* text) {
    const CDS_Map* source = DS_Maps().Get(map);
    if (!source) return false;
    Encoder encoder;
    json_object* object = encoder.Map(source);
    *text = json_object_to_json_string_ext(object, kPrintFlags);
    json_object_put(object);
    return true;
}

std::string Json_NumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0 && std::signbit(value)) return "-0.0";  // "-0" would read back as the integer 0
    char digits[64];
    // json-c reads a number without '.' or 'e' as a 64-bit integer and
    // clamps it, so large whole numbers keep an exponent.
    const auto r = std::fabs(value) >= 1e18
                       ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific)
                       : std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, r.ptr);
}
