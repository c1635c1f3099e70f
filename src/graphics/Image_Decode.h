// Decoding of PNG, JPEG and GIF files held in memory into 32-bit pixels
// (0xAARRGGBB words, rows top first). Every decoder reads only the bytes it
// is given and refuses images wider or taller than kBitmap32MaxSide, or
// declaring more than kImageDecodeMaxPixels pixels, before it allocates them.
#pragma once

#include <cstddef>
#include <cstdint>

// 8192 x 8192 pixels, 256 MB decoded: a header is a few bytes, so a 1 MB file
// can declare 16384 x 16384 (1 GB, half a minute of decoding).
constexpr int64_t kImageDecodeMaxPixels = int64_t{8192} * 8192;
// Whether w x h is a size the decoders accept.
bool Image_SizeAllowed(int64_t w, int64_t h);

// New tracked pixel blocks the caller frees (MEM_FREE); null, with sizes 0,
// when the data cannot be decoded. A truncated JPEG is refused, never padded.
uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// The first image, placed on the logical screen (outside it: transparent).
uint32_t* GIF_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

struct PNGDecoder {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
};

// Fills out (pixels on the tracked heap) or logs and returns false. Every
// image comes out as 8-bit B, G, R, A bytes.
bool ReadPNG(const uint8_t* data, size_t size, PNGDecoder* out);
// Decodes into the one shared decoder; the pixels stay valid until
// PNG_FreeDecoder. While the decoder holds an image, further calls return that
// image. Sizes -1 and null on failure. The flag is not used.
uint32_t* PNG_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool flag);
void PNG_FreeDecoder();
