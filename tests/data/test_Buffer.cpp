// Binary buffers: kinds, alignment, wrapping, seeking, the type conversions,
// bulk operations, the slot table, and script values carried through them.
#include "data/Buffer.h"
#include "data/Data_State.h"

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Exercises the binary buffers through small helpers that wrap a number in a CValue, call Write,
// Read, Poke or Peek, and unwrap the result. Typed writes and reads move the position and obey
// alignment, while Peek and Poke take an offset and do neither, so tests use them to prepare and
// inspect bytes. Expected contents are given as whole byte vectors, so padding and untouched bytes
// are checked as well. Later parts use the same buffers for files under a temporary folder, for
// the global slot table, and for script values written out and read back.
CValue Real(double d) {
    CValue v = {};
    v.real = d;
    return v;
}

// A string value over a literal: Write and Poke only read it.
CValue Text(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    v.text = const_cast<char*>(text);
    return v;
}

// Returns the status of the write: 0 when stored, -1 for a type that cannot be written, -2 when
// the value does not fit, and -4 for a type a fast buffer does not hold.
int32_t Put(IBuffer& b, int32_t type, double d) {
    CValue v = Real(d);
    return b.Write(type, &v);
}

// The number is copied out before the value is freed. At the end of a standard buffer the value
// itself comes back as -3, the same as the status, so callers that must tell it from stored data
// pass rc.
double Get(IBuffer& b, int32_t type, int32_t* rc = nullptr) {
    CValue v = {};
    const int32_t r = b.Read(type, &v);
    if (rc) *rc = r;
    const double d = v.real;
    CValue::Free(&v);
    return d;
}

// Starts from 99 so that a Peek which leaves the value untouched is told apart from one that sets
// it to 0.
double PeekAt(IBuffer& b, int32_t offset, int32_t type) {
    CValue v = Real(99);
    b.Peek(offset, type, &v);
    return v.real;
}

void PokeAt(IBuffer& b, int32_t offset, int32_t type, double d) {
    CValue v = Real(d);
    b.Poke(offset, type, &v);
}

// Covers the whole size, not just what has been written up to the position.
std::vector<uint8_t> Bytes(const IBuffer& b) { return {b.GetData(), b.GetData() + b.GetSize()}; }

std::string StringResult(void (IBuffer::*op)(CValue*, int32_t, int32_t), IBuffer& b, int32_t offset,
                         int32_t size) {
    CValue v = Real(-1);
    (b.*op)(&v, offset, size);
    std::string s = v.Kind() == VALUE_STRING && v.text ? v.text : "<none>";
    CValue::Free(&v);
    return s;
}

// ---- kinds, alignment and typed access --------------------------------------------------

TEST(Buffer, FixedBufferRefusesWhatDoesNotFit) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    EXPECT_EQ(Put(b, BUFFER_U32, 1), 0);
    // The four bytes are used up, and a refused write leaves the content as it was.
    EXPECT_EQ(Put(b, BUFFER_U8, 2), -2);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 0, 0, 0}));
    // Any unknown kind number acts as fixed.
    Buffer_Standard odd(2, 7, 1);
    EXPECT_EQ(Put(odd, BUFFER_U32, 1), -2);
    EXPECT_EQ(odd.GetSize(), 2);
}

TEST(Buffer, GrowBufferDoubles) {
    Buffer_Standard b(3, BUFFER_GROW, 1);
    EXPECT_EQ(Put(b, BUFFER_F64, 1.5), 0);
    EXPECT_EQ(b.GetSize(), 12);  // 3 -> 6 -> 12
    EXPECT_EQ(b.GetPosition(), 8);

    Buffer_Standard bytes(2, BUFFER_GROW, 1);
    Put(bytes, BUFFER_U8, 1);
    EXPECT_EQ(bytes.GetSize(), 2);
    Put(bytes, BUFFER_U8, 2);
    EXPECT_EQ(bytes.GetSize(), 4);  // the last byte written doubles at once
    Put(bytes, BUFFER_U16, 3);
    EXPECT_EQ(bytes.GetSize(), 4);  // other types wait for the next value
}

TEST(Buffer, EmptyGrowBufferGrowsToTheNeed) {
    Buffer_Standard b;
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetKind(), BUFFER_GROW);
    // Doubling cannot leave zero, so the first write sets the size to the four bytes it needs; the
    // second doubles 4 to 8.
    EXPECT_EQ(Put(b, BUFFER_S32, -9), 0);
    EXPECT_EQ(b.GetSize(), 4);
    EXPECT_EQ(Put(b, BUFFER_S32, 10), 0);
    EXPECT_EQ(b.GetSize(), 8);
    b.Seek(0, 0);
    EXPECT_EQ(Get(b, BUFFER_S32), -9);
    EXPECT_EQ(Get(b, BUFFER_S32), 10);
}

TEST(Buffer, AlignmentPadsTypedAccess) {
    // Requests are rounded up to a power of two between 1 and 1024: 100 becomes 128, 2048 is cut
    // to 1024, and zero or less becomes 1.
    struct Case { int32_t requested, used; } cases[] = {
        {3, 4}, {512, 512}, {1024, 1024}, {2048, 1024}, {1, 1}, {0, 1}, {-5, 1}, {100, 128},
    };
    for (const Case& c : cases) EXPECT_EQ(Buffer_AlignmentFor(c.requested), c.used) << c.requested;

    Buffer_Standard b(8, BUFFER_FIXED, 4);
    // Marks the gap with Poke, which leaves the position at 0, so the check below can show that
    // padding is skipped and not cleared.
    for (int i = 1; i <= 3; ++i) PokeAt(b, i, BUFFER_U8, 0xAA);
    Put(b, BUFFER_U8, 7);
    // The position is 1 after the byte; it rounds up to 4 for this write and ends at 6.
    Put(b, BUFFER_U16, 9);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{7, 0xAA, 0xAA, 0xAA, 9, 0, 0, 0}));
    EXPECT_EQ(b.GetPosition(), 6);
    // The block's address is aligned as well, not only the offsets inside it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetData()) % 4, 0u);
    Buffer_Standard big(8, BUFFER_FIXED, 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.GetData()) % 1024, 0u);
}

TEST(Buffer, WrapValuesStraddleTheEnd) {
    Buffer_Standard b(5, BUFFER_WRAP, 1);
    b.Seek(0, 4);
    // 258 is 0x0102, stored low byte first: 2 goes to the last byte and 1 to the first, which
    // leaves the position at 1.
    EXPECT_EQ(Put(b, BUFFER_U16, 258), 0);
    EXPECT_EQ(b.GetData()[4], 0x02);
    EXPECT_EQ(b.GetData()[0], 0x01);
    EXPECT_EQ(b.GetPosition(), 1);
    b.Seek(0, 4);
    EXPECT_EQ(Get(b, BUFFER_U16), 258);
    // A string longer than the buffer keeps wrapping; its last bytes win.
    Buffer_Standard w(3, BUFFER_WRAP, 1);
    CValue s = Text("abcde");
    // Six bytes with the terminator go into three: a, b, c are written first and then replaced by
    // d, e and the zero.
    EXPECT_EQ(w.Write(BUFFER_STRING, &s), 0);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{'d', 'e', 0}));
}

TEST(Buffer, WrapCarriesThePhaseOfTheAlignment) {
    // Size 6, alignment 4: after one wrap the slots sit at 2 and 6 - not 0 and 4.
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    Put(b, BUFFER_U32, 0x11111111);
    Put(b, BUFFER_U32, 0x22222222);  // bytes 4, 5, 0, 1
    EXPECT_EQ(b.GetPosition(), 2);
    // The phase carries what the wrap added: six bytes modulo 4 is 2. Position 2 plus phase 2 is
    // 4, a multiple of the alignment, so the next byte needs no padding.
    EXPECT_EQ(b.GetPhase(), 2);
    Put(b, BUFFER_U8, 0x33);  // at 2: aligned under the phase
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0x22, 0x22, 0x33, 0x11, 0x22, 0x22}));
    EXPECT_EQ(b.GetPosition(), 3);
    Put(b, BUFFER_U8, 0x44);  // 3 rounds up to 6 under phase 2, that is 0 with phase 2+6
    EXPECT_EQ(b.GetData()[0], 0x44);
    EXPECT_EQ(b.GetPhase(), 0);
}

TEST(Buffer, ReadsAtTheEnd) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    int32_t rc = 0;
    // Leaves one byte. The two-byte read fails without moving the position, so the single byte can
    // still be read afterwards.
    b.Seek(0, 3);
    EXPECT_EQ(Get(b, BUFFER_U16, &rc), -3);  // does not fit
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(Get(b, BUFFER_U8, &rc), 0);
    EXPECT_EQ(Get(b, BUFFER_U8, &rc), -3);
    EXPECT_EQ(rc, -3);
    b.Seek(0, 0);
    // This type has a size but no conversion: the read gives 0 with status -1 and still steps over
    // two bytes. Type 12 below has size zero, so the position stays where it is.
    EXPECT_EQ(Get(b, BUFFER_F16, &rc), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(b.GetPosition(), 2);
    EXPECT_EQ(Get(b, 12, &rc), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(b.GetPosition(), 2);
    EXPECT_EQ(Put(b, BUFFER_F16, 1), -1);
    EXPECT_EQ(Put(b, 0, 1), -1);
}

TEST(Buffer, TypeConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers keep their low bits: 263 - 256 = 7, 200 - 256 = -56, 40000 - 65536 = -25536.
    // Fractions are cut toward zero. A signed 32-bit value out of range, or not a number, becomes
    // the smallest int32, and a bool is 1 only above 0.5.
    struct Case { int32_t type; double in, out; } cases[] = {
        {BUFFER_U8, 2.9, 2}, {BUFFER_U8, 263, 7}, {BUFFER_U8, -1, 255},
        {BUFFER_S8, 200, -56}, {BUFFER_S8, -129, 127},
        {BUFFER_U16, 65539, 3}, {BUFFER_S16, 40000, -25536},
        {BUFFER_U32, -1, 4294967295.0}, {BUFFER_U32, 4294967301.0, 5}, {BUFFER_U32, nan, 0},
        {BUFFER_U32, 3e9, 3e9},
        {BUFFER_S32, 3e9, -2147483648.0}, {BUFFER_S32, -2.7, -2}, {BUFFER_S32, nan, -2147483648.0},
        {BUFFER_U8, 1e20, 0},  // out of range: INT32_MIN, low byte 0
        {BUFFER_F32, 0.1, static_cast<double>(0.1f)}, {BUFFER_F32, 1e300, INFINITY},
        {BUFFER_F64, M_PI, M_PI},
        {BUFFER_BOOL, 0.5, 0}, {BUFFER_BOOL, 0.51, 1}, {BUFFER_BOOL, 200, 1}, {BUFFER_BOOL, -3, 0},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(16, BUFFER_FIXED, 1);
        ASSERT_EQ(Put(b, c.type, c.in), 0);
        EXPECT_EQ(b.GetPosition(), IBuffer_SizeOf(c.type));
        b.Seek(0, 0);
        EXPECT_EQ(Get(b, c.type), c.out) << "type " << c.type << " from " << c.in;
        // Peek has its own path to the bytes and must convert the same way as Read.
        EXPECT_EQ(PeekAt(b, 0, c.type), c.out) << "peek type " << c.type;
    }
    // A bool reads back the stored byte.
    Buffer_Standard b(2, BUFFER_FIXED, 1);
    PokeAt(b, 0, BUFFER_U8, 5);
    EXPECT_EQ(Get(b, BUFFER_BOOL), 5);
    EXPECT_EQ(PeekAt(b, 0, BUFFER_BOOL), 5);

    // Indexed by type number. Zero stands for numbers without a fixed size, and the function gives
    // the same for a negative type.
    const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 0};
    for (int32_t t = 0; t <= 12; ++t) EXPECT_EQ(IBuffer_SizeOf(t), sizes[t]) << t;
    EXPECT_EQ(IBuffer_SizeOf(-1), 0);
}

TEST(Buffer, StringsStopAtTheDataEnd) {
    Buffer_Standard b(16, BUFFER_FIXED, 1);
    CValue s = Text("hey");
    EXPECT_EQ(b.Write(BUFFER_STRING, &s), 0);
    // Three letters and the terminator.
    EXPECT_EQ(b.GetPosition(), 4);
    CValue r = Real(5);  // a real has no text: the empty one is stored
    EXPECT_EQ(b.Write(BUFFER_STRING, &r), 0);
    EXPECT_EQ(b.GetPosition(), 5);
    b.Seek(0, 0);
    CValue out = {};
    EXPECT_EQ(b.Read(BUFFER_STRING, &out), 0);
    EXPECT_STREQ(out.text, "hey");
    CValue::Free(&out);

    // A block that ends without a zero: the read stops at the block's end.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(3, false));
    memcpy(block, "abc", 3);
    // Passing true hands the block to the buffer, which frees it, so there is no MEM_FREE for it
    // here. With false the block stays with the caller.
    Buffer_Standard over(block, 3, true);
    char* text = over.ReadString();
    EXPECT_STREQ(text, "abc");
    MEM_FREE(text);
    EXPECT_EQ(over.ReadString(), nullptr);  // nothing left
}

TEST(Buffer, WriteStringAndReadStringCarryNull) {
    Buffer_Standard b(1, BUFFER_GROW, 1);
    b.WriteString(nullptr);
    b.WriteString("x");
    // A null text is stored as a one-byte marker and a terminator, which lets ReadString give null
    // back.
    EXPECT_EQ(b.GetData()[0], 0x04);
    EXPECT_EQ(b.GetData()[1], 0x00);
    b.Seek(0, 0);
    EXPECT_EQ(b.ReadString(), nullptr);
    // ReadString returns a tracked block of its own that the caller frees.
    char* x = b.ReadString();
    EXPECT_STREQ(x, "x");
    MEM_FREE(x);
}

TEST(Buffer, Seek) {
    // Base 0 counts from the start, 1 from the position and 2 backwards from the last byte: 9 - 3
    // = 6 for size 10. Other kinds clamp, a wrap buffer takes the remainder: 5 + 7 = 12 gives 2,
    // and 5 - 7 = -2 gives 8. The rows with INT32_MAX and INT32_MIN need a sum wider than 32 bits.
    struct Case { int32_t size, kind, start, base, offset, expected; } cases[] = {
        {10, BUFFER_FIXED, 0, 2, 0, 9},     // end: offset 0 is the last byte
        {10, BUFFER_FIXED, 0, 2, 3, 6},
        {10, BUFFER_FIXED, 0, 2, -4, 9},
        {10, BUFFER_FIXED, 0, 2, 100, 1},   // lowered to size - 2
        {1, BUFFER_FIXED, 0, 2, 0, 1},      // one byte: position 1
        {10, BUFFER_FIXED, 0, 0, 20, 9},
        {10, BUFFER_FIXED, 5, 0, -3, 0},
        {0, BUFFER_GROW, 0, 0, 5, 0},       // never -1 on an empty buffer
        {10, BUFFER_FIXED, 5, 1, -100, 0},
        {10, BUFFER_FIXED, 5, 1, 100, 9},
        {10, BUFFER_FIXED, 5, 1, INT32_MAX, 9},
        {10, BUFFER_WRAP, 5, 1, 7, 2},
        {10, BUFFER_WRAP, 5, 1, -7, 8},
        {10, BUFFER_WRAP, 5, 1, INT32_MIN, 7},
        {10, BUFFER_FIXED, 5, 3, 1, 5},     // unknown base
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.kind, 1);
        b.Seek(0, c.start);
        EXPECT_EQ(b.Seek(c.base, c.offset), c.expected)
            << c.size << " kind " << c.kind << " from " << c.start << " base " << c.base << " by " << c.offset;
        EXPECT_EQ(b.GetPosition(), c.expected);
    }
}

TEST(Buffer, RelativeWrapSeekCarriesThePhase) {
    // Each pass over the end moves the phase by the size modulo the alignment.
    struct Case { int32_t size, align, start, offset, position, phase; } cases[] = {
        {5, 4, 0, 12, 2, 2},                   // two passes: +1, +1
        {5, 4, 1, -7, 4, 2},                   // two passes back: -1, -1
        {3, 8, 0, 2000000000, 2, 6},           // 666666666 passes, at once
        {3, 8, 0, -2000000000, 1, 7},
        {8, 4, 0, 1000, 0, 0},                 // the size a multiple of the alignment
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, BUFFER_WRAP, c.align);
        b.Seek(0, c.start);
        // From 1 by -7 is -6; two passes of five bytes bring it to 4, and each pass back lowers
        // the phase by one, so 0 becomes 2 modulo 4. The rows with two thousand million need the
        // passes counted by division, since a loop over them would take far too long.
        EXPECT_EQ(b.Seek(1, c.offset), c.position) << c.offset;
        EXPECT_EQ(b.GetPhase(), c.phase) << c.offset;
    }
}

TEST(Buffer, PeekAndPoke) {
    Buffer_Standard b(5, BUFFER_FIXED, 4);
    PokeAt(b, 1, BUFFER_U32, 0x04030201);  // no alignment
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    PokeAt(b, 2, BUFFER_U32, 0xFFFFFFFF);  // would pass the end: nothing
    PokeAt(b, -1, BUFFER_U8, 9);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    // Reading past the end, before the start, or with a type Peek does not support sets the value
    // to 0 instead of leaving the 99 from PeekAt.
    EXPECT_EQ(PeekAt(b, 2, BUFFER_U32), 0);
    EXPECT_EQ(PeekAt(b, -1, BUFFER_U8), 0);
    EXPECT_EQ(PeekAt(b, 0, BUFFER_STRING), 0);
    EXPECT_EQ(PeekAt(b, 0, BUFFER_F16), 0);
    EXPECT_EQ(PeekAt(b, 1, BUFFER_U16), 0x0201);
    EXPECT_EQ(b.GetPosition(), 0);
    CValue s = Text("ab");
    b.Poke(2, BUFFER_STRING, &s);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0, 1, 'a', 'b', 0}));
    b.Poke(3, BUFFER_STRING, &s);  // text and zero need 3 bytes
    // The old 'b' is still there: a string that does not fit whole is not written in part.
    EXPECT_EQ(b.GetData()[3], 'b');

    Buffer_Standard w(5, BUFFER_WRAP, 1);
    // The four bytes land at 3, 4, 0 and 1, and byte 2 keeps its zero. The Peek from 8 also starts
    // at 3 and reads the same value back.
    PokeAt(w, 13, BUFFER_U32, 0x04030201);  // 13 -> 3, then on from the start
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{3, 4, 0, 1, 2}));
    EXPECT_EQ(PeekAt(w, 8, BUFFER_U32), 0x04030201);

    Buffer_Standard g(2, BUFFER_GROW, 1);
    // Offsets 1 to 4 are needed but only two bytes exist, so nothing is stored even though the
    // kind is growing.
    PokeAt(g, 1, BUFFER_U32, 1);  // poke never grows
    EXPECT_EQ(g.GetSize(), 2);
}

TEST(Buffer, FastBufferHoldsBytesOnly) {
    Buffer_Fast f(2, 8);
    EXPECT_EQ(f.GetKind(), BUFFER_FAST);
    EXPECT_EQ(Put(f, BUFFER_S8, 1), -4);
    // 300 - 256 = 44.
    EXPECT_EQ(Put(f, BUFFER_U8, 300), 0);
    EXPECT_EQ(Put(f, BUFFER_U8, -1), 0);  // no alignment step between bytes
    EXPECT_EQ(Put(f, BUFFER_U8, 1), -2);
    EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{44, 255}));
    f.Seek(0, 0);
    int32_t rc = 0;
    EXPECT_EQ(Get(f, BUFFER_U16, &rc), 0);
    EXPECT_EQ(rc, -4);
    EXPECT_EQ(Get(f, BUFFER_U8), 44);
    EXPECT_EQ(Get(f, BUFFER_U8), 255);
    // At its end a fast buffer gives value 0 and status -2, where a standard one gives -3 for
    // both.
    EXPECT_EQ(Get(f, BUFFER_U8, &rc), 0);
    EXPECT_EQ(rc, -2);
    PokeAt(f, 1, BUFFER_U8, 7);
    // Offset 2 is past the end, and the next call uses a type other than the plain byte; both are
    // ignored, so only the Poke at 1 shows in the bytes.
    PokeAt(f, 2, BUFFER_U8, 7);
    PokeAt(f, 0, BUFFER_U16, 7);
    EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{44, 7}));
    EXPECT_EQ(PeekAt(f, 1, BUFFER_U8), 7);
    EXPECT_EQ(PeekAt(f, 0, BUFFER_S8), 0);
    EXPECT_EQ(PeekAt(f, 2, BUFFER_U8), 0);
}

// ---- resizing and putting bytes -------------------------------------------------------

TEST(Buffer, ResizeKeepsAGivenBlockAlone) {
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(4, false));
    memcpy(block, "wxyz", 4);
    {
        Buffer_Standard b(block, 4, false);
        b.Seek(0, 3);
        // The block belongs to the caller, so Resize must copy into a new one that the buffer
        // owns; resizing the given block in place could move or shorten memory still used
        // elsewhere.
        ASSERT_TRUE(b.Resize(2));
        EXPECT_TRUE(b.IsOwned());
        EXPECT_NE(b.GetData(), block);
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'w', 'x'}));
        EXPECT_EQ(b.GetPosition(), 0);  // was past the new end
    }
    EXPECT_EQ(memcmp(block, "wxyz", 4), 0);  // still ours, still intact
    MEM_FREE(block);

    Buffer_Standard b(4, BUFFER_FIXED, 1);
    EXPECT_FALSE(b.Resize(-1));
    EXPECT_FALSE(b.Resize(kBufferMaxSize + 1));
    EXPECT_EQ(b.GetSize(), 4);
    ASSERT_TRUE(b.Resize(6));
    // Bytes gained by growing read as zero.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>(6, 0)));
}

TEST(Buffer, PutBytesByDestinationKind) {
    const uint8_t src[] = {1, 2, 3, 4, 5};
    struct Case {
        int32_t size, kind, srcOffset, count, destOffset;
        std::vector<uint8_t> result;
    } cases[] = {
        {4, BUFFER_FIXED, 0, -1, 2, {0, 0, 1, 2}},            // cut to the room left
        {4, BUFFER_FIXED, -3, 2, -9, {1, 2, 0, 0}},           // offsets clamped
        {4, BUFFER_FIXED, 9, -1, 0, {5, 0, 0, 0}},            // source offset clamped to the last byte
        {4, BUFFER_FIXED, 0, -1, 99, {0, 0, 0, 1}},
        {3, BUFFER_GROW, 1, 3, 2, {0, 0, 2, 3, 4}},           // grows to the need
        {0, BUFFER_FIXED, 0, 2, -4, {1, 2}},                  // an empty buffer grows whatever its kind
        {4, BUFFER_WRAP, 0, 3, 7, {2, 3, 0, 1}},              // 7 -> 3, then on from the start
        {4, BUFFER_WRAP, 0, 5, 0, {5, 2, 3, 4}},              // longer than the buffer: the last bytes win
        {4, BUFFER_WRAP, 0, -1, -1, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.kind, 1);
        // Count -1 means up to the end of the source. For the last row the destination -1 wraps to
        // 3: byte 1 goes there, 2 to 4 fill the start, and 5 replaces the 1, which gives 2, 3, 4,
        // 5.
        EXPECT_TRUE(b.PutBytes(src, 5, false, c.srcOffset, c.count, c.destOffset));
        EXPECT_EQ(Bytes(b), c.result) << "size " << c.size << " kind " << c.kind << " at " << c.destOffset;
    }
    // A wrapping source runs on from its start.
    Buffer_Standard b(6, BUFFER_FIXED, 1);
    // Source offset 8 is 3 in five bytes, so the six bytes run 4, 5, 1, 2, 3, 4.
    EXPECT_TRUE(b.PutBytes(src, 5, true, 8, 6, 0));
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{4, 5, 1, 2, 3, 4}));
    // Growth past the limit is refused and changes nothing.
    Buffer_Standard g(2, BUFFER_GROW, 1);
    // Offset plus count exceeds INT32_MAX, so the needed size has to be worked out in a wider
    // type; a wrapped negative sum would pass the limit check.
    EXPECT_FALSE(g.PutBytes(src, 5, false, 0, 5, INT32_MAX - 2));
    EXPECT_EQ(g.GetSize(), 2);
}

TEST(Buffer, CopyBetweenBuffers) {
    Buffer_Standard src(4, BUFFER_WRAP, 1);
    for (int i = 0; i < 4; ++i) PokeAt(src, i, BUFFER_U8, i + 1);
    Buffer_Standard dst(0, BUFFER_FIXED, 1);
    // The arguments are source offset, size, destination and destination offset. The empty
    // destination grows to six bytes although its kind is fixed, and its position does not move.
    src.Copy(3, 6, &dst, 0);  // wrap source: from 3 round to the start
    EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{4, 1, 2, 3, 4, 1}));
    EXPECT_EQ(dst.GetPosition(), 0);
    // A null destination is ignored; the test passes by not crashing.
    src.Copy(0, 4, nullptr, 0);

    // Onto itself, growing: the source bytes survive the move.
    Buffer_Standard self(4, BUFFER_GROW, 1);
    for (int i = 0; i < 4; ++i) PokeAt(self, i, BUFFER_U8, i + 1);
    // The ranges 0 to 3 and 2 to 5 overlap. A plain forward copy would read bytes it has already
    // replaced and give 1, 2, 1, 2, 1, 2.
    self.Copy(0, 4, &self, 2);
    EXPECT_EQ(Bytes(self), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4}));
}

TEST(Buffer, Fill) {
    // Zeros up to the first aligned slot, values where a whole one fits,
    // zeros between; byte 0 lies before the range.
    Buffer_Standard b(10, BUFFER_FIXED, 4);
    // Marks the bytes so that written zeros differ from bytes that were left alone.
    memset(b.GetData(), 0xAA, 10);
    CValue v = Real(0x0102);
    // Count -1 runs to the end. Bytes 1 to 3 become zero, the value goes to 4 and 5, zeros to 6
    // and 7, and the next value to 8 and 9.
    b.Fill(1, -1, BUFFER_U16, &v, -1, true);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0xAA, 0, 0, 0, 2, 1, 0, 0, 2, 1}));

    // Less than one value left at the end: the fill stops there.
    Buffer_Standard c(11, BUFFER_FIXED, 4);
    memset(c.GetData(), 0xAA, 11);
    CValue w = Real(0x04030201);
    // Slots lie at 0, 4 and 8. At 8 only three bytes remain for a four-byte value, so they keep
    // their marks and are not cleared.
    c.Fill(0, -1, BUFFER_U32, &w, -1, true);
    EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 0xAA, 0xAA, 0xAA}));

    // A wrap buffer lets the value straddle the end.
    Buffer_Standard r(6, BUFFER_WRAP, 1);
    // The value's bytes 1 and 2 go to 4 and 5, then 3 and 4 go to 0 and 1.
    r.Fill(10, 4, BUFFER_U32, &w, -1, true);  // 10 -> 4
    EXPECT_EQ(Bytes(r), (std::vector<uint8_t>{3, 4, 0, 0, 1, 2}));

    CValue s = Text("ab");
    Buffer_Standard t(7, BUFFER_FIXED, 1);
    // One copy with its terminator takes three bytes, so two fit in seven and the last byte keeps
    // its initial zero.
    t.Fill(0, 7, BUFFER_STRING, &s, -1, true);
    EXPECT_EQ(Bytes(t), (std::vector<uint8_t>{'a', 'b', 0, 'a', 'b', 0, 0}));

    // Ranges a fixed buffer does not have, unknown types, empty buffers.
    Buffer_Standard n(4, BUFFER_FIXED, 1);
    // Unlike PutBytes, Fill does not clamp the offset of a fixed buffer: -1 and 4 are both refused
    // outright.
    n.Fill(-1, 4, BUFFER_U8, &v, -1, true);
    n.Fill(4, 4, BUFFER_U8, &v, -1, true);
    n.Fill(0, 4, BUFFER_F16, &v, -1, true);
    EXPECT_EQ(Bytes(n), (std::vector<uint8_t>(4, 0)));
    Buffer_Standard e(0, BUFFER_WRAP, 1);
    e.Fill(0, 100, BUFFER_U8, &v, -1, true);
    EXPECT_EQ(e.GetSize(), 0);
}

// The walk as described, one slot at a time, for wrap runs much longer than
// the buffer: the implementation skips the rounds that are overwritten.
std::vector<uint8_t> FillByWalking(int32_t size, int32_t align, int64_t offset, int64_t count,
                                   const std::vector<uint8_t>& value) {
    // Uses the same 0xAA marks as the buffer under test, so bytes the fill does not reach compare
    // equal.
    std::vector<uint8_t> out(static_cast<size_t>(size), 0xAA);
    // p runs on without wrapping and only the index is reduced by the size. Alignment is therefore
    // judged on the running offset, which is what makes the slots shift from one round to the
    // next.
    int64_t p = offset, end = offset + count;
    // Writes zeros up to the next aligned offset, or to the end of the range if that comes first.
    auto pad = [&] { while (p % align && p < end) out[static_cast<size_t>(p++ % size)] = 0; };
    pad();
    while (p + static_cast<int64_t>(value.size()) <= end) {
        for (uint8_t byte : value) out[static_cast<size_t>(p++ % size)] = byte;
        pad();
    }
    return out;
}

TEST(Buffer, LongWrapFillMatchesTheWalk) {
    // In the first four rows the size is no multiple of the alignment, so the slots fall on other
    // bytes in the next round and skipped rounds must keep that shift. The last row has a value of
    // eight bytes in a buffer of three, so one value overwrites itself.
    struct Case { int32_t size, align, type; double value; int32_t offset, count; } cases[] = {
        {7, 4, BUFFER_U16, 0xBBAA, 0, 1001},
        {7, 4, BUFFER_U16, 0xBBAA, 3, 1000},
        {5, 2, BUFFER_U32, 0x44332211, 1, 777},
        {6, 8, BUFFER_U8, 0x5A, 2, 999},
        {3, 1, BUFFER_F64, 1.0, 0, 100},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, BUFFER_WRAP, c.align);
        memset(b.GetData(), 0xAA, static_cast<size_t>(c.size));
        CValue v = Real(c.value);
        b.Fill(c.offset, c.count, c.type, &v, -1, true);
        // The value's bytes come from a Poke into a scratch buffer at offset 0, so the walk does
        // not need a conversion of its own.
        Buffer_Standard one(8, BUFFER_FIXED, 1);
        one.Poke(0, c.type, &v);
        std::vector<uint8_t> encoded(one.GetData(), one.GetData() + IBuffer_SizeOf(c.type));
        EXPECT_EQ(Bytes(b), FillByWalking(c.size, c.align, c.offset, c.count, encoded)) << c.size << "/" << c.count;
    }
}

// ---- encodings and digests -------------------------------------------------------------

TEST(Buffer, Base64) {
    Buffer_Standard b;
    ASSERT_TRUE(b.Base64Decode("QUJD", 0, -1));
    // Three bytes are decoded but the growing buffer ends up seven long, so its size does not tell
    // the decoded length.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0x41, 0x42, 0x43, 0, 0, 0, 0}));

    Buffer_Standard e(5, BUFFER_FIXED, 1);
    memcpy(e.GetData(), "abcde", 5);
    EXPECT_EQ(StringResult(&IBuffer::Base64Encode, e, 0, 3), "YWJj");
    // Two bytes do not fill a group of three, hence the '=' at the end. In the next call the
    // offset -4 is clamped to 0 and the size 100 is cut to the five bytes present.
    EXPECT_EQ(StringResult(&IBuffer::Base64Encode, e, 3, -1), "ZGU=");
    EXPECT_EQ(StringResult(&IBuffer::Base64Encode, e, -4, 100), "YWJjZGU=");

    // Decoding into a fixed buffer at an offset clips to the room left.
    Buffer_Standard f(4, BUFFER_FIXED, 1);
    memset(f.GetData(), 0xAA, 4);
    ASSERT_TRUE(f.Base64Decode("YWJj", 1, -1));
    EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{0xAA, 'a', 'b', 'c'}));
    EXPECT_FALSE(f.Base64Decode(nullptr, 0, -1));
}

TEST(Buffer, Digests) {
    Buffer_Standard b(5, BUFFER_FIXED, 1);
    memcpy(b.GetData(), "xabcx", 5);
    // Offset 1 and size 3 pick "abc" out of the middle; taking in either x would change the
    // digest.
    EXPECT_EQ(StringResult(&IBuffer::MD5, b, 1, 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(StringResult(&IBuffer::SHA1, b, 1, 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(StringResult(&IBuffer::MD5, b, 5, 0), "d41d8cd98f00b204e9800998ecf8427e");  // offset clamped, no bytes
    // A wrap buffer runs the digest on from its start.
    Buffer_Standard w(3, BUFFER_WRAP, 1);
    memcpy(w.GetData(), "bca", 3);
    // Offset -1 wraps to 2, so the bytes are read as a, b, c, the same text as above.
    EXPECT_EQ(StringResult(&IBuffer::SHA1, w, -1, 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(StringResult(&IBuffer::MD5, w, 2, 3), "900150983cd24fb0d6963f7d28e17f72");
    // An empty buffer gives no digest at all.
    Buffer_Standard empty;
    EXPECT_EQ(StringResult(&IBuffer::MD5, empty, 0, -1), "<none>");
    EXPECT_EQ(StringResult(&IBuffer::SHA1, empty, 0, -1), "<none>");
}

// ---- files ------------------------------------------------------------------------------

class BufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes that run at the same time apart.
        root = std::filesystem::temp_directory_path() / ("qm_buffer_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "game");
        std::filesystem::create_directories(root / "save");
        // The game and save folders must exist first, as the base layer is restarted with them as
        // its two roots.
        Test_RestartBaseIn((root / "game").c_str(), (root / "save").c_str());
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
    }
    void WriteFile(const char* folder, const char* name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before a Load follows.
        std::ofstream(root / folder / name, std::ios::binary) << bytes;
    }
    std::filesystem::path root;
};

TEST_F(BufferFiles, SaveThenLoad) {
    Buffer_Standard b(6, BUFFER_FIXED, 1);
    memcpy(b.GetData(), "abcdef", 6);
    // Offset 2 and size 3 write "cde"; size -1 in the later call writes everything up to the end.
    ASSERT_TRUE(b.Save("part.bin", 2, 3));
    Buffer_Standard loaded;
    ASSERT_TRUE(loaded.Load("part.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(loaded), (std::vector<uint8_t>{'c', 'd', 'e'}));
    ASSERT_TRUE(b.Save("all.bin", 0, -1));
    EXPECT_EQ(std::filesystem::file_size(root / "save" / "all.bin"), 6u);
}

TEST_F(BufferFiles, LoadPrefersTheSaveArea) {
    WriteFile("game", "f.bin", "game");
    Buffer_Standard b;
    ASSERT_TRUE(b.Load("f.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'g', 'a', 'm', 'e'}));
    WriteFile("save", "f.bin", "sv");
    Buffer_Standard fixed(3, BUFFER_FIXED, 1);
    // Both folders hold the file now, and the saved one wins. The last argument is the offset in
    // the buffer: from 2 only one byte of room is left in the fixed size, so just the 's' arrives.
    ASSERT_TRUE(fixed.Load("f.bin", 0, -1, 2));
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{0, 0, 's'}));
    EXPECT_FALSE(b.Load("missing.bin", 0, -1, 0));
    // Web addresses are refused whether the scheme is in lower or upper case.
    for (const char* web : {"http://example.com/f.bin", "HTTPS://example.com/f.bin"})
        EXPECT_FALSE(b.Load(web, 0, -1, 0)) << web;
}

// ---- the slot table -----------------------------------------------------------------------

class BufferSlots : public ::testing::Test {};

TEST_F(BufferSlots, SlotsAreReusedFirstFree) {
    // The slot numbers below hold only if the table starts empty.
    EXPECT_EQ(Data_State.buffers.count, 0);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 0);
    // The table grows by 32 slots at a time, so the count is its capacity and not the number of
    // live buffers.
    EXPECT_EQ(Data_State.buffers.count, 32);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FAST, 1), 1);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(1)), nullptr);
    EXPECT_EQ(Buffer_Get(0)->GetKind(), BUFFER_FIXED);
    Buffer_Delete(0);
    EXPECT_EQ(Buffer_Get(0), nullptr);
    EXPECT_EQ(Buffer_Create(1, BUFFER_WRAP, 2), 0);
    // Occupies slots 2 to 31, so the next request finds no free slot and has to enlarge the table.
    for (int i = 2; i < 32; ++i) Buffer_Create(1, BUFFER_GROW, 1);
    EXPECT_EQ(Buffer_SlotAlloc(), 32);
    EXPECT_EQ(Data_State.buffers.count, 64);
    EXPECT_EQ(Buffer_SlotAlloc(), 32);  // still free until something is stored
    for (int32_t slot : {-1, 64, 1000}) EXPECT_EQ(Buffer_Get(slot), nullptr);
    // Deleting a slot outside the table does nothing.
    Buffer_Delete(-1);
    Buffer_Delete(500);
}

TEST_F(BufferSlots, BadSizesMakeNoBuffer) {
    EXPECT_EQ(Buffer_Create(-1, BUFFER_GROW, 1), -1);
    EXPECT_EQ(Buffer_Create(kBufferMaxSize + 1, BUFFER_GROW, 1), -1);
    EXPECT_EQ(Buffer_CreateFromData(nullptr, 5, false), -1);
    // The count is still zero, so bad arguments are refused before a slot is looked for.
    EXPECT_EQ(Data_State.buffers.count, 0);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(3, true));
    const int32_t slot = Buffer_CreateFromData(block, 3, true);
    // An assertion that stops the test, because the next lines use the buffer without a null
    // check.
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Buffer_Get(slot)->GetData(), block);  // the block itself, freed with the buffer
    EXPECT_EQ(Buffer_Get(slot)->GetKind(), BUFFER_FIXED);
}

// ---- script values through buffers ------------------------------------------------------

std::string TextOf(const CValue& v) {
    char* buffer = nullptr;
    char* pos = nullptr;
    int32_t capacity = 0;
    // The three variables start empty, so ToText allocates the text itself; it is copied into a
    // std::string before the block is freed.
    CValue::ToText(&pos, &buffer, &capacity, &v);
    std::string s = buffer ? buffer : "";
    MEM_FREE(buffer);
    return s;
}

TEST(ValueSerialise, RealLayout) {
    Buffer_Standard b(1, BUFFER_GROW, 1);
    CValue seven = Real(7);
    CValue::Serialise(&seven, &b);
    // The kind comes first as four bytes, then the double in eight, then the two-byte marker for a
    // null text: 14 bytes in all.
    std::vector<uint8_t> expected = {0, 0, 0, 0};
    const double d = 7.0;
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&d), reinterpret_cast<const uint8_t*>(&d) + 8);
    expected.push_back(0x04);
    expected.push_back(0x00);
    // Compares only up to the position, because doubling leaves unused bytes behind it.
    EXPECT_EQ(std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetPosition()), expected);
}

TEST(ValueSerialise, RoundTrips) {
    CValue arr = {}, one = Real(1), str = {}, none = {};
    str.kind = VALUE_STRING;
    str.text = static_cast<char*>(MEM_ALLOC(4, false));
    strcpy(str.text, "two");
    // A string value with a null text, which must not come back as an empty text.
    none.kind = VALUE_STRING;
    CValue::SetElement(&arr, &one, 0);
    // The index is row times kArrayRowStride plus column, so 1 is the second column of row 0.
    CValue::SetElement(&arr, &str, 1);
    CValue::SetElement(&arr, &none, 2 * kArrayRowStride);  // row 1 stays empty
    CValue inner = {};
    // Setting column 1 of an empty array creates column 0 as well, which reads as 0 in the text
    // below.
    CValue::SetElement(&inner, &one, 1);
    CValue::SetElement(&arr, &inner, 2 * kArrayRowStride + 1);
    CValue odd = Real(3);
    odd.kind = 9;
    // With alignment 8 the fields are padded apart, so reading has to take the same steps as
    // writing to find them.
    for (int32_t align : {1, 8}) {
        Buffer_Standard b(1, BUFFER_GROW, align);
        // Four values go into one buffer back to back, so a Deserialise that consumes too much or
        // too little spoils the ones after it.
        for (const CValue* v : {&arr, &none, &str, &odd}) CValue::Serialise(v, &b);
        b.Seek(0, 0);
        CValue back = {}, backNone = {}, backStr = {}, backOdd = {};
        EXPECT_TRUE(CValue::Deserialise(&back, &b));
        EXPECT_TRUE(CValue::Deserialise(&backNone, &b));
        EXPECT_TRUE(CValue::Deserialise(&backStr, &b));
        EXPECT_TRUE(CValue::Deserialise(&backOdd, &b));
        EXPECT_EQ(TextOf(back), "{ 1,two,{ 0,1 } }");  // row 2: empty text, then the array
        EXPECT_EQ(back.array->rowCount, 3);
        EXPECT_EQ(back.array->rows[1].length, 0);
        EXPECT_EQ(back.array->rows[2].elements[0].Kind(), VALUE_STRING);
        EXPECT_EQ(back.array->rows[2].elements[0].text, nullptr);
        EXPECT_EQ(backNone.Kind(), VALUE_STRING);
        EXPECT_EQ(backNone.text, nullptr);
        EXPECT_STREQ(backStr.text, "two");
        EXPECT_EQ(backOdd.kind, 9u);  // only its kind travels
        for (CValue* v : {&back, &backNone, &backStr}) CValue::Free(v);
    }
    // str and inner were put into arr and are still freed here: SetElement leaves the caller's own
    // value with the caller.
    for (CValue* v : {&arr, &str, &inner}) CValue::Free(v);
}

TEST(ValueSerialise, BadDataIsBounded) {
    // Huge row count: refused, no huge allocation.
    Buffer_Standard b(1, BUFFER_GROW, 1);
    // Kind 2 is an array, and the number after it is the row count.
    Put(b, BUFFER_S32, 2);
    Put(b, BUFFER_S32, 0x7FFFFFFF);
    b.Seek(0, 0);
    CValue v = {};
    EXPECT_FALSE(CValue::Deserialise(&v, &b));
    // The value is already an array when the count is refused, but one without rows, so it can be
    // freed as usual.
    EXPECT_EQ(v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(v.array->rowCount, 0);
    CValue::Free(&v);

    // A real that claims a text keeps none.
    Buffer_Standard r(1, BUFFER_GROW, 1);
    Put(r, BUFFER_S32, 0);
    Put(r, BUFFER_F64, 2.5);
    r.WriteString("abc");
    r.Seek(0, 0);
    EXPECT_TRUE(CValue::Deserialise(&v, &r));
    EXPECT_EQ(v.Kind(), VALUE_REAL);
    EXPECT_EQ(v.real, 2.5);
    // The text after the number is read past but not attached, since a real must not carry a
    // pointer.
    EXPECT_EQ(v.pointer, nullptr);

    // Nesting without end: stopped, no stack overflow.
    Buffer_Standard d(1, BUFFER_GROW, 1);
    // One level is kind, one row and one element, 12 bytes, so 5000 levels make 60000 bytes of
    // valid nesting that only a depth limit stops.
    for (int i = 0; i < 5000; ++i) {
        Put(d, BUFFER_S32, 2);
        Put(d, BUFFER_S32, 1);
        Put(d, BUFFER_S32, 1);
    }
    d.Seek(0, 0);
    EXPECT_FALSE(CValue::Deserialise(&v, &d));
    // The levels built before the stop hang from v and are released with it, even though the read
    // returned false.
    CValue::Free(&v);

    // Cut short anywhere: false, and a value that frees cleanly.
    Buffer_Standard full(1, BUFFER_GROW, 1);
    CValue arr = {}, s = {};
    s.kind = VALUE_STRING;
    s.text = static_cast<char*>(MEM_ALLOC(6, false));
    strcpy(s.text, "hello");
    // Row 1, column 1, so the data also holds an empty row 0 and a filler element before the text.
    CValue::SetElement(&arr, &s, kArrayRowStride + 1);
    CValue::Serialise(&arr, &full);
    // The position is used and not the size, which includes unused room from doubling.
    const int32_t length = full.GetPosition();
    for (int32_t n = 0; n < length - 1; ++n) {
        // The buffer has exactly n bytes, so a read beyond the cut cannot land in leftover valid
        // data.
        Buffer_Standard cut(n, BUFFER_FIXED, 1);
        // Skipped for zero bytes, where the buffer may have no block to copy into.
        if (n) memcpy(cut.GetData(), full.GetData(), static_cast<size_t>(n));
        CValue back = {};
        CValue::Deserialise(&back, &cut);
        CValue::Free(&back);
    }
    CValue::Free(&arr);
    CValue::Free(&s);
}

}  // namespace
