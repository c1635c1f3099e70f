// The program's UTF-8: characters of one to three bytes carrying 16-bit codes.
// Decoding takes continuation bytes as they come (no validation) but never
// steps past a text's terminator.
#pragma once

#include <cstdint>

// Code at *cursor; the cursor moves past it. A sequence cut short by the
// terminator stops the cursor on the terminator; the missing bits read as 0.
uint16_t UTF8_DecodeChar(const char** cursor);
inline uint16_t UTF8_DecodeChar(char** cursor) {
    return UTF8_DecodeChar(const_cast<const char**>(cursor));
}

// Writes 1 to 3 bytes at *cursor and moves it; no terminator.
void UTF8_EncodeChar(char** cursor, uint16_t code);
// Bytes UTF8_EncodeChar writes for the code.
inline int32_t UTF8_EncodedSize(uint16_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

// Number of characters; null counts as empty.
int32_t UTF8_Length(const char* text);
// code(a) - code(b) at the first difference within the first n characters
// (the terminator reads as 0); 0 for n <= 0. Null texts read as empty.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
