// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) for the
// base64_ built-ins and the buffer operations.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the destination Base64_Encode needs for length bytes (text and
// terminator).
constexpr size_t Base64_EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }

// Writes the padded text and a terminating 0.
void Base64_Encode(const void* bytes, size_t length, char* dest);

// Decodes a terminated text until "=" or the first character outside the
// alphabet; a trailing group of 2 or 3 characters gives 1 or 2 bytes.
// At most capacity - 1 bytes are written; with terminate a 0 follows them.
void Base64_Decode(const char* text, int64_t capacity, uint8_t* dest, bool terminate);
// The same over at most textLength characters (for text without a
// terminator); returns the bytes written, terminator not counted.
int64_t Base64_DecodeN(const char* text, size_t textLength, int64_t capacity, uint8_t* dest, bool terminate);
