// CBitmap32: a plain 32-bit image in memory, the form sprites and backgrounds
// made or changed at run time keep before their pixels become textures.
// Pixels are 0xAARRGGBB words (bytes B, G, R, A), rows top first, each row
// exactly width x 4 bytes. Every constructor leaves an invalid image, never a
// partial one, when its input is missing or unusable.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream;
class IBitmap;
class TBitmap;

// Largest side any image may have: the texture limit.
constexpr int32_t kBitmap32MaxSide = 16384;

struct Bitmap32Bounds {
    int32_t left, top, right, bottom;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // Objects and pixels live on the tracked heap.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Stream form: version 540 (valid flag, size, compressed pixels) or 800
    // (size, then a length-prefixed block of pixels).
    static CBitmap32* FromStream(CStream* stream);
    static CBitmap32* FromCopy(const CBitmap32* other);
    // Valid only when the rectangle lies wholly inside a valid other.
    static CBitmap32* FromPart(const CBitmap32* other, int32_t x, int32_t y, int32_t w, int32_t h);
    // colour is a script colour 0x00BBGGRR; sizes below 1 become 1.
    static CBitmap32* FromColour(int32_t w, int32_t h, uint32_t colour);
    // kind 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double
    // horizontal, 5 double vertical; any other kind gives opaque black.
    static CBitmap32* FromGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind);
    // 24- and 32-bit bitmaps as opaque pixels.
    static CBitmap32* FromDIBOpaque(IBitmap* dib, bool colourKey, bool smooth);
    // A 32-bit bitmap with its alpha kept.
    static CBitmap32* FromDIB32(IBitmap* dib, bool colourKey, bool smooth);
    // Any kind; palette and 15/16-bit bitmaps are converted first.
    static CBitmap32* FromDIB(IBitmap* dib, bool colourKey, bool smooth);
    static CBitmap32* FromDIBChoice(IBitmap* dib, bool colourKey, bool smooth, bool keepAlpha);

    void Assign(const CBitmap32* other);
    // The key is the lower-left pixel; matching colours become transparent and
    // the colour of their neighbours bleeds into them.
    void KeyTransparent();
    void BleedColour();
    void SmoothEdges();
    void AlphaFromBitmap(const CBitmap32* other);
    // Nearest neighbour; sizes outside 1 .. kBitmap32MaxSide are refused.
    void Resize(int32_t w, int32_t h);
    Bitmap32Bounds GetOpaqueBounds() const;
    // New bitmaps the caller deletes (Delete()); null for an invalid image.
    TBitmap* ToDIB24() const;
    TBitmap* ToDIB32() const;  // bytes R, G, B, A

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    uint32_t* GetPixelBlock(int32_t* byteSize) const {
        if (byteSize) *byteSize = m_size;
        return m_pixels;
    }

private:
    bool Allocate(int32_t w, int32_t h);
    void Release();
    uint32_t* Row(int32_t y) const { return m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_width); }
    void ApplyKey(bool colourKey, bool smooth);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_size = 0;
    uint32_t* m_pixels = nullptr;
};
