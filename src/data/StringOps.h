// Character-addressed operations on the program's UTF-8 texts, behind the
// string built-ins. Characters are 1 to 3 bytes (16-bit codes); a search
// compares by code at every character position. Null texts read as empty;
// every text returned is a new tracked block.
#pragma once

#include <cstddef>
#include <cstdint>

// The character with 0-based index, or the terminator when the text is shorter.
const char* StringOps_Char(const char* text, int32_t index);
// The byte just past count characters from text (stopping at the terminator).
const char* StringOps_Skip(const char* text, int32_t count);

// 0-based character index of the first occurrence of sub, -1 when there is
// none or either text is empty. *at receives the byte where it starts.
int32_t StringOps_Find(const char* text, const char* sub, const char** at = nullptr);
// Byte occurrences of sub, each search resuming one byte past the previous
// match's start (overlapping matches count); 0 when either text is empty.
int32_t StringOps_Count(const char* text, const char* sub);

// count characters from the 0-based index, both already within the text.
char* StringOps_Copy(const char* text, int32_t index, int32_t count);
// The text without count characters from the 0-based index (cut at the end).
char* StringOps_Delete(const char* text, int32_t index, int32_t count);
// sub inserted before the character with 0-based index (appended past the end).
char* StringOps_Insert(const char* text, const char* sub, int32_t index);
// The first occurrence (or, with all, every occurrence from the left, the
// search resuming behind each replaced part) of sub replaced by replacement.
char* StringOps_Replace(const char* text, const char* sub, const char* replacement, bool all);
// The text count times; null when the result could not be held in one block
// (the caller decides what that means). count <= 0 gives "".
char* StringOps_Repeat(const char* text, int32_t count);
// Writes count copies of the length bytes of unit to dest (no terminator),
// doubling what is written, so a large count costs a few dozen copies of
// growing blocks, not one per repeat. Returns how many copies it made.
size_t StringOps_FillRepeated(char* dest, const char* unit, size_t length, size_t count);

enum : uint32_t {
    STRINGOPS_LETTERS = 1,  // A-Z, a-z
    STRINGOPS_DIGITS = 2,   // 0-9
};
// Only the ASCII letters and/or digits of the text, in order.
char* StringOps_Filter(const char* text, uint32_t keep);
// A copy with ASCII letters turned to lower or upper case.
char* StringOps_ChangeCase(const char* text, bool upper);

// real()'s reading of a text: every byte of a non-ASCII character removed,
// then blanks trimmed from both ends, then the longest prefix that is a
// decimal number (optional sign, digits, point, exponent) read in the "C"
// locale; 0 when there is none. Hexadecimal, "inf" and "nan" are not numbers
// here. Beyond the double range: infinity, or 0 for underflow.
double StringOps_ToReal(const char* text);
