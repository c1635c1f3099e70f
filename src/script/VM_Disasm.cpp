// Disassembler and line table. Everything here reads within the given bounds:
// the code's size, the table's size and the source text's terminator.
#include "script/VM_Disasm.h"

#include "base/Console.h"
#include "base/UTF8.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"
#include "script/VM_Opcodes.gen.h"
#include "script/VM_Strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The offset and its separator take 11 characters and the 24 hex digits of a 12-byte instruction
// end at 35, which leaves one space before the mnemonic.
constexpr int kBytesColumn = 36;
constexpr int kOperandColumn = 46;
constexpr int32_t kSourceLineSize = sizeof(VMSourceLine::text);

// A line assembled before it is printed, so the console sees whole lines.
struct LineBuilder {
    char text[160];
    int used = 0;

    // The implicit this is argument 1, so the format is argument 2 and its values start at 3.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= static_cast<int>(sizeof text) - 1) return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, so used is clamped to the
        // last index, where the NUL stands: at 150, a 20-character piece gives 159, not 170. A
        // negative result leaves the line as it was.
        if (n > 0) used = std::min(used + n, static_cast<int>(sizeof text) - 1);
    }
    // A line already past the column gets no padding, so a long mnemonic runs straight into its
    // operand.
    void PadTo(int column) {
        while (used < column && used < static_cast<int>(sizeof text) - 1) text[used++] = ' ';
        text[used] = 0;
    }
};

template <typename T>
T Read(const uint8_t* at) {
    // An 8-byte operand follows a 4-byte word and may be misaligned for its type, so it is copied
    // rather than read through a cast pointer.
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

void AppendMnemonic(LineBuilder& line, uint8_t op, uint8_t types) {
    line.Append("%s", VM_OpcodeName(op));
    // Bits 0x80 and 0x20 of the opcode tell how many types to print: one for 0x82 (dup), two for
    // 0x08 (add), none once 0x20 is set, as in 0xB7 (b). The two-type form prints the low nibble
    // first.
    if ((op & 0xA0) == 0x80) {
        line.Append("%s", VM_TypeSuffix(types));
    } else if ((op & 0xA0) == 0) {
        line.Append("%s%s", VM_TypeSuffix(types & 0x0F), VM_TypeSuffix(types >> 4));
    }
    line.PadTo(kOperandColumn);
}

void PrintOperand(tagIConsole* console, const LineBuilder& line, uint8_t op, uint32_t word,
                  const uint8_t* operand) {
    const char* prefix = line.text;
    switch (VM_Type1(word)) {
        case VMT_DOUBLE: console->Output("%s%f\n", prefix, Read<double>(operand)); return;
        case VMT_FLOAT: console->Output("%s%f\n", prefix, static_cast<double>(Read<float>(operand))); return;
        case VMT_INT: {
            const int32_t value = Read<int32_t>(operand);
            // Only a call's id below the script base is looked up as a built-in; a script's id, or
            // one without a function, prints as a number.
            const BuiltinFunction* function =
                op == OP_CALL && value < VM_SCRIPT_ID_BASE ? Code_Function_Get(value) : nullptr;
            if (function != nullptr) {
                console->Output("%s%s\n", prefix, function->name);
            } else {
                console->Output("%s%d\n", prefix, value);
            }
            return;
        }
        case VMT_LONG:
            console->Output("%s%lld\n", prefix, static_cast<long long>(Read<int64_t>(operand)));
            return;
        case VMT_BOOL: console->Output("%s%s\n", prefix, operand[0] != 0 ? "true" : "false"); return;
        case VMT_VAR: {
            // The operand's other bits are flags about index and instance, so they are masked off
            // before the name lookup.
            const int32_t id = static_cast<int32_t>(Read<uint32_t>(operand) & VM_VAR_ID_MASK);
            console->Output("%s$%s$\n", prefix, Code_Variable_Name(id));
            return;
        }
        case VMT_STRING: {
            const char* text = VM_StringGet(Read<uint32_t>(operand));
            console->Output("%s\"%s\"\n", prefix, text != nullptr ? text : "");
            return;
        }
        // Here the value sits in the instruction word itself, so the operand bytes are not read.
        case VMT_NONE: console->Output("%s%d\n", prefix, VM_Immediate(word)); return;
        default: console->Output("%s\n", prefix); return;
    }
}

}  // namespace

const char* VM_OpcodeName(uint8_t opcode) { return kVMOpcodeNames[opcode]; }

const char* VM_TypeSuffix(uint8_t type) { return kVMTypeSuffix[type & 0x0F]; }

int32_t VM_Disassemble(const uint8_t* data, int32_t size, int32_t offset, tagIConsole* console) {
    // Returning size ends a caller's loop that feeds each result back in as the next offset.
    if (data == nullptr || offset < 0 || offset >= size) return size;
    const int32_t available = size - offset;
    const uint8_t* at = data + offset;

    LineBuilder line;
    line.Append("%08x : ", static_cast<uint32_t>(offset));
    if (available < 4) {
        for (int32_t i = 0; i < available; ++i) line.Append("%02x", at[i]);
        line.PadTo(kBytesColumn);
        console->Output("%s<truncated>\n", line.text);
        return size;
    }

    const uint32_t word = Read<uint32_t>(at);
    const uint8_t op = VM_Op(word);
    const uint8_t types = VM_TypeByte(word);
    const int32_t length = 4 + (VM_HasOperand(op) ? VM_OperandSize(types) : 0);
    const bool complete = length <= available;
    // The hex dump stops at the bytes that exist, so a cut instruction is not read past the end.
    const int32_t shown = complete ? length : available;

    for (int32_t i = 0; i < shown; ++i) line.Append("%02x", at[i]);
    line.PadTo(kBytesColumn);
    AppendMnemonic(line, op, types);

    if (!complete) {
        console->Output("%s<truncated>\n", line.text);
        return size;
    }
    if (VM_HasOperand(op)) {
        PrintOperand(console, line, op, word, at + 4);
    } else if ((op & 0x20) != 0) {
        // Branch offsets count words from the branch's own word: at 0x20, an offset of 3 gives
        // 0x2c and -2 gives 0x18. The sum is made in 64 bits so it cannot overflow.
        const int64_t target = static_cast<int64_t>(offset) + 4 * static_cast<int64_t>(VM_BranchOffset(word));
        console->Output("%s0x%08x\n", line.text, static_cast<uint32_t>(target));
    } else {
        console->Output("%s\n", line.text);
    }
    return offset + length;
}

const VMLineEntry* VM_LineTableFind(const VMBuffer* table, int32_t codeOffset) {
    if (table == nullptr || table->data == nullptr || table->size < 8) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(table->data);
    const int32_t count = table->size / 8;
    const VMLineEntry* found = nullptr;
    // Stopping at the first larger offset relies on entries sorted by code offset. With entries at
    // 4, 12 and 20, offset 15 finds the one at 12 and offset 3 finds none.
    for (int32_t i = 0; i < count && entries[i].codeOffset <= codeOffset; ++i) found = &entries[i];
    return found;
}

int32_t VM_LineNumber(const VMLineEntry* entry, const char* text) {
    if (entry == nullptr) return -1;
    const int64_t length = text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
    int64_t k = entry->sourceOffset;
    // An offset equal to the length stays and reaches the terminator, which is no line feed. Past
    // an empty text k becomes -1 and the result is -1.
    if (k > length) k = length - 1;
    if (k < 0) return -1;
    int32_t lines = 0;
    // Lines count from 0, and a line feed at byte 0 is not counted. In "a\nb\nc" offset 4 passes
    // the feeds at 1 and 3 and gives 2.
    for (int64_t i = 1; i <= k; ++i) {
        if (text[i] == '\n') ++lines;
    }
    return lines;
}

VMSourceLine VM_SourceLine(const VMLineEntry* entry, const char* text) {
    VMSourceLine line;
    if (entry == nullptr) {
        snprintf(line.text, sizeof line.text, "%s", "<unknown source line>");
        return line;
    }
    if (text == nullptr) text = "";
    const int32_t n = UTF8_Length(text);
    // The offset is taken in characters here, and one past the text falls back to the last
    // character. An empty text can give -1, which simply skips the loop below.
    const int32_t m = n < entry->sourceOffset ? n - 1 : entry->sourceOffset;

    const char* cursor = text;
    const char* lineStart = text;
    // Only characters before the position are consumed, so a line feed at the position belongs to
    // the line it ends: in "ab\ncd" offset 2 gives "ab" and offset 3 gives "cd".
    for (int32_t i = 0; i < m && *cursor != 0; ++i) {
        if (UTF8_DecodeChar(&cursor) == '\n') lineStart = cursor;
    }

    // A line ends at a carriage return or at a line feed: texts written with
    // bare line feeds would otherwise run on into the following lines.
    char* out = line.text;
    // The last byte is kept for the NUL.
    char* const limit = line.text + kSourceLineSize - 1;
    cursor = lineStart;
    while (*cursor != 0) {
        const uint16_t c = UTF8_DecodeChar(&cursor);
        if (c == '\r' || c == '\n') break;
        // A character that does not fit is left out whole, so the text is not cut inside a
        // sequence: after 254 bytes a 2-byte character ends the copy.
        if (out + UTF8_EncodedSize(c) > limit) break;
        UTF8_EncodeChar(&out, c);
    }
    *out = 0;
    return line;
}
