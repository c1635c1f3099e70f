// CStream: growth, typed reads at the end of the data, hexadecimal text,
// views, zlib blocks (including damaged and oversized ones) and the byte
// substitution of the old stream formats.
#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using StreamPtr = std::unique_ptr<CStream, decltype(&Stream_Delete)>;
// Streams handed out by the code under test must go back through Stream_Delete, not delete. A null
// result is fine, as unique_ptr then skips the deleter.
StreamPtr Own(CStream* s) { return StreamPtr(s, &Stream_Delete); }

// Reads from the start of the block, whatever the position is. The count is not checked against
// the size, so callers must stay within it.
std::string Bytes(const CStream& s, int64_t count) {
    return std::string(reinterpret_cast<const char*>(s.GetData()), static_cast<size_t>(count));
}

// ToHex hands over a tracked block that the caller must free. When it yields none, the pointer is
// null and the text becomes "<null>", which no hexadecimal output can equal.
std::string ToHexText(const CStream& s) {
    char* text = nullptr;
    s.ToHex(&text);
    std::string out = text ? text : "<null>";
    MEM_FREE(text);
    return out;
}

// Gives a new, empty stream exactly these bytes, position 0.
void Fill(CStream& s, const std::string& bytes) {
    // The stream must be empty: only then does the first write make the size exactly that of the
    // bytes. On a larger block the old tail would remain and count as data.
    ASSERT_EQ(s.GetSize(), 0);
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
}

// The size is that of the grown block, not of the bytes written. The third integer needs 12 bytes
// and doubles 8 to 16, the fourth fits, and the fifth needs 20 and doubles 16 to 32.
TEST(Stream, WritesGrowByDoublingOrToTheNeed) {
    CStream s;
    const struct {
        int64_t size, position;
    } after[] = {{4, 4}, {8, 8}, {16, 12}, {16, 16}, {32, 20}};
    for (int i = 0; i < 5; ++i) {
        s.WriteInteger(i);
        EXPECT_EQ(s.GetSize(), after[i].size) << "after integer " << i;
        EXPECT_EQ(s.GetPosition(), after[i].position) << "after integer " << i;
    }
    // Past the doubling: grows to exactly the need, new bytes zero.
    s.SetPosition(100);
    // The write needs 100 + 4 = 104 bytes. Doubling 32 gives only 64, so the block grows to 104
    // directly.
    s.WriteInteger(-1);
    EXPECT_EQ(s.GetSize(), 104);
    EXPECT_EQ(s.GetData()[50], 0);

    // A source inside the stream's own block survives the block moving.
    CStream self;
    Fill(self, "abcd");
    self.SetPosition(4);
    // Needs 4 + 3 = 7 bytes in a block of 4, so the block grows while the source points into it.
    // Copying from the old address after a move would read freed memory.
    EXPECT_EQ(self.WriteBuffer(self.GetData() + 1, 3), 3);
    EXPECT_EQ(Bytes(self, 7), "abcdbcd");
}

TEST(Stream, TypedValuesRoundTrip) {
    CStream s(3);  // starts zero-filled; writes overwrite from 0
    EXPECT_EQ(Bytes(s, 3), std::string(3, '\0'));
    s.WriteInteger(-2);
    s.WriteReal(-0.1);
    s.WriteBoolean(true);
    s.WriteBoolean(false);
    s.WriteString("hi");
    s.WriteString("");
    s.WriteString(nullptr);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), -2);
    // Exact comparison is right here: the eight bytes of the value are stored and read back
    // without arithmetic.
    EXPECT_EQ(s.ReadReal(), -0.1);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    char* hi = s.ReadString();
    EXPECT_STREQ(hi, "hi");
    MEM_FREE(hi);
    // An empty string and a null one read back alike, as null.
    EXPECT_EQ(s.ReadString(), nullptr);
    // Starts as a non-null value that is never dereferenced, so the check below proves that
    // ReadStringTo stores null instead of leaving the holder alone.
    char* absent = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ReadStringTo(&absent), 0);
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(Bytes(s, 4), std::string("\xFE\xFF\xFF\xFF", 4));  // little-endian
}

TEST(Stream, ReadsAtTheEndTakeWhatRemains) {
    CStream s;
    Fill(s, "\x34\x12");
    // Only two of four bytes exist; the missing high bytes count as zero, giving 0x00001234.
    EXPECT_EQ(s.ReadInteger(), 0x1234);
    EXPECT_EQ(s.GetPosition(), 4);  // the full width, past the size
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), 4);  // stays at the end
    EXPECT_EQ(s.ReadReal(), 0.0);

    CStream r;
    // The length 7 is given because the literal holds zero bytes. The last byte, 0xF0, lands in
    // bits 48 to 55, and the missing eighth byte counts as zero.
    Fill(r, std::string("\x00\x00\x00\x00\x00\x00\xF0", 7));
    EXPECT_EQ(r.ReadReal(), std::bit_cast<double>(uint64_t{0x00F0000000000000}));
    EXPECT_EQ(r.GetPosition(), 8);

    char dest[8] = {};
    r.SetPosition(5);
    // Seven bytes less position 5 leaves 2, so the request for 8 is cut to that.
    EXPECT_EQ(r.ReadBuffer(dest, 8), 2);
    EXPECT_EQ(r.ReadBuffer(dest, 8), 0);
    r.SetPosition(0);
    // A null destination copies nothing and must not move the position either.
    EXPECT_EQ(r.ReadBuffer(nullptr, 8), 0);
    EXPECT_EQ(r.GetPosition(), 0);
}

TEST(Stream, StringLengthsAreBoundedByTheBytesLeft) {
    // Some literals are split after the last escape because a, b and c are hexadecimal digits,
    // which "\x7F" would otherwise take in.
    struct Case {
        std::string bytes;
        const char* text;  // null: absent
        int64_t read;
    } cases[] = {
        {std::string("\xFF\xFF\xFF\x7F" "abc", 7), "abc", 3},     // huge length, 3 bytes left
        {std::string("\x00\x00\x00\x80" "abc", 7), nullptr, 0},   // negative length
        {std::string("\xFF\xFF\xFF\xFF", 4), nullptr, 0},        // -1
        {std::string("\x05\x00", 2), "", 0},                     // short prefix, nothing after it
        {std::string("\x02\x00\x00\x00" "hi!", 7), "hi", 2},
    };
    for (const auto& c : cases) {
        CStream s;
        Fill(s, c.bytes);
        char* text = nullptr;
        EXPECT_EQ(s.ReadStringTo(&text), c.read) << c.text;
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        // Allows for the terminator and up to 15 bytes of rounding. For "abc" the bound is 3 + 1 +
        // 15 = 19 bytes, although the prefix claims 2147483647.
        EXPECT_LE(MemoryManager::GetSize(text), strlen(c.text) + 1 + 15) << "block sized by the claimed length";
        MEM_FREE(text);
    }
}

TEST(Stream, ReadStreamCopiesAtMostWhatRemains) {
    const struct {
        std::string bytes;
        int64_t size;
    } cases[] = {
        {std::string("\x03\x00\x00\x00" "abcd", 8), 3},
        {std::string("\xFF\xFF\xFF\x7F" "ab", 6), 2},
        {std::string("\xF0\xFF\xFF\xFF" "ab", 6), 0},
    };
    for (const auto& c : cases) {
        CStream s;
        Fill(s, c.bytes);
        auto inner = Own(s.ReadStream());
        ASSERT_NE(inner, nullptr);
        // A prefix of 3 takes 3 of the 4 bytes, a huge one is cut to the 2 present, and the
        // negative one gives an empty stream, not null.
        EXPECT_EQ(inner->GetSize(), c.size);
        EXPECT_EQ(inner->GetPosition(), 0);
        if (c.size) {
            EXPECT_EQ(Bytes(*inner, c.size), c.bytes.substr(4, static_cast<size_t>(c.size)));
        }
        // The reader has moved past the 4-byte prefix and the bytes actually copied, e.g. to 4 + 3
        // = 7 in the first case, not by the claimed length.
        EXPECT_EQ(s.GetPosition(), 4 + c.size);
    }
}

TEST(Stream, SeekOrigins) {
    CStream s(10);
    s.SetPosition(3);
    // Origin 0 counts from the start, 1 from the position, 2 from the size; another value leaves
    // the position alone. Results are not held within the data, e.g. 5 - 7 = -2. Sums past the
    // 64-bit range stop at its end, so INT64_MAX - 2 plus INT64_MAX gives INT64_MAX.
    const struct {
        int64_t offset;
        int origin;
        int64_t expect;
    } cases[] = {  // applied in order
        {-4, 2, 6}, {2, 1, 8}, {5, 0, 5}, {99, 3, 5}, {-7, 1, -2},
        {INT64_MAX, 1, INT64_MAX - 2}, {INT64_MAX, 1, INT64_MAX}, {INT64_MIN, 2, INT64_MIN + 10},
        {INT64_MIN, 1, INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(s.Seek(c.offset, c.origin), c.expect) << c.offset << "/" << c.origin;
}

TEST(Stream, NegativeOrWildPositionsNeverTouchMemoryOutsideTheBlock) {
    CStream s;
    Fill(s, "abcd");
    // At -4, position plus the integer's width is exactly 0, so a check of the end alone would let
    // the access through. INT64_MIN tries the far end of the range.
    for (int64_t pos : {int64_t{-1}, int64_t{-4}, INT64_MIN}) {
        s.SetPosition(pos);
        char dest[4] = {};
        EXPECT_EQ(s.ReadInteger(), 0);
        EXPECT_EQ(s.ReadBuffer(dest, 4), 0);
        EXPECT_EQ(s.ReadString(), nullptr);
        EXPECT_EQ(s.GetPosition(), pos);
        // Writes there store nothing.
        EXPECT_EQ(s.WriteBuffer("zz", 2), 0);
        s.WriteInteger(7);
        EXPECT_EQ(s.GetPosition(), pos);
        EXPECT_EQ(Bytes(s, 4), "abcd");
        EXPECT_EQ(ToHexText(s), "<null>");
    }
    // Past the size: ToHex stops at the data.
    s.SetPosition(1000);
    // ToHex covers the bytes from 0 up to the position, here held back to the 4 that exist.
    EXPECT_EQ(ToHexText(s), "61626364");
}

TEST(Stream, GrowthPastTwoGigabytesFailsSafely) {
    CStream s;
    Fill(s, "abcd");
    // The first position passes the limit by 2 bytes, the second leaves no room at all, and adding
    // 4 to INT64_MAX would overflow. Each write must fail before size or position changes.
    for (int64_t pos : {CStream::kMaxSize - 2, CStream::kMaxSize, INT64_MAX}) {
        s.SetPosition(pos);
        EXPECT_EQ(s.WriteBuffer("wxyz", 4), 0);
        s.WriteInteger(1);
        s.WriteString("long enough");
        EXPECT_EQ(s.GetSize(), 4);
        EXPECT_EQ(s.GetPosition(), pos);
    }
}

TEST(Stream, HexText) {
    CStream s;
    // 258 is 0x102, stored low byte first as 02 01 00 00.
    s.WriteInteger(258);
    EXPECT_EQ(ToHexText(s), "02010000");
    s.SetPosition(0);
    // At position 0 no bytes lie before the position, so there is no text, although the stream
    // still holds data.
    EXPECT_EQ(ToHexText(s), "<null>");
    s.WriteBuffer("\xAB\x0F", 2);
    EXPECT_EQ(ToHexText(s), "AB0F");
}

TEST(Stream, FromHexDecodesValidPairs) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0aFF", "\x0A\xFF"},
        {"abc", "\xAB"},            // odd last character ignored
        {"0aZZff", "\x0A\xFF"},     // a broken pair is skipped, not decoded shifted
        {"", ""},
        {"G0", ""},
        {"09afAF", "\x09\xAF\xAF"},
    };
    for (const auto& c : cases) {
        CStream s;
        // Leaves 20 bytes behind, a 4-byte length and 16 characters, so FromHex has old content to
        // replace.
        s.WriteString("previous content");
        s.FromHex(c.text);
        EXPECT_EQ(s.GetSize(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.GetPosition(), 0);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(s, s.GetSize()), c.bytes) << c.text;
        }
        // Growth after a shrink yields zero bytes, not stale ones.
        const int64_t size = s.GetSize();
        // Leaves a gap of 8 bytes that nobody writes. After "0aFF" the size is 2, the integer goes
        // to offset 10, and bytes 2 to 9 must read zero instead of the previous text.
        s.SetPosition(size + 8);
        s.WriteInteger(1);
        EXPECT_EQ(Bytes(s, size + 8).substr(static_cast<size_t>(size)), std::string(8, '\0')) << c.text;
    }
    CStream s;
    s.FromHex(nullptr);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(Stream, CopyAndBorrow) {
    CStream src;
    Fill(src, "0123456789");

    CStream whole;
    whole.WriteBuffer("<", 1);
    src.SetPosition(7);
    // Count 0 also ignores the source's position 7 and starts at its beginning. The borrow flag
    // has no effect here, since the stream ends up with its own copy.
    EXPECT_EQ(whole.CopyFrom(&src, 0, true), 10);  // count 0: whole source, copied
    EXPECT_FALSE(whole.IsBorrowed());
    EXPECT_EQ(Bytes(whole, 11), "<0123456789");
    EXPECT_EQ(src.GetPosition(), 10);

    src.SetPosition(8);
    CStream copy;
    EXPECT_EQ(copy.Copy(&src, 100), 2);  // clipped to what is left
    EXPECT_EQ(Bytes(copy, 2), "89");

    src.SetPosition(2);
    auto view = std::make_unique<CStream>(16);  // owned data is released, not leaked
    // The view covers "234" inside the source's block, so src must outlive it and must not move
    // its block while the view is in use. Both positions advance by 3.
    EXPECT_EQ(view->CopyFrom(&src, 3, true), 3);
    EXPECT_TRUE(view->IsBorrowed());
    EXPECT_EQ(view->GetData(), src.GetData() + 2);
    EXPECT_EQ(view->GetSize(), 3);
    EXPECT_EQ(view->GetPosition(), 3);
    EXPECT_EQ(src.GetPosition(), 5);
    // Growing a view takes a private copy; the source stays as it was.
    view->SetPosition(0);
    // Six bytes do not fit a view of 3, so the data moves to a block of the view's own before the
    // write lands.
    view->WriteBuffer("abcdef", 6);
    EXPECT_FALSE(view->IsBorrowed());
    EXPECT_EQ(Bytes(*view, 6), "abcdef");
    EXPECT_EQ(Bytes(src, 10), "0123456789");
    view.reset();

    // A copying CopyFrom into a view ends the view instead of writing through it.
    src.SetPosition(0);
    CStream view2;
    view2.CopyFrom(&src, 4, true);
    view2.SetPosition(0);
    // The two bytes would fit the view of "0123", but writing them there would alter src. The view
    // first becomes a private copy, then "89" replaces its start, giving "8923".
    view2.CopyFrom(&copy, 0, false);
    EXPECT_FALSE(view2.IsBorrowed());
    EXPECT_EQ(Bytes(view2, 4), "8923");
    EXPECT_EQ(Bytes(src, 10), "0123456789");

    EXPECT_EQ(src.CopyFrom(&src, 0, false), 0);
    EXPECT_EQ(src.CopyFrom(nullptr, 4, false), 0);
}

// ---- compressed blocks ----

std::string g_log;
void CaptureLog(const char* text) { g_log += text; }

// Captures the console so tests can tell a finished decompression from an abandoned one by its
// "Done" line. Each test starts with an empty log.
class StreamZ : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        Console_SetStdoutHook(CaptureLog);
    }
};

// A fixed generator yields letters from a to w, so a given length produces the same bytes on each
// run and failures can be repeated.
std::string Payload(size_t n) {
    std::string out(n, '\0');
    uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>((x >> 16) % 23 + 'a');  // compressible, but not trivially
    }
    return out;
}

TEST_F(StreamZ, RoundTripSmallEmptyAndMultiChunk) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{200000}}) {
        const std::string data = Payload(n);
        CStream src;
        src.WriteBuffer(data.data(), static_cast<int64_t>(n));
        src.WriteBuffer("!", 1);  // the source's position must come back unchanged
        const int64_t srcPosition = src.GetPosition();
        CStream block;
        block.WriteInteger(77);
        // The return value is the source's position, while the whole block is compressed. For n =
        // 5 the extra byte doubles the block from 5 to 10, so this returns 6 and the output below
        // has size 10.
        EXPECT_EQ(block.WriteCompressed(&src), srcPosition);
        EXPECT_EQ(src.GetPosition(), srcPosition);
        block.WriteInteger(88);

        block.SetPosition(0);
        EXPECT_EQ(block.ReadInteger(), 77);
        g_log.clear();
        auto out = Own(ZDecompressStream(&block));
        ASSERT_NE(out, nullptr) << n;
        EXPECT_EQ(out->GetPosition(), 0);
        EXPECT_EQ(out->GetSize(), src.GetSize());  // the source's whole block
        EXPECT_EQ(Bytes(*out, static_cast<int64_t>(n)), data);
        // The marker written after the block is readable only if decompression consumed exactly
        // the length and bytes of the block.
        EXPECT_EQ(block.ReadInteger(), 88) << "position after the block";
        EXPECT_NE(g_log.find("ZDecompressStream "), std::string::npos);
        EXPECT_NE(g_log.find("Done ZDecompressStream\n"), std::string::npos);
    }
}

TEST_F(StreamZ, CompressingItselfAppendsItsOldContent) {
    CStream s;
    s.WriteString("self");
    const int64_t size = s.GetSize();
    // Source and target share one block here. The output starts at 8, right after the old content,
    // and the input must not include bytes that this call itself appends.
    s.WriteCompressed(&s);
    s.SetPosition(size);
    auto out = Own(ZDecompressStream(&s));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(*out, 8), std::string("\x04\0\0\0self", 8));
}

// A compressed block as a stream: 32-bit length then the zlib bytes.
std::string Deflated(const std::string& data) {
    // compressBound gives the worst-case size. compress then sets length to the bytes really used,
    // and the string is cut to that.
    uLongf length = compressBound(data.size());
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(length);
    return out;
}

// The claimed length is independent of the actual bytes, so a test can make the two disagree.
std::string Block(const std::string& zlib, int32_t claimed) {
    std::string out(4, '\0');
    memcpy(out.data(), &claimed, 4);
    return out + zlib;
}

TEST_F(StreamZ, DamagedBlocksGiveNull) {
    const std::string good = Deflated(Payload(50000));
    std::string corrupt = good;
    corrupt[good.size() / 2] ^= 0x55;
    std::string badCheck = good;
    // Flips one bit of the checksum only, so the data inflates completely and the fault shows at
    // the very end.
    badCheck.back() ^= 1;  // Adler-32 trailer
    const int32_t n = static_cast<int32_t>(good.size());
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"corrupt", Block(corrupt, n)},
        {"bad checksum", Block(badCheck, n)},
        {"truncated data", Block(good.substr(0, good.size() / 2), n)},
        {"length cuts it", Block(good, n - 10)},
        {"length 0", Block(good, 0)},
        {"negative length", Block(good, -5)},
        {"no length", std::string("\x10", 1)},
        {"not zlib", Block("hello, world", 12)},
        {"preset dictionary", Block(std::string("\x78\xBB\x00\x00\x00\x01", 6), 6)},
    };
    for (const auto& c : cases) {
        CStream s;
        Fill(s, c.bytes);
        g_log.clear();
        EXPECT_EQ(ZDecompressStream(&s), nullptr) << c.what;
        // A failed block must not log completion either.
        EXPECT_EQ(g_log.find("Done"), std::string::npos) << c.what;
    }
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);

    // Padding after the end marker is ignored.
    CStream padded;
    // The nine zero bytes are counted in the claimed length, so they belong to the block although
    // the zlib data ends before them.
    Fill(padded, Block(good + std::string(9, '\0'), n + 9));
    auto out = Own(ZDecompressStream(&padded));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetSize(), 50000);
}

// A valid zlib stream of `megabytes` MiB of zeros, built from one fully
// flushed 1 MiB deflate segment repeated, so that it costs little to make.
std::string ZeroBomb(int megabytes) {
    std::vector<uint8_t> zeros(1 << 20, 0);
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    std::string first, repeat;
    // The first segment also carries the zlib header, so it can be used only once; the second has
    // none and can be repeated.
    for (std::string* out : {&first, &repeat}) {
        std::vector<uint8_t> chunk(1 << 16);
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(zeros.size());
        // A completely filled output buffer may mean that more is pending, so the loop runs until
        // deflate leaves room.
        do {
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, Z_FULL_FLUSH);  // resets the window: later segments are identical
            out->append(reinterpret_cast<char*>(chunk.data()), chunk.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    // The stream is dropped without being finished, because the final block and the checksum are
    // appended by hand below.
    deflateEnd(&zs);
    uLong adler = adler32(0, nullptr, 0);
    std::string bomb = first;
    for (int i = 0; i < megabytes; ++i) {
        // The checksum covers the uncompressed data, so it runs once per MiB, the first included,
        // while repeat is added only from the second on. For 3 MiB that is first plus two repeats.
        adler = adler32(adler, zeros.data(), static_cast<uInt>(zeros.size()));
        if (i > 0) bomb += repeat;
    }
    bomb += std::string("\x03\x00", 2);  // empty final block
    // The zlib trailer stores the checksum with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) bomb += static_cast<char>(adler >> shift);
    return bomb;
}

TEST_F(StreamZ, OutputPastTheLimitGivesNull) {
    // The construction is sound: a small one inflates.
    CStream small;
    const std::string three = ZeroBomb(3);
    Fill(small, Block(three, static_cast<int32_t>(three.size())));
    auto out = Own(ZDecompressStream(&small));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetSize(), 3 << 20);

    // The shift turns the limit from bytes into MiB; one more puts the output just past it.
    const std::string bomb = ZeroBomb(static_cast<int>(kInflateLimit >> 20) + 1);
    // The compressed form stays below 1 MiB, so the refusal comes from the size of the output, not
    // of the input.
    ASSERT_LT(bomb.size(), 1u << 20);
    CStream s;
    Fill(s, Block(bomb, static_cast<int32_t>(bomb.size())));
    g_log.clear();
    EXPECT_EQ(ZDecompressStream(&s), nullptr);
    EXPECT_EQ(g_log.find("Done"), std::string::npos);
}

TEST_F(StreamZ, ReadBitmapLoadsACompressedBmp) {
    // 2 x 1, 24 bits, one row padded to 8 bytes.
    std::string bmp = "BM";
    auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
    auto le16 = [&](uint16_t v) { bmp += static_cast<char>(v); bmp += static_cast<char>(v >> 8); };
    // 62 is 14 bytes of file header, 40 of info header and 8 of pixels, which therefore start at
    // 54.
    le32(62); le32(0); le32(54);
    le32(40); le32(2); le32(1); le16(1); le16(24); le32(0); le32(8); le32(2835); le32(2835); le32(0); le32(0);
    bmp += std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8);
    CStream content;
    content.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
    CStream s;
    s.WriteInteger(0);      // no bitmap
    s.WriteInteger(1);
    s.WriteCompressed(&content);
    s.WriteInteger(1);      // flag set, block damaged
    s.WriteInteger(3);
    s.WriteBuffer("xyz", 3);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadBitmap(), nullptr);
    // With flag 0 only the 4-byte flag is consumed, so the next record starts right behind it.
    EXPECT_EQ(s.GetPosition(), 4);
    TBitmap* bitmap = s.ReadBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 2);
    EXPECT_EQ(bitmap->GetHeight(), 1);
    EXPECT_EQ(bitmap->GetKind(), 6);
    bitmap->Delete();
    EXPECT_EQ(s.ReadBitmap(), nullptr);
}

// ---- substitution and files ----

TEST(Stream, ScrambleIsAPermutationThatDescrambleUndoes) {
    // Each value sits at its own index, so after scrambling the stream spells out the whole
    // substitution table.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    CStream s;
    Fill(s, all);
    s.Scramble(0xC0FFEEu, 0, 0);
    const std::string scrambled = Bytes(s, 256);
    std::vector<bool> seen(256, false);
    int fixed = 0;
    for (int i = 0; i < 256; ++i) {
        seen[static_cast<uint8_t>(scrambled[i])] = true;
        fixed += static_cast<uint8_t>(scrambled[i]) == i;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
    // A random permutation leaves about one value in place on average, so 16 is a generous bound
    // that still catches a table close to the identity.
    EXPECT_LT(fixed, 16);
    // A count of -1 must reach the end of the data, just as the 0 passed to Scramble does.
    s.Descramble(0xC0FFEEu, 0, -1);
    EXPECT_EQ(Bytes(s, 256), all);

    s.Scramble(1, 0, 0);
    CStream other;
    Fill(other, all);
    other.Scramble(2, 0, 0);
    EXPECT_NE(Bytes(s, 256), Bytes(other, 256)) << "the seed decides the table";
}

TEST(Stream, DescrambleRange) {
    // Ranges are cut to the 10 bytes. Start -5 with count 7 ends at 2, so bytes 0 and 1 change,
    // while count 2 ends at -3 and changes nothing. Count 0 means up to the end, and 3 + INT64_MAX
    // must not overflow.
    const struct {
        int64_t start, count;
        int64_t from, to;  // bytes expected to change
    } cases[] = {{2, 3, 2, 5}, {6, 0, 6, 10}, {8, 100, 8, 10}, {-5, 2, 0, 0},
                 {-5, 7, 0, 2}, {10, 5, 0, 0}, {50, 1, 0, 0}, {3, INT64_MAX, 3, 10}};
    for (const auto& c : cases) {
        CStream s;
        Fill(s, "abcdefghij");
        s.Scramble(99, 0, 0);
        const std::string before = Bytes(s, 10);
        s.Descramble(99, c.start, c.count);
        const std::string after = Bytes(s, 10);
        for (int64_t i = 0; i < 10; ++i) {
            const bool inRange = i >= c.from && i < c.to;
            // Bytes inside the range must be the original letters again; those outside must still
            // hold their scrambled values.
            EXPECT_EQ(after[i], inRange ? "abcdefghij"[i] : before[i]) << c.start << "," << c.count << " byte " << i;
        }
    }
    CStream empty;
    empty.Descramble(1, 0, 0);
    EXPECT_EQ(empty.GetSize(), 0);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(Stream, LoadFromFilePrefersTheSaveAreaAndHonoursTheOffset) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/qm_streamload_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ASSERT_EQ(mkdir((root + "/game").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/save").c_str(), 0700), 0);
    Test_RestartBaseIn((root + "/game").c_str(), (root + "/save").c_str());
    WriteFile(root + "/game/both.bin", "from the game");
    WriteFile(root + "/save/both.bin", "from the save");
    WriteFile(root + "/game/only.bin", "0123456789");

    // Offset 10 equals the file's length and succeeds with no bytes, while 11 fails. A failed load
    // also leaves the stream empty instead of keeping the old content.
    const struct {
        const char* name;
        int64_t offset;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"both.bin", 0, true, "from the save"},
        {"only.bin", 4, true, "456789"},
        {"only.bin", 10, true, ""},
        {"only.bin", 11, false, ""},
        {"only.bin", -1, false, ""},
        {"absent.bin", 0, false, ""},
    };
    for (const auto& c : cases) {
        CStream s;
        s.WriteString("old content");
        EXPECT_EQ(s.LoadFromFile(c.name, c.offset), c.ok) << c.name << "@" << c.offset;
        EXPECT_EQ(s.GetSize(), static_cast<int64_t>(c.bytes.size())) << c.name << "@" << c.offset;
        EXPECT_EQ(s.GetPosition(), 0);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(s, s.GetSize()), c.bytes);
        }
        // Bytes past the size are zero: growth shows no stale file bytes.
        s.SetPosition(s.GetSize() + 4);
        s.WriteBuffer("!", 1);
        // For "only.bin" at offset 4 the size is 6, so "!" lands at offset 10 and bytes 6 to 9
        // must be zero.
        EXPECT_EQ(Bytes(s, s.GetPosition()), c.bytes + std::string(4, '\0') + "!") << c.name << "@" << c.offset;
    }
    // Files go first, then the two directories, then the root, because rmdir removes only empty
    // directories.
    for (const char* f : {"/game/both.bin", "/save/both.bin", "/game/only.bin"}) unlink((root + f).c_str());
    rmdir((root + "/game").c_str());
    rmdir((root + "/save").c_str());
    rmdir(root.c_str());
}

TEST(Stream, SaveToFileWritesTheBytesBeforeThePosition) {
    char dir[] = "/tmp/qm_stream_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/Out.BIN";
    CStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(4);
    // The position, not the size, sets how much is written: 4 of the 6 bytes.
    s.SaveToFile(path.c_str());
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "abcd");
    s.SetPosition(100);  // past the data: only the data
    s.SaveToFile(path.c_str());
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The read asks for 16 bytes, so 6 also shows that nothing beyond the data was written for
    // position 100.
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
    fclose(f);
    s.SaveToFile((std::string(dir) + "/missing/x").c_str());  // silently nothing
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
