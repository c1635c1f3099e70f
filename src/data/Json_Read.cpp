// json_decode's one-pass reader (see Json_Read.h). Members and elements
// wait on scratch stacks until their container closes, so a map learns of a
// repeated key before anything is placed in it and a list is sized once.
// Each container takes its table slot when it opens, a container before its
// members, which is the order the json-c path gives them.
#include "data/Json_Read.h"

#include "base/MemoryManager.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// Bytes that stand for themselves inside a string. Raw control bytes are
// left to json-c, which takes them as they are where standard JSON does not.
struct CPlainBytes {
    bool is[256] = {};
    constexpr CPlainBytes() {
        for (int c = 0x20; c < 256; ++c) is[c] = c != '"' && c != '\\';
    }
};
constexpr CPlainBytes kPlain;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

CValue Real(double real, uint32_t mark = 0) {
    CValue v{};
    v.kind = VALUE_REAL | mark;
    v.real = real;
    return v;
}

CValue Text(const char* text, size_t length) {
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = static_cast<char*>(MEM_ALLOC(length + 1, false));
    memcpy(v.text, text, length);
    v.text[length] = '\0';
    return v;
}

// A value that was never placed: its text, or the container it names.
void Release(CValue* value) {
    DS_DestroyNested(value);
    CValue::Free(value);
}

class CReader {
public:
    CReader(const std::string& text, int32_t nesting)
        : m_p(text.c_str()), m_end(text.c_str() + text.size()), m_nesting(nesting) {}
    bool Read(JsonForm form, int32_t* map);
    // Releases everything a declined read made.
    void Discard();

private:
    struct Member {
        CValue key;
        CValue value;
        size_t length;  // of the key's text
        bool null;      // left out of the map, but still a name
    };

    bool Value(CValue* out, bool* null);
    bool Object(CValue* out);
    bool Array(CValue* out);
    // From just inside the opening quote; toEnd: the string runs to the end
    // of the text instead of a closing quote.
    bool String(CValue* out, size_t* length, bool toEnd);
    bool Escape();
    bool Hex4(uint32_t* code);
    void Utf8(uint32_t code);
    bool Number(CValue* out);
    bool Repeats(size_t base);
    int32_t Open(bool map);
    void Space() {
        while (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r') ++m_p;
    }

    struct OpenContainer {
        int32_t index;
        bool map;
    };

    const char* m_p;  // the text ends in a zero byte at m_end
    const char* m_end;
    int32_t m_nesting;
    int32_t m_depth = 0;
    std::vector<Member> m_members;
    std::vector<CValue> m_elements;
    std::vector<OpenContainer> m_open;  // empty until they close
    std::string m_bytes;                // an escaped string's text
    std::vector<uint32_t> m_names;      // repeated-key table of a large object
};

int32_t CReader::Open(bool map) {
    const int32_t index = map ? DS_Maps().Add(new CDS_Map()) : DS_Lists().Add(new CDS_List());
    m_open.push_back({index, map});
    return index;
}

bool CReader::Hex4(uint32_t* code) {
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(m_p[i]);  // stops at the final zero byte
        if (digit < 0) return false;
        c = c << 4 | uint32_t(digit);
    }
    m_p += 4;
    *code = c;
    return true;
}

void CReader::Utf8(uint32_t code) {
    if (code < 0x80) {
        m_bytes += char(code);
    } else if (code < 0x800) {
        m_bytes += char(0xC0 | code >> 6);
        m_bytes += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        m_bytes += char(0xE0 | code >> 12);
        m_bytes += char(0x80 | (code >> 6 & 0x3F));
        m_bytes += char(0x80 | (code & 0x3F));
    } else {
        m_bytes += char(0xF0 | code >> 18);
        m_bytes += char(0x80 | (code >> 12 & 0x3F));
        m_bytes += char(0x80 | (code >> 6 & 0x3F));
        m_bytes += char(0x80 | (code & 0x3F));
    }
}

bool CReader::Escape() {
    switch (*m_p++) {
    case '"': m_bytes += '"'; return true;
    case '\\': m_bytes += '\\'; return true;
    case '/': m_bytes += '/'; return true;
    case 'b': m_bytes += '\b'; return true;
    case 'f': m_bytes += '\f'; return true;
    case 'n': m_bytes += '\n'; return true;
    case 'r': m_bytes += '\r'; return true;
    case 't': m_bytes += '\t'; return true;
    case 'u': break;
    default: return false;
    }
    uint32_t code = 0;
    if (!Hex4(&code)) return false;
    // json-c puts a replacement character for a half of a pair on its own,
    // in ways that depend on what follows; those are left to it.
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
        uint32_t low = 0;
        if (m_p[0] != '\\' || m_p[1] != 'u') return false;
        m_p += 2;
        if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    Utf8(code);
    return true;
}

bool CReader::String(CValue* out, size_t* length, bool toEnd) {
    const char* p = m_p;
    const char* run = p;
    bool escaped = false;
    for (;;) {
        while (kPlain.is[static_cast<unsigned char>(*p)]) ++p;
        if (*p != '\\') break;
        if (!escaped) m_bytes.clear();
        escaped = true;
        m_bytes.append(run, p);
        m_p = p + 1;
        if (!Escape()) return false;
        p = run = m_p;
    }
    // At a quote, a control byte or the end of the text.
    const bool closed = *p == '"';
    if (toEnd ? p != m_end : !closed) return false;
    const char* text = run;
    size_t n = size_t(p - run);
    if (escaped) {
        m_bytes.append(run, p);
        // The text ends at a "\u0000", as json-c's does once it is copied.
        text = m_bytes.data();
        n = strnlen(text, m_bytes.size());
    }
    m_p = closed ? p + 1 : p;
    *out = Text(text, n);
    *length = n;
    return true;
}

bool CReader::Number(CValue* out) {
    const char* start = m_p;
    const char* p = m_p;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    if (*p == '0') ++p;
    else if (*p >= '1' && *p <= '9')
        while (IsDigit(*p)) ++p;
    else return false;
    const size_t whole = size_t(p - digits);
    bool integral = true;
    if (*p == '.') {
        integral = false;
        if (!IsDigit(*++p)) return false;
        while (IsDigit(*p)) ++p;
    }
    const char* mantissaEnd = p;
    if (*p == 'e' || *p == 'E') {
        integral = false;
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!IsDigit(*p)) return false;
        while (IsDigit(*p)) ++p;
    }
    double value = 0;
    if (integral) {
        // Up to 18 digits json-c reads a 64-bit integer and gives the
        // double of it, exact here too; longer ones it is given as reals
        // (the nearest double), as below.
        if (whole > 18) {
            const auto r = std::from_chars(start, p, value);
            if (r.ec != std::errc() || r.ptr != p) return false;
        } else {
            int64_t n = 0;
            for (const char* q = digits; q < p; ++q) n = n * 10 + (*q - '0');
            value = double(negative ? -n : n);
        }
    } else {
        // json-c reads reals with strtod; both round correctly, and only
        // overflow and underflow, where they may part, are left to it.
        const auto r = std::from_chars(start, p, value);
        if (r.ec != std::errc() || r.ptr != p) return false;
        if (!std::isnormal(value) &&
            (value != 0 || std::any_of(digits, mantissaEnd, [](char c) { return c >= '1' && c <= '9'; })))
            return false;
    }
    m_p = p;
    *out = Real(value);
    return true;
}

bool CReader::Value(CValue* out, bool* null) {
    *null = false;
    // json-c counts every value one level below its container, a number as
    // much as an object, and the limit holds for each.
    if (m_depth >= m_nesting) return false;
    switch (*m_p) {
    case '{': return Object(out);
    case '[': return Array(out);
    case '"': {
        ++m_p;
        size_t length = 0;
        return String(out, &length, false);
    }
    case 't':
        if (strncmp(m_p, "true", 4) != 0) return false;
        m_p += 4;
        *out = Real(1.0);
        return true;
    case 'f':
        if (strncmp(m_p, "false", 5) != 0) return false;
        m_p += 5;
        *out = Real(0.0);
        return true;
    case 'n':
        if (strncmp(m_p, "null", 4) != 0) return false;
        m_p += 4;
        *null = true;
        *out = Real(0.0);  // a list's null element
        return true;
    default: return Number(out);
    }
}

bool CReader::Repeats(size_t base) {
    const Member* m = m_members.data() + base;
    const size_t n = m_members.size() - base;
    auto same = [m](size_t i, size_t j) {
        return m[i].length == m[j].length && memcmp(m[i].key.text, m[j].key.text, m[i].length) == 0;
    };
    if (n <= 16) {
        for (size_t i = 1; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (same(i, j)) return true;
        return false;
    }
    const size_t mask = std::bit_ceil(n * 2) - 1;
    m_names.assign(mask + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t slot = std::hash<std::string_view>()(std::string_view(m[i].key.text, m[i].length)) & mask;
        for (; m_names[slot]; slot = (slot + 1) & mask)
            if (same(i, m_names[slot] - 1)) return true;
        m_names[slot] = uint32_t(i + 1);
    }
    return false;
}

bool CReader::Object(CValue* out) {
    ++m_depth;
    const int32_t index = Open(true);
    const size_t base = m_members.size();
    ++m_p;
    Space();
    if (*m_p != '}') {
        for (;;) {
            if (*m_p != '"') return false;
            ++m_p;
            Member member{};
            if (!String(&member.key, &member.length, false)) return false;
            const size_t at = m_members.size();
            m_members.push_back(member);
            Space();
            if (*m_p != ':') return false;
            ++m_p;
            Space();
            CValue value{};
            bool null = false;
            if (!Value(&value, &null)) return false;
            m_members[at].value = value;
            m_members[at].null = null;
            Space();
            if (*m_p == '}') break;
            if (*m_p != ',') return false;
            ++m_p;
            Space();
        }
    }
    ++m_p;
    // json-c keeps one member per name, at its first place with its last
    // value; such texts are rare and are left to it.
    if (Repeats(base)) return false;
    CDS_Map* map = DS_Maps().Get(index);
    for (size_t i = base; i < m_members.size(); ++i) {
        Member& m = m_members[i];
        if (m.null) CValue::Free(&m.key);  // null members are left out
        else map->AppendOwned(&m.key, &m.value);
    }
    m_members.resize(base);
    m_open.pop_back();
    --m_depth;
    *out = Real(index, kDSMarkMap);
    return true;
}

bool CReader::Array(CValue* out) {
    ++m_depth;
    const int32_t index = Open(false);
    const size_t base = m_elements.size();
    ++m_p;
    Space();
    if (*m_p != ']') {
        for (;;) {
            CValue value{};
            bool null = false;
            if (!Value(&value, &null)) return false;
            m_elements.push_back(value);
            Space();
            if (*m_p == ']') break;
            if (*m_p != ',') return false;
            ++m_p;
            Space();
        }
    }
    ++m_p;
    CDS_List* list = DS_Lists().Get(index);
    list->Reserve(int32_t(m_elements.size() - base));
    for (size_t i = base; i < m_elements.size(); ++i) list->AddOwned(&m_elements[i]);
    m_elements.resize(base);
    m_open.pop_back();
    --m_depth;
    *out = Real(index, kDSMarkList);
    return true;
}

bool CReader::Read(JsonForm form, int32_t* map) {
    if (form == JsonForm::Object) {
        Space();
        CValue top{};
        if (*m_p != '{' || !Object(&top)) return false;
        Space();
        if (m_p != m_end) {  // json-c stops after the first value; left to it
            Release(&top);
            return false;
        }
        *map = int32_t(top.real);
        return true;
    }
    ++m_depth;  // the wrapping map
    const int32_t index = Open(true);
    CValue value{};
    bool read = false;
    if (form == JsonForm::Array) {
        Space();
        read = *m_p == '[' && Array(&value);
        Space();
        read = read && m_p == m_end;
    } else {
        size_t length = 0;
        read = String(&value, &length, true);
    }
    if (!read) {
        Release(&value);
        return false;
    }
    CValue key = Text("default", 7);
    DS_Maps().Get(index)->AppendOwned(&key, &value);
    m_open.pop_back();
    *map = index;
    return true;
}

void CReader::Discard() {
    for (Member& m : m_members) {
        CValue::Free(&m.key);
        Release(&m.value);
    }
    for (CValue& v : m_elements) Release(&v);
    for (const OpenContainer& c : m_open) {
        if (c.map) DS_Maps().Destroy(c.index);
        else DS_Lists().Destroy(c.index);
    }
    m_members.clear();
    m_elements.clear();
    m_open.clear();
}

}  // namespace

bool JsonRead_Decode(const std::string& text, JsonForm form, int32_t nesting, int32_t* map) {
    // json-c refuses a text past 2 GiB, wrapped or not.
    if (text.size() >= size_t(INT32_MAX) - 64) return false;
    const int32_t maps = DS_Maps().Count();
    const int32_t lists = DS_Lists().Count();
    CReader reader(text, nesting);
    if (reader.Read(form, map)) return true;
    reader.Discard();
    DS_Maps().TrimTo(maps);
    DS_Lists().TrimTo(lists);
    return false;
}
