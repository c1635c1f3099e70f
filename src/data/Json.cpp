// json_decode and json_encode over json-c, with a one-pass reader of
// standard JSON in front of json-c's (Json_Read.cpp). The parser's nesting
// limit is pinned at json-c's 32 levels, which also bounds the recursion
// here and in that reader; the printer's flags and the form of every
// number are pinned so that a text does not change with the library's
// version or the process's locale.
#include "data/Json.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "data/Json_Read.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kParseDepth = 32;
constexpr int kPrintFlags = JSON_C_TO_STRING_SPACED;
// Marks can only be made by the decoder, but an index whose container was
// destroyed may be handed out again, so chains are cut here and loops where
// they close.
constexpr int kEncodeDepth = 256;
// Whole numbers below this are written as integers (all digits).
constexpr double kWholeLimit = 9007199254740992.0;  // 2^53

// ---- decoding ------------------------------------------------------------------------------

// A string value owning a tracked copy of the text up to its first NUL,
// as a container's own copy would be.
CValue OwnedText(const char* text) {
    const size_t n = strlen(text) + 1;
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(v.text, text, n);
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

// The value a non-null JSON value becomes, made once and handed to its
// container.
CValue Convert(json_object* value) {
    switch (json_object_get_type(value)) {
    case json_type_boolean: return RealValue(json_object_get_boolean(value) ? 1.0 : 0.0);
    case json_type_int:
    case json_type_double: return RealValue(json_object_get_double(value));
    case json_type_string: return OwnedText(json_object_get_string(value));
    case json_type_object: return RealValue(ObjectToMap(value), kDSMarkMap);
    case json_type_array: return RealValue(ArrayToList(value), kDSMarkList);
    case json_type_null: break;
    }
    return RealValue(0.0);
}

// Each container takes its slot before its members are converted, so that
// the nested ones cannot be handed the same empty slot. Every member of the
// parsed tree is released as soon as it is converted, so the parsed tree
// and the containers are not both whole at once.
int32_t ObjectToMap(json_object* object) {
    auto* map = new CDS_Map();
    const int32_t index = DS_Maps().Add(map);
    lh_table* members = json_object_get_object(object);
    for (lh_entry* entry = lh_table_head(members); entry;) {
        lh_entry* next = lh_entry_next(entry);
        if (auto* member = static_cast<json_object*>(lh_entry_v(entry))) {  // null members are left out
            CValue k = OwnedText(static_cast<const char*>(lh_entry_k(entry)));
            CValue v = Convert(member);
            map->AppendOwned(&k, &v);  // json-c keeps one member per name
        }
        lh_table_delete_entry(members, entry);
        entry = next;
    }
    return index;
}

int32_t ArrayToList(json_object* array) {
    auto* list = new CDS_List();
    const int32_t index = DS_Lists().Add(list);
    const size_t count = json_object_array_length(array);
    list->Reserve(int32_t(std::min(count, size_t(INT32_MAX))));
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        CValue v = element ? Convert(element) : RealValue(0.0);
        list->AddOwned(&v);
        // Not the last: json-c grows a full array when its last slot is set,
        // and the parent releases this array, last element too, next.
        if (i + 1 < count) json_object_array_put_idx(array, i, nullptr);
    }
    return index;
}

// json-c reads a whole number into 64 bits, clamping one past that range;
// written as a real (".0" after its digits) it is read with strtod, to the
// nearest double, as every real is. The walk skips what json-c skips or
// reads as text: strings in either quote, and both kinds of comment.
std::string WholeNumbersAsReals(const std::string& text) {
    std::string out;
    size_t copied = 0;
    const size_t n = text.size();
    auto isWordChar = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    // Digits that go on a number already begun (a fraction, an exponent).
    auto continues = [&](size_t p) {
        if (p == 0) return false;
        if (isWordChar(text[p - 1])) return true;
        return (text[p - 1] == '+' || text[p - 1] == '-') && p >= 2 && (text[p - 2] == 'e' || text[p - 2] == 'E');
    };
    for (size_t p = 0; p < n;) {
        const char c = text[p];
        if (c == '"' || c == '\'') {
            for (++p; p < n && text[p] != c; ++p)
                if (text[p] == '\\') ++p;
            ++p;
        } else if (c == '/' && p + 1 < n && text[p + 1] == '*') {
            const size_t end = text.find("*/", p + 2);
            p = end == std::string::npos ? n : end + 2;
        } else if (c == '/' && p + 1 < n && text[p + 1] == '/') {
            const size_t end = text.find('\n', p + 2);
            p = end == std::string::npos ? n : end + 1;
        } else if ((c == '-' || isdigit(static_cast<unsigned char>(c))) && !continues(p)) {
            size_t q = c == '-' ? p + 1 : p;
            const size_t digits = q;
            while (q < n && isdigit(static_cast<unsigned char>(text[q]))) ++q;
            const bool more = q < n && strchr(".eE+-", text[q]) != nullptr && text[q] != '\0';
            if (q - digits > 18 && !more) {
                out.append(text, copied, q - copied);
                out += ".0";
                copied = q;
            }
            p = q > p ? q : p + 1;
        } else {
            ++p;
        }
    }
    if (copied == 0) return text;
    out.append(text, copied, n - copied);
    return out;
}

// The whole text, as json-c's own one-call parse reads it: the first value,
// whatever follows it.
json_object* Parse(const std::string& source) {
    if (source.size() >= size_t(INT32_MAX)) return nullptr;
    const std::string text = WholeNumbersAsReals(source);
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

// json-c's reading of the text, wrapped as its form asks.
int32_t LibraryDecode(const std::string& text) {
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

JsonForm FormOf(const std::string& text) {
    if (Spans(text, '{', '}')) return JsonForm::Object;
    return Spans(text, '[', ']') ? JsonForm::Array : JsonForm::Text;
}

// Standard JSON is read in one pass straight into the containers; what that
// reader declines, json-c reads, to the same result either way.
int32_t DecodeText(const std::string& text) {
    int32_t map = -1;
    if (JsonRead_Decode(text, FormOf(text), kParseDepth, &map)) return map;
    return LibraryDecode(text);
}

// ---- encoding ------------------------------------------------------------------------------

// Writes json-c's spaced form without building the library's tree: the
// braces, brackets, commas and spaces are laid out as its printer lays them
// out (a test holds the two side by side), every string and key is escaped
// as json-c escapes it, and numbers are written as the objects this module
// would give json-c print them.
class Encoder {
public:
    void Map(const CDS_Map* map);
    std::string& Out() { return m_out; }

private:
    void List(const CDS_List* list);
    void Value(const CValue* value);
    void Quoted(const char* text);
    bool Enter(const void* container);
    void Leave() { m_open.pop_back(); }
    // Members in order with a repeated name written once, at its first
    // place, with its last value, as json-c's object keeps them.
    void Members(const CDS_Map* map);

    std::string m_out;
    std::vector<const void*> m_open;  // containers being written
};

bool Encoder::Enter(const void* container) {
    if (!container || m_open.size() >= size_t(kEncodeDepth)) return false;
    for (const void* open : m_open)
        if (open == container) return false;
    m_open.push_back(container);
    return true;
}

void Encoder::Quoted(const char* text) {
    // json-c's escaping (a test holds every byte against the library's):
    // the short forms, '/' included, and \u00xx in lower-case hex for the
    // other control bytes; every other byte as it is.
    static constexpr char kHex[] = "0123456789abcdef";
    m_out += '"';
    const char* run = text;
    for (const char* p = text;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        m_out.append(run, size_t(p - run));
        if (c == 0) break;
        run = p + 1;
        switch (c) {
        case '\b': m_out += "\\b"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        case '\f': m_out += "\\f"; break;
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '/': m_out += "\\/"; break;
        default:
            m_out += "\\u00";
            m_out += kHex[c >> 4];
            m_out += kHex[c & 15];
        }
    }
    m_out += '"';
}

void Encoder::Value(const CValue* value) {
    const int32_t index = Convert_RealToInt32(value->real);
    if (value->kind & kDSMarkMap) Map(DS_Maps().Get(index));
    else if (value->kind & kDSMarkList) List(DS_Lists().Get(index));
    else if (value->kind == VALUE_REAL) m_out += Json_NumberText(value->real);
    else if (value->kind == VALUE_STRING) Quoted(value->text ? value->text : "");
    else m_out += "null";
}

void Encoder::Members(const CDS_Map* map) {
    std::vector<std::pair<std::string, const CValue*>> members;
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
        std::string name;
        if (n->key.kind == VALUE_STRING) name = n->key.text ? n->key.text : "";
        else if (n->key.Kind() == VALUE_REAL) name = std::to_string(Convert_RealToInt32(n->key.real));
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (same != members.end()) same->second = &n->value;
        else members.emplace_back(std::move(name), &n->value);
    }
    for (size_t i = 0; i < members.size(); ++i) {
        m_out += i ? ", " : " ";
        Quoted(members[i].first.c_str());
        m_out += ": ";
        Value(members[i].second);
    }
}

void Encoder::Map(const CDS_Map* map) {
    if (!Enter(map)) {
        m_out += "null";
        return;
    }
    m_out += "{";
    bool plain = true;  // string keys only: no two can print the same
    for (const DSMapNode* n = map->FindFirst(); n && plain; n = map->After(n)) plain = n->key.kind == VALUE_STRING;
    if (plain) {
        bool first = true;
        for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
            m_out += first ? " " : ", ";
            first = false;
            Quoted(n->key.text ? n->key.text : "");
            m_out += ": ";
            Value(&n->value);
        }
    } else {
        Members(map);
    }
    m_out += " }";
    Leave();
}

void Encoder::List(const CDS_List* list) {
    if (!Enter(list)) {
        m_out += "null";
        return;
    }
    m_out += "[";
    for (int32_t i = 0; i < list->Size(); ++i) {
        m_out += i ? ", " : " ";
        Value(list->GetValue(i));
    }
    m_out += " ]";
    Leave();
}

}  // namespace

int32_t Json_Decode(const char* text) { return DecodeText(text ? text : ""); }

int32_t Json_DecodeDirect(const char* text) {
    const std::string whole = text ? text : "";
    int32_t map = -1;
    return JsonRead_Decode(whole, FormOf(whole), kParseDepth, &map) ? map : -2;
}

int32_t Json_DecodeLibrary(const char* text) { return LibraryDecode(text ? text : ""); }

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
    encoder.Map(source);
    *text = std::move(encoder.Out());
    return true;
}

std::string Json_NumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0 && std::signbit(value)) return "-0.0";  // "-0" would read back as the integer 0
    if (std::fabs(value) < kWholeLimit && value == std::trunc(value)) return std::to_string(int64_t(value));
    char digits[64];
    // json-c reads a number without '.' or 'e' as a 64-bit integer and
    // clamps it, so large whole numbers keep an exponent.
    const auto r = std::fabs(value) >= 1e18
                       ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific)
                       : std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, r.ptr);
}
