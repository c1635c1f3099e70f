// In-memory bitmaps in the layout of a Windows device-independent bitmap, and
// the loader through which decoded images reach sprites and backgrounds.
//
// Image block: a BMP file without its "BM" signature. 12-byte prefix (file
// size, reserved, pixel offset), a 40-byte BITMAPINFOHEADER, then the pixels,
// top row first, rows unpadded. In blocks of ours the pixel offset counts from
// the block's start (52 when there is no palette).
#pragma once

#include <cstdint>

class CStream;

constexpr int32_t kBitmapHeaderSize = 52;
// Largest pixel area a bitmap may have: 16384 x 16384 at 4 bytes per pixel.
constexpr int64_t kBitmapMaxPixelBytes = int64_t{16384} * 16384 * 4;

// Kinds by bit count: 1 bit -> 1, 4 -> 2, 8 -> 3, 15 -> 4, 16 -> 5, 24 -> 6,
// anything else (32) -> 7.
int32_t Bitmap_KindFromBitCount(int32_t bitCount);
// Row size of a kind (integer division, no rounding up), in 64 bits so that
// no width overflows; -1 for a negative width.
int64_t Bitmap_RowSize(int32_t kind, int32_t width);

class IBitmap {
public:
    virtual void Delete() = 0;
    virtual bool LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetKind(int32_t kind) = 0;
    virtual int32_t GetKind() const = 0;
    virtual uint8_t* GetScanLine(int32_t row, uint8_t** address, int32_t* rowSize) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(const IBitmap* other) = 0;
    virtual void FreeImage() = 0;
    virtual void* GetExtra() const = 0;
    virtual bool SetImage(uint8_t* block, uint32_t size) = 0;

protected:
    ~IBitmap() = default;  // Delete() destroys
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void Delete() override;
    // BMP data from the stream's position on (with its "BM" signature). The
    // result is always a block of ours: palette images of 8 bits become 32-bit
    // images; others keep their kind. False, with no block, on bad data.
    bool LoadFromStream(CStream* stream) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetKind(int32_t kind) override;
    int32_t GetKind() const override { return m_kind; }
    // Makes a cleared block for the current size when there is none (or the
    // one there is too small for it). Null, with null outputs, when the size
    // is negative or over kBitmapMaxPixelBytes; the row address is null for
    // a row outside the image.
    uint8_t* GetScanLine(int32_t row, uint8_t** address, int32_t* rowSize) override;
    void Unlock() override {}
    void Assign(const IBitmap* other) override;
    void FreeImage() override;
    void* GetExtra() const override { return m_extra; }
    // Takes over a 32-bit image block of ours (tracked heap). A block whose
    // header does not describe pixels inside it is freed and refused.
    bool SetImage(uint8_t* block, uint32_t size) override;

    const uint8_t* Block() const { return m_block; }
    uint32_t BlockSize() const { return m_blockSize; }
    int32_t RowSize() const { return m_rowSize; }
    uint8_t* Pixels() const { return m_pixels; }

private:
    ~TBitmap() = default;
    void UpdateRowSize();
    bool TakeBlock(uint8_t* block, uint32_t size, int32_t kind, int32_t width, int32_t height, int64_t pixelOffset);

    uint8_t* m_block = nullptr;
    void* m_extra = nullptr;
    uint8_t* m_pixels = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_kind = 7;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowSize = 0;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual void Delete() = 0;
    virtual bool GetFlag() const = 0;
    virtual int32_t GetCount() const = 0;
    // A new bitmap the caller deletes, or null for an index beyond the count.
    virtual TBitmap* GetBitmap(int32_t index) const = 0;

protected:
    ~IBitmapLoader() = default;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader() = default;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    void Delete() override;
    bool GetFlag() const override { return false; }
    int32_t GetCount() const override { return m_count; }
    TBitmap* GetBitmap(int32_t index) const override;

    bool SetPixels(const uint32_t* pixels, int32_t width, int32_t height);

private:
    ~BitmapLoader();

    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_count = 0;
};

BitmapLoader* BitmapLoader_CreateEmpty();
// width x height 32-bit pixels (0xAARRGGBB words), top row first. A size that
// is negative or too large gives a loader with count 0.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height);

// Builds a cleared 32-bit image block of ours (header filled, pixel offset 52);
// null when the size is refused.
uint8_t* Bitmap_NewBlock32(int32_t width, int32_t height, uint32_t* sizeOut);
