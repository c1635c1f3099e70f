// UTF-8 coding of 16-bit character codes.
#include "base/UTF8.h"

// Decodes and encodes characters of one to three bytes, and counts and compares texts by decoding
// both one character at a time. Decoding moves the caller's cursor, so the loops advance through
// it and stop at the zero byte.
uint16_t UTF8_DecodeChar(const char** cursor) {
    const auto* p = reinterpret_cast<const uint8_t*>(*cursor);
    const uint32_t lead = *p++;
    uint32_t code;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0x20) == 0) {
        // A lead of 0x80 or more with bit 0x20 clear takes this path, stray continuation bytes
        // included.
        code = (lead & 0x1F) << 6;
        if (*p != 0) code += *p++ & 0x3F;
    } else {
        // The bytes E2 82 AC give 0x2000 + 0x80 + 0x2C = 0x20AC.
        code = (lead & 0x0F) << 12;
        if (*p != 0) {
            code += (*p++ & 0x3Fu) << 6;
            if (*p != 0) code += *p++ & 0x3F;
        }
    }
    *cursor = reinterpret_cast<const char*>(p);
    return static_cast<uint16_t>(code);
}

void UTF8_EncodeChar(char** cursor, uint16_t code) {
    auto* p = reinterpret_cast<uint8_t*>(*cursor);
    if (code < 0x80) {
        *p++ = static_cast<uint8_t>(code);
    } else if (code < 0x800) {
        *p++ = static_cast<uint8_t>(0xC0 + ((code >> 6) & 0x1F));
        *p++ = static_cast<uint8_t>(0x80 + (code & 0x3F));
    } else {
        *p++ = static_cast<uint8_t>(0xE0 + ((code >> 12) & 0x0F));
        *p++ = static_cast<uint8_t>(0x80 + ((code >> 6) & 0x3F));
        *p++ = static_cast<uint8_t>(0x80 + (code & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

int32_t UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (*text != 0) {
        UTF8_DecodeChar(&text);
        ++n;
    }
    return n;
}

namespace {

// Code of the character at the cursor without moving it; 0 at the end.
int32_t PeekCode(const char* p) { return *p != 0 ? UTF8_DecodeChar(&p) : 0; }

// Compares up to limit characters (no limit when limit < 0).
int32_t CompareCodes(const char* a, const char* b, int64_t limit) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        // When one text ends first, its side counts as 0: "ab" against "abc" gives 0 - 99 = -99.
        // If both end together the result is 0.
        if (*a == 0 || *b == 0) return PeekCode(a) - PeekCode(b);
        const int32_t ca = UTF8_DecodeChar(&a);
        const int32_t cb = UTF8_DecodeChar(&b);
        if (ca != cb) return ca - cb;
    }
    return 0;
}

}  // namespace

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
    // CompareCodes takes a negative limit as no limit, so a negative n must be stopped here.
    return n > 0 ? CompareCodes(a, b, n) : 0;
}
