// CBitmap32: the stream forms, construction from bitmaps, colours and
// gradients, and the pixel operations.
#include "graphics/Bitmap32.h"

#include "base/Bitmap.h"
#include "base/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Image = std::unique_ptr<CBitmap32>;

// The tests make images through the CBitmap32 factory functions, run one operation, and compare
// raw 32-bit pixels, written 0xAARRGGBB with the top row first. FromPixels and MakeDib build the
// inputs, one from finished pixels and one from a base bitmap's own byte layout; Pixels and At
// read results back. A factory given unusable input still returns an object, so failure is checked
// with IsValid and not against null. Image releases its object with delete, while a TBitmap has to
// go through its own Delete, which is why Dib carries a deleter.
struct DibDeleter {
    void operator()(TBitmap* b) const { if (b) b->Delete(); }
};
using Dib = std::unique_ptr<TBitmap, DibDeleter>;

// Creates the image at the wanted size with FromColour and then overwrites its block in place. The
// copy takes its length from the vector, so the list must hold no more than w * h values. The size
// check compares the block with w * h * 4, which would catch FromColour having adjusted the size.
Image FromPixels(int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
    Image image(CBitmap32::FromColour(w, h, 0));
    int32_t size = 0;
    memcpy(image->GetPixelBlock(&size), pixels.data(), pixels.size() * 4);
    EXPECT_EQ(size, w * h * 4);
    return image;
}

// Copies the block, whose size is in bytes, so size / 4 is the pixel count. An invalid image has
// no block and gives an empty vector.
std::vector<uint32_t> Pixels(const CBitmap32& image) {
    int32_t size = 0;
    const uint32_t* p = image.GetPixelBlock(&size);
    return p ? std::vector<uint32_t>(p, p + size / 4) : std::vector<uint32_t>();
}

// Has no bounds or null check: the image must be valid and x, y inside it, so tests assert
// validity first where it could fail.
uint32_t At(const CBitmap32& image, int32_t x, int32_t y) {
    return image.GetPixelBlock(nullptr)[y * image.GetWidth() + x];
}

// Kind, width and height are set before the scan line is asked for, since they determine the
// storage. The bytes are copied as one run over all rows, top row first, so they must match the
// bitmap's own row size: 3 pixels of 24 bits take 9 bytes, with no padding to 4.
Dib MakeDib(int32_t kind, int32_t w, int32_t h, const std::vector<uint8_t>& bytes) {
    Dib dib(TBitmap_Create());
    dib->SetKind(kind);
    dib->SetWidth(w);
    dib->SetHeight(h);
    int32_t rowSize = 0;
    uint8_t* pixels = dib->GetScanLine(0, nullptr, &rowSize);
    EXPECT_EQ(static_cast<size_t>(rowSize) * h, bytes.size());
    memcpy(pixels, bytes.data(), bytes.size());
    return dib;
}

// ---- stream forms ----

struct StreamCase {
    const char* name;
    int32_t version;
    bool validFlag;
    int32_t w, h;
    int32_t pixelBytes;  // bytes actually stored
    bool valid;
};

// Writes the two stream forms. 540 has a valid flag, then the size and a compressed block; any
// other number gets the 800 layout of width, height, byte count and raw bytes. That includes 700,
// so its case fails on the version number alone.
void WriteCase(CStream* s, const StreamCase& c, const std::vector<uint8_t>& bytes) {
    s->WriteInteger(c.version);
    if (c.version == 540) {
        s->WriteBoolean(c.validFlag);
        // A clear flag ends the record: neither size nor pixels follow it.
        if (!c.validFlag) return;
        s->WriteInteger(c.w);
        s->WriteInteger(c.h);
        CStream raw(c.pixelBytes);
        raw.WriteBuffer(bytes.data(), c.pixelBytes);
        s->WriteCompressed(&raw);
    } else {
        s->WriteInteger(c.w);
        s->WriteInteger(c.h);
        s->WriteInteger(c.pixelBytes);
        s->WriteBuffer(bytes.data(), c.pixelBytes);
    }
}

TEST(Bitmap32, FromStreamReadsBothVersionsAndRefusesBadSizes) {
    // A 3 x 2 image needs 24 bytes, so 20 or 23 are too few, while 24 bytes for 2 x 2 leave 8
    // unused and are accepted. The too-wide case has height 0, so its byte count alone cannot
    // refuse it. 65536 x 65536 x 4 is 2^34, which becomes 0 in 32 bits and would make 8 stored
    // bytes look sufficient.
    const StreamCase cases[] = {
        {"540", 540, true, 3, 2, 24, true},
        {"540 not valid", 540, false, 0, 0, 0, false},
        {"540 short pixels", 540, true, 3, 2, 20, false},
        {"540 negative width", 540, true, -3, 2, 24, false},
        {"800", 800, true, 2, 3, 24, true},
        {"800 extra pixels", 800, true, 2, 2, 24, true},
        {"800 short pixels", 800, true, 2, 3, 23, false},
        {"800 too wide", 800, true, 16385, 0, 8, false},
        {"800 wrapping size", 800, true, 65536, 65536, 8, false},
        {"other version", 700, true, 2, 3, 24, false},
    };
    std::vector<uint8_t> bytes(32);
    // 9 is odd, so the 32 values stay distinct even where they wrap past 255, and pixels read from
    // a shifted position cannot compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 9 + 1);
    for (const StreamCase& c : cases) {
        CStream s(0);
        WriteCase(&s, c, bytes);
        s.WriteInteger(0x5A5A);  // whatever follows the image
        const int64_t end = s.GetPosition();
        s.SetPosition(0);
        Image image(CBitmap32::FromStream(&s));
        EXPECT_EQ(image->IsValid(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(image->GetWidth(), c.w) << c.name;
            EXPECT_EQ(image->GetHeight(), c.h) << c.name;
            int32_t size = 0;
            const uint32_t* p = image->GetPixelBlock(&size);
            ASSERT_EQ(size, c.w * c.h * 4) << c.name;
            // Compares size bytes, not pixelBytes, so the case with extra pixels checks the first
            // 16 of its 24 bytes.
            EXPECT_EQ(memcmp(p, bytes.data(), static_cast<size_t>(size)), 0) << c.name;
        } else {
            // Starts at -1 so that the 0 expected below must have been written by GetPixelBlock.
            int32_t size = -1;
            EXPECT_EQ(image->GetPixelBlock(&size), nullptr) << c.name;
            EXPECT_EQ(size, 0) << c.name;
        }
        // The image's block is consumed whether or not it was usable; a clear
        // valid flag reads nothing after it.
        if (c.version != 700) {
            // Reading the marker shows that the reader stopped exactly at the end of the image,
            // even when it refused the pixels; otherwise whatever follows a bad image in the
            // stream would be misread.
            EXPECT_EQ(s.ReadInteger(), 0x5A5A) << c.name;
            EXPECT_EQ(s.GetPosition(), end) << c.name;
        }
    }
    Image none(CBitmap32::FromStream(nullptr));
    EXPECT_FALSE(none->IsValid());
}

// ---- construction ----

TEST(Bitmap32, FromPartNeedsTheWholeRectangleInside) {
    const Image source = FromPixels(3, 2, {1, 2, 3, 4, 5, 6});
    // The refused cases each break one edge: 1 + 3 passes width 3, 1 + 2 passes height 2, then
    // come a negative origin and a negative width. In the last, 2 + INT32_MAX does not fit an
    // int32_t, so a plain x + w comparison could wrap and let it through.
    struct Case {
        int32_t x, y, w, h;
        bool valid;
    } cases[] = {
        {1, 0, 2, 2, true}, {0, 0, 3, 2, true}, {1, 0, 3, 2, false}, {0, 1, 3, 2, false},
        {-1, 0, 2, 2, false}, {0, 0, -1, 1, false}, {2, 1, INT32_MAX, 1, false},
    };
    for (const Case& c : cases) {
        Image part(CBitmap32::FromPart(source.get(), c.x, c.y, c.w, c.h));
        EXPECT_EQ(part->IsValid(), c.valid) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    Image part(CBitmap32::FromPart(source.get(), 1, 0, 2, 2));
    // Columns 1 and 2 of the rows 1 2 3 and 4 5 6.
    EXPECT_EQ(Pixels(*part), (std::vector<uint32_t>{2, 3, 5, 6}));
    Image invalid(CBitmap32::FromStream(nullptr));
    // An empty rectangle at 0, 0 would fit a 0 x 0 source, so the result has to come from the
    // source being invalid.
    Image ofInvalid(CBitmap32::FromPart(invalid.get(), 0, 0, 0, 0));
    EXPECT_FALSE(ofInvalid->IsValid());
}

TEST(Bitmap32, FromColourCopyAndAssign) {
    Image image(CBitmap32::FromColour(2, 0, 0x00332211));  // script colours are BGR
    EXPECT_EQ(image->GetWidth(), 2);
    // A height of 0 is raised to 1, not refused, while a side of 16385 below gives an invalid
    // image.
    EXPECT_EQ(image->GetHeight(), 1);
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{0xFF112233u, 0xFF112233u}));
    Image tooLarge(CBitmap32::FromColour(16385, 1, 0));
    EXPECT_FALSE(tooLarge->IsValid());

    Image copy(CBitmap32::FromCopy(image.get()));
    EXPECT_EQ(Pixels(*copy), Pixels(*image));
    // A copy owns a separate block, so changing one image leaves the other alone.
    EXPECT_NE(copy->GetPixelBlock(nullptr), image->GetPixelBlock(nullptr));
    // Assigning an invalid image empties the target, size included, and the same object can be
    // filled again afterwards.
    copy->Assign(tooLarge.get());
    EXPECT_FALSE(copy->IsValid());
    EXPECT_EQ(copy->GetWidth(), 0);
    copy->Assign(image.get());
    EXPECT_TRUE(copy->IsValid());
    EXPECT_EQ(Pixels(*copy), Pixels(*image));
}

TEST(Bitmap32, Gradients) {
    // Black and white read the same in script and pixel channel order, so the grey values need no
    // swap; the red case further down checks the order.
    const uint32_t black = 0, white = 0xFFFFFF;
    // Values of merge(t) from black to white: 0.25 -> 63.75 -> 64, 0.5 -> 128,
    // 0.75 -> 191, 0.8 -> 204.
    auto grey = [](uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; };
    // For kinds 0 and 1 the position is x / w or y / h, not divided by the size less one, so the
    // last of 4 pixels is at 0.75 and gives 191, never the full end colour. The 1 x 1 cases check
    // that a single pixel gets the start colour.
    struct Case {
        int32_t w, h, kind, x, y;
        uint32_t value;
    } cases[] = {
        {4, 1, 0, 0, 0, 0}, {4, 1, 0, 1, 0, 64}, {4, 1, 0, 2, 0, 128}, {4, 1, 0, 3, 0, 191},
        {1, 4, 1, 0, 2, 128}, {1, 4, 1, 0, 3, 191},
        {5, 5, 2, 2, 2, 204}, {5, 5, 2, 1, 3, 102}, {5, 5, 2, 4, 2, 0},
        {5, 1, 4, 2, 0, 204}, {5, 1, 4, 4, 0, 0}, {5, 1, 4, 3, 0, 102},
        {1, 5, 5, 0, 2, 204}, {1, 5, 5, 0, 0, 0},
        {8, 8, 3, 3, 3, 191}, {8, 8, 3, 4, 4, 191}, {8, 8, 3, 2, 2, 64}, {8, 8, 3, 0, 0, 0}, {8, 8, 3, 0, 3, 0},
        {1, 1, 2, 0, 0, 0}, {1, 1, 3, 0, 0, 0}, {1, 1, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Image image(CBitmap32::FromGradient(c.w, c.h, black, white, c.kind));
        // Must stop the test here, because At would read through a null block.
        ASSERT_TRUE(image->IsValid());
        EXPECT_EQ(At(*image, c.x, c.y), grey(c.value)) << "kind " << c.kind << " at " << c.x << "," << c.y;
    }
    // Channels: script red 0x0000FF is pixel red; an unknown kind is black.
    Image red(CBitmap32::FromGradient(0, -5, 0x0000FF, 0x0000FF, 1));
    // Sizes of 0 and -5 are both raised to 1.
    EXPECT_EQ(red->GetWidth(), 1);
    EXPECT_EQ(Pixels(*red), std::vector<uint32_t>{0xFFFF0000u});
    Image other(CBitmap32::FromGradient(2, 1, white, white, 9));
    EXPECT_EQ(Pixels(*other), (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
}

TEST(Bitmap32, FromDIBKindsAndAlpha) {
    // 2 x 1 pixels, 24-bit: bytes B, G, R.
    Dib rgb = MakeDib(6, 2, 1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    Image a(CBitmap32::FromDIB(rgb.get(), false, false));
    EXPECT_EQ(Pixels(*a), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
    // FromDIB32 wants a 32-bit bitmap, so one of kind 6 is refused and not converted.
    Image notAlpha(CBitmap32::FromDIB32(rgb.get(), false, false));
    EXPECT_FALSE(notAlpha->IsValid());

    Dib argb = MakeDib(7, 1, 2, {0x01, 0x02, 0x03, 0x40, 0x04, 0x05, 0x06, 0x00});
    // The last argument decides what happens to the stored alpha: false forces 0xFF, true keeps
    // it, even the 0 of the second pixel, whose colour survives as well.
    Image opaque(CBitmap32::FromDIBChoice(argb.get(), false, false, false));
    EXPECT_EQ(Pixels(*opaque), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
    Image kept(CBitmap32::FromDIBChoice(argb.get(), false, false, true));
    EXPECT_EQ(Pixels(*kept), (std::vector<uint32_t>{0x40030201u, 0x00060504u}));

    // 16-bit: 5-5-5 words, each channel widened by repeating its top bits.
    Dib hi = MakeDib(5, 2, 1, {0x00, 0x7C, 0xEF, 0x3D});  // pure red; 0x3DEF = 15, 15, 15
    Image converted(CBitmap32::FromDIB(hi.get(), false, false));
    // A 5-bit value v widens to v << 3 | v >> 2: 31 gives 248 + 7 = 255, and 15 gives 120 + 3 =
    // 123, which is 0x7B.
    EXPECT_EQ(Pixels(*converted), (std::vector<uint32_t>{0xFFFF0000u, 0xFF7B7B7Bu}));

    Image none(CBitmap32::FromDIB(nullptr, true, true));
    EXPECT_FALSE(none->IsValid());
}

TEST(Bitmap32, FromDIBConvertsPaletteBitmaps) {
    // A 4-bit BMP, 3 x 2, two palette entries; rows stored bottom first, 4 bytes each.
    std::vector<uint8_t> bmp(14 + 40 + 8 + 8, 0);
    // Copies the value in the machine's byte order, which matches the BMP format on a
    // little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { memcpy(bmp.data() + at, &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    // The pixels begin after both headers and the palette, at byte 62; the top row follows one
    // 4-byte row later, at 66.
    put32(10, 14 + 40 + 8);
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 4;
    put32(46, 2);
    put32(54, 0x00112233);  // entry 0: B 0x33, G 0x22, R 0x11
    put32(58, 0x00AABBCC);
    // The high half of a byte is the left pixel, so 0x10 reads as index 1, then 0.
    bmp[62] = 0x10;  // bottom row: 1, 0, then index 0 in a half-stored byte
    bmp[63] = 0x00;
    bmp[66] = 0x01;  // top row: 0, 1, 0
    bmp[67] = 0x00;
    CStream s(0);
    s.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
    s.SetPosition(0);
    Dib dib(TBitmap_Create());
    ASSERT_TRUE(dib->LoadFromStream(&s));
    // Makes sure the loader kept the palette form, so that the conversion below really looks
    // colours up.
    ASSERT_EQ(dib->GetKind(), 2);
    Image image(CBitmap32::FromDIB(dib.get(), false, false));
    ASSERT_TRUE(image->IsValid());
    // The base bitmap keeps width / 2 bytes per 4-bit row, so the third
    // column is not stored and reads as black.
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{0xFF112233u, 0xFFAABBCCu, 0xFF000000u, 0xFFAABBCCu,
                                                     0xFF112233u, 0xFF000000u}));
}

// ---- pixel operations ----

TEST(Bitmap32, ColourKeyUsesTheLowerLeftPixelAndBleeds) {
    // Upper-left blue, lower-left red (the key); every red pixel goes clear.
    Dib dib = MakeDib(6, 3, 2, {
        0xFF, 0x00, 0x00,  0x00, 0x00, 0xFF,  0x00, 0x80, 0x00,
        0x00, 0x00, 0xFF,  0x10, 0x20, 0x30,  0x00, 0x00, 0xFF,
    });
    // Row 1 is the lower one, so the key is the red at (0, 1). Pixels equal to it lose their alpha
    // and then take the colour of an opaque neighbour, so the key colour does not show when edges
    // are blended.
    Image image(CBitmap32::FromDIBOpaque(dib.get(), true, false));
    EXPECT_EQ(At(*image, 0, 0), 0xFF0000FFu);
    // (1, 0): left neighbour blue is opaque and comes first.
    EXPECT_EQ(At(*image, 1, 0), 0x000000FFu);
    // (0, 1): no left; right (1, 1) is opaque.
    EXPECT_EQ(At(*image, 0, 1), 0x00302010u);
    // (2, 1): left (1, 1) opaque.
    EXPECT_EQ(At(*image, 2, 1), 0x00302010u);
    EXPECT_EQ(At(*image, 2, 0), 0xFF008000u);
    // Smoothing follows the key: (0, 0) touches two clear pixels.
    Image smoothed(CBitmap32::FromDIBOpaque(dib.get(), true, true));
    // Two clear neighbours take 0x20 each from the alpha: 0xFF - 0x40 = 0xBF.
    EXPECT_EQ(At(*smoothed, 0, 0), 0xBF0000FFu);
    Image unkeyed(CBitmap32::FromDIBOpaque(dib.get(), false, true));
    // Without the key nothing becomes clear, so smoothing has no edge to thin here.
    EXPECT_EQ(At(*unkeyed, 0, 1), 0xFFFF0000u);
}

TEST(Bitmap32, BleedTakesLeftRightAboveBelowInOrderAndNeverFromClearPixels) {
    const uint32_t L = 0xFF000001, R = 0xFF000002, A = 0xFF000003, B = 0xFF000004, C = 0x00ABCDEF;
    Image image = FromPixels(3, 3, {
        C, A, C,
        L, C, R,
        C, B, 0x00777777,
    });
    // The centre has opaque pixels on all four sides and takes the left one. The lower-left corner
    // has no left neighbour and takes 4 from its right, not 1 from above. Filled pixels keep alpha
    // 0, and the opaque ones stay unchanged.
    image->BleedColour();
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{
        0x00000003, 0x00000003 | 0xFF000000, 0x00000003,
        0x00000001 | 0xFF000000, 0x00000001, 0x00000002 | 0xFF000000,
        0x00000004, 0xFF000004, 0x00000004,  // right before above
    }));
    // A clear pixel with only clear neighbours keeps its colour.
    Image lone = FromPixels(2, 1, {0x00111111, 0x00222222});
    lone->BleedColour();
    EXPECT_EQ(Pixels(*lone), (std::vector<uint32_t>{0x00111111, 0x00222222}));
}

TEST(Bitmap32, SmoothEdgesThinsTheNeighboursOfClearPixels) {
    const uint32_t O = 0xFFFFFFFF, F = 0x1FFFFFFF, Z = 0x00FFFFFF;
    Image image = FromPixels(4, 3, {
        Z, O, O, O,
        O, O, O, O,
        O, F, O, Z,
    });
    // Diagonal neighbours count too: (1, 1) loses 0x20 because of the corner at (0, 0). F has a
    // low alpha but is not clear, so (0, 2) beside it keeps its full alpha.
    image->SmoothEdges();
    const uint32_t D = 0xDFFFFFFF;
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{
        Z, D, O, O,
        D, D, D, D,
        O, F, D, Z,
    }));
    Image twice = FromPixels(3, 1, {Z, O, Z});
    twice->SmoothEdges();
    EXPECT_EQ(At(*twice, 1, 0), 0xBFFFFFFFu);
}

TEST(Bitmap32, AlphaFromBitmapOverTheCommonArea) {
    Image image = FromPixels(3, 1, {0xFF102030, 0x40102030, 0xFF102030});
    Image mask = FromPixels(2, 2, {0xFF0A1420, 0xFFFFFFFF, 0, 0});  // (10 + 20 + 32) / 3 = 20
    // The images share two pixels of one row. The mask's average of 20 turns 0xFF into 0x14, while
    // white leaves 0x40 as it was instead of replacing it. The third pixel lies beyond the mask
    // and is untouched.
    image->AlphaFromBitmap(mask.get());
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{0x14102030, 0x40102030, 0xFF102030}));
}

TEST(Bitmap32, ResizeIsNearestNeighbour) {
    Image image = FromPixels(2, 2, {1, 2, 3, 4});
    // The source column is x * 2 / 4 and the source row y * 2 / 3, both rounded down, giving
    // columns 0, 0, 1, 1 and rows 0, 0, 1.
    image->Resize(4, 3);
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}));
    image->Resize(2, 1);
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{1, 2}));
    // Sizes out of range are ignored here, not raised to 1 as FromColour does, and the image keeps
    // its pixels.
    image->Resize(0, 5);
    image->Resize(16385, 1);
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(Pixels(*image), (std::vector<uint32_t>{1, 2}));
    Image invalid(CBitmap32::FromStream(nullptr));
    invalid->Resize(2, 2);
    EXPECT_FALSE(invalid->IsValid());
}

// Right and bottom are inclusive, and an alpha of 1 is enough to count. With nothing drawn the
// result is inverted, left 2 beyond right 0, which is how a caller can tell. An invalid image
// gives four zeros, the same as a single drawn pixel at the origin, so validity needs its own
// check.
TEST(Bitmap32, OpaqueBounds) {
    auto bounds = [](const CBitmap32& image) {
        const Bitmap32Bounds b = image.GetOpaqueBounds();
        return std::vector<int32_t>{b.left, b.top, b.right, b.bottom};
    };
    EXPECT_EQ(bounds(*FromPixels(3, 2, {0, 0, 0, 0, 0, 0})), (std::vector<int32_t>{2, 1, 0, 0}));
    EXPECT_EQ(bounds(*FromPixels(3, 2, {0, 0, 0, 0, 0x01000000, 0})), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(bounds(*FromPixels(3, 3, {0, 0xFF000000, 0, 0, 0, 0xFF000000, 0, 0, 0})),
              (std::vector<int32_t>{1, 0, 2, 1}));
    Image invalid(CBitmap32::FromStream(nullptr));
    EXPECT_EQ(bounds(*invalid), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(Bitmap32, ToDIBByteOrders) {
    Image image = FromPixels(2, 1, {0x80112233, 0x00445566});
    Dib rgb(image->ToDIB24());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->GetKind(), 6);
    uint8_t* row = nullptr;
    rgb->GetScanLine(0, &row, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
    Dib rgba(image->ToDIB32());
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->GetKind(), 7);
    rgba->GetScanLine(0, &row, nullptr);
    // The 32-bit bitmap is written red first, whereas FromDIBChoice above reads its 32-bit input
    // blue first. The round trip below therefore goes through the 24-bit bitmap.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0x00}));
    // Back through the opaque constructor: same colours, alpha forced.
    Image back(CBitmap32::FromDIBOpaque(rgb.get(), false, false));
    EXPECT_EQ(Pixels(*back), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
    Image invalid(CBitmap32::FromStream(nullptr));
    EXPECT_EQ(invalid->ToDIB24(), nullptr);
    EXPECT_EQ(invalid->ToDIB32(), nullptr);
}

}  // namespace
