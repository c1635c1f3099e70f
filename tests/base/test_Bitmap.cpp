// In-memory bitmaps, the bitmap loader and the BMP reader.
#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "base/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bitmaps are released through their own Delete(), so a plain unique_ptr, which would use the
// delete operator, does not fit.
struct BitmapDeleter {
    void operator()(IBitmap* b) const { if (b) b->Delete(); }
};
using BitmapPtr = std::unique_ptr<TBitmap, BitmapDeleter>;

// Copies the bytes because p may not be aligned for a 32-bit read. The value comes out in the
// machine's byte order, so it matches the file only on a little-endian machine.
uint32_t Le32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { memcpy(v.data() + at, &x, 2); }

TEST(Bitmap, RowSizeByKind) {
    // Kinds 7 to 3 take 4, 3, 2, 2 and 1 bytes a pixel, kind 2 half a byte and kind 1 one bit.
    // Parts of a byte are dropped: at kind 1, 10 pixels give 1 byte and 7 give 0. An unknown kind
    // such as 42 counts as 4 bytes, and a negative width gives -1.
    struct Case { int32_t kind, width; int64_t row; } cases[] = {
        {7, 10, 40}, {6, 10, 30}, {5, 10, 20}, {4, 10, 20}, {3, 10, 10}, {2, 10, 5}, {1, 10, 1},
        {1, 7, 0}, {42, 10, 40}, {7, -1, -1},
        {7, INT32_MAX, int64_t{INT32_MAX} * 4},  // no 32-bit overflow
    };
    for (const Case& c : cases) EXPECT_EQ(Bitmap_RowSize(c.kind, c.width), c.row) << c.kind << "/" << c.width;

    BitmapPtr b(TBitmap_Create());
    // A new bitmap starts as kind 7. Its row size then follows each change of width or kind at
    // once, before any pixels exist.
    EXPECT_EQ(b->GetKind(), 7);
    b->SetWidth(10);
    EXPECT_EQ(b->RowSize(), 40);
    b->SetKind(6);
    EXPECT_EQ(b->RowSize(), 30);
    b->SetKind(1);
    EXPECT_EQ(b->RowSize(), 1);
    EXPECT_EQ(b->GetExtra(), nullptr);
}

TEST(Bitmap, ScanLineMakesAClearedBlock) {
    BitmapPtr b(TBitmap_Create());
    b->SetWidth(4);
    b->SetHeight(4);
    uint8_t* row = nullptr;
    int32_t rowSize = 0;
    // The return value is the start of the pixels, while the address of the row asked for comes
    // back through row. Row 3 begins 3 x 16 = 48 bytes in.
    uint8_t* pixels = b->GetScanLine(3, &row, &rowSize);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(row, pixels + 48);
    EXPECT_EQ(rowSize, 16);
    EXPECT_EQ(pixels, b->Block() + kBitmapHeaderSize);
    // A 52-byte header and 4 rows of 16 bytes. The header holds the offset of the pixels at byte
    // 8.
    EXPECT_EQ(b->BlockSize(), 52u + 64u);
    EXPECT_EQ(Le32(b->Block() + 8), 52u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(pixels[i], 0);
    // A second call keeps the block.
    EXPECT_EQ(b->GetScanLine(0, nullptr, nullptr), pixels);
    // Rows outside the image get no address.
    EXPECT_EQ(b->GetScanLine(4, &row, nullptr), pixels);
    // Rows 0 to 3 exist. For 4 and -1 the pixels are still returned, so a caller has to check row
    // and not the return value.
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(b->GetScanLine(-1, &row, nullptr), pixels);
    EXPECT_EQ(row, nullptr);
}

TEST(Bitmap, ScanLineFollowsASizeChange) {
    BitmapPtr b(TBitmap_Create());
    b->SetWidth(2);
    b->SetHeight(2);
    // Makes a block with room for 2 x 2 x 4 = 16 bytes of pixels, far too small for the size set
    // next.
    ASSERT_NE(b->GetScanLine(0, nullptr, nullptr), nullptr);
    b->SetWidth(8);
    b->SetHeight(8);
    uint8_t* last = nullptr;
    // The new size has to be noticed here and a larger block made: the last row starts at 7 x 32 =
    // 224 and ends at 256.
    ASSERT_NE(b->GetScanLine(7, &last, nullptr), nullptr);
    memset(last, 0xAB, 32);  // the sanitizer sees any write past the block
    EXPECT_GE(b->BlockSize(), 52u + 8u * 32u);
}

TEST(Bitmap, ScanLineRefusesBadSizes) {
    // 16385 x 16384 x 4 is 65536 bytes more than 1 GiB. The last three pass 32 bits: 65536 x 65536
    // at one byte a pixel is exactly 2 to the 32nd, which would wrap to 0 and look like a tiny
    // image.
    struct Case { int32_t width, height, kind; } cases[] = {
        {-1, 4, 7}, {4, -1, 7}, {16385, 16384, 7}, {INT32_MAX, 1, 7}, {65536, 65536, 3}, {1 << 30, 2, 6},
    };
    for (const Case& c : cases) {
        BitmapPtr b(TBitmap_Create());
        b->SetWidth(c.width);
        b->SetHeight(c.height);
        b->SetKind(c.kind);
        // Both start with values that a refusal must not leave behind, so the checks prove that
        // they were written and not just skipped.
        uint8_t* row = reinterpret_cast<uint8_t*>(1);
        int32_t rowSize = -1;
        EXPECT_EQ(b->GetScanLine(0, &row, &rowSize), nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(rowSize, 0);
        EXPECT_EQ(b->Block(), nullptr);
    }
}

TEST(Bitmap, SetImageChecksTheHeaderAgainstTheBlock) {
    uint32_t size = 0;
    // 3 x 2 pixels of 4 bytes are 24 bytes after the 52-byte header, and that total comes back in
    // size.
    uint8_t* block = Bitmap_NewBlock32(3, 2, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 52u + 24u);
    BitmapPtr b(TBitmap_Create());
    // The test hands the block over and does not free it afterwards, neither here nor in the
    // refused cases below.
    EXPECT_TRUE(b->SetImage(block, size));
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetHeight(), 2);
    EXPECT_EQ(b->RowSize(), 12);
    EXPECT_EQ(b->Pixels(), b->Block() + 52);

    // Header claims more rows than the block holds.
    uint8_t* lying = Bitmap_NewBlock32(3, 2, &size);
    uint32_t tall = 1000;
    // The height is at byte 20 of the header. 1000 rows of 12 bytes would need 12000 bytes where
    // the block has 24.
    memcpy(lying + 20, &tall, 4);
    EXPECT_FALSE(b->SetImage(lying, size));
    // The image accepted earlier is gone too: a refused block leaves the bitmap without any.
    EXPECT_EQ(b->Block(), nullptr);
    // Pixel offset past the end.
    uint8_t* far = Bitmap_NewBlock32(1, 1, &size);
    uint32_t offset = 0x7FFFFFF0;
    memcpy(far + 8, &offset, 4);
    EXPECT_FALSE(b->SetImage(far, size));
    // Shorter than a header.
    auto* tiny = static_cast<uint8_t*>(MEM_ALLOC(10, true));
    // Ten bytes end before the height at byte 20, so the length has to be checked before any field
    // is read.
    EXPECT_FALSE(b->SetImage(tiny, 10));
    // On failure the size is set to 0, so the value of the previous call does not linger.
    EXPECT_EQ(Bitmap_NewBlock32(-1, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Bitmap, AssignCopiesPixelsAndSize) {
    BitmapPtr src(TBitmap_Create());
    src->SetWidth(2);
    src->SetHeight(3);
    src->SetKind(6);
    uint8_t* row = nullptr;
    // The block is made by this call. The byte set next is the last of the image: 2 x 6 + 5 = 17
    // of 0 to 17.
    src->GetScanLine(2, &row, nullptr);
    row[5] = 0x77;
    BitmapPtr dst(TBitmap_Create());
    dst->Assign(src.get());
    EXPECT_EQ(dst->GetWidth(), 2);
    EXPECT_EQ(dst->GetHeight(), 3);
    EXPECT_EQ(dst->GetKind(), 6);
    EXPECT_EQ(dst->RowSize(), 6);
    // The copy has its own block, so the write to dst further down must not show in src.
    ASSERT_NE(dst->Block(), src->Block());
    EXPECT_EQ(dst->Pixels()[2 * 6 + 5], 0x77);
    dst->Pixels()[0] = 1;
    EXPECT_EQ(src->Pixels()[0], 0);

    // A source without a block passes only its size.
    BitmapPtr empty(TBitmap_Create());
    empty->SetWidth(5);
    // dst still holds its copy at this point. It has to be dropped, or a 5 x 0 bitmap would keep
    // pixels of another size.
    dst->Assign(empty.get());
    EXPECT_EQ(dst->Block(), nullptr);
    EXPECT_EQ(dst->GetWidth(), 5);
    EXPECT_EQ(dst->GetHeight(), 0);
}

TEST(BitmapLoader, GivesCopiesOfItsImage) {
    const uint32_t pixels[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 0, 1};
    IBitmapLoader* loader = BitmapLoader_CreateFromPixels(pixels, 3, 2);
    EXPECT_EQ(loader->GetCount(), 1);
    EXPECT_FALSE(loader->GetFlag());
    // Each call gives a new bitmap that belongs to the caller, here to the smart pointer, and the
    // two share no block.
    BitmapPtr a(loader->GetBitmap(0));
    BitmapPtr b(loader->GetBitmap(0));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->Block(), b->Block());
    EXPECT_EQ(a->GetWidth(), 3);
    EXPECT_EQ(a->GetHeight(), 2);
    EXPECT_EQ(a->GetKind(), 7);
    EXPECT_EQ(memcmp(a->Pixels(), pixels, sizeof pixels), 0);
    // With one image, 0 is the only valid index; others give null.
    EXPECT_EQ(loader->GetBitmap(1), nullptr);
    EXPECT_EQ(loader->GetBitmap(-1), nullptr);
    loader->Delete();

    IBitmapLoader* empty = BitmapLoader_CreateEmpty();
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_EQ(empty->GetBitmap(0), nullptr);
    empty->Delete();
    // A refused image still yields a loader, an empty one, so the caller can use and delete it
    // without checking for null.
    IBitmapLoader* refused = BitmapLoader_CreateFromPixels(nullptr, -3, 2);
    EXPECT_EQ(refused->GetCount(), 0);
    refused->Delete();
}

// ---- BMP data ------------------------------------------------------------------

// A bottom-up BMP file: 14-byte file header, 40-byte info header, palette,
// rows padded to 4 bytes.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& palette,
                             const std::vector<std::vector<uint8_t>>& rowsBottomUp) {
    // Rounds the bits of a row up to whole 32-bit words. Three pixels of 8 bits give (24 + 31) /
    // 32 = 1 word, 4 bytes; two of 24 bits give (48 + 31) / 32 = 2 words, 8 bytes.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t pixelOffset = 54 + palette.size() * 4;
    std::vector<uint8_t> f(pixelOffset + stride * rowsBottomUp.size(), 0xEE);  // padding shows as 0xEE
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<uint32_t>(f.size()));
    Put32(f, 6, 0);
    Put32(f, 10, static_cast<uint32_t>(pixelOffset));
    Put32(f, 14, 40);
    Put32(f, 18, static_cast<uint32_t>(width));
    Put32(f, 22, static_cast<uint32_t>(height));
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    // Removes the 0xEE fill from the rest of the info header, so the compression field at 30 reads
    // as none. It has to come before the palette count is written at 46, which it would otherwise
    // erase.
    for (size_t i = 30; i < 54; ++i) f[i] = 0;
    Put32(f, 46, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) Put32(f, 54 + i * 4, palette[i]);
    // Copies only the bytes given for a row, so whatever is left up to the stride keeps the fill.
    for (size_t r = 0; r < rowsBottomUp.size(); ++r)
        memcpy(f.data() + pixelOffset + r * stride, rowsBottomUp[r].data(), rowsBottomUp[r].size());
    return f;
}

// The bytes after a prefix, at the stream's position.
CStream* StreamOf(const std::vector<uint8_t>& bytes, size_t prefix = 0) {
    auto* s = new CStream(static_cast<int64_t>(bytes.size() + prefix));
    std::vector<uint8_t> junk(prefix, 0x55);
    if (prefix) s->WriteBuffer(junk.data(), static_cast<int64_t>(prefix));
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The position is set after the prefix, so a reader that counts its offsets from the start of
    // the stream would meet the junk. The caller owns the stream.
    s->SetPosition(static_cast<int64_t>(prefix));
    return s;
}

TEST(BitmapStream, PaletteImageBecomes32BitTopRowFirst) {
    // 3 x 2, 8 bits, two palette entries; index 7 is past the palette.
    const auto bmp = MakeBmp(3, 2, 8, {0x00112233, 0x00AABBCC}, {{1, 1, 7}, {0, 1, 0}});
    // Five bytes in front make the file's own offsets differ from positions in the stream.
    std::unique_ptr<CStream> s(StreamOf(bmp, 5));
    BitmapPtr b(TBitmap_Create());
    ASSERT_TRUE(b->LoadFromStream(s.get()));
    EXPECT_EQ(b->GetKind(), 7);
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetHeight(), 2);
    EXPECT_EQ(b->RowSize(), 12);
    // The palette entries have 0 in their top byte, and the pixels come out with 0xFF there.
    const uint32_t expected[] = {0xFF112233, 0xFFAABBCC, 0xFF112233,   // top row (stored last)
                                 0xFFAABBCC, 0xFFAABBCC, 0xFF000000};  // 7: black
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Le32(b->Pixels() + i * 4), expected[i]) << i;
    // The offset is that of the new block, not the file's 54 + 2 x 4 = 62.
    EXPECT_EQ(Le32(b->Block() + 8), 52u);
}

TEST(BitmapStream, RowPaddingIsSkipped) {
    // 2 x 2 at 24 bits: 6 bytes per row, 8 in the file.
    const auto bmp = MakeBmp(2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    std::unique_ptr<CStream> s(StreamOf(bmp));
    BitmapPtr b(TBitmap_Create());
    ASSERT_TRUE(b->LoadFromStream(s.get()));
    // 24-bit data stays at three bytes a pixel; only the order of the rows changes.
    EXPECT_EQ(b->GetKind(), 6);
    EXPECT_EQ(b->RowSize(), 6);
    // The row stored second comes first. Reading 6 bytes a row instead of 8 would bring 0xEE into
    // the result.
    const uint8_t expected[] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(b->Pixels(), expected, sizeof expected), 0);
}

TEST(BitmapStream, TopDownImageKeepsItsOrder) {
    auto bmp = MakeBmp(1, 2, 32, {}, {{1, 1, 1, 1}, {2, 2, 2, 2}});
    // A negative height at byte 22 means that the top row is stored first. The bitmap reports the
    // height as 2, and the rows are not turned over.
    Put32(bmp, 22, static_cast<uint32_t>(-2));
    std::unique_ptr<CStream> s(StreamOf(bmp));
    BitmapPtr b(TBitmap_Create());
    ASSERT_TRUE(b->LoadFromStream(s.get()));
    EXPECT_EQ(b->GetHeight(), 2);
    EXPECT_EQ(b->Pixels()[0], 1);
    EXPECT_EQ(b->Pixels()[4], 2);
}

TEST(BitmapStream, BadDataIsRefused) {
    const auto good = MakeBmp(4, 4, 32, {}, {{0}, {0}, {0}, {0}});
    // Each case spoils one field of a good file. The flag limits the write to two bytes where the
    // field is that short: four bytes at 28 would also change the compression at 30. Five rows
    // need 80 bytes where 64 are stored, and INT32_MIN has no positive counterpart in 32 bits.
    struct Case { const char* what; size_t at; uint32_t value; bool sixteen; } cases[] = {
        {"signature", 0, 'X', true},
        {"info header size past the data", 14, 0x7FFFFFFF, false},
        {"info header too small", 14, 12, false},
        {"pixel offset past the data", 10, 0xFFFFFF00, false},
        {"rows past the data", 22, 5, false},
        {"huge width", 18, 0x7FFFFFFF, false},
        {"negative width", 18, 0xFFFFFFFF, false},
        {"height of INT32_MIN", 22, 0x80000000, false},
        {"run-length data", 30, 1, false},
        {"unknown bit count", 28, 2, true},
    };
    for (const Case& c : cases) {
        auto bad = good;
        if (c.sixteen) Put16(bad, c.at, static_cast<uint16_t>(c.value));
        else Put32(bad, c.at, c.value);
        std::unique_ptr<CStream> s(StreamOf(bad));
        BitmapPtr b(TBitmap_Create());
        EXPECT_FALSE(b->LoadFromStream(s.get())) << c.what;
        EXPECT_EQ(b->Block(), nullptr) << c.what;
    }
    // Cut short: every length below the whole file.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{53}, good.size() - 1}) {
        // 53 is one byte short of the two headers, and the last length lacks only the final byte
        // of the pixels.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        std::unique_ptr<CStream> s(StreamOf(cut));
        BitmapPtr b(TBitmap_Create());
        EXPECT_FALSE(b->LoadFromStream(s.get())) << n;
    }
    std::unique_ptr<CStream> whole(StreamOf(good));
    BitmapPtr b(TBitmap_Create());
    // The unchanged file loads, so the refusals above come from the changed field or the cut and
    // not from the test data.
    EXPECT_TRUE(b->LoadFromStream(whole.get()));
    EXPECT_FALSE(b->LoadFromStream(nullptr));
}

}  // namespace
