// PNG, JPEG and GIF decoding from memory and the PNG writer. The fixtures are
// made in the tests with the libraries' own encoders, then cut, patched or
// decoded whole.
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "support/JpegEncode.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes small images in memory, decodes them with the code under test and compares the resulting
// ARGB words, then writes PNG files and reads them back. An encoder turns a description of the
// image into bytes, which may be cut or patched, and DecodeWith runs a decoder on them and gathers
// the outcome in a Decoded. The PNG decoder keeps one shared result until PNG_FreeDecoder, so each
// successful PNG decode has to be followed by that call before another image can be read. Console
// text collects in this string while a ConsoleCapture lives.
std::string g_log;

// Diverts console output for the life of the object, so the hook is removed even when an assertion
// leaves the test early. There is one log and one hook, so captures must not overlap.
class ConsoleCapture {
public:
    ConsoleCapture() {
        g_log.clear();
        // The lambda captures nothing and therefore appends to the global log.
        Console_SetStdoutHook([](const char* text) { g_log += text; });
    }
    ~ConsoleCapture() { Console_SetStdoutHook(nullptr); }
};

// The outcome of one decode, with the pixels copied so that nothing has to be freed by the tests.
// After a failure the sizes hold whatever the decoder wrote and the pixels are empty.
struct Decoded {
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    bool ok = false;
};

using Decoder = uint32_t* (*)(const uint8_t*, size_t, int32_t*, int32_t*);

Decoded DecodeWith(Decoder decode, const Bytes& data, size_t length) {
    Decoded d;
    // A copy of exactly the bytes given, so that ASan sees any read past them.
    auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (length) memcpy(copy, data.data(), length);
    uint32_t* p = decode(copy, length, &d.width, &d.height);
    // The input is freed before the pixels are read, so a decoder that pointed into its input
    // would be caught too.
    free(copy);
    if (!p) return d;
    d.ok = true;
    // Widened before the multiplication, so the pixel count is not computed in 32 bits.
    d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height);
    MEM_FREE(p);
    return d;
}

// Gives PNG_Decode the same shape as the other decoders, whose pixels belong to the caller and are
// released with MEM_FREE.
Decoded DecodePng(const Bytes& data, size_t length) {
    return DecodeWith(
        [](const uint8_t* p, size_t n, int32_t* w, int32_t* h) {
            uint32_t* pixels = PNG_Decode(p, n, w, h, false);
            if (!pixels) return static_cast<uint32_t*>(nullptr);
            // The shared decoder owns its pixels: hand back a copy.
            const size_t bytes = static_cast<size_t>(*w) * *h * 4;
            // Taken from the memory manager because DecodeWith returns it there with MEM_FREE.
            auto* copy = static_cast<uint32_t*>(MEM_ALLOC(bytes, false));
            memcpy(copy, pixels, bytes);
            // Without this the next decode would return this same image again, whatever its input.
            PNG_FreeDecoder();
            return copy;
        },
        data, length);
}

// ---- PNG fixtures ----

struct PngSpec {
    // The tests fill this struct by position, so the order of its members must not change.
    int32_t width, height;
    int colourType, bitDepth;
    Bytes rows;  // packed as the colour type and depth say
    std::vector<png_color> palette;
    Bytes alphas;  // tRNS for palette images
    bool interlaced = false;
    // tRNS for grey and RGB images: the one transparent value, at the
    // image's depth.
    bool keyed = false;
    png_color_16 key{};
};

// Write callback for libpng, which delivers the file in many small pieces. The io pointer is the
// byte vector handed over in EncodePng.
void Png_Append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes EncodePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The address of the local vector serves as the io pointer, so it has to outlive the calls
    // that write.
    png_set_write_fn(png, &out, Png_Append, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    // The table may be shorter than the palette; the entries it does not reach are opaque, as the
    // third colour in the test below.
    if (!spec.alphas.empty())
        png_set_tRNS(png, info, spec.alphas.data(), static_cast<int>(spec.alphas.size()), nullptr);
    if (spec.keyed) png_set_tRNS(png, info, nullptr, 0, &spec.key);
    // Writes the chunks that come before the image data, so size, palette and transparency must
    // all be set by now.
    png_write_info(png, info);
    // Derived from the data, so depths below 8 bits need no formula: three 2-bit pixels in one
    // byte give a stride of 1.
    const size_t stride = spec.rows.size() / spec.height;
    std::vector<png_bytep> rows;
    for (int32_t y = 0; y < spec.height; ++y) rows.push_back(const_cast<png_bytep>(spec.rows.data() + y * stride));
    // Takes whole rows in their natural order and makes the interlace passes itself where they are
    // asked for.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(ImageDecode, PngColourTypesComeOutAsArgbWords) {
    struct Case {
        const char* name;
        PngSpec spec;
        // Words hold alpha in the top byte, then red, green and blue: the bytes 11 22 33 44 become
        // 0x44112233. Transparent pixels keep their colour. Small depths are scaled up, so a 4-bit
        // 4 becomes 0x44, and 16-bit values keep their high byte.
        std::vector<uint32_t> expected;
    } cases[] = {
        {"rgba", {2, 1, PNG_COLOR_TYPE_RGBA, 8, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00}, {}, {}},
         {0x44112233, 0x00AABBCC}},
        {"rgb", {1, 2, PNG_COLOR_TYPE_RGB, 8, {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC}, {}, {}},
         {0xFF112233, 0xFFAABBCC}},
        {"palette with tRNS", {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0x00, 0x80}},
         {0x00010203, 0x80040506, 0xFF070809}},
        {"palette", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}, {}},
         {0xFF040506, 0xFF010203}},
        {"2-bit palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00011000}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}},
         {0xFF010203, 0xFF040506, 0xFF070809}},
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x00, 0x7F}, {}, {}}, {0xFF000000, 0xFF7F7F7F}},
        {"1-bit grey", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0b01000000}, {}, {}}, {0xFF000000, 0xFFFFFFFF}},
        {"grey alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x40, 0x80}, {}, {}}, {0x80404040}},
        {"16-bit rgba", {1, 1, PNG_COLOR_TYPE_RGBA, 16, {0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0xFF, 0xFF}, {}, {}},
         {0xFF123456}},
        // A grey image's key grey is transparent, matched at the image's
        // depth (0x1235 is not the key 0x1234, though both scale to 0x12);
        // an RGB image's key stays opaque.
        {"4-bit grey with tRNS",
         {3, 1, PNG_COLOR_TYPE_GRAY, 4, {0x4F, 0x40}, {}, {}, false, true, png_color_16{0, 0, 0, 0, 0x4}},
         {0x00444444, 0xFFFFFFFF, 0x00444444}},
        {"16-bit grey with tRNS",
         {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0x12, 0x35}, {}, {}, false, true, png_color_16{0, 0, 0, 0, 0x1234}},
         {0x00121212, 0xFF121212}},
        {"rgb with tRNS",
         {2, 1, PNG_COLOR_TYPE_RGB, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {}, {}, false, true,
          png_color_16{0, 0x11, 0x22, 0x33, 0}},
         {0xFF112233, 0xFF445566}},
    };
    for (const Case& c : cases) {
        // Encoding gives the same bytes each time; the second run just supplies the length.
        const Decoded d = DecodePng(EncodePng(c.spec), EncodePng(c.spec).size());
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.width, c.spec.width) << c.name;
        EXPECT_EQ(d.height, c.spec.height) << c.name;
        // Comparing whole vectors checks the number of pixels as well.
        EXPECT_EQ(d.pixels, c.expected) << c.name;
    }
}

// Fills each channel with x * 13 + y * 29 + c * 71, cut to a byte, so neighbours and channels
// differ. Pixel (1, 0) has red 13, green 84, blue 155 and alpha 226.
PngSpec Gradient(int32_t w, int32_t h, bool interlaced) {
    PngSpec spec{w, h, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}, interlaced};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) spec.rows.push_back(static_cast<uint8_t>(x * 13 + y * 29 + c * 71));
    return spec;
}

// The word that Gradient's pixel must decode to; for (1, 0) it is 0xE20D549B. The formula is
// repeated here, so the two have to change together.
uint32_t GradientPixel(int32_t x, int32_t y) {
    auto ch = [&](int c) { return static_cast<uint32_t>(static_cast<uint8_t>(x * 13 + y * 29 + c * 71)); };
    return ch(3) << 24 | ch(0) << 16 | ch(1) << 8 | ch(2);
}

TEST(ImageDecode, PngInterlacedImageDecodesWhole) {
    // Nine columns reach past the 8 x 8 block on which the interlace passes are laid out, and the
    // odd sizes leave some passes with partial rows.
    const Decoded d = DecodePng(EncodePng(Gradient(9, 7, true)), EncodePng(Gradient(9, 7, true)).size());
    ASSERT_TRUE(d.ok);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(d.pixels[y * 9 + x], GradientPixel(x, y)) << x << "," << y;
}

TEST(ImageDecode, PngFailuresLogAndGiveMinusOneSizes) {
    ConsoleCapture capture;
    int32_t w = 0, h = 0;
    const uint8_t notPng[] = "GIF89a and more bytes";
    // The signature is checked first, and the sizes become -1 in place of the zeros set above.
    EXPECT_EQ(PNG_Decode(notPng, sizeof notPng, &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(g_log, "Not a PNG");

    g_log.clear();
    Bytes png = EncodePng(Gradient(3, 3, false));
    // The signature takes 8 bytes, the chunk length and type 8 more and the width 4, so byte 20 is
    // the first byte of the height.
    png[20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
    EXPECT_FALSE(DecodePng(png, png.size()).ok);
    EXPECT_EQ(g_log, "ReadPNG :: a PNG error occured");

    // Wider than the texture limit: refused before any pixel block is made.
    PngSpec wide{16385, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(16385, 0x10), {}, {}};
    EXPECT_FALSE(DecodePng(EncodePng(wide), EncodePng(wide).size()).ok);
}

TEST(ImageDecode, PngDecoderIsSharedUntilFreed) {
    const Bytes first = EncodePng(Gradient(2, 2, false)), second = EncodePng(Gradient(4, 1, false));
    int32_t w = 0, h = 0;
    uint32_t* a = PNG_Decode(first.data(), first.size(), &w, &h, false);
    ASSERT_NE(a, nullptr);
    // The second image is not looked at while the first is held: the same pointer comes back, with
    // the first image's size of 2 x 2.
    EXPECT_EQ(PNG_Decode(second.data(), second.size(), &w, &h, false), a);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    PNG_FreeDecoder();
    // After the release the same bytes are really decoded, which the new size shows.
    uint32_t* b = PNG_Decode(second.data(), second.size(), &w, &h, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(b[3], GradientPixel(3, 0));
    PNG_FreeDecoder();
    PNG_FreeDecoder();  // nothing left: harmless
}

TEST(ImageDecode, TruncatedPngFailsAtEveryLength) {
    ConsoleCapture capture;  // keeps the error lines off the test output
    for (bool interlaced : {false, true}) {
        // The loop stops one byte short of the end chunk, so the longest cut lacks just the final
        // checksum byte of the image data. An interlaced file must not pass with its last passes
        // missing.
        const Bytes png = EncodePng(Gradient(5, 4, interlaced));
        // The last 12 bytes are the end chunk, which decoding does not need.
        for (size_t n = 0; n + 12 < png.size(); ++n) ASSERT_FALSE(DecodePng(png, n).ok) << n;
        EXPECT_TRUE(DecodePng(png, png.size()).ok);
    }
}

// ---- JPEG fixtures ----

Bytes Samples(int32_t w, int32_t h, std::initializer_list<uint8_t> pixel) {
    Bytes out;
    // Every pixel is the same, which leaves the lossy compression next to nothing to change.
    for (int32_t i = 0; i < w * h; ++i) out.insert(out.end(), pixel);
    return out;
}

// Returned as a signed int so that differences from an expected value can go below zero.
int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

TEST(ImageDecode, JpegComponentsGiveOpaqueAlphaOrTransparentBlack) {
    struct Case {
        const char* name;
        int components;
        J_COLOR_SPACE space;
        std::initializer_list<uint8_t> pixel;
        // Three-component images come out opaque. With four components the first three bytes pass
        // as red, green and blue and the fourth becomes alpha, without any conversion of inks.
        // Grey images decode successfully, but each pixel is 0.
        int a, r, g, b;
    } cases[] = {
        {"rgb", 3, JCS_RGB, {200, 100, 50}, 255, 200, 100, 50},
        {"cmyk: alpha from the fourth byte", 4, JCS_CMYK, {10, 120, 230, 90}, 90, 10, 120, 230},
        {"grey", 1, JCS_GRAYSCALE, {180}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = EncodeJpeg(16, 8, c.components, c.space, Samples(16, 8, c.pixel));
        const Decoded d = DecodeWith(JPEG_Decode, jpeg, jpeg.size());
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.width, 16) << c.name;
        EXPECT_EQ(d.height, 8) << c.name;
        for (uint32_t p : d.pixels) {
            // A tolerance of 3 allows for the rounding of the transform and the colour conversion.
            ASSERT_NEAR(Channel(p, 24), c.a, 3) << c.name;
            ASSERT_NEAR(Channel(p, 16), c.r, 3) << c.name;
            ASSERT_NEAR(Channel(p, 8), c.g, 3) << c.name;
            ASSERT_NEAR(Channel(p, 0), c.b, 3) << c.name;
        }
    }
}

TEST(ImageDecode, JpegKeepsRowsInPlace) {
    // Top half red, bottom half blue: rows must not be swapped or shifted.
    Bytes samples = Samples(8, 8, {250, 0, 0});
    // The 8 x 8 image has 192 sample bytes, so byte 96 is the first of row 4. From there on red is
    // cleared and blue set in each pixel.
    for (size_t i = samples.size() / 2; i < samples.size(); i += 3) samples[i] = 0, samples[i + 2] = 250;
    const Bytes split = EncodeJpeg(8, 8, 3, JCS_RGB, samples);
    const Decoded d = DecodeWith(JPEG_Decode, split, split.size());
    ASSERT_TRUE(d.ok);
    // Index 0 is the top left pixel and 63 the bottom right. The bounds are wide since compression
    // alters the exact values.
    EXPECT_GT(Channel(d.pixels[0], 16), 200);
    EXPECT_LT(Channel(d.pixels[0], 0), 50);
    EXPECT_GT(Channel(d.pixels[63], 0), 200);
    EXPECT_LT(Channel(d.pixels[63], 16), 50);
}

TEST(ImageDecode, TruncatedOrBadJpegFailsCleanly) {
    // A progressive file spreads the picture over several scans, so a cut one could look complete
    // at a coarse level; it must fail all the same.
    for (bool progressive : {false, true}) {
        Bytes samples;
        // Varied samples make the compressed data long enough for the cuts to fall at many
        // different places.
        for (int i = 0; i < 24 * 16 * 3; ++i) samples.push_back(static_cast<uint8_t>(i * 7));
        const Bytes jpeg = EncodeJpeg(24, 16, 3, JCS_RGB, samples, progressive);
        // Everything before the end-of-image marker is needed.
        for (size_t n = 0; n + 2 < jpeg.size(); ++n) ASSERT_FALSE(DecodeWith(JPEG_Decode, jpeg, n).ok) << n;
        EXPECT_TRUE(DecodeWith(JPEG_Decode, jpeg, jpeg.size()).ok);
    }
    // One pixel past the largest side, so the header alone must be enough to refuse it.
    const Bytes wide = EncodeJpeg(16385, 1, 1, JCS_GRAYSCALE, Bytes(16385, 0));
    EXPECT_FALSE(DecodeWith(JPEG_Decode, wide, wide.size()).ok);
    // Filled with 0xFF, it lacks the marker that starts a JPEG file.
    const Bytes garbage(64, 0xFF);
    EXPECT_FALSE(DecodeWith(JPEG_Decode, garbage, garbage.size()).ok);
}

// ---- GIF fixtures ----

int Gif_Append(GifFileType* gif, const GifByteType* data, int length) {
    // UserData is the first argument given to EGifOpen, here the output vector.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib takes any other count as a failed write.
    return length;
}

struct GifFrame {
    // The frame's place on the logical screen. It may reach over the edges or lie outside, which
    // the clipping test uses.
    int left, top, width, height;
    Bytes indices;  // rows in the order they are stored
    // Sets just the flag in the file. The encoder does not reorder rows, so the indices must
    // already be in pass order.
    bool interlaced = false;
    std::vector<GifColorType> localMap = {};
};

// Writes a file with a single frame. Tables must have a power of two as their size, or giflib
// makes no map. A transparentIndex below 0 leaves the transparency block out. The checks use
// EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes EncodeGif(int w, int h, const std::vector<GifColorType>& globalMap, const GifFrame& frame,
                int transparentIndex = -1) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Gif_Append, &error);
    // Selects the 89a format, the one that has the extension block used for transparency.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global =
        globalMap.empty() ? nullptr : GifMakeMapObject(static_cast<int>(globalMap.size()), globalMap.data());
    ColorMapObject* local = frame.localMap.empty()
                                ? nullptr
                                : GifMakeMapObject(static_cast<int>(frame.localMap.size()), frame.localMap.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 8, 0, global), GIF_OK);
    if (transparentIndex >= 0) {
        // The first byte's lowest bit says that a transparent index follows, the next two are the
        // delay and the last is the index. The block applies to the image after it, so it must be
        // written before the image description.
        const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(transparentIndex)};
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local), GIF_OK);
    // Copied because EGifPutLine takes a line it may modify, while the frame is const.
    Bytes indices = frame.indices;
    for (int y = 0; y < frame.height; ++y) EXPECT_EQ(EGifPutLine(gif, indices.data() + y * frame.width, frame.width), GIF_OK);
    // Closing writes the trailer byte, so the output is complete only after this call.
    EGifCloseFile(gif, &error);
    // giflib keeps its own copies of the tables, so these are still ours to free; a null map is
    // accepted.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

// Rewrites the global colour table to its first `entries` entries (0: none),
// leaving the image data as it is.
Bytes CutGlobalMap(Bytes gif, int entries) {
    // The low three bits of byte 10 give the table size as 2 to the power of bits + 1: for four
    // colours they hold 1, and 2 << 1 = 4.
    const int bits = gif[10] & 7;
    const size_t present = size_t{2} << bits;
    if (entries == 0) {
        // Clears the top bit, which announces a global table, together with the size bits.
        gif[10] &= 0x78;
    } else {
        int n = 0;
        while ((2 << n) < entries) ++n;
        // The flag and the other bits stay and the size field is replaced; two entries are stored
        // as 0.
        gif[10] = static_cast<uint8_t>((gif[10] & 0xF8) | n);
    }
    // The table follows 6 bytes of signature and 7 of screen description, hence 13. Cutting four
    // entries to two removes bytes 19 to 24.
    gif.erase(gif.begin() + 13 + entries * 3, gif.begin() + 13 + static_cast<long>(present) * 3);
    return gif;
}

// Four different colours, so each index can be recognised in the output and the count is a power
// of two.
const std::vector<GifColorType> kMap4 = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

// The word expected for an opaque table entry: the first one above, 10, 20, 30, gives 0xFF0A141E.
uint32_t Opaque(const GifColorType& c) { return 0xFF000000u | c.Red << 16 | c.Green << 8 | c.Blue; }

TEST(ImageDecode, GifMapsIndicesThroughItsColourTable) {
    const Bytes gif = EncodeGif(3, 2, kMap4, {0, 0, 3, 2, {0, 1, 2, 3, 2, 1}});
    const Decoded d = DecodeWith(GIF_Decode, gif, gif.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{Opaque(kMap4[0]), Opaque(kMap4[1]), Opaque(kMap4[2]),
                                               Opaque(kMap4[3]), Opaque(kMap4[2]), Opaque(kMap4[1])}));
}

TEST(ImageDecode, GifTransparentIndexKeepsItsColourWithAlphaZero) {
    // The last argument makes index 0 transparent.
    const Bytes gif = EncodeGif(2, 1, kMap4, {0, 0, 2, 1, {0, 1}}, 0);
    const Decoded d = DecodeWith(GIF_Decode, gif, gif.size());
    ASSERT_TRUE(d.ok);
    // The colour survives and just the alpha goes to 0, so the first pixel is 0x000A141E.
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{Opaque(kMap4[0]) & 0x00FFFFFF, Opaque(kMap4[1])}));
}

TEST(ImageDecode, GifFramesArePlacedOnTheScreenAndClipped) {
    const uint32_t A = Opaque(kMap4[1]), B = Opaque(kMap4[2]);
    struct Case {
        const char* name;
        GifFrame frame;
        // Pixels that the frame does not reach stay 0, fully transparent. In the second case the
        // frame starts in the last column at row 1, so of each frame row just the first pixel
        // shows: index 1 on row 1 and index 2 on row 2.
        std::vector<uint32_t> expected;  // 3 x 3 screen
    } cases[] = {
        {"inside", {1, 1, 2, 2, {1, 2, 2, 1}}, {0, 0, 0, 0, A, B, 0, B, A}},
        {"beyond the right and bottom", {2, 1, 3, 3, {1, 2, 1, 2, 1, 2, 1, 1, 1}}, {0, 0, 0, 0, 0, A, 0, 0, B}},
        {"larger than the screen", {0, 0, 4, 4, Bytes(16, 2)}, std::vector<uint32_t>(9, B)},
        {"wholly outside", {5, 5, 1, 1, {1}}, std::vector<uint32_t>(9, 0)},
    };
    for (const Case& c : cases) {
        const Bytes gif = EncodeGif(3, 3, kMap4, c.frame);
        const Decoded d = DecodeWith(GIF_Decode, gif, gif.size());
        // A frame wholly outside the screen is still a valid image, so success is required there
        // too.
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.pixels, c.expected) << c.name;
    }
}

TEST(ImageDecode, GifColourTables) {
    // Only a local table: it is used.
    GifFrame frame{0, 0, 2, 1, {1, 0}};
    // No global table is passed, so the colours can come from here alone; the indices 1, 0 give
    // the second colour first.
    frame.localMap = {{1, 2, 3}, {4, 5, 6}};
    Bytes gif = EncodeGif(2, 1, {}, frame);
    Decoded d = DecodeWith(GIF_Decode, gif, gif.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFF040506, 0xFF010203}));

    // Indices beyond a table that was cut short are black.
    gif = CutGlobalMap(EncodeGif(4, 1, kMap4, {0, 0, 4, 1, {0, 1, 2, 3}}), 2);
    d = DecodeWith(GIF_Decode, gif, gif.size());
    ASSERT_TRUE(d.ok);
    // The missing colours come out as opaque black, not as transparent pixels.
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{Opaque(kMap4[0]), Opaque(kMap4[1]), 0xFF000000, 0xFF000000}));

    // No table at all: nothing to map through.
    gif = CutGlobalMap(EncodeGif(4, 1, kMap4, {0, 0, 4, 1, {0, 1, 2, 3}}), 0);
    EXPECT_FALSE(DecodeWith(GIF_Decode, gif, gif.size()).ok);
}

TEST(ImageDecode, GifInterlacedRowsComeBackInOrder) {
    // Rows 0..7 hold indices 0..3 by row % 4; stored in pass order 0, 4 | 2, 6 | 1, 3, 5, 7.
    std::vector<GifColorType> map(kMap4);
    const int order[] = {0, 4, 2, 6, 1, 3, 5, 7};
    GifFrame frame{0, 0, 1, 8, {}, true};
    // The stored indices are 0, 0, 2, 2, 1, 3, 1, 3. A decoder that kept the stored order would
    // put index 0 on row 1, where index 1 belongs.
    for (int row : order) frame.indices.push_back(static_cast<uint8_t>(row % 4));
    const Bytes gif = EncodeGif(1, 8, map, frame);
    const Decoded d = DecodeWith(GIF_Decode, gif, gif.size());
    ASSERT_TRUE(d.ok);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(d.pixels[y], Opaque(map[y % 4])) << y;
}

TEST(ImageDecode, TruncatedOrOversizedGifFailsCleanly) {
    Bytes indices;
    for (int i = 0; i < 64; ++i) indices.push_back(static_cast<uint8_t>(i * 5 % 4));
    // Includes a transparent index, so the cuts also fall inside the extension block.
    const Bytes gif = EncodeGif(8, 8, kMap4, {0, 0, 8, 8, indices}, 2);
    // The trailer byte after the image is not needed.
    for (size_t n = 0; n + 1 < gif.size(); ++n) ASSERT_FALSE(DecodeWith(GIF_Decode, gif, n).ok) << n;
    // The file without its last byte, the trailer, still decodes.
    EXPECT_TRUE(DecodeWith(GIF_Decode, gif, gif.size() - 1).ok);

    Bytes huge = gif;
    // The width is stored with its low byte first: 0x01 and 0x40 make 0x4001 = 16385.
    huge[6] = 0x01, huge[7] = 0x40;  // logical screen 16385 wide
    EXPECT_FALSE(DecodeWith(GIF_Decode, huge, huge.size()).ok);
    // A 1 x 1 screen without a colour table, followed directly by the trailer, so there is no
    // frame to decode.
    const Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_FALSE(DecodeWith(GIF_Decode, noImage, noImage.size()).ok);
}

// ---- declared sizes ----

uint32_t Crc32(const uint8_t* p, size_t n) {
    // The checksum that PNG chunks carry starts from all ones and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The subtraction turns the lowest bit into a mask of all ones or all zeros, so the
        // polynomial is applied just where that bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites two bytes in place, high byte first; the vector must already reach past at + 1.
void PutBig16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }

void PutBig32(Bytes& b, size_t at, uint32_t v) {
    PutBig16(b, at, v >> 16);
    PutBig16(b, at + 2, v & 0xFFFF);
}

TEST(ImageDecode, SizeBudgetAllowsTheTextureSideButNotItsSquare) {
    EXPECT_TRUE(Image_SizeAllowed(8192, 8192));
    // The budget is a pixel count: 16384 * 4096 equals 8192 * 8192, 67108864, and is just allowed.
    // One more row goes over it.
    EXPECT_TRUE(Image_SizeAllowed(16384, 4096));
    EXPECT_TRUE(Image_SizeAllowed(1, 16384));
    EXPECT_FALSE(Image_SizeAllowed(16384, 4097));
    // Few pixels, but the side is over its own limit of 16384, so both rules are needed.
    EXPECT_FALSE(Image_SizeAllowed(16385, 1));
    EXPECT_FALSE(Image_SizeAllowed(0, 5));
    EXPECT_FALSE(Image_SizeAllowed(5, -1));
}

// Small files whose headers declare 16384 x 16384 (a 1 GB decode) are
// refused before their pixels are allocated.
TEST(ImageDecode, HugeDeclaredSizesAreRefusedBeforeAllocating) {
    ConsoleCapture capture;
    Bytes png = EncodePng(Gradient(2, 2, false));
    // The width follows 8 bytes of signature and 8 of chunk length and type, hence offset 16.
    PutBig32(png, 16, 16384), PutBig32(png, 20, 16384);  // IHDR width, height
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
    // right after them at 29. Left stale, it would have the file refused as damaged before its
    // size was considered.
    PutBig32(png, 29, Crc32(png.data() + 12, 17));

    Bytes jpeg = EncodeJpeg(16, 8, 3, JCS_RGB, Samples(16, 8, {1, 2, 3}));
    // The search for the frame header starts behind the two bytes of the start marker.
    size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    // Without a match the loop runs to the end, and the patch below would hit the wrong bytes.
    ASSERT_LT(sof + 9, jpeg.size());
    // Marker, segment length and sample precision take 5 bytes, after which the height comes
    // before the width.
    PutBig16(jpeg, sof + 5, 16384), PutBig16(jpeg, sof + 7, 16384);  // height, width

    Bytes indices(64, 1);
    Bytes gif = EncodeGif(8, 8, kMap4, {0, 0, 8, 8, indices});
    PutBig16(gif, 6, 0x0040), PutBig16(gif, 8, 0x0040);  // logical screen, little-endian 16384

    struct Case {
        const char* what;
        Decoder decode;
        const Bytes& data;
    };
    // Calls the PNG decoder directly to fit the table; the loop releases its shared state after
    // each case.
    const Decoder shared = [](const uint8_t* p, size_t n, int32_t* w, int32_t* h) {
        return PNG_Decode(p, n, w, h, false);
    };
    const Case cases[] = {{"png", shared, png}, {"jpeg", JPEG_Decode, jpeg}, {"gif", GIF_Decode, gif}};
    for (const Case& c : cases) {
        // Resets the record of the largest block, so the value read below belongs to this decode.
        MemoryManager_Totals.largestBlock.store(0);
        int32_t w = 7, h = 7;
        uint32_t* pixels = c.decode(c.data.data(), c.data.size(), &w, &h);
        EXPECT_EQ(pixels, nullptr) << c.what;
        // Both sizes start at 7, so a decoder that left them untouched would fail here.
        EXPECT_LE(w, 0) << c.what;
        // The declared picture would need 16384 * 16384 * 4 bytes, 1 GiB, while small working
        // blocks below 1 MiB are accepted.
        EXPECT_LT(MemoryManager_Totals.largestBlock.load(), 1u << 20) << c.what;
        if (pixels) MEM_FREE(pixels);
        PNG_FreeDecoder();
    }
}

// ---- PNG writing ----

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Gives each test a fresh temporary folder as the root, to which the names passed to the writer
// are relative, and removes it with its contents afterwards.
class PngWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/qm_png_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        Test_RestartBaseIn("", root);
    }
    void TearDown() override {
        // Visits the contents before their folder, because a folder can be removed only when
        // empty, and does not follow symbolic links.
        nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A missing file and an empty one both give an empty result, which the refusal test uses to
    // see that nothing was written.
    Bytes ReadFile(const std::string& name) {
        Bytes out;
        if (FILE* f = fopen((root + "/" + name).c_str(), "rb")) {
            // An int, so that the end-of-file value stays distinct from the byte 0xFF.
            int c;
            while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
            fclose(f);
        }
        return out;
    }
    std::string root;
};

TEST_F(PngWrite, WrittenFileReadsBackAsTheSamePixels) {
    // Words as a surface holds them (bytes B, G, R, A), swapped into R, G, B, A.
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) words.push_back(GradientPixel(x, y));
    std::vector<uint32_t> rgba = words;
    // Works in place on a copy, as the original words are needed for the comparison at the end.
    Image_SwapRedBlue(reinterpret_cast<uint8_t*>(rgba.data()), 7, 5);
    EXPECT_EQ(rgba[0] & 0xFF, (words[0] >> 16) & 0xFF);
    // The test does not make the shots folder; the writer has to create it.
    ASSERT_TRUE(write_png_file("shots/a.png", reinterpret_cast<const uint8_t*>(rgba.data()), 7, 5));
    const Bytes file = ReadFile("shots/a.png");
    const Decoded d = DecodePng(file, file.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 7);
    EXPECT_EQ(d.height, 5);
    // Surface words, swapped bytes, file and decoder form a full circle, so a red and blue mix-up
    // in one step would show.
    EXPECT_EQ(d.pixels, words);
}

TEST_F(PngWrite, RefusedWritesReturnFalseAndLeaveNoFile) {
    const uint32_t pixel = 0xFF00FF00;
    const auto* p = reinterpret_cast<const uint8_t*>(&pixel);
    EXPECT_FALSE(write_png_file("zero.png", p, 0, 1));
    EXPECT_FALSE(write_png_file("none.png", nullptr, 1, 1));
    // A name that leads out of the root folder is refused.
    EXPECT_FALSE(write_png_file("../outside.png", p, 1, 1));
    EXPECT_TRUE(ReadFile("zero.png").empty());
    // A folder where the file should be: it cannot be opened.
    ASSERT_TRUE(write_png_file("dir/x.png", p, 1, 1));
    EXPECT_FALSE(write_png_file("dir", p, 1, 1));
}

// A write the system refuses part way (here: past the file size limit)
// fails and leaves the earlier image whole; nothing else is left beside it.
TEST_F(PngWrite, AFailedWriteLeavesTheEarlierFileAndASuccessfulOneReplacesIt) {
    const uint32_t pixel = 0xFF00FF00;
    ASSERT_TRUE(write_png_file("shot.png", reinterpret_cast<const uint8_t*>(&pixel), 1, 1));
    const Bytes before = ReadFile("shot.png");
    // Noise does not compress: some 256 KiB, four times the limit below.
    std::vector<uint32_t> noise(256 * 256);
    uint32_t state = 12345;
    // A linear generator that wraps at 32 bits. The fixed start value gives the same noise on
    // every run.
    for (uint32_t& p : noise) p = state = state * 1664525u + 1013904223u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(noise.data());

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Just the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 64 * 1024;
    // Passing the limit sends a signal that ends the process by default. Ignored, it lets the
    // write return an error, which is the case under test.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept in a variable and checked later, so that the limit and the handler are restored first
    // and the test's own output is not caught by the limit.
    const bool refused = write_png_file("shot.png", bytes, 256, 256);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(refused);
    // The earlier image must be intact byte for byte, so a failed write may not have touched it.
    EXPECT_EQ(ReadFile("shot.png"), before);

    ASSERT_TRUE(write_png_file("shot.png", bytes, 256, 256));
    const Bytes after = ReadFile("shot.png");
    const Decoded d = DecodePng(after, after.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 256);
    // Lists the folder's entries apart from the two it has by itself, so a temporary file left by
    // either write would show up.
    std::vector<std::string> names;
    if (DIR* dir = opendir(root.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0))
                names.push_back(e->d_name);
        closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"shot.png"});
}

}  // namespace
