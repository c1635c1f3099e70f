// CBitmap32: construction from streams, device-independent bitmaps, colours
// and gradients, and the pixel operations sprites and backgrounds need. Sizes
// are checked in 64 bits against kBitmap32MaxSide before any block is made,
// and every read of a foreign bitmap is bounded by the row size it reports.
#include "graphics/Bitmap32.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "base/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t Alpha(uint32_t p) { return p >> 24; }

// A pixel is 0xAARRGGBB. The channels are not masked, so a value above 255 would spill into the
// channel above it.
uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Script colours are 0x00BBGGRR.
uint32_t OpaqueFromScript(uint32_t colour) {
    // Red and blue change places: script red, 0x000000FF, becomes 0xFFFF0000.
    return Pack(0xFF, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// A zero side passes; Allocate turns it into a valid bitmap without a pixel block.
bool SizeFits(int64_t w, int64_t h) { return w >= 0 && h >= 0 && w <= kBitmap32MaxSide && h <= kBitmap32MaxSide; }

int32_t AtLeastOne(int32_t v) { return v < 1 ? 1 : v; }

// Row y of a foreign bitmap when it holds at least bytes bytes, else null.
const uint8_t* DibRow(IBitmap* dib, int32_t y, int64_t bytes) {
    uint8_t* row = nullptr;
    int32_t rowSize = 0;
    dib->GetScanLine(y, &row, &rowSize);
    return (row && rowSize >= bytes) ? row : nullptr;
}

// ---- gradients ----

struct Merger {
    double c1[3], c2[3];  // red, green, blue
    // Index 0 takes the lowest byte, which is red in a script colour, so At can hand the channels
    // to Pack in order.
    explicit Merger(uint32_t colour1, uint32_t colour2) {
        for (int i = 0; i < 3; ++i) {
            c1[i] = (colour1 >> (8 * i)) & 0xFF;
            c2[i] = (colour2 >> (8 * i)) & 0xFF;
        }
    }
    uint32_t At(double t) const {
        uint32_t ch[3];
        for (int i = 0; i < 3; ++i) {
            // Adding 0.5 before the floor rounds to the nearest level: from 0 to 255 at t = 0.25
            // the value is 63.75, which gives 64.
            const double v = std::floor(c1[i] * (1.0 - t) + c2[i] * t + 0.5);
            ch[i] = static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
        }
        return Pack(0xFF, ch[0], ch[1], ch[2]);
    }
};

// Whether pixel (x, y) lies in the ellipse inscribed in the rectangle inset by
// i; pixels are taken at their centres.
bool InInsetEllipse(int32_t x, int32_t y, int32_t w, int32_t h, int64_t i) {
    // Pixels outside the inset rectangle are refused first. Callers keep i below half the shorter
    // side, so neither radius below reaches zero and the divisions hold.
    if (x < i || y < i || x > w - 1 - i || y > h - 1 - i) return false;
    const double rx = (w - 2.0 * i) / 2.0, ry = (h - 2.0 * i) / 2.0;
    const double dx = (x + 0.5 - w / 2.0) / rx, dy = (y + 0.5 - h / 2.0) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// The ellipses shrink as i grows, so the last one painted over a pixel is the
// largest i that still holds it: found by bisection instead of repainting
// every ring.
int64_t LastEllipse(int32_t x, int32_t y, int32_t w, int32_t h, int64_t rings) {
    if (!InInsetEllipse(x, y, w, h, 0)) return -1;
    // lo is always a ring that holds the pixel and hi the largest one still possible. Sides of at
    // least 1 give at least one ring, so hi does not start below lo.
    int64_t lo = 0, hi = rings - 1;
    while (lo < hi) {
        // Rounded up so that lo = mid makes progress; rounded down, lo = 2 and hi = 3 would give
        // mid = 2 for ever.
        const int64_t mid = (lo + hi + 1) / 2;
        if (InInsetEllipse(x, y, w, h, mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// Position between the two colours, 0 at the starting edge. Kind 0 runs across, 1 runs down, 2
// goes inward from all four sides, 4 and 5 go from two opposite sides to the middle; FromGradient
// handles 3 itself. The end colour need not be reached: a width of 4 with kind 0 gives 0, 0.25,
// 0.5 and 0.75.
double GradientT(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h) {
    const double f = std::min(w, h) / 2.0;
    switch (kind) {
        case 0: return static_cast<double>(x) / w;
        case 1: return static_cast<double>(y) / h;
        case 2: return std::min({x, w - 1 - x, y, h - 1 - y}) / f;
        case 4: return std::min(x, w - 1 - x) / (w / 2.0);
        default: return std::min(y, h - 1 - y) / (h / 2.0);
    }
}

// ---- other kinds of bitmap ----

uint32_t FromRgb555(uint32_t v) {
    // The top bits of each 5-bit channel are repeated below it so that the full range is covered:
    // 31 becomes 255 instead of 248, and 16 becomes 128 + 4 = 132.
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return Pack(0xFF, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
}

// The top byte is widened before the shift, since a byte of 128 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Palette (kinds 1 to 3) and 15/16-bit (kinds 4, 5) pixels of one row.
// Pixels beyond the row's stored bytes are black.
void ConvertRow(const TBitmap& src, const uint8_t* row, int64_t rowSize, uint32_t* out, int32_t width) {
    const int32_t kind = src.GetKind();
    const uint8_t* block = src.Block();
    // The stored colour count is cut to what lies in front of the pixels, so a large count cannot
    // make pixel bytes pass for colours. With 16 entries declared but only 32 bytes before the
    // pixels, 8 entries count and indices 8 to 15 come out black.
    const int64_t paletteEnd = std::min<int64_t>(int64_t{kBitmapHeaderSize} + int64_t{Le32(block + 44)} * 4,
                                                 src.Pixels() - block);
    const int64_t entries = paletteEnd > kBitmapHeaderSize ? (paletteEnd - kBitmapHeaderSize) / 4 : 0;
    for (int32_t x = 0; x < width; ++x) {
        uint32_t index = 0;
        int64_t byte = 0;
        switch (kind) {
            case 1: byte = x / 8; break;
            case 2: byte = x / 2; break;
            case 3: byte = x; break;
            // This is the second byte of a two-byte pixel, so the one test below covers both
            // bytes.
            default: byte = int64_t{x} * 2 + 1; break;
        }
        if (byte >= rowSize) {
            out[x] = kOpaque;
            continue;
        }
        if (kind == 4 || kind == 5) {
            out[x] = FromRgb555(row[byte - 1] | (row[byte] << 8));
            continue;
        }
        // The leftmost pixel sits in the highest bits. With one bit per pixel, x = 10 reads byte 1
        // shifted by 7 - 2 = 5; with four bits, even x takes the high half of the byte.
        if (kind == 1) index = (row[byte] >> (7 - x % 8)) & 1;
        else if (kind == 2) index = (x % 2) ? (row[byte] & 15) : (row[byte] >> 4);
        else index = row[byte];
        const uint8_t* e = block + kBitmapHeaderSize + index * 4;
        out[x] = index < entries ? Pack(0xFF, e[2], e[1], e[0]) : kOpaque;
    }
}

}  // namespace

// Objects come from the memory manager like their pixel blocks, so new and delete must be used as
// this pair.
void* CBitmap32::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CBitmap32::operator delete(void* p) { MEM_FREE(p); }

CBitmap32::~CBitmap32() { Release(); }

void CBitmap32::Release() {
    MEM_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_size = 0;
}

// The old pixels go first, so a refused size leaves the bitmap invalid and empty. A size with a
// zero side succeeds with a null block; being valid therefore does not mean having pixels, and
// code that reads pixels must test the block.
bool CBitmap32::Allocate(int32_t w, int32_t h) {
    Release();
    if (!SizeFits(w, h)) return false;
    const int64_t bytes = int64_t{w} * h * 4;
    m_pixels = bytes ? static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(bytes), true)) : nullptr;
    m_width = w;
    m_height = h;
    m_size = static_cast<int32_t>(bytes);
    m_valid = true;
    return true;
}

// The result is a new object even on failure, then left invalid, and belongs to the caller; the
// other From functions do the same. Version 540 has a flag that says whether an image follows and
// a compressed block, version 800 a plain block. For another version nothing more is read.
CBitmap32* CBitmap32::FromStream(CStream* stream) {
    auto* image = new CBitmap32();
    if (!stream) return image;
    const int32_t version = stream->ReadInteger();
    CStream* pixels = nullptr;
    int32_t w = 0, h = 0;
    if (version == 540) {
        if (!stream->ReadBoolean()) return image;
        w = stream->ReadInteger();
        h = stream->ReadInteger();
        pixels = ZDecompressStream(stream);
    } else if (version == 800) {
        w = stream->ReadInteger();
        h = stream->ReadInteger();
        pixels = stream->ReadStream();
    } else {
        return image;
    }
    // The block is consumed whatever it holds, so the stream stays in step.
    if (pixels && SizeFits(w, h) && pixels->GetSize() >= int64_t{w} * h * 4 && image->Allocate(w, h) &&
        image->m_size)
        memcpy(image->m_pixels, pixels->GetData(), static_cast<size_t>(image->m_size));
    // The block was only copied from, so it is dropped whether or not the image was accepted.
    Stream_Delete(pixels);
    return image;
}

CBitmap32* CBitmap32::FromCopy(const CBitmap32* other) {
    auto* image = new CBitmap32();
    image->Assign(other);
    return image;
}

// The part must lie wholly inside the source; it is not clipped. The sums are made in 64 bits so
// that large arguments cannot wrap: with a width of 10, x = 6 and w = 5 reach 11 and give an
// invalid image.
CBitmap32* CBitmap32::FromPart(const CBitmap32* other, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* image = new CBitmap32();
    if (!other || !other->m_valid || x < 0 || y < 0 || w < 0 || h < 0) return image;
    if (int64_t{x} + w > other->m_width || int64_t{y} + h > other->m_height) return image;
    if (!image->Allocate(w, h)) return image;
    for (int32_t row = 0; row < h; ++row)
        memcpy(image->Row(row), other->Row(y + row) + x, static_cast<size_t>(w) * 4);
    return image;
}

CBitmap32* CBitmap32::FromColour(int32_t w, int32_t h, uint32_t colour) {
    auto* image = new CBitmap32();
    // Sides below 1 are raised to 1, so a request for 0 by 0 still gives one pixel.
    if (image->Allocate(AtLeastOne(w), AtLeastOne(h)))
        std::fill_n(image->m_pixels, int64_t{image->m_width} * image->m_height, OpaqueFromScript(colour));
    return image;
}

CBitmap32* CBitmap32::FromGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind) {
    auto* image = new CBitmap32();
    w = AtLeastOne(w);
    h = AtLeastOne(h);
    if (!image->Allocate(w, h)) return image;
    const Merger merge(colour1, colour2);
    const double f = std::min(w, h) / 2.0;
    // Rounded up so that an odd side keeps its middle ring. For 5 by 5, f is 2.5 and there are 3
    // rings; the centre pixel lies in ring 2 and gets t = 2 / 2.5 = 0.8.
    const auto rings = static_cast<int64_t>(std::ceil(f));
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = image->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if (kind == 3) {
                const int64_t i = LastEllipse(x, y, w, h, rings);
                // Corners outside the outermost ellipse take the first colour.
                row[x] = merge.At(i < 0 ? 0.0 : static_cast<double>(i) / f);
            } else if (kind >= 0 && kind <= 5) {
                row[x] = merge.At(GradientT(kind, x, y, w, h));
            } else {
                row[x] = kOpaque;
            }
        }
    }
    return image;
}

// Keying must come first, because smoothing works outwards from pixels whose alpha is already 0.
// Without the key, smooth has no effect.
void CBitmap32::ApplyKey(bool colourKey, bool smooth) {
    if (!colourKey) return;
    KeyTransparent();
    if (smooth) SmoothEdges();
}

// Takes 24-bit (kind 6) and 32-bit (kind 7) bitmaps, stored blue first. A fourth byte is stepped
// over and every pixel starts opaque; only the key can then make some transparent.
CBitmap32* CBitmap32::FromDIBOpaque(IBitmap* dib, bool colourKey, bool smooth) {
    auto* image = new CBitmap32();
    if (!dib || (dib->GetKind() != 6 && dib->GetKind() != 7)) return image;
    const int32_t step = dib->GetKind() == 6 ? 3 : 4;
    const int32_t w = dib->GetWidth(), h = dib->GetHeight();
    if (!image->Allocate(w, h)) return image;
    for (int32_t y = 0; y < h; ++y) {
        // A row that is missing or too short discards the whole image, so no half-filled bitmap is
        // handed out.
        const uint8_t* src = DibRow(dib, y, int64_t{w} * step);
        if (!src) {
            image->Release();
            return image;
        }
        uint32_t* dst = image->Row(y);
        for (int32_t x = 0; x < w; ++x, src += step) dst[x] = Pack(0xFF, src[2], src[1], src[0]);
    }
    image->ApplyKey(colourKey, smooth);
    return image;
}

// Accepts only kind 7 and, unlike FromDIBOpaque, keeps the alpha byte of each pixel.
CBitmap32* CBitmap32::FromDIB32(IBitmap* dib, bool colourKey, bool smooth) {
    auto* image = new CBitmap32();
    if (!dib || dib->GetKind() != 7) return image;
    if (dib->GetExtra()) dib->Assign(dib);
    const int32_t w = dib->GetWidth(), h = dib->GetHeight();
    if (!image->Allocate(w, h)) return image;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = DibRow(dib, y, int64_t{w} * 4);
        if (!src) {
            image->Release();
            return image;
        }
        uint32_t* dst = image->Row(y);
        for (int32_t x = 0; x < w; ++x) dst[x] = Le32(src + int64_t{x} * 4);
    }
    image->ApplyKey(colourKey, smooth);
    return image;
}

CBitmap32* CBitmap32::FromDIB(IBitmap* dib, bool colourKey, bool smooth) {
    if (!dib || dib->GetKind() == 6 || dib->GetKind() == 7) return FromDIBOpaque(dib, colourKey, smooth);
    // Our bitmaps keep their kind when copied, so the other kinds are
    // converted here, from the copy, with their palette.
    auto* image = new CBitmap32();
    TBitmap* copy = TBitmap_Create();
    copy->Assign(dib);
    const int32_t w = copy->GetWidth(), h = copy->GetHeight();
    const int32_t kind = copy->GetKind();
    if (copy->Block() && kind >= 1 && kind <= 5 && image->Allocate(w, h)) {
        const int64_t rowSize = Bitmap_RowSize(kind, w);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* src = nullptr;
            int32_t got = 0;
            copy->GetScanLine(y, &src, &got);
            // ConvertRow trusts rowSize as its limit, so the row must really hold that many bytes.
            if (!src || got < rowSize) {
                image->Release();
                break;
            }
            ConvertRow(*copy, src, rowSize, image->Row(y), w);
        }
        if (image->m_valid) image->ApplyKey(colourKey, smooth);
    }
    // Reached on success and failure alike, so the working copy is always given back.
    copy->Delete();
    return image;
}

// With keepAlpha, a bitmap of any kind but 7 gives an invalid image; there is no fallback to
// FromDIB.
CBitmap32* CBitmap32::FromDIBChoice(IBitmap* dib, bool colourKey, bool smooth, bool keepAlpha) {
    return keepAlpha ? FromDIB32(dib, colourKey, smooth) : FromDIB(dib, colourKey, smooth);
}

void CBitmap32::Assign(const CBitmap32* other) {
    // Must come before Allocate, which frees this bitmap's pixels and would destroy the source
    // when both are the same. Any other source that is null or invalid leaves this bitmap invalid.
    if (other == this) return;
    if (!other || !other->m_valid || !Allocate(other->m_width, other->m_height)) {
        Release();
        return;
    }
    if (m_size) memcpy(m_pixels, other->m_pixels, static_cast<size_t>(m_size));
}

// The bottom-left pixel gives the key. Each pixel of the same colour, whatever its alpha, gets
// alpha 0, so at least that corner becomes transparent.
void CBitmap32::KeyTransparent() {
    if (!m_pixels) return;
    const uint32_t key = Row(m_height - 1)[0] & kRgbMask;
    const int64_t count = int64_t{m_width} * m_height;
    for (int64_t i = 0; i < count; ++i)
        if ((m_pixels[i] & kRgbMask) == key) m_pixels[i] &= kRgbMask;
    BleedColour();
}

// Gives each transparent pixel the colour of its first visible neighbour, tried left, right,
// above, below, while its alpha stays 0. Filtered drawing then does not mix the key colour into
// edges. For example, 0x00FF00FF to the right of 0xFF102030 becomes 0x00102030.
void CBitmap32::BleedColour() {
    if (!m_pixels) return;
    // Sources need alpha above 0 and no pixel's alpha changes here, so working
    // in place gives the same result as working from a copy.
    static const int kDx[] = {-1, 1, 0, 0}, kDy[] = {0, 0, -1, 1};
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            uint32_t& p = Row(y)[x];
            if (Alpha(p)) continue;
            for (int n = 0; n < 4; ++n) {
                const int32_t nx = x + kDx[n], ny = y + kDy[n];
                if (nx < 0 || ny < 0 || nx >= m_width || ny >= m_height) continue;
                const uint32_t q = Row(ny)[nx];
                if (!Alpha(q)) continue;
                p = q & kRgbMask;
                break;
            }
        }
    }
}

// Each transparent pixel takes 0x20 of alpha from each of its up to eight neighbours, so a pixel
// fades by how many transparent ones it touches: an opaque one beside three drops from 0xFF to
// 0x9F.
void CBitmap32::SmoothEdges() {
    if (!m_pixels) return;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (Alpha(Row(y)[x])) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(m_height - 1, y + 1); ++ny) {
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(m_width - 1, x + 1); ++nx) {
                    uint32_t& q = Row(ny)[nx];
                    // The test keeps the subtraction from wrapping round to a high alpha. An
                    // opaque pixel stops at 0x1F after seven steps, so it does not turn into a
                    // transparent one during the scan.
                    if (Alpha(q) >= 0x20) q -= 0x20000000u;
                }
            }
        }
    }
}

// Uses the brightness of the other bitmap as a mask and ignores that bitmap's own alpha. Pixels
// outside the area the two share stay as they are.
void CBitmap32::AlphaFromBitmap(const CBitmap32* other) {
    if (!m_pixels || !other || !other->m_pixels) return;
    const int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* dst = Row(y);
        const uint32_t* src = other->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t s = src[x];
            const uint32_t level = (((s >> 16) & 0xFF) + ((s >> 8) & 0xFF) + (s & 0xFF)) / 3;
            // The lower value wins, so a mask can only reduce alpha. Channels 100, 50 and 0
            // average to 50, which turns alpha 255 into 50 but leaves alpha 20 alone.
            const uint32_t alpha = std::min(Alpha(dst[x]), level);
            dst[x] = (dst[x] & kRgbMask) | (alpha << 24);
        }
    }
}

void CBitmap32::Resize(int32_t w, int32_t h) {
    if (!m_valid || (w == m_width && h == m_height)) return;
    // A refused size leaves the image untouched, unlike Allocate, which empties it.
    if (w < 1 || h < 1 || !SizeFits(w, h)) return;
    CBitmap32 old;
    // The pixels move into old because Allocate releases whatever this bitmap holds; old frees
    // them when it goes out of scope.
    std::swap(old.m_valid, m_valid);
    std::swap(old.m_width, m_width);
    std::swap(old.m_height, m_height);
    std::swap(old.m_size, m_size);
    std::swap(old.m_pixels, m_pixels);
    Allocate(w, h);
    if (!old.m_pixels) return;
    for (int32_t y = 0; y < h; ++y) {
        // Takes the nearest source pixel, rounding down, without blending: going from 2 rows to 4
        // reads rows 0, 0, 1, 1, and from 4 to 2 reads rows 0 and 2. The 64-bit product cannot
        // overflow.
        const uint32_t* src = old.Row(static_cast<int32_t>(int64_t{y} * old.m_height / h));
        uint32_t* dst = Row(y);
        for (int32_t x = 0; x < w; ++x) dst[x] = src[int64_t{x} * old.m_width / w];
    }
}

// All four edges are inclusive, and any alpha above 0 counts as opaque.
Bitmap32Bounds CBitmap32::GetOpaqueBounds() const {
    if (!m_pixels) return {0, 0, 0, 0};
    // Starts inside out so that the first visible pixel sets every edge. With none, it stays that
    // way: an 8 by 4 image gives left 7, top 3, right 0, bottom 0, so callers must expect left
    // above right.
    Bitmap32Bounds b{m_width - 1, m_height - 1, 0, 0};
    for (int32_t y = 0; y < m_height; ++y) {
        const uint32_t* row = Row(y);
        for (int32_t x = 0; x < m_width; ++x) {
            if (!Alpha(row[x])) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

namespace {

// A new bitmap of the kind and size, its block made; null when refused.
TBitmap* NewDib(int32_t kind, int32_t w, int32_t h) {
    TBitmap* dib = TBitmap_Create();
    dib->SetKind(kind);
    dib->SetWidth(w);
    dib->SetHeight(h);
    // Asking for the first row makes the block, which shows here whether the size was accepted.
    // The pointers are null because only the answer matters.
    if (!dib->GetScanLine(0, nullptr, nullptr)) {
        dib->Delete();
        return nullptr;
    }
    return dib;
}

}  // namespace

// Writes blue, green, red, the order FromDIBOpaque reads, and drops alpha. The result belongs to
// the caller; it is null for an invalid bitmap or when NewDib is refused, which the loop condition
// also covers.
TBitmap* CBitmap32::ToDIB24() const {
    if (!m_valid) return nullptr;
    TBitmap* dib = NewDib(6, m_width, m_height);
    for (int32_t y = 0; dib && y < m_height; ++y) {
        uint8_t* dst = nullptr;
        dib->GetScanLine(y, &dst, nullptr);
        const uint32_t* src = Row(y);
        for (int32_t x = 0; x < m_width; ++x, dst += 3) {
            dst[0] = static_cast<uint8_t>(src[x]);
            dst[1] = static_cast<uint8_t>(src[x] >> 8);
            dst[2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return dib;
}

TBitmap* CBitmap32::ToDIB32() const {
    if (!m_valid) return nullptr;
    TBitmap* dib = NewDib(7, m_width, m_height);
    for (int32_t y = 0; dib && y < m_height; ++y) {
        uint8_t* dst = nullptr;
        dib->GetScanLine(y, &dst, nullptr);
        const uint32_t* src = Row(y);
        for (int32_t x = 0; x < m_width; ++x, dst += 4) {
            dst[0] = static_cast<uint8_t>(src[x] >> 16);
            dst[1] = static_cast<uint8_t>(src[x] >> 8);
            dst[2] = static_cast<uint8_t>(src[x]);
            dst[3] = static_cast<uint8_t>(src[x] >> 24);
        }
    }
    return dib;
}
