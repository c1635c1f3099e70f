// Disassembler lines, the line table and source-line lookups.
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "script/VM_Format.h"
#include "script/VM_Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Nothing(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

// Little-endian bytes of words and operands, in order.
struct Code {
    std::vector<uint8_t> bytes;
    // Copies the word as it lies in memory, so the low byte comes first only on a little-endian
    // host: 0xC00F0005 is stored as 05 00 0f c0.
    Code& Word(uint32_t w) { return Raw(&w, 4); }
    // The size of T decides how many bytes are appended, so callers spell the type out.
    // Operand<double>(2) adds 8 bytes, while a bare 2 would be taken as an int and add 4.
    template <typename T>
    Code& Operand(T v) { return Raw(&v, sizeof v); }
    Code& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    int32_t Size() const { return static_cast<int32_t>(bytes.size()); }
};

// A string that already reaches the column comes back unchanged; nothing is cut.
std::string Pad(std::string s, size_t column) {
    if (s.size() < column) s.append(column - s.size(), ' ');
    return s;
}

// "offset : bytes", mnemonic at column 36, operand at column 46.
std::string Line(const char* offsetAndBytes, const char* mnemonic, const std::string& operand) {
    // "00000000 : 05000fc0" has 19 characters, so 17 spaces bring it to column 36. A 12-byte
    // instruction gives 11 + 24 = 35 characters and still leaves one space. An empty operand keeps
    // the padding up to column 46, so such lines end in spaces.
    return Pad(Pad(offsetAndBytes, 36) + mnemonic, 46) + operand + "\n";
}

// The operand's bytes as the line prints them.
std::string Hex(uint32_t w) {
    char hex[9];
    // Shifts bind tighter than &, so each term is one byte of w, lowest first: 0x01020304 gives
    // "04030201".
    snprintf(hex, sizeof hex, "%02x%02x%02x%02x", w & 0xFF, w >> 8 & 0xFF, w >> 16 & 0xFF, w >> 24);
    return hex;
}

// Each call prints to a console of its own, and the text is copied into the returned string before
// that console goes away. The value VM_Disassemble returns, the offset to go on from, is handed
// out through next when the caller asks for it.
std::string Disassemble(const Code& code, int32_t offset, int32_t* next = nullptr) {
    TErrStreamConsole out;
    const int32_t n = VM_Disassemble(code.bytes.data(), code.Size(), offset, &out);
    if (next) *next = n;
    return out.Text();
}

class Disassembler : public ::testing::Test {
protected:
    // The table is emptied first so that each name gets the index in its own suffix. With fn_0 to
    // fn_12 registered, 12 is the last index that has a name and 13 the first that has none, which
    // the call.i cases rely on.
    void SetUp() override {
        Code_Function_Free();
        for (int i = 0; i <= 12; ++i) Code_Function_Add(("fn_" + std::to_string(i)).c_str(), Nothing, -1);
    }
    void TearDown() override { Code_Function_Free(); }
};

TEST_F(Disassembler, PrintsOneInstructionPerLine) {
    // Both numbers are given out at run time, so the expected lines build their bytes with Hex
    // instead of spelling them out.
    const uint32_t text = VM_StringIntern("hi \"there\"");
    const uint32_t varWord = VM_VAR_NO_INDEX | static_cast<uint32_t>(Code_Variable_Add("disasm_var"));
    // The top byte of a word is the opcode and the next one holds the types, low half first:
    // 0x03420000 prints conv.i.b. For push.e the low 16 bits are a signed value, so 0xFFFF reads
    // -1. A call whose index has no registered function prints the bare number.
    struct Case {
        Code code;
        std::string line;
        int32_t length;
    } cases[] = {
        {Code().Word(0xC00F0005), Line("00000000 : 05000fc0", "push.e", "5"), 4},
        {Code().Word(0xC00FFFFF), Line("00000000 : ffff0fc0", "push.e", "-1"), 4},
        {Code().Word(0x9D050000), Line("00000000 : 0000059d", "ret.v", ""), 4},
        {Code().Word(0x03420000), Line("00000000 : 00004203", "conv.i.b", ""), 4},
        {Code().Word(0x08000000), Line("00000000 : 00000008", "add.d.d", ""), 4},
        {Code().Word(0xC0040000).Operand<uint32_t>(2), Line("00000000 : 000004c002000000", "push.b", "true"), 8},
        {Code().Word(0xC0040000).Operand<uint32_t>(0), Line("00000000 : 000004c000000000", "push.b", "false"), 8},
        {Code().Word(0xDA020002).Operand<int32_t>(12), Line("00000000 : 020002da0c000000", "call.i", "fn_12"), 8},
        {Code().Word(0xDA020000).Operand<int32_t>(100000), Line("00000000 : 000002daa0860100", "call.i", "100000"), 8},
        {Code().Word(0xDA020000).Operand<int32_t>(13), Line("00000000 : 000002da0d000000", "call.i", "13"), 8},
        {Code().Word(0xC0020000).Operand<int32_t>(-70000), Line("00000000 : 000002c090eefeff", "push.i", "-70000"), 8},
        {Code().Word(0xC0000000).Operand<double>(1.5),
         Line("00000000 : 000000c0000000000000f83f", "push.d", "1.500000"), 12},
        {Code().Word(0xC0010000).Operand<float>(0.25f), Line("00000000 : 000001c00000803e", "push.f", "0.250000"), 8},
        {Code().Word(0xC0030000).Operand<int64_t>(-5000000000LL),
         Line("00000000 : 000003c0000efad5feffffff", "push.l", "-5000000000"), 12},
        {Code().Word(0xC0060000).Operand<uint32_t>(text),
         Line(("00000000 : 000006c0" + Hex(text)).c_str(), "push.s", "\"hi \"there\"\""), 8},
        {Code().Word(0xC0050000).Operand<uint32_t>(varWord),
         Line(("00000000 : 000005c0" + Hex(varWord)).c_str(), "push.v", "$disasm_var$"), 8},
        {Code().Word(0x30000000), Line("00000000 : 00000030", "unknown", "0x00000000"), 4},
    };
    for (const Case& c : cases) {
        int32_t next = -1;
        EXPECT_EQ(Disassemble(c.code, 0, &next), c.line);
        // The instruction starts at offset 0, so the offset returned is also its length: 4 for the
        // word alone, 8 or 12 with an operand.
        EXPECT_EQ(next, c.length) << c.line;
    }
}

TEST_F(Disassembler, BranchTargetsCountWordsFromTheBranch) {
    Code code;
    // Eight filler words put the first branch at 0x20 and the second at 0x24. The low 24 bits are
    // a signed count of words: 0xFFFFFF is -1, so the target is 0x20 - 4 = 0x1c, and 3 gives 0x24
    // + 12 = 0x30. That target lies past the 0x28 bytes of code and is printed all the same.
    for (int i = 0; i < 8; ++i) code.Word(0);
    code.Word(0xB7FFFFFF).Word(VM_BranchWord(OP_BF, 3));
    EXPECT_EQ(Disassemble(code, 0x20), Line("00000020 : ffffffb7", "b", "0x0000001c"));
    EXPECT_EQ(Disassemble(code, 0x24), Line("00000024 : 030000b9", "bf", "0x00000030"));
}

TEST_F(Disassembler, CodeCutShortIsMarkedAndEndsTheWalk) {
    Code cut = Code().Word(0xC0000000).Operand<uint32_t>(0);  // a double operand missing 4 bytes
    int32_t next = 0;
    EXPECT_EQ(Disassemble(cut, 0, &next), Pad(Pad("00000000 : 000000c000000000", 36) + "push.d", 46) + "<truncated>\n");
    // The offset returned is the end of the code, not the 12 a whole push.d would give, so a loop
    // over the buffer stops here.
    EXPECT_EQ(next, 8);

    Code stub;
    stub.bytes = {0x01, 0x02};
    // With fewer than 4 bytes there is no word to decode, so the marker stands where the mnemonic
    // would. Offsets outside the code, past the end or negative, print nothing.
    EXPECT_EQ(Disassemble(stub, 0, &next), Pad("00000000 : 0102", 36) + "<truncated>\n");
    EXPECT_EQ(next, 2);
    EXPECT_EQ(Disassemble(stub, 5, &next), "");
    EXPECT_EQ(Disassemble(stub, -4, &next), "");
}

TEST_F(Disassembler, WholeBufferWalksByOperandSizes) {
    Code code = Code().Word(0xC0000000).Operand<double>(2).Word(0xC00F0001).Word(0x9E0F0000);
    VMBuffer buffer(code.bytes.data(), code.Size(), false);
    TErrStreamConsole out;
    // The loop has no step of its own: each call returns where the next instruction starts. The
    // sizes 12, 4 and 4 give the offsets 0, 0x0c and 0x10.
    for (int32_t at = 0; at < buffer.size;) at = VM_Disassemble(buffer.data, buffer.size, at, &out);
    EXPECT_EQ(std::string(out.Text()), Line("00000000 : 000000c00000000000000040", "push.d", "2.000000") +
                                           Line("0000000c : 01000fc0", "push.e", "1") +
                                           Line("00000010 : 00000f9e", "exit.e", ""));
}

TEST(DisassemblerNames, OpcodesAndTypeSuffixes) {
    EXPECT_STREQ(VM_OpcodeName(0x03), "conv");
    EXPECT_STREQ(VM_OpcodeName(0x16), "sgt");
    EXPECT_STREQ(VM_OpcodeName(0xBB), "pushenv");
    EXPECT_STREQ(VM_OpcodeName(0xFF), "break");
    EXPECT_STREQ(VM_OpcodeName(0x17), "unknown");
    EXPECT_STREQ(VM_OpcodeName(0x00), "unknown");
    // Only the low four bits choose the suffix, so 0xF5 reads as type 5. A type without a suffix
    // gives an empty string, and an opcode without a name gives "unknown".
    EXPECT_STREQ(VM_TypeSuffix(0xF5), ".v");
    EXPECT_STREQ(VM_TypeSuffix(0x0F), ".e");
    EXPECT_STREQ(VM_TypeSuffix(0x07), "");
}

struct LineTable {
    // Must stay declared before buffer: members are initialised in order of declaration, and
    // buffer is built from the address and size of this vector.
    std::vector<VMLineEntry> entries;
    VMBuffer buffer;
    explicit LineTable(std::vector<VMLineEntry> e)
        : entries(std::move(e)),
          buffer(reinterpret_cast<uint8_t*>(entries.data()), static_cast<int32_t>(entries.size() * 8), false) {}
};

TEST(LineTableLookup, FindsTheLastEntryAtOrBelowTheOffset) {
    // An entry covers the code from its offset up to the next entry's: 15 still belongs to the
    // entry at 0, and 16 starts the next. The last entry covers everything after it.
    LineTable table({{0, 100}, {16, 200}, {40, 300}});
    struct Case {
        int32_t offset;
        int32_t source;  // -1: no entry
    } cases[] = {{0, 100}, {15, 100}, {16, 200}, {39, 200}, {40, 300}, {1000, 300}, {-1, -1}};
    for (const Case& c : cases) {
        const VMLineEntry* e = VM_LineTableFind(&table.buffer, c.offset);
        EXPECT_EQ(e ? e->sourceOffset : -1, c.source) << c.offset;
    }
    LineTable late({{8, 1}});
    EXPECT_EQ(VM_LineTableFind(&late.buffer, 4), nullptr);
    LineTable empty({});
    EXPECT_EQ(VM_LineTableFind(&empty.buffer, 4), nullptr);
    EXPECT_EQ(VM_LineTableFind(nullptr, 4), nullptr);
    // A size that is not a whole number of entries never reads the part entry.
    table.buffer.size = 20;
    // 20 bytes hold two whole entries of 8, so the third, at offset 40, is out of sight and the
    // second answers.
    EXPECT_EQ(VM_LineTableFind(&table.buffer, 1000)->sourceOffset, 200);
    table.buffer.size = 0;
}

TEST(LineTableLookup, LineNumbersAndSourceLines) {
    // The b stands at offset 3, after a, \r and \n. Lines count from 0, and an offset on the \r
    // still belongs to the line it ends. A negative offset has line -1 but still yields the text
    // of the first line.
    const char* text = "a\r\nb = c";
    struct Case {
        const char* text;
        int32_t sourceOffset;
        int32_t line;
        const char* source;
    } cases[] = {
        {text, 3, 1, "b = c"},
        {text, 0, 0, "a"},
        {text, 1, 0, "a"},
        {text, 500, 1, "b = c"},          // beyond the text: its last character
        {"x\ny\nz", 4, 2, "z"},
        {"first\nsecond\nthird", 7, 1, "second"},  // a bare line feed ends the line too
        {"", 0, 0, ""},
        {"", 5, -1, ""},
        {text, -3, -1, "a"},
    };
    for (const Case& c : cases) {
        const VMLineEntry entry{0, c.sourceOffset};
        EXPECT_EQ(VM_LineNumber(&entry, c.text), c.line) << c.text << " @" << c.sourceOffset;
        EXPECT_STREQ(VM_SourceLine(&entry, c.text).text, c.source) << c.text << " @" << c.sourceOffset;
    }
    EXPECT_EQ(VM_LineNumber(nullptr, text), -1);
    EXPECT_STREQ(VM_SourceLine(nullptr, text).text, "<unknown source line>");
}

TEST(LineTableLookup, SourceLinesStopAt255BytesWithoutSplittingACharacter) {
    // 254 letters and the two-byte character make 256 bytes, one too many, so the whole character
    // is dropped. With 253 letters the total is exactly 255 and it stays.
    const std::string longLine = std::string(254, 'a') + "\xC3\xA9" + "tail";
    const VMLineEntry entry{0, 0};
    EXPECT_EQ(std::string(VM_SourceLine(&entry, longLine.c_str()).text), std::string(254, 'a'));
    const std::string fits = std::string(253, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(std::string(VM_SourceLine(&entry, fits.c_str()).text), std::string(253, 'a') + "\xC3\xA9");
}

}  // namespace
