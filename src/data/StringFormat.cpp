// string_format's number text. The digits come from std::to_chars, which is
// exact like glibc's printf and never reads the locale.
#include "data/StringFormat.h"

#include "base/MemoryManager.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Sign, 309 integer digits of the largest double, point, decimals.
constexpr int32_t kMaxDigits = 1 + 309 + 1 + kStringFormatMaxDecimals;

}  // namespace

char* StringFormat_Fixed(double x, int32_t width, int32_t decimals) {
    width = std::clamp(width, -kStringFormatMaxWidth, kStringFormatMaxWidth);
    decimals = std::clamp(decimals, 0, kStringFormatMaxDecimals);
    char digits[kMaxDigits + 8];
    const std::to_chars_result r =
        std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, decimals);
    const int32_t length = r.ec == std::errc() ? static_cast<int32_t>(r.ptr - digits) : 0;

    const bool left = width < 0;
    const int32_t field = std::max(length, left ? -width : width);
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(field) + 1, false));
    const int32_t pad = field - length;
    if (left) {
        memcpy(text, digits, static_cast<size_t>(length));
        memset(text + length, ' ', static_cast<size_t>(pad));
    } else {
        memset(text, ' ', static_cast<size_t>(pad));
        memcpy(text + pad, digits, static_cast<size_t>(length));
    }
    text[field] = '\0';
    return text;
}
