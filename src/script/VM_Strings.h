// String operands of push.s are 32-bit identities, never pointers: an id with
// the high bit set indexes a table of texts interned for code made at run
// time; any other non-zero id is an offset into the loaded game file, which
// the loader's resolver turns into the text. Id 0 is the null string.
#pragma once

#include <cstdint>

constexpr uint32_t VM_STRING_INTERNED = 0x80000000u;

// A stable id for the text (the same text gives the same id); null gives 0.
uint32_t VM_StringIntern(const char* text);
// The text an id designates; null for 0, for unknown ids, and for file
// offsets the world's table (fileString) refuses.
const char* VM_StringGet(uint32_t id);

// Releases the interned texts (program end).
void VM_StringFree();
