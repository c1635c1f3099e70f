// Read-only services over bytecode: instructions printed as text for
// diagnostics, and the line table that maps a bytecode offset to a line of the
// source text for error reports and the debugger.
#pragma once

#include <cstdint>

class VMBuffer;
struct tagIConsole;

// One line-table entry: the code from codeOffset on belongs to the source at
// sourceOffset. Packed because tables may sit anywhere in the game file.
struct __attribute__((packed)) VMLineEntry {
    int32_t codeOffset;
    int32_t sourceOffset;
};
static_assert(sizeof(VMLineEntry) == 8);

const char* VM_OpcodeName(uint8_t opcode);  // "unknown" for anything else
const char* VM_TypeSuffix(uint8_t type);    // by the low nibble; "" for no type

// Prints the instruction at offset as one line and returns the offset of the
// next one. An instruction cut short by the end of the code prints what there
// is, marked "<truncated>", and returns size.
int32_t VM_Disassemble(const uint8_t* data, int32_t size, int32_t offset, tagIConsole* console);

// The last entry at or below the code offset, scanning from the first and
// stopping at the first entry above it; null for a missing or empty table or
// when the first entry is already above.
const VMLineEntry* VM_LineTableFind(const VMBuffer* table, int32_t codeOffset);
// Line feeds among the text's bytes 1..k, k being the entry's source offset
// (at most length - 1 when beyond the text); -1 for no entry or no position.
int32_t VM_LineNumber(const VMLineEntry* entry, const char* text);
// The text of the entry's source line (at most 255 bytes, ending at a line
// break or the end of the text), or "<unknown source line>" for no entry.
struct VMSourceLine {
    char text[256];
};
VMSourceLine VM_SourceLine(const VMLineEntry* entry, const char* text);
