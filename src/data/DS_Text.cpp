// Text forms of the containers. Stacks, queues, lists, priority queues and
// grids write a little-endian stream (version, sizes, value records) as two
// upper-case hexadecimal digits per byte; maps write their own form of
// "T:key:value" entries joined by commas. Readers check every size against
// the bytes that remain and decode into temporaries first, so a malformed
// text leaves the container as it was.
#include "base/MemoryManager.h"
#include "data/DS_Grid.h"
#include "data/DS_List.h"
#include "data/DS_Map.h"
#include "data/DS_Priority.h"
#include "data/DS_Stack.h"
#include "data/DS_Value.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// The shortest value record: a kind word alone.
constexpr int64_t kMinRecord = 4;

// Each stream opens with one of these words, and the matching Read accepts no other. The map form
// carries no version.
enum : int32_t { kStackVersion = 101, kQueueVersion = 201, kListVersion = 301, kPriorityVersion = 501,
                 kGridVersion = 601 };

// Gives 0 to 15, or -1 for anything else, which callers must test before combining digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void PutInt(std::string* bytes, int32_t v) {
    // Shifting an unsigned copy keeps negative numbers well defined. The low byte goes first, so
    // 101 is appended as 65 00 00 00 and ends up in the text as "65000000".
    const uint32_t u = static_cast<uint32_t>(v);
    const char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    bytes->append(b, 4);
}

// The result comes from MEM_ALLOC and passes to the caller. Bytes are walked as unsigned, so a
// byte of 0x80 or more still gives table indexes from 0 to 15.
char* ToHexText(const std::string& bytes) {
    auto* text = static_cast<char*>(MEM_ALLOC(bytes.size() * 2 + 1, false));
    char* out = text;
    for (unsigned char b : bytes) {
        *out++ = kHex[b >> 4];
        *out++ = kHex[b & 15];
    }
    *out = 0;
    return text;
}

// Pairs of hexadecimal digits in either case; a pair that is not two digits
// is skipped, as the stream's own decoder does.
std::string FromHexText(const char* text) {
    std::string bytes;
    if (!text) return bytes;
    const size_t n = strlen(text);
    bytes.reserve(n / 2);
    // The bound i + 1 < n drops an odd last digit. Skipping works on whole pairs: "4G41" yields
    // the single byte 0x41, and the pairing never shifts by one digit.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi >= 0 && lo >= 0) bytes.push_back(char(hi << 4 | lo));
    }
    return bytes;
}

// Decoded records, released unless handed over.
struct Records {
    std::vector<CValue> values;
    // Runs on every way out of a Read, so a stream that fails halfway gives back the records
    // decoded so far.
    ~Records() {
        for (CValue& v : values) CValue::Free(&v);
    }
    bool Read(DSReader* reader, int64_t count) {
        // The count comes from the text, so it is held against the remaining bytes before anything
        // is allocated. A negative count fails here too.
        if (!reader->CanHold(count, kMinRecord)) return false;
        // All values start blank, so the destructor can free the ones that a failed read never
        // reached.
        values.resize(size_t(count), CValue{});
        for (CValue& v : values)
            if (!DS_ReadValue(&v, reader)) return false;
        return true;
    }
};

// Starts a stream read: the bytes and a reader past a matching version.
struct StreamIn {
    // Must stay declared before reader: members are built in declaration order, and reader points
    // into this string's buffer. For the same reason a StreamIn is used in place and not copied.
    std::string bytes;
    DSReader reader;
    explicit StreamIn(const char* text) : bytes(FromHexText(text)), reader{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()} {}
    bool Version(int32_t expected) {
        // Set only when Integer succeeds; the && keeps it from being read otherwise. A null or
        // empty text has no bytes and so fails here.
        int32_t version;
        return reader.Integer(&version) && version == expected;
    }
};

void WriteAll(std::string* bytes, const CValue* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(bytes, &values[i]);
}

// Map form: a real is its 8 bytes from the most significant down, stopping
// once every remaining byte is zero.
void PutMapReal(std::string* out, double real) {
    uint64_t u;
    memcpy(&u, &real, 8);
    // Shifting out the bytes already written leaves the rest to test, so only trailing zero bytes
    // are dropped. 1.0 is 3FF0000000000000 and becomes "3FF0", 2.0 becomes "40", and 0.0 becomes
    // an empty field.
    for (int shift = 56; shift >= 0 && (u << (56 - shift)) != 0; shift -= 8) {
        const unsigned b = unsigned(u >> shift) & 0xFF;
        out->push_back(kHex[b >> 4]);
        out->push_back(kHex[b & 15]);
    }
}

void PutMapValue(std::string* out, const CValue* v) {
    if (v->kind == VALUE_STRING) {
        // A null text writes an empty field, and the type digit tells it apart from a real 0.
        // Hexadecimal digits also keep any ':' or ',' in the string from looking like a separator.
        for (const char* p = v->text; p && *p; ++p) {
            const unsigned b = static_cast<unsigned char>(*p);
            out->push_back(kHex[b >> 4]);
            out->push_back(kHex[b & 15]);
        }
    } else {
        PutMapReal(out, v->real);
    }
}

// One key or value of the map form, up to the next ':' or ',' or the end.
bool ParseMapField(const char** at, bool isString, CValue* out) {
    const char* p = *at;
    const char* end = p;
    while (*end && *end != ':' && *end != ',') ++end;
    const size_t digits = size_t(end - p);
    // Stricter than FromHexText: an odd digit or a bad pair rejects the field instead of being
    // skipped.
    if (digits % 2 != 0) return false;
    std::string bytes;
    for (size_t i = 0; i < digits; i += 2) {
        const int hi = HexDigit(p[i]);
        const int lo = HexDigit(p[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(char(hi << 4 | lo));
    }
    *at = end;
    if (isString) {
        out->kind = VALUE_STRING;
        // Set before the checks below, so a rejected field leaves nothing dangling for the caller
        // to free. An empty field stays a null text.
        out->text = nullptr;
        if (!bytes.empty()) {
            // A zero byte would end the C string early and lose the rest, so such a field is
            // refused.
            if (bytes.find('\0') != std::string::npos) return false;
            out->text = static_cast<char*>(MEM_ALLOC(bytes.size() + 1, false));
            // The extra byte copied is the terminator that std::string keeps after its data.
            memcpy(out->text, bytes.data(), bytes.size() + 1);
        }
        return true;
    }
    if (bytes.size() > 8) return false;
    uint64_t u = 0;
    // Undoes PutMapReal: the first byte lands at the top and missing ones stay zero. "3FF0" gives
    // 3F << 56 | F0 << 48, which is 1.0.
    for (size_t i = 0; i < bytes.size(); ++i) u |= uint64_t(uint8_t(bytes[i])) << (56 - 8 * i);
    out->kind = VALUE_REAL;
    memcpy(&out->real, &u, 8);
    return true;
}

}  // namespace

// ---- stack -------------------------------------------------------------------

char* CDS_Stack::Write() const {
    // Records run from the bottom up, so Read can push them in stream order and end with the same
    // top.
    std::string bytes;
    PutInt(&bytes, kStackVersion);
    PutInt(&bytes, m_count);
    WriteAll(&bytes, m_values.data(), m_count);
    return ToHexText(bytes);
}

bool CDS_Stack::Read(const char* text) {
    StreamIn in(text);
    int32_t count;
    Records records;
    // The || chain stops at the first failure, before Clear, so the old contents survive. On
    // success Push copies each value and records frees the originals.
    if (!in.Version(kStackVersion) || !in.reader.Integer(&count) || !records.Read(&in.reader, count)) return false;
    Clear();
    for (CValue& v : records.values) Push(&v);
    return true;
}

// ---- queue -------------------------------------------------------------------

char* CDS_Queue::Write() const {
    std::string bytes;
    PutInt(&bytes, kQueueVersion);
    // Tail comes before head, and the slot count last; Read takes them in this order.
    PutInt(&bytes, m_tail);
    PutInt(&bytes, m_head);
    PutInt(&bytes, m_capacity);
    WriteAll(&bytes, m_slots.data(), m_capacity);
    return ToHexText(bytes);
}

bool CDS_Queue::Read(const char* text) {
    StreamIn in(text);
    int32_t tail, head, slots;
    Records records;
    if (!in.Version(kQueueVersion) || !in.reader.Integer(&tail) || !in.reader.Integer(&head) ||
        !in.reader.Integer(&slots))
        return false;
    // These tests restore the order of indexes that the other queue methods index by. They come
    // before the records, so slots is known not to be negative by then.
    if (head < 0 || head > tail || tail > slots || !records.Read(&in.reader, slots)) return false;
    Clear();
    if (m_slots.size() < size_t(slots)) m_slots.resize(size_t(slots), CValue{});
    for (int32_t i = 0; i < slots; ++i) {
        // Clear released only the slots up to the old m_capacity; those beyond it may still hold
        // values and must be freed before being overwritten.
        CValue::Free(&m_slots[size_t(i)]);
        m_slots[size_t(i)] = records.values[size_t(i)];
        // The slot took over the contents by plain assignment, so the record is blanked to keep
        // its destructor from freeing them.
        records.values[size_t(i)] = CValue{};
    }
    m_capacity = slots;
    m_head = head;
    m_tail = tail;
    return true;
}

// ---- list --------------------------------------------------------------------

char* CDS_List::Write() const {
    std::string bytes;
    PutInt(&bytes, kListVersion);
    PutInt(&bytes, m_count);
    WriteAll(&bytes, m_values.data(), m_count);
    return ToHexText(bytes);
}

bool CDS_List::Read(const char* text) {
    // Same path as the stack: everything is decoded into records before the list changes.
    StreamIn in(text);
    int32_t count;
    Records records;
    if (!in.Version(kListVersion) || !in.reader.Integer(&count) || !records.Read(&in.reader, count)) return false;
    m_count = 0;
    for (CValue& v : records.values) Add(&v);
    return true;
}

// ---- priority queue ----------------------------------------------------------

char* CDS_Priority::Write() const {
    std::string bytes;
    PutInt(&bytes, kPriorityVersion);
    PutInt(&bytes, m_count);
    // All priorities are written first, then all values, and Read relies on that order.
    WriteAll(&bytes, m_priorities.data(), m_count);
    WriteAll(&bytes, m_values.data(), m_count);
    return ToHexText(bytes);
}

bool CDS_Priority::Read(const char* text) {
    StreamIn in(text);
    int32_t count;
    Records priorities, values;
    // Asks for room for both arrays at once, so a count of 3 needs at least 24 bytes. This turns a
    // count away before the first array is decoded.
    if (!in.Version(kPriorityVersion) || !in.reader.Integer(&count) || !in.reader.CanHold(count, 2 * kMinRecord) ||
        !priorities.Read(&in.reader, count) || !values.Read(&in.reader, count))
        return false;
    Clear();
    for (int32_t i = 0; i < count; ++i) Add(&values.values[size_t(i)], &priorities.values[size_t(i)]);
    return true;
}

// ---- grid --------------------------------------------------------------------

char* CDS_Grid::Write() const {
    std::string bytes;
    PutInt(&bytes, kGridVersion);
    PutInt(&bytes, m_width);
    PutInt(&bytes, m_height);
    WriteAll(&bytes, m_cells.data(), int32_t(m_cells.size()));
    return ToHexText(bytes);
}

bool CDS_Grid::Read(const char* text) {
    StreamIn in(text);
    int32_t width, height;
    Records records;
    // The size is checked before the cells are counted, and the product is taken in 64 bits so
    // that it can't overflow an int32_t.
    if (!in.Version(kGridVersion) || !in.reader.Integer(&width) || !in.reader.Integer(&height) ||
        !SizeAllowed(width, height) || !records.Read(&in.reader, int64_t(width) * height))
        return false;
    m_cells.swap(records.values);  // the old cells are released with the records
    m_width = width;
    m_height = height;
    return true;
}

// ---- map ---------------------------------------------------------------------

char* CDS_Map::Write() const {
    std::string out;
    for (const DSMapNode* n = FindFirst(); n; n = After(n)) {
        // Bit 0 marks a string key and bit 1 a string value. Key "a" with the real value 2.0 gives
        // type 1 and the entry "1:61:40".
        const int t = 2 * (n->value.kind == VALUE_STRING) + (n->key.kind == VALUE_STRING);
        out.push_back(kHex[t]);
        out.push_back(':');
        PutMapValue(&out, &n->key);
        out.push_back(':');
        PutMapValue(&out, &n->value);
        out.push_back(',');
    }
    // Read refuses a trailing comma, so the last one is removed. An empty map has none and gives
    // an empty text.
    if (!out.empty()) out.pop_back();
    auto* text = static_cast<char*>(MEM_ALLOC(out.size() + 1, false));
    memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

bool CDS_Map::Read(const char* text) {
    struct Pair {
        CValue key{}, value{};
    };
    std::vector<Pair> pairs;
    // Used for both outcomes below, since a failed parse may leave some complete pairs and one
    // half-filled pair.
    auto release = [&pairs] {
        for (Pair& p : pairs) {
            CValue::Free(&p.key);
            CValue::Free(&p.value);
        }
    };
    // Null counts as an empty text, which parses as no entries and so empties the map.
    const char* at = text ? text : "";
    bool ok = true;
    while (*at) {
        const char t = *at;
        // at[1] can be read because *at is not the terminator. The codes of '0' to '3' end in the
        // bits 00 to 11, so the tests of t below work on the character itself.
        if (t < '0' || t > '3' || at[1] != ':') {
            ok = false;
            break;
        }
        at += 2;
        // The pair joins the vector before it is parsed, so release finds whatever was read into
        // it. The reference p is good only until the next emplace_back.
        pairs.emplace_back();
        Pair& p = pairs.back();
        if (!ParseMapField(&at, (t & 1) != 0, &p.key) || *at != ':') {
            ok = false;
            break;
        }
        ++at;
        // A value has to stop at a comma or the end; a third ':' makes the entry malformed.
        if (!ParseMapField(&at, (t & 2) != 0, &p.value) || *at == ':') {
            ok = false;
            break;
        }
        if (*at == ',') {
            ++at;
            if (!*at) {  // a trailing comma names an entry that is not there
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        // Reached only once the whole text has parsed; until here the map is unchanged.
        Clear();
        for (Pair& p : pairs) Append(&p.key, &p.value);
    }
    release();
    return ok;
}
