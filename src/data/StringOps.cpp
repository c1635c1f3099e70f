// Character-addressed text operations for the string built-ins. Results grow
// in tracked blocks; a result too large for one block is refused (null)
// rather than ending the program.
#include "data/StringOps.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "base/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// A growing text; once a result would pass the block limit it is abandoned.
struct TextBuilder {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    void Append(const char* bytes, size_t n) {
        if (failed || n == 0) return;
        // The extra byte is for the terminator. Once a text is refused here, failed makes later
        // appends do nothing, so a result with a piece missing is never handed out.
        const size_t needed = length + n + 1;
        if (needed >= MemoryManager::kMaxBlockSize) {
            failed = true;
            return;
        }
        if (needed > capacity) {
            // Doubling keeps reallocations few when many pieces are appended: with a capacity of
            // 64, a need of 70 gives 128. The cap below still leaves room, because needed was just
            // found to be under the limit.
            size_t grown = std::max<size_t>({capacity * 2, needed, 64});
            grown = std::min<size_t>(grown, MemoryManager::kMaxBlockSize - 1);
            data = static_cast<char*>(MEM_REALLOC(data, grown));
            capacity = grown;
        }
        memcpy(data + length, bytes, n);
        length += n;
        data[length] = '\0';
    }
    void Append(const char* text) {
        if (text != nullptr) Append(text, strlen(text));
    }
    // The finished text ("" when nothing was appended), or null on failure.
    char* Take() {
        if (failed) {
            MEM_FREE(data);
            return nullptr;
        }
        // The builder has no destructor, so Take must end every use: it hands the block to the
        // caller or frees it. data is still null when no append brought any bytes.
        return data != nullptr ? data : String_Duplicate("");
    }
};

const char* Safe(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

const char* StringOps_Char(const char* text, int32_t index) { return StringOps_Skip(Safe(text), index); }

const char* StringOps_Skip(const char* text, int32_t count) {
    const char* p = Safe(text);
    // A count of zero or less leaves p at the start, so a negative index reads as index 0. The
    // terminator is tested before each decode, so p stops on it.
    for (int32_t i = 0; i < count && *p != '\0'; ++i) UTF8_DecodeChar(&p);
    return p;
}

int32_t StringOps_Find(const char* text, const char* sub, const char** at) {
    if (text == nullptr || *text == '\0' || sub == nullptr || *sub == '\0') return -1;
    const int32_t n = UTF8_Length(sub);
    const char* p = text;
    for (int32_t index = 0; *p != '\0'; ++index) {
        if (UTF8_CompareN(p, sub, n) == 0) {
            // The index counts characters while *at is a byte position: "a" in "éa" is found at
            // index 1, two bytes in. Without a match *at is left unwritten, so callers must test
            // the result first.
            if (at != nullptr) *at = p;
            return index;
        }
        UTF8_DecodeChar(&p);
    }
    return -1;
}

int32_t StringOps_Count(const char* text, const char* sub) {
    if (text == nullptr || *text == '\0' || sub == nullptr || *sub == '\0') return 0;
    int32_t count = 0;
    // Resuming at p + 1 and not behind the match counts overlaps: "aa" in "aaaa" matches at bytes
    // 0, 1 and 2 and gives 3.
    for (const char* p = strstr(text, sub); p != nullptr; p = strstr(p + 1, sub)) ++count;
    return count;
}

char* StringOps_Copy(const char* text, int32_t index, int32_t count) {
    const char* start = StringOps_Char(text, index);
    const char* end = StringOps_Skip(start, count);
    return String_DuplicateN(start, static_cast<uint32_t>(end - start));
}

char* StringOps_Delete(const char* text, int32_t index, int32_t count) {
    const char* start = StringOps_Char(text, index);
    // Start and end both point into the original text, so the result is simply what lies before
    // one and from the other on: "hello" with index 1 and count 2 gives "h" and "lo".
    const char* end = StringOps_Skip(start, count);
    TextBuilder out;
    out.Append(Safe(text), static_cast<size_t>(start - Safe(text)));
    out.Append(end);
    return out.Take();
}

char* StringOps_Insert(const char* text, const char* sub, int32_t index) {
    const char* at = StringOps_Char(text, index);
    TextBuilder out;
    out.Append(Safe(text), static_cast<size_t>(at - Safe(text)));
    out.Append(sub);
    out.Append(at);
    return out.Take();
}

char* StringOps_Replace(const char* text, const char* sub, const char* replacement, bool all) {
    TextBuilder out;
    const char* rest = Safe(text);
    const int32_t n = UTF8_Length(sub);
    const char* match;
    // rest points into the original text, never into out, so a replacement that contains sub is
    // not searched again: "aa" replaced by "a" in "aaa" gives "aa". An empty sub is never found,
    // and the text is copied unchanged.
    while (StringOps_Find(rest, sub, &match) >= 0) {
        out.Append(rest, static_cast<size_t>(match - rest));
        out.Append(replacement);
        // The matched characters may be spelt with other bytes than sub's.
        rest = StringOps_Skip(match, n);
        if (!all) break;
    }
    out.Append(rest);
    return out.Take();
}

char* StringOps_Repeat(const char* text, int32_t count) {
    const size_t length = strlen(Safe(text));
    if (count <= 0 || length == 0) return String_Duplicate("");
    // Multiplied in 64 bits so that a large count cannot wrap before the limit is tested. Refusing
    // a total equal to the limit keeps the terminator within it.
    const uint64_t total = static_cast<uint64_t>(length) * static_cast<uint64_t>(count);
    if (total >= MemoryManager::kMaxBlockSize) return nullptr;
    char* result = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(total) + 1, false));
    StringOps_FillRepeated(result, text, length, static_cast<size_t>(count));
    result[total] = '\0';
    return result;
}

size_t StringOps_FillRepeated(char* dest, const char* unit, size_t length, size_t count) {
    const size_t total = length * count;
    if (total == 0) return 0;
    // With a length of 3 and a count of 5, 3 bytes are written here, then 3, 6 and the last 3, so
    // copies ends at 4. Each source ends at or before dest + done, so the memcpy ranges do not
    // overlap.
    memcpy(dest, unit, length);
    size_t copies = 1;
    // What is written already is copied again, so the block doubles each time.
    for (size_t done = length; done < total; done *= 2, ++copies)
        memcpy(dest + done, dest, std::min(done, total - done));
    return copies;
}

char* StringOps_Filter(const char* text, uint32_t keep) {
    const char* source = Safe(text);
    // Filtering only drops bytes, so the source's length is enough for any result.
    char* result = static_cast<char*>(MEM_ALLOC(strlen(source) + 1, false));
    char* w = result;
    for (const char* p = source; *p != '\0'; ++p) {
        const char c = *p;
        // The bytes of a non-ASCII character lie outside both ranges and are dropped.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if ((letter && (keep & STRINGOPS_LETTERS)) || (digit && (keep & STRINGOPS_DIGITS))) *w++ = c;
    }
    *w = '\0';
    return result;
}

char* StringOps_ChangeCase(const char* text, bool upper) {
    char* result = String_Duplicate(Safe(text));
    for (char* p = result; *p != '\0'; ++p) {
        // Each change swaps one byte for one byte, so the copy can be edited in place.
        if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        else if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return result;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Out of the double range: the C library's answer (infinity, or the nearest
// denormal or 0), read in the "C" locale from a span known to be decimal.
double OutOfRange(const char* begin, const char* end) {
    // Not state: the process's one handle on the C locale, made once.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // strtod_l needs a terminated text, and the copy ends where from_chars stopped, so both read
    // the same number.
    char* span = String_DuplicateN(begin, static_cast<uint32_t>(end - begin));
    const double value = strtod_l(span, nullptr, cLocale);
    MEM_FREE(span);
    return value;
}

double ParseDecimal(const char* p) {
    const bool negative = *p == '-';
    // from_chars does not accept a leading '+', so the sign is taken off here and put back at the
    // end.
    if (*p == '-' || *p == '+') ++p;
    // Demanding a digit, or a point followed by one, keeps out the "inf" and "nan" that from_chars
    // would accept, and a second sign as in "--5".
    if (!IsDigit(p[0]) && !(p[0] == '.' && IsDigit(p[1]))) return 0.0;
    double value = 0.0;
    const char* end = p + strlen(p);
    // When the number is out of range, from_chars leaves value unchanged but still sets r.ptr to
    // the number's end, so that span can be read again: "-1e400" gives infinity here and minus
    // infinity after the sign.
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) value = OutOfRange(p, r.ptr);
    else if (r.ec != std::errc()) value = 0.0;
    return negative ? -value : value;
}

}  // namespace

double StringOps_ToReal(const char* text) {
    if (text == nullptr) return 0.0;
    char* ascii = static_cast<char*>(MEM_ALLOC(strlen(text) + 1, false));
    char* w = ascii;
    for (const char* p = text; *p != '\0'; ++p) {
        // Bytes are dropped before trimming and parsing, so digits on both sides of such a
        // character join: "12é3" reads as 123, and blanks next to a removed character at either
        // end are trimmed too.
        if (static_cast<uint8_t>(*p) < 0x80) *w++ = *p;
    }
    *w = '\0';
    char* trimmed = nullptr;
    String_Trim(&trimmed, ascii);
    const double value = ParseDecimal(trimmed);
    MEM_FREE(trimmed);
    MEM_FREE(ascii);
    return value;
}
