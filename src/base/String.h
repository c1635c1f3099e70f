// Byte-text helpers shared by the whole program: joining into a growing
// tracked block, copying, and the plain byte <-> 16-bit conversions used at
// the platform boundary. Every result is a tracked block the caller frees.
#pragma once

#include <cstdint>

// Concatenates the non-null, non-empty texts in order into dest (null allowed),
// grown as needed, and returns the possibly moved block. A text may be dest
// itself or point into it: its old content is used. When every text is null
// or empty the result is null and dest is left as it was (still the caller's).
char* String_Join(char* dest, const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
                  const char* t4 = nullptr, const char* t5 = nullptr, const char* t6 = nullptr,
                  const char* t7 = nullptr, const char* t8 = nullptr, const char* t9 = nullptr,
                  const char* t10 = nullptr);

// Tracked copy of a text; null gives null.
char* String_Duplicate(const char* text);
// Tracked copy of length bytes followed by a terminator.
char* String_DuplicateN(const char* text, uint32_t length);
// Stores into *holder a tracked copy of text without its leading and trailing
// bytes of value 0..32 (space and control characters). Bytes of 0x80 and up
// are text and stay. All-blank or empty gives "", null gives null. The
// holder's previous block (null or tracked) is released after the copy, so
// text may point into it.
void String_Trim(char** holder, const char* text);
// Replaces the tracked text in *holder with a tracked copy of text (null
// clears it); the old block is released after the copy.
void String_Assign(char** holder, const char* text);

// Units before the terminator.
uint32_t String_WideLength(const char16_t* text);
