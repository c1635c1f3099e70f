// TBitmap, BitmapLoader and the BMP reader. Every size is computed in 64 bits
// and held under kBitmapMaxPixelBytes, so a bad header or a wild width never
// yields a block smaller than the pixels written into it.
#include "base/Bitmap.h"

#include "base/MemoryManager.h"
#include "base/Stream.h"

#include <cstring>
#include <new>

namespace {

// Turns BMP data, raw 32-bit pixels or a requested size into single heap blocks that hold a
// header, an optional palette and the rows. Stream data is checked by Bmp_Parse, rebuilt by
// Bmp_ExpandPalette or Bmp_CopyRows, and then handed to TBitmap::TakeBlock, the gate that SetImage
// and Assign also pass through. A TBitmap owns its block and m_pixels points into it, so the two
// must change together. The size setters leave the block alone; GetScanLine replaces it when it is
// missing or too small. BitmapLoader keeps a block of its own and hands out bitmaps over copies of
// it.
constexpr int32_t kInfoHeaderSize = 40;
// Offsets inside an image block (a BMP file less its two signature bytes).
constexpr int kOffPixelOffset = 8;
// These are BMP file offsets less 2: the width, at 18 in a file, is at 16 here. Bmp_Parse reads
// the file itself and so uses the larger numbers.
constexpr int kOffInfoSize = 12;
constexpr int kOffWidth = 16;
constexpr int kOffHeight = 20;
constexpr int kOffPlanes = 24;
constexpr int kOffBitCount = 26;
constexpr int kOffCompression = 28;
constexpr int kOffColoursUsed = 44;

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p; file fields such as the one at offset 14 are not 4-byte aligned.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Slot 0 of the table is never read. A kind outside 1 to 7 counts as 32 bits, matching the 4 bytes
// per pixel that Bitmap_RowSize gives it.
int32_t BitCountOfKind(int32_t kind) {
    static const int32_t kBits[] = {32, 1, 4, 8, 15, 16, 24, 32};
    return (kind >= 1 && kind <= 7) ? kBits[kind] : 32;
}

// Fields not written here, compression among them, keep what the allocation put there, so callers
// pass blocks allocated cleared.
void WriteHeader(uint8_t* block, int32_t width, int32_t height, int32_t bitCount, uint32_t pixelOffset,
                 uint32_t coloursUsed) {
    Put32(block + kOffPixelOffset, pixelOffset);
    Put32(block + kOffInfoSize, kInfoHeaderSize);
    Put32(block + kOffWidth, static_cast<uint32_t>(width));
    Put32(block + kOffHeight, static_cast<uint32_t>(height));
    Put16(block + kOffPlanes, 1);
    Put16(block + kOffBitCount, static_cast<uint16_t>(bitCount));
    Put32(block + kOffColoursUsed, coloursUsed);
}

// Pixel bytes of an image, or -1 when the size is negative or over the cap.
int64_t PixelBytes(int32_t kind, int32_t width, int32_t height) {
    // The row is held under the cap before it is multiplied: at most 2^30 times a 31-bit height
    // stays well inside 64 bits.
    const int64_t row = Bitmap_RowSize(kind, width);
    if (row < 0 || height < 0 || row > kBitmapMaxPixelBytes) return -1;
    const int64_t total = row * height;
    return total > kBitmapMaxPixelBytes ? -1 : total;
}

}  // namespace

int32_t Bitmap_KindFromBitCount(int32_t bitCount) {
    switch (bitCount) {
        case 1: return 1;
        case 4: return 2;
        case 8: return 3;
        case 15: return 4;
        case 16: return 5;
        case 24: return 6;
        default: return 7;
    }
}

// A 1-bit row of width 10 is 10 / 8 = 1 byte, and a 4-bit one 5 bytes. The padded row length in a
// file is a separate figure, BmpInfo::stride.
int64_t Bitmap_RowSize(int32_t kind, int32_t width) {
    if (width < 0) return -1;
    const int64_t w = width;
    switch (kind) {
        case 1: return w / 8;
        case 2: return w / 2;
        case 3: return w;
        case 4:
        case 5: return w * 2;
        case 6: return w * 3;
        default: return w * 4;
    }
}

// The size output is zeroed before the refusal, so a caller that gets null also reads 0. A width
// or height of 0 is accepted and gives a block of just the 52 header bytes. The largest size, 2^30
// + 52, fits the 32-bit field.
uint8_t* Bitmap_NewBlock32(int32_t width, int32_t height, uint32_t* sizeOut) {
    const int64_t bytes = PixelBytes(7, width, height);
    if (sizeOut) *sizeOut = 0;
    if (bytes < 0) return nullptr;
    const uint32_t size = static_cast<uint32_t>(kBitmapHeaderSize + bytes);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size, true));
    WriteHeader(block, width, height, 32, kBitmapHeaderSize, 0);
    if (sizeOut) *sizeOut = size;
    return block;
}

// ---- TBitmap ---------------------------------------------------------------

TBitmap* TBitmap_Create() { return new (MEM_ALLOC(sizeof(TBitmap), true)) TBitmap(); }

// The object was built by placement new in a tracked-heap block, so it is destroyed explicitly and
// its memory freed afterwards; a plain delete would not match. The pointer is dead after this
// call.
void TBitmap::Delete() {
    FreeImage();
    this->~TBitmap();
    MEM_FREE(this);
}

// Must follow each change of width or kind, since GetScanLine steps through rows by m_rowSize. A
// refused width gives 0 instead of a truncated 32-bit value.
void TBitmap::UpdateRowSize() {
    const int64_t row = Bitmap_RowSize(m_kind, m_width);
    m_rowSize = (row < 0 || row > kBitmapMaxPixelBytes) ? 0 : static_cast<int32_t>(row);
}

// Changes only the numbers: existing pixels are neither moved nor scaled, and the block is checked
// against the new size at the next GetScanLine.
void TBitmap::SetWidth(int32_t width) {
    m_width = width;
    UpdateRowSize();
}

void TBitmap::SetHeight(int32_t height) {
    m_height = height;
    UpdateRowSize();
}

void TBitmap::SetKind(int32_t kind) {
    m_kind = kind;
    UpdateRowSize();
}

// Width, height and kind survive, so a later GetScanLine can make a cleared block of the same
// size.
void TBitmap::FreeImage() {
    MEM_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

// Returns the start of the first row, while the address output gets the requested one. Pointers
// from an earlier call dangle once a call replaces the block.
uint8_t* TBitmap::GetScanLine(int32_t row, uint8_t** address, int32_t* rowSize) {
    if (address) *address = nullptr;
    if (rowSize) *rowSize = 0;
    const int64_t bytes = PixelBytes(m_kind, m_width, m_height);
    if (bytes < 0) return nullptr;
    UpdateRowSize();
    // The size may have changed since the block was made: never hand out rows
    // that run past it.
    const bool fits = m_block && m_pixels && (m_pixels - m_block) + bytes <= static_cast<int64_t>(m_blockSize);
    // A 10 x 10 image of kind 7 has a block of 52 + 400 = 452 bytes. Widened to 20 it needs 852,
    // so the old pixels are dropped for a cleared block; a block that still fits keeps its
    // contents.
    if (!fits) {
        FreeImage();
        m_blockSize = static_cast<uint32_t>(kBitmapHeaderSize + bytes);
        m_block = static_cast<uint8_t*>(MEM_ALLOC(m_blockSize, true));
        WriteHeader(m_block, m_width, m_height, BitCountOfKind(m_kind), kBitmapHeaderSize, 0);
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (rowSize) *rowSize = m_rowSize;
    if (address && row >= 0 && row < m_height) *address = m_pixels + static_cast<size_t>(row) * m_rowSize;
    return m_pixels;
}

// Owns the block from the moment of the call: a refusal frees it and leaves a 0 x 0 image with the
// old kind. The current block is freed first, so the argument must never be m_block itself.
bool TBitmap::TakeBlock(uint8_t* block, uint32_t size, int32_t kind, int32_t width, int32_t height,
                        int64_t pixelOffset) {
    FreeImage();
    const int64_t bytes = PixelBytes(kind, width, height);
    if (!block || bytes < 0 || pixelOffset < 0 || pixelOffset + bytes > static_cast<int64_t>(size)) {
        MEM_FREE(block);
        m_width = m_height = 0;
        UpdateRowSize();
        return false;
    }
    m_block = block;
    m_blockSize = size;
    m_pixels = block + pixelOffset;
    m_kind = kind;
    m_width = width;
    m_height = height;
    UpdateRowSize();
    return true;
}

bool TBitmap::SetImage(uint8_t* block, uint32_t size) {
    // The width of -1 makes PixelBytes fail, which sends the block through TakeBlock's refusal
    // path, where it is freed.
    if (!block || size < static_cast<uint32_t>(kBitmapHeaderSize)) return TakeBlock(block, 0, 7, -1, 0, 0);
    const auto width = static_cast<int32_t>(Le32(block + kOffWidth));
    const auto height = static_cast<int32_t>(Le32(block + kOffHeight));
    return TakeBlock(block, size, 7, width, height, Le32(block + kOffPixelOffset));
}

void TBitmap::Assign(const IBitmap* other) {
    // Assigning a bitmap to itself must stop here, because FreeImage would destroy the source
    // before it is copied.
    if (!other || other == this) return;
    FreeImage();
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    UpdateRowSize();
    const auto* src = dynamic_cast<const TBitmap*>(other);
    // Without a block to copy, just the width and height are taken over and this bitmap's kind
    // stays.
    if (!src || !src->m_block) return;
    // The copy keeps the pixels at the same distance from the block's start:
    // right for blocks of ours and for those read from BMP data alike, where
    // the stored offset follows two different conventions.
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(src->m_blockSize, false));
    memcpy(copy, src->m_block, src->m_blockSize);
    TakeBlock(copy, src->m_blockSize, src->m_kind, src->m_width, src->m_height, src->m_pixels - src->m_block);
}

// ---- BMP reader ------------------------------------------------------------

namespace {

// A view into the stream's data, not a copy: it is valid only while that data stays in place.
struct BmpInfo {
    const uint8_t* file;  // from the "BM" signature on
    int64_t length;
    int64_t pixelOffset;  // from the start of the file
    int64_t paletteOffset;
    int32_t width, height, bitCount, kind;
    bool topDown;
    int64_t stride;  // bytes per row in the file, padded to 4
    int64_t rowSize;
    int32_t paletteEntries;
};

// Checks every field the copy will rely on against the bytes present.
bool Bmp_Parse(const uint8_t* file, int64_t length, BmpInfo* out) {
    // The 54 bytes required here cover every fixed-offset read below, the last being the four
    // bytes at 46.
    if (length < 2 + kBitmapHeaderSize || file[0] != 'B' || file[1] != 'M') return false;
    const int64_t infoSize = Le32(file + 14);
    const int32_t rawHeight = static_cast<int32_t>(Le32(file + 22));
    const uint32_t compression = Le32(file + 30);
    out->file = file;
    out->length = length;
    out->pixelOffset = Le32(file + 10);
    out->width = static_cast<int32_t>(Le32(file + 18));
    out->bitCount = Le16(file + 28);
    if (infoSize < kInfoHeaderSize || 14 + infoSize > length) return false;
    if (compression != 0 && compression != 3) return false;  // no run-length data
    switch (out->bitCount) {
        case 1: case 4: case 8: case 15: case 16: case 24: case 32: break;
        default: return false;
    }
    // A negative height marks rows stored top first. INT32_MIN has no positive counterpart, so
    // negating it would overflow.
    if (out->width < 0 || rawHeight == INT32_MIN) return false;
    out->topDown = rawHeight < 0;
    out->height = out->topDown ? -rawHeight : rawHeight;
    out->kind = Bitmap_KindFromBitCount(out->bitCount);
    out->rowSize = Bitmap_RowSize(out->kind, out->width);
    if (PixelBytes(out->kind, out->width, out->height) < 0) return false;
    const int64_t storedBits = out->bitCount == 15 ? 16 : out->bitCount;
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
    // so 12 bytes for a rowSize of 9.
    out->stride = (int64_t{out->width} * storedBits + 31) / 32 * 4;
    if (out->height > 0) {
        // The last row needs only its pixels, not its padding. A 3 x 2 image of 24 bits at offset
        // 54 ends at 54 + 12 + 9 = 75, so a file cut off before the final padding still loads.
        const int64_t end = out->pixelOffset + out->stride * (out->height - 1) + out->rowSize;
        if (out->pixelOffset < 2 || end > length) return false;
    }
    out->paletteOffset = 14 + infoSize;
    out->paletteEntries = 0;
    if (out->bitCount <= 8) {
        // A stored count of 0 means the full palette. The count is then cut to the entries the
        // data can hold and to what the bit depth can address: a 4-bit image with 0 stored and 40
        // bytes left gets 10 entries.
        const int64_t wanted = Le32(file + 46) ? Le32(file + 46) : (int64_t{1} << out->bitCount);
        const int64_t present = (length - out->paletteOffset) / 4;
        int64_t n = wanted < present ? wanted : present;
        if (n > (int64_t{1} << out->bitCount)) n = int64_t{1} << out->bitCount;
        out->paletteEntries = static_cast<int32_t>(n);
    }
    return true;
}

// y counts from the top of the image whatever the file's order: in a bottom-up file of height 3,
// row 0 is file row 2.
const uint8_t* Bmp_Row(const BmpInfo& bmp, int32_t y) {
    const int32_t fileRow = bmp.topDown ? y : bmp.height - 1 - y;
    return bmp.file + bmp.pixelOffset + fileRow * bmp.stride;
}

// 8-bit palette image to a 32-bit block; indices past the palette are black.
uint8_t* Bmp_ExpandPalette(const BmpInfo& bmp, uint32_t* sizeOut) {
    // Can still fail after Bmp_Parse, which measured one byte per pixel: 30000 x 30000 passes at
    // 900 million bytes but is over the cap at four times that.
    uint8_t* block = Bitmap_NewBlock32(bmp.width, bmp.height, sizeOut);
    if (!block) return nullptr;
    const uint8_t* palette = bmp.file + bmp.paletteOffset;
    uint8_t* dst = block + kBitmapHeaderSize;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* src = Bmp_Row(bmp, y);
        for (int32_t x = 0; x < bmp.width; ++x, dst += 4) {
            uint32_t argb = 0xFF000000u;
            if (src[x] < bmp.paletteEntries) {
                // Entries are stored blue, green, red; the fourth byte is ignored and alpha is
                // always full. Bytes 10 20 30 00 (hex) become 0xFF302010.
                const uint8_t* e = palette + src[x] * 4;
                argb |= (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
            }
            Put32(dst, argb);
        }
    }
    return block;
}

// Any other kind: header, palette (1- and 4-bit images) and unpadded rows,
// top row first.
uint8_t* Bmp_CopyRows(const BmpInfo& bmp, uint32_t* sizeOut) {
    // 8-bit images go through Bmp_ExpandPalette, so the palette here has at most 16 entries, and
    // the total still fits the 32-bit size.
    const int64_t paletteBytes = int64_t{bmp.paletteEntries} * 4;
    const int64_t pixelOffset = kBitmapHeaderSize + paletteBytes;
    const int64_t size = pixelOffset + bmp.rowSize * bmp.height;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size), true));
    WriteHeader(block, bmp.width, bmp.height, bmp.bitCount, static_cast<uint32_t>(pixelOffset),
                static_cast<uint32_t>(bmp.paletteEntries));
    if (paletteBytes) memcpy(block + kBitmapHeaderSize, bmp.file + bmp.paletteOffset, static_cast<size_t>(paletteBytes));
    for (int32_t y = 0; y < bmp.height; ++y) {
        if (bmp.rowSize) memcpy(block + pixelOffset + y * bmp.rowSize, Bmp_Row(bmp, y), static_cast<size_t>(bmp.rowSize));
    }
    *sizeOut = static_cast<uint32_t>(size);
    return block;
}

}  // namespace

bool TBitmap::LoadFromStream(CStream* stream) {
    // Dropped before any check, so every failure leaves the bitmap without a block.
    FreeImage();
    if (!stream || !stream->GetData()) return false;
    const int64_t position = stream->GetPosition();
    const int64_t size = stream->GetSize();
    if (position < 0 || position >= size) return false;
    BmpInfo bmp;
    if (!Bmp_Parse(stream->GetData() + position, size - position, &bmp)) return false;
    uint32_t blockSize = 0;
    uint8_t* block = nullptr;
    int32_t kind = bmp.kind;
    if (bmp.kind == 3) {
        block = Bmp_ExpandPalette(bmp, &blockSize);
        // The expanded block has 4 bytes per pixel, and TakeBlock must measure it by that kind
        // rather than by the file's.
        kind = 7;
    } else {
        block = Bmp_CopyRows(bmp, &blockSize);
    }
    if (!block) return false;
    // Everything up to the end of the stream counts as consumed, even bytes after the image. The
    // failures above leave the position where it was.
    stream->SetPosition(size);
    return TakeBlock(block, blockSize, kind, bmp.width, bmp.height, Le32(block + kOffPixelOffset));
}

// ---- BitmapLoader ----------------------------------------------------------

BitmapLoader* BitmapLoader_CreateEmpty() { return new (MEM_ALLOC(sizeof(BitmapLoader), true)) BitmapLoader(); }

BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    BitmapLoader* loader = BitmapLoader_CreateEmpty();
    loader->SetPixels(pixels, width, height);
    return loader;
}

BitmapLoader::~BitmapLoader() { MEM_FREE(m_block); }

// The destructor frees the image block, then the loader's own memory goes back to the tracked heap
// it was created in.
void BitmapLoader::Delete() {
    this->~BitmapLoader();
    MEM_FREE(this);
}

// The pixels must hold width x height words and must not lie in this loader's own block, which is
// freed first. Null pixels give a cleared image.
bool BitmapLoader::SetPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    MEM_FREE(m_block);
    m_count = 0;
    m_block = Bitmap_NewBlock32(width, height, &m_blockSize);
    if (!m_block) return false;
    if (pixels && m_blockSize > static_cast<uint32_t>(kBitmapHeaderSize))
        memcpy(m_block + kBitmapHeaderSize, pixels, m_blockSize - kBitmapHeaderSize);
    // Set last: a count of 1 is GetBitmap's only guarantee that m_block exists.
    m_count = 1;
    return true;
}

TBitmap* BitmapLoader::GetBitmap(int32_t index) const {
    if (index < 0 || index >= m_count) return nullptr;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(m_blockSize, false));
    memcpy(copy, m_block, m_blockSize);
    TBitmap* bitmap = TBitmap_Create();
    // The copy now belongs to the new bitmap, so drawing into it or deleting it leaves the
    // loader's image untouched.
    bitmap->SetImage(copy, m_blockSize);
    return bitmap;
}
