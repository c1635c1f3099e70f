// String built-ins of the "Math.." group. Positions from scripts are 1-based
// and rounded (halves to even); a wrong argument kind gives a string without
// text (or real 0 where the result is a number), with no report.
#include "bindings/data/Function_Math.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "base/UTF8.h"
#include "data/StringFormat.h"
#include "data/StringOps.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Lets scripts measure, search, cut and build UTF-8 text. A handler checks its argument kinds,
// turns script positions into 0-based offsets and leaves the scanning to StringOps, StringFormat
// or the UTF8 functions. Newly built text goes through Give, which passes the block to result
// without another copy. On a wrong kind, text handlers call GiveNothing while numeric ones just
// return, leaving result as it was. A string value may hold a null text pointer, so handlers test
// for it before they read bytes themselves.
bool IsString(const CValue& v) { return v.Kind() == VALUE_STRING; }
bool IsReal(const CValue& v) { return v.Kind() == VALUE_REAL; }
// A string that holds at least one byte.
bool HasText(const CValue& v) { return IsString(v) && v.text != nullptr && v.text[0] != '\0'; }

// A script position or count: rounded, halves to even.
int32_t Position(double x) { return Convert_RealToInt32(std::nearbyint(x)); }

// Ownership of the block moves to result; nothing here frees it afterwards.
void Give(CValue* result, char* ownedText) { CValue::TakeText(result, ownedText); }
// Leaves a string whose text is null, which is not the same as the "" that GiveCopy(result, "")
// makes.
void GiveNothing(CValue* result) { CValue::TakeText(result, nullptr); }
void GiveCopy(CValue* result, const char* text) { Give(result, String_Duplicate(text)); }
// Takes a length, so the bytes need no terminator; F_Chr and F_AnsiChar pass bare buffers.
void GiveBytes(CValue* result, const char* bytes, uint32_t n) { Give(result, String_DuplicateN(bytes, n)); }

// Reports a non-fatal error worded with printf, whatever its length.
[[gnu::format(printf, 1, 2)]] void ReportFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // A va_list can be walked only once and the measuring call uses it up, so the copy for the
    // second pass is taken beforehand.
    va_copy(again, args);
    // With no buffer, vsnprintf only returns the length the message needs.
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length means the formatting failed; it is treated as 0, and the second pass is
    // skipped.
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n > 0 ? n : 0) + 1, true));
    if (n > 0) vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    Code_Error_Report(text, false);
    MEM_FREE(text);
}

// A truncated format number held to +-limit; NaN counts as 0.
int32_t FormatNumber(double x, int32_t limit) {
    // Must come before the clamp: fmin and fmax ignore a NaN operand, so it would turn into the
    // limit instead of 0.
    if (std::isnan(x)) return 0;
    // Clamping while still in double keeps a huge value such as 1e300 at the limit, where a direct
    // conversion would fall out of the 32-bit range.
    const double held = std::fmax(-limit, std::fmin(limit, std::trunc(x)));
    return Convert_RealToInt32(held);
}

}  // namespace

// ---- conversions -----------------------------------------------------------------

QM_BUILTIN(F_Real) {
    if (IsReal(args[0])) CValue::SetReal(result, args[0].real);
    else if (IsString(args[0])) CValue::SetReal(result, StringOps_ToReal(args[0].text));
}

QM_BUILTIN(F_String) {
    char* text = nullptr;
    char* end = nullptr;
    int32_t capacity = 0;
    // Starts with no buffer and a capacity of 0, so ToText supplies the block that result then
    // takes over.
    CValue::ToText(&end, &text, &capacity, &args[0]);
    Give(result, text);
}

// "%<total - decimals>.<decimals>f", both truncated; widths and decimals
// outside the StringFormat limits are held to them.
QM_BUILTIN(F_StringFormat) {
    if (IsString(args[0])) {
        // A string comes back unchanged, and the other two arguments are not looked at.
        CValue::Copy(result, &args[0]);
        return;
    }
    if (!IsReal(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) return GiveNothing(result);
    const double total = args[1].real, decimals = args[2].real;
    // The total covers the decimals: (3.14159, 6, 2) uses width 6 - 2 = 4 and 2 decimals, giving
    // "3.14".
    Give(result, StringFormat_Fixed(args[0].real, FormatNumber(total - decimals, kStringFormatMaxWidth),
                                    FormatNumber(decimals, kStringFormatMaxDecimals)));
}

QM_BUILTIN(F_Chr) {
    if (!IsReal(args[0])) return GiveNothing(result);
    // Converted without the half-to-even rounding that ansi_char applies through Position.
    const int32_t code = Convert_RealToInt32(args[0].real);
    char bytes[3];
    uint32_t n;
    // Negative codes land here too and keep their low 7 bits: -63 gives 65, an "A".
    if (code <= 127) {
        bytes[0] = static_cast<char>(code & 0x7F);
        // A zero byte would end the string, so code 0 gives a length of 0.
        n = bytes[0] != 0 ? 1 : 0;
    } else if (code <= 2047) {
        // The encoder moves the pointer it is given, so it gets a separate one and bytes still
        // marks the start.
        char* w = bytes;
        UTF8_EncodeChar(&w, static_cast<uint16_t>(code));
        n = 2;
    } else {
        // Always three bytes, even when the low 16 bits would fit fewer.
        const uint32_t c = static_cast<uint32_t>(code) & 0xFFFFu;
        // Splits 16 bits into 4, 6 and 6. For 0x20AC the three bytes are 0xE2, 0x82 and 0xAC.
        bytes[0] = static_cast<char>(0xE0 + ((c >> 12) & 0x0F));
        bytes[1] = static_cast<char>(0x80 + ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 + (c & 0x3F));
        n = 3;
    }
    GiveBytes(result, bytes, n);
}

QM_BUILTIN(F_AnsiChar) {
    if (!IsReal(args[0])) return GiveNothing(result);
    // The rounded value wraps at 256: 321 gives byte 65, and 256 gives 0 and thus an empty string.
    const char byte = static_cast<char>(Position(args[0].real) & 0xFF);
    GiveBytes(result, &byte, byte != 0 ? 1 : 0);
}

QM_BUILTIN(F_Ord) {
    if (!HasText(args[0])) return;
    // The decoder advances its pointer, so it works on a local copy and the argument's text
    // pointer stays put.
    const char* p = args[0].text;
    CValue::SetReal(result, UTF8_DecodeChar(&p));
}

// ---- measuring and searching -------------------------------------------------------

QM_BUILTIN(F_StringLength) {
    if (IsString(args[0])) CValue::SetReal(result, UTF8_Length(args[0].text));
}

QM_BUILTIN(F_StringByteLength) {
    if (IsString(args[0]) && args[0].text != nullptr) CValue::SetReal(result, static_cast<double>(strlen(args[0].text)));
}

QM_BUILTIN(F_StringPos) {
    if (!IsString(args[0]) || !IsString(args[1])) return;
    // Scripts name the sought text first, StringOps_Find takes it second. Adding 1 turns the
    // offset into a script position: "b" in "abc" is found at 1 and reported as 2.
    CValue::SetReal(result, StringOps_Find(args[1].text, args[0].text) + 1);
}

QM_BUILTIN(F_StringCount) {
    if (!IsString(args[0]) || !IsString(args[1])) return;
    // The arguments are swapped here as well: the text to search goes first.
    CValue::SetReal(result, StringOps_Count(args[1].text, args[0].text));
}

// The empty string has no byte to give: 0 (the engine read before the text).
QM_BUILTIN(F_StringByteAt) {
    if (!HasText(args[0]) || !IsReal(args[1])) return;
    const int64_t length = static_cast<int64_t>(strlen(args[0].text));
    int64_t index = Position(args[1].real);
    // Positions outside the text are held to its ends: in "abc", 0 reads the first byte and 9 the
    // third.
    if (index < 1) index = 1;
    if (index > length) index = length;
    // The byte is read as signed, so values from 128 up come out negative: 0xC3 gives -61.
    CValue::SetReal(result, static_cast<int8_t>(args[0].text[index - 1]));
}

// ---- taking apart -----------------------------------------------------------------

QM_BUILTIN(F_StringCopy) {
    if (!IsString(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) return GiveNothing(result);
    const char* text = args[0].text;
    // Kept in 64 bits so that length + 1 and the sums below cannot overflow.
    const int64_t length = UTF8_Length(text);
    const int32_t index = Position(args[1].real);
    const int32_t count = Position(args[2].real);
    // The position just past the last character is still allowed and copies nothing; only beyond
    // it is an error reported.
    if (index > length + 1) {
        ReportFormatted("string_copy(%s, %d, %d): Index is out of bounds", text != nullptr ? text : "", index, count);
        return GiveCopy(result, "");
    }
    // A start below 1 moves to 1, and the count is not shortened for it.
    const int64_t first = index < 1 ? 1 : index;
    int64_t n = count < 0 ? 0 : count;
    // Cuts the count to what is left: for "hello", 4, 10 it is 5 - 4 + 1 = 2, giving "lo".
    if (n > length - first + 1) n = length - first + 1;
    Give(result, StringOps_Copy(text, static_cast<int32_t>(first - 1), static_cast<int32_t>(n)));
}

QM_BUILTIN(F_StringCharAt) {
    if (!IsString(args[0]) || !IsReal(args[1])) return GiveNothing(result);
    const int32_t index = Position(args[1].real);
    // Positions below 1 give the first character. The ternary also avoids subtracting 1 from
    // INT32_MIN.
    const char* at = StringOps_Char(args[0].text, index < 1 ? 0 : index - 1);
    if (*at == '\0') return GiveNothing(result);
    // A character may take several bytes, so its size is the distance to the next one.
    const char* end = StringOps_Skip(at, 1);
    GiveBytes(result, at, static_cast<uint32_t>(end - at));
}

// ---- building ---------------------------------------------------------------------

QM_BUILTIN(F_StringSetByteAt) {
    if (!IsString(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) return GiveNothing(result);
    // The change is made in a copy, so the argument's own text stays as it was.
    char* copy = String_Duplicate(args[0].text);
    const int64_t length = copy != nullptr ? static_cast<int64_t>(strlen(copy)) : 0;
    const int32_t index = Position(args[1].real);
    // A null copy has length 0, so every index fails this test and the copy is never written
    // through. After the report the unchanged copy is still returned.
    if (index < 1 || index > length) Code_Error_Report("string_set_byte_at : index beyond end of string", false);
    else copy[index - 1] = static_cast<char>(Convert_RealToInt32(args[2].real) & 0xFF);
    Give(result, copy);
}

QM_BUILTIN(F_StringDelete) {
    if (!IsString(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) return GiveNothing(result);
    const char* text = args[0].text;
    const int32_t index = Position(args[1].real);
    const int32_t count = Position(args[2].real);
    // A position outside the text or a count below 1 returns the text whole, without a report.
    if (index < 1 || index > UTF8_Length(text) || count <= 0) return GiveCopy(result, text);
    // For "hello", 2, 3 the offset is 1 and three characters go, leaving "ho".
    Give(result, StringOps_Delete(text, index - 1, count));
}

QM_BUILTIN(F_StringInsert) {
    if (!IsString(args[0]) || !IsString(args[1]) || !IsReal(args[2])) return GiveNothing(result);
    const char* sub = args[0].text;
    const char* text = args[1].text;
    if (sub == nullptr || text == nullptr) return GiveNothing(result);
    if (*sub == '\0') return GiveCopy(result, text);
    const int32_t index = Position(args[2].real);
    // The new text goes before the character at the position: "X" into "abc" at 2 uses offset 1
    // and gives "aXbc".
    Give(result, StringOps_Insert(text, sub, index < 1 ? 0 : index - 1));
}

QM_BUILTIN(F_StringLower) {
    if (!IsString(args[0]) || args[0].text == nullptr) return GiveNothing(result);
    Give(result, StringOps_ChangeCase(args[0].text, false));
}

QM_BUILTIN(F_StringUpper) {
    if (!IsString(args[0]) || args[0].text == nullptr) return GiveNothing(result);
    Give(result, StringOps_ChangeCase(args[0].text, true));
}

// A count below 1 gives "" (the engine computed a negative size for a
// negative count); a result too large for one block gives no text.
QM_BUILTIN(F_StringRepeat) {
    // An empty string is turned away here together with wrong kinds, so it gives no text whatever
    // the count.
    if (!HasText(args[0]) || !IsReal(args[1])) return GiveNothing(result);
    Give(result, StringOps_Repeat(args[0].text, Position(args[1].real)));
}

QM_BUILTIN(F_StringLetters) {
    if (!IsString(args[0]) || args[0].text == nullptr) return GiveNothing(result);
    Give(result, StringOps_Filter(args[0].text, STRINGOPS_LETTERS));
}

QM_BUILTIN(F_StringDigits) {
    if (!IsString(args[0]) || args[0].text == nullptr) return GiveNothing(result);
    Give(result, StringOps_Filter(args[0].text, STRINGOPS_DIGITS));
}

QM_BUILTIN(F_StringLettersdigits) {
    if (!IsString(args[0]) || args[0].text == nullptr) return GiveNothing(result);
    // The two flags join into one mask, so a single pass keeps both classes in their original
    // order.
    Give(result, StringOps_Filter(args[0].text, STRINGOPS_LETTERS | STRINGOPS_DIGITS));
}

QM_BUILTIN(F_StringReplace) {
    if (!IsString(args[0]) || !IsString(args[1]) || !IsString(args[2]) || args[0].text == nullptr)
        return GiveNothing(result);
    // The last argument chooses between one replacement (false) and all of them (true). Only the
    // searched text is tested for null; the other two are passed on as they are.
    Give(result, StringOps_Replace(args[0].text, args[1].text, args[2].text, false));
}

QM_BUILTIN(F_StringReplaceAll) {
    if (!IsString(args[0]) || !IsString(args[1]) || !IsString(args[2]) || args[0].text == nullptr)
        return GiveNothing(result);
    Give(result, StringOps_Replace(args[0].text, args[1].text, args[2].text, true));
}
