// The sprite record: frame images, texture-page entries, box, radius and
// masks, the builders that cut decoded images into frames, and the per-pixel
// collision tests the instance code asks once boxes overlap.
#include "game/Sprite.h"

#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "script/Code_Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps a sprite's frames as images, as texture-page entries or as both, with the radius, box and
// masks used for collisions. The builders clear the sprite, turn bitmaps into images and finish
// with textures, local entries, box and masks. Reading from the game file instead points at the
// file's own entries and unpacks its stored masks. The collision tests map each room pixel of an
// overlap back to a frame pixel and look that up in a mask. Changing pixels or frame size means
// running the finishing steps that depend on them again.
constexpr float kPi = 3.1415927f;
// One byte per mask pixel: the same pixel bound as bitmaps, so a size from
// the file can never ask for more than an image of ours could hold.
constexpr int64_t kMaxMaskArea = kBitmapMaxPixelBytes / 4;

// The product is taken in 64 bits because 46341 x 46341 already exceeds an int32_t. It also serves
// as a row offset: Area(width, y) + x is the index of pixel (x, y).
int64_t Area(int32_t w, int32_t h) { return int64_t{w} * int64_t{h}; }

// Pixels keep alpha in the top byte and the three colour bytes below it.
uint32_t Alpha(uint32_t p) { return p >> 24; }

// Rounding of mapped coordinates; out-of-range and NaN values land outside
// every frame (INT64_MIN).
int64_t Trunc(float f) { return Convert_RealToInt64(static_cast<double>(f)); }
// Flooring before the conversion sends -0.5 to -1, outside the frame, so a point just left of or
// above the frame cannot count as its first column or row.
int64_t Floor(float f) { return Convert_RealToInt64(std::floor(static_cast<double>(f))); }

}  // namespace

// ---- SpriteImage -------------------------------------------------------------

SpriteImage* SpriteImage::Create(int32_t width, int32_t height) {
    // The size is bounded before anything is allocated, and a refused size returns null, which
    // every caller has to expect.
    if (width < 1 || height < 1 || Area(width, height) * 4 > kBitmapMaxPixelBytes) return nullptr;
    auto* image = static_cast<SpriteImage*>(MEM_ALLOC(sizeof(SpriteImage), true));
    image->width = width;
    image->height = height;
    image->pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(Area(width, height)) * 4, true));
    return image;
}

// An image is a block from the memory manager with a second block for its pixels, so it must be
// released here and not with delete. Null is accepted.
void SpriteImage::Delete(SpriteImage* image) {
    if (!image) return;
    MEM_FREE(image->pixels);
    MEM_FREE(image);
}

SpriteImage* SpriteImage::FromCopy(const SpriteImage* other) {
    if (!other || !other->pixels) return nullptr;
    SpriteImage* image = Create(other->width, other->height);
    if (image) memcpy(image->pixels, other->pixels, static_cast<size_t>(Area(other->width, other->height)) * 4);
    return image;
}

SpriteImage* SpriteImage::FromPart(const SpriteImage* other, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The sums are formed in 64 bits so that a large x or y cannot wrap past the test. A width or
    // height below 1 gets through here and is refused by Create.
    if (!other || !other->pixels || x < 0 || y < 0 || int64_t{x} + w > other->width ||
        int64_t{y} + h > other->height)
        return nullptr;
    SpriteImage* image = Create(w, h);
    if (!image) return nullptr;
    // Source and part have different row lengths, so rows are copied one at a time, each side with
    // its own stride.
    for (int32_t row = 0; row < h; ++row)
        memcpy(image->pixels + Area(w, row), other->pixels + Area(other->width, y + row) + x, size_t(w) * 4);
    return image;
}

namespace {

// The key colour is the first pixel of the last row, compared without its alpha. In an image 4
// wide and 3 high that is index 8. Every pixel of that colour gets alpha 0, wherever it lies, not
// only those connected to the corner.
void KeyTransparent(SpriteImage* image) {
    const int32_t w = image->width, h = image->height;
    uint32_t* px = image->pixels;
    const uint32_t key = px[Area(w, h - 1)] & 0xFFFFFFu;
    for (int64_t i = 0; i < Area(w, h); ++i)
        if ((px[i] & 0xFFFFFFu) == key) px[i] &= 0xFFFFFFu;
    // Keyed pixels take a neighbour's colour so that filtering at the edge
    // does not blend in the key colour.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = px[Area(w, y) + x];
            if (Alpha(p) != 0) continue;
            const int32_t nx[4] = {x - 1, x + 1, x, x};
            const int32_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const uint32_t n = px[Area(w, ny[k]) + nx[k]];
                if (Alpha(n) > 0) {
                    // Only the colour is taken over and alpha stays 0, so this pixel never becomes
                    // a source for another. The colour therefore spreads exactly one pixel beyond
                    // the edge.
                    p = n & 0xFFFFFFu;
                    break;
                }
            }
        }
    }
}

// Softens the outline: each transparent pixel lowers the alpha of the pixels around it by 0x20. A
// pixel of alpha 255 that touches three transparent ones ends at 255 - 96 = 159.
void SmoothEdges(SpriteImage* image) {
    const int32_t w = image->width, h = image->height;
    uint32_t* px = image->pixels;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (Alpha(px[Area(w, y) + x]) != 0) continue;
            for (int32_t yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                for (int32_t xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    uint32_t& p = px[Area(w, yy) + xx];
                    // The test keeps the subtraction from borrowing beyond the alpha byte. From
                    // 255, seven steps lead to 31, and an eighth transparent neighbour changes
                    // nothing more.
                    if (Alpha(p) >= 0x20) p -= 0x20000000u;
                }
            }
        }
    }
}

}  // namespace

SpriteImage* SpriteImage::FromDIB(const TBitmap* dib, bool colourKey, bool smooth, bool keepAlpha) {
    if (!dib || !dib->Pixels() || !dib->Block()) return nullptr;
    const int32_t kind = dib->GetKind();
    // Only kinds 7 (four bytes a pixel) and 6 (three bytes) are read; any other kind gives null.
    const int32_t bytesPerPixel = kind == 7 ? 4 : kind == 6 ? 3 : 0;
    if (bytesPerPixel == 0) return nullptr;
    const int32_t w = dib->GetWidth(), h = dib->GetHeight();
    const int64_t rowSize = dib->RowSize();
    // The pixels may start some way into the block, so only what lies behind that start counts.
    // Rows may be longer than the pixels need, but not shorter, and all of them must fit before
    // any is read.
    const int64_t available = int64_t{dib->BlockSize()} - (dib->Pixels() - dib->Block());
    if (rowSize < int64_t{w} * bytesPerPixel || rowSize * h > available) return nullptr;
    SpriteImage* image = Create(w, h);
    if (!image) return nullptr;
    // Alpha is taken from the bitmap only when it was asked for and a fourth byte exists;
    // otherwise every pixel starts out opaque.
    const bool alpha = keepAlpha && kind == 7;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = dib->Pixels() + rowSize * y;
        uint32_t* dst = image->pixels + Area(w, y);
        for (int32_t x = 0; x < w; ++x, src += bytesPerPixel) {
            const uint32_t a = alpha ? src[3] : 0xFFu;
            // The first byte lands lowest: bytes 0x10, 0x20, 0x30 without alpha become 0xFF302010.
            dst[x] = a << 24 | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        }
    }
    // Keying comes first because smoothing works outward from pixels whose alpha is 0. Without a
    // colour key, smooth has no effect.
    if (colourKey) {
        KeyTransparent(image);
        if (smooth) SmoothEdges(image);
    }
    return image;
}

void SpriteImage::Resize(int32_t w, int32_t h) {
    // A size that is refused leaves the image as it was, without any report.
    if (!pixels || (w == width && h == height) || w < 1 || h < 1 || Area(w, h) * 4 > kBitmapMaxPixelBytes)
        return;
    auto* out = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(Area(w, h)) * 4, false));
    for (int32_t y = 0; y < h; ++y) {
        const int64_t sy = Area(y, height) / h;
        // Takes the nearest source pixel, rounding down. From width 4 to 2 the columns are 0 and
        // 2; from 2 to 4 they are 0, 0, 1, 1. The index stays below the source width because x is
        // below w.
        for (int32_t x = 0; x < w; ++x) out[Area(w, y) + x] = pixels[sy * width + Area(x, width) / w];
    }
    // The old pixels can go only now, since the loop above samples them.
    MEM_FREE(pixels);
    pixels = out;
    width = w;
    height = h;
}

// Uses the brightness of the other image as an upper limit on alpha, so a pixel can become more
// transparent but never more opaque. A colour of 255, 128, 0 gives (255 + 128 + 0) / 3 = 127.
// Pixels outside the area common to both images keep their alpha.
void SpriteImage::AlphaFromImage(const SpriteImage* other) {
    if (!pixels || !other || !other->pixels) return;
    const int32_t w = std::min(width, other->width), h = std::min(height, other->height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = pixels[Area(width, y) + x];
            const uint32_t o = other->pixels[Area(other->width, y) + x];
            const uint32_t grey = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
            p = std::min(Alpha(p), grey) << 24 | (p & 0xFFFFFFu);
        }
    }
}

// Gives left, top, right and bottom, all inclusive, of the pixels whose alpha is not 0. An image
// with no such pixel keeps the start values, right and bottom 0 with left and top at the far edge,
// which add nothing when the caller merges the bounds of several frames.
void SpriteImage::OpaqueBounds(int32_t out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!pixels || width < 1 || height < 1) return;
    out[0] = width - 1;
    out[1] = height - 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (Alpha(pixels[Area(width, y) + x]) == 0) continue;
            out[0] = std::min(out[0], x);
            out[1] = std::min(out[1], y);
            out[2] = std::max(out[2], x);
            out[3] = std::max(out[3], y);
        }
    }
}

// ---- lifecycle ---------------------------------------------------------------

CSprite::CSprite() = default;

CSprite::~CSprite() { Clear(); }

// The pointer array belongs to the sprite in every case; the entries behind it only when m_ownTPEs
// is set.
void CSprite::FreeTPEs() {
    if (m_ownTPEs) {
        // Entries inside the game file belong to the file, whatever the flag.
        const GameFile& file = GameData_File();
        for (int32_t i = 0; i < m_tpeCount; ++i)
            if (m_tpes[i] && !file.ContainsPointer(m_tpes[i])) MEM_FREE(const_cast<TPE*>(m_tpes[i]));
    }
    MEM_FREE(m_tpes);
    m_tpes = nullptr;
    m_tpeCount = 0;
    m_ownTPEs = false;
}

void CSprite::DropSharedTPEs() {
    if (HasSharedTPEs()) FreeTPEs();
}

// Sprites come from the memory manager, so the delete below must stay paired with this.
void* CSprite::operator new(size_t size) { return MEM_ALLOC(size, true); }

void CSprite::operator delete(void* p) { MEM_FREE(p); }

void CSprite::FreeImages() {
    for (int32_t i = 0; i < m_imageCount; ++i) {
        SpriteImage::Delete(m_images[i]);
        // m_textures runs parallel to m_images, so both arrays must be walked before either is
        // freed.
        if (m_textures) Sprite_ReleaseFrameTexture(m_textures[i]);
    }
    MEM_FREE(m_images);
    MEM_FREE(m_textures);
    m_images = nullptr;
    m_textures = nullptr;
    m_imageCount = 0;
}

void CSprite::FreeMasks() {
    for (int32_t i = 0; i < m_maskCount; ++i) MEM_FREE(m_masks[i]);
    MEM_FREE(m_masks);
    m_masks = nullptr;
    m_maskCount = 0;
    // With the flag down, the tests treat the frame as solid throughout and the masks are not
    // touched.
    m_hasMasks = false;
}

// Brings the sprite back to an empty state with default settings, name and number included. The
// builders call it first, so values given by the caller must be stored after it. The size becomes
// 1 x 1, not 0.
void CSprite::Clear() {
    FreeTPEs();
    FreeImages();
    FreeMasks();
    m_frameCount = 0;
    m_width = m_height = 1;
    m_bboxMode = 0;
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    m_xOrigin = m_yOrigin = 0;
    m_radius = 0;
    m_precise = true;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_name = nullptr;
    m_index = 0;
}

// Makes count masks of one byte per pixel of the current frame size, so m_width and m_height must
// be final before the call. m_hasMasks stays false until the caller has filled them.
bool CSprite::AllocMasks(int32_t count) {
    FreeMasks();
    const int64_t area = Area(m_width, m_height);
    if (count < 1 || area < 1 || area > kMaxMaskArea) return false;
    m_masks = static_cast<uint8_t**>(MEM_ALLOC(sizeof(uint8_t*) * size_t(count), true));
    for (int32_t i = 0; i < count; ++i) m_masks[i] = static_cast<uint8_t*>(MEM_ALLOC(size_t(area), true));
    m_maskCount = count;
    return true;
}

// The sprite takes over the image. Both arrays grow together, and texture -1 stands for none made
// yet. m_frameCount is left to the caller, which must set it afterwards.
bool CSprite::AppendImage(SpriteImage* image) {
    if (!image) return false;
    MEM_SETLENGTH(&m_images, sizeof(SpriteImage*) * size_t(m_imageCount + 1));
    MEM_SETLENGTH(&m_textures, sizeof(int32_t) * size_t(m_imageCount + 1));
    m_images[m_imageCount] = image;
    m_textures[m_imageCount] = -1;
    ++m_imageCount;
    return true;
}

// Replaces the textures of all frames, so it can be called again whenever pixels have changed. A
// sprite that shares texture-page entries gets none of its own.
void CSprite::InitTextures() {
    FreeTextures();
    if (HasSharedTPEs()) return;
    for (int32_t i = 0; i < m_imageCount; ++i) m_textures[i] = Sprite_CreateFrameTexture(m_images[i], m_preload);
}

void CSprite::FreeTextures() {
    for (int32_t i = 0; i < m_imageCount; ++i) {
        Sprite_ReleaseFrameTexture(m_textures[i]);
        m_textures[i] = -1;
    }
}

// Gives each image an entry of its own that covers the whole frame. It must follow InitTextures,
// because the entry copies the texture number; after new textures are made, old entries would
// still name the released ones.
void CSprite::MakeLocalTPEs() {
    if (HasSharedTPEs()) return;
    FreeTPEs();
    if (m_imageCount > 0) {
        m_tpes = static_cast<const TPE**>(MEM_ALLOC(sizeof(TPE*) * size_t(m_imageCount), true));
        for (int32_t i = 0; i < m_imageCount; ++i) {
            auto* e = static_cast<TPE*>(MEM_ALLOC(sizeof(TPE), true));
            const auto w = int16_t(m_images[i]->width), h = int16_t(m_images[i]->height);
            e->w = e->cropWidth = e->ow = w;
            e->h = e->cropHeight = e->oh = h;
            // Keeps the low 16 bits of the texture number, so -1 becomes 0xFFFF and reads as -1
            // again in the signed field.
            e->tp = int16_t(uint16_t(uint32_t(m_textures[i]) & 0xFFFFu));
            m_tpes[i] = e;
        }
        m_tpeCount = m_imageCount;
    }
    // Marks the entries as the sprite's own, so FreeTPEs frees them along with the array.
    m_ownTPEs = true;
}

// Sprite with images: frame images first, then textures, entries, box, masks.
void CSprite::FinishImages() {
    InitTextures();
    MakeLocalTPEs();
    ComputeBoundingBox();
    CreateMasks();
}

// ---- box, radius, masks ----------------------------------------------------------

void CSprite::ComputeBoundingRadius() {
    // The radius is the distance from the origin to the farthest corner of the frame, rounded up.
    // A 32 x 32 frame with its origin at 16, 16 gives the root of 512, about 22.6, and so 23.
    // Scale is not included.
    const int64_t xs[2] = {0, m_width}, ys[2] = {0, m_height};
    int32_t radius = 0;
    for (int64_t cx : xs) {
        for (int64_t cy : ys) {
            const int64_t dx = cx - m_xOrigin, dy = cy - m_yOrigin;
            const float sum = Convert_RealToFloat(double(dx * dx)) + Convert_RealToFloat(double(dy * dy));
            radius = std::max(radius, Convert_RealToInt32(std::ceil(std::sqrt(sum))));
        }
    }
    m_radius = radius;
}

// Mode 2 keeps a box set by hand, mode 1 or an opaque sprite takes the whole frame, and mode 0
// takes the area that holds every frame's visible pixels. The radius is brought up to date in all
// modes, since it depends on size and origin only.
void CSprite::ComputeBoundingBox() {
    ComputeBoundingRadius();
    if (m_bboxMode == 2) return;
    if (m_bboxMode == 1 || !m_transparent) {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
        return;
    }
    if (m_frameCount == 0) {
        m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
        return;
    }
    // A sprite drawn from texture pages has no images to scan: its box from
    // the file stays instead of collapsing to the empty start value.
    if (m_imageCount == 0) return;
    // The box starts inside out, so the first visible frame replaces it. Frames with visible
    // columns 3 to 10 and 5 to 12 give 3 to 12.
    int32_t box[4] = {m_width - 1, m_height - 1, 0, 0};
    for (int32_t i = 0; i < m_imageCount; ++i) {
        int32_t b[4];
        m_images[i]->OpaqueBounds(b);
        box[0] = std::min(box[0], b[0]);
        box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]);
        box[3] = std::max(box[3], b[3]);
    }
    m_bboxLeft = box[0];
    m_bboxTop = box[1];
    m_bboxRight = box[2];
    m_bboxBottom = box[3];
}

// Builds one mask per image, a pixel being solid when its alpha is not 0. Earlier masks go first
// in any case. A sprite that is not precise or not transparent ends without masks, and its
// collisions are then decided by box and frame alone.
void CSprite::CreateMasks() {
    FreeMasks();
    if (!m_precise || !m_transparent || m_frameCount == 0 || m_imageCount == 0 || HasSharedTPEs()) return;
    if (!AllocMasks(m_imageCount)) return;
    for (int32_t i = 0; i < m_imageCount; ++i) {
        const SpriteImage* image = m_images[i];
        // Mask rows follow m_width while image rows follow the image's own width, so only the
        // common area is copied and each side uses its own stride.
        const int32_t w = std::min(m_width, image->width), h = std::min(m_height, image->height);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                m_masks[i][Area(m_width, y) + x] = Alpha(image->pixels[Area(image->width, y) + x]) != 0;
    }
    m_hasMasks = true;
}

namespace {

// Fills one mask by shape: kind 0 follows the image's alpha, 1 is the full box, 2 an ellipse and 3
// a diamond inside the box. Any other kind leaves the mask as it was.
void FillMaskByKind(uint8_t* mask, int32_t mw, int32_t mh, const SpriteImage* image, const SpriteRect& box,
                    int32_t kind, int32_t tolerance) {
    const int32_t w = std::min(mw, image->width), h = std::min(mh, image->height);
    if (kind == 0) {
        // The alpha byte is compared in place (alpha x 2^24), so any tolerance
        // from 0 to 255 selects exactly the pixels whose alpha is not 0.
        const uint32_t limit = static_cast<uint32_t>(tolerance);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                mask[Area(mw, y) + x] = (image->pixels[Area(image->width, y) + x] & 0xFF000000u) > limit;
        return;
    }
    if (kind < 1 || kind > 3) return;
    const int64_t cx = (int64_t{box.left} + box.right) / 2, cy = (int64_t{box.top} + box.bottom) / 2;
    // The half pixel lets the outermost columns count as inside. A box from 0 to 10 has centre 5
    // and radius 5.5, so column 0 lies at 5 / 5.5, below 1. From 0 to 11 the centre is still 5,
    // and column 11 at 6 / 5.5 falls outside.
    const float rx = float(cx - box.left) + 0.5f, ry = float(cy - box.top) + 0.5f;
    // The box may reach beyond the frame, as nothing limits it when it is set; clipping keeps the
    // writes inside the mask.
    const int32_t x0 = std::max(0, box.left), x1 = std::min(w - 1, box.right);
    const int32_t y0 = std::max(0, box.top), y1 = std::min(h - 1, box.bottom);
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            bool set = true;
            if (kind != 1) {
                const float ex = float(x - cx) / rx, ey = float(y - cy) / ry;
                set = rx > 0 && ry > 0 && (kind == 2 ? ex * ex + ey * ey < 1 : std::fabs(ex) + std::fabs(ey) < 1);
            }
            if (set) mask[Area(mw, y) + x] = 1;
        }
    }
}

}  // namespace

void CSprite::CollisionMask(bool separate, int32_t bboxMode, const SpriteRect& box, int32_t kind,
                            int32_t tolerance) {
    // The old masks are gone even when the call then stops for lack of images, and the sprite is
    // left to box tests.
    FreeMasks();
    if (m_imageCount == 0 || HasSharedTPEs()) return;
    if (!AllocMasks(m_imageCount)) return;
    // Modes 0 and 1 both take the whole frame here, without scanning for visible pixels. Only the
    // box values change; m_bboxMode keeps its setting.
    if (bboxMode == 0 || bboxMode == 1) {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
    } else if (bboxMode == 2) {
        m_bboxLeft = box.left;
        m_bboxTop = box.top;
        m_bboxRight = box.right;
        m_bboxBottom = box.bottom;
    }
    const SpriteRect used{m_bboxLeft, m_bboxTop, m_bboxRight, m_bboxBottom};
    const int64_t area = Area(m_width, m_height);
    for (int32_t i = 0; i < m_maskCount; ++i) {
        FillMaskByKind(m_masks[i], m_width, m_height, m_images[i], used, kind, tolerance);
        if (!separate && i > 0)
            for (int64_t k = 0; k < area; ++k) m_masks[i][k] |= m_masks[0][k];
    }
    m_hasMasks = true;
}

// ---- game-file entries -----------------------------------------------------------

bool CSprite::ReadMasks(const GameFile& file, uint32_t offset, int32_t count) {
    // Masks are stored with one bit per pixel and each row filled up to a whole byte, so a frame
    // 10 wide takes 2 bytes a row.
    const int64_t rowBytes = (int64_t{m_width} + 7) / 8;
    const int64_t maskBytes = rowBytes * m_height;
    if (maskBytes == 0) return true;  // nothing to test against: the box decides
    // Dividing keeps damaged counts and sizes from overflowing the product.
    if (!file.Contains(offset, 0) || count > (int64_t{file.Size()} - offset) / maskBytes) return false;
    if (!AllocMasks(count)) return false;
    // The division above has bounded count x maskBytes by the file's size, so the product fits the
    // 32-bit length.
    const uint8_t* bits = file.Bytes(offset, uint32_t(int64_t{count} * maskBytes));
    if (!bits) return false;
    for (int32_t m = 0; m < count; ++m) {
        for (int32_t y = 0; y < m_height; ++y) {
            const uint8_t* row = bits + m * maskBytes + y * rowBytes;
            uint8_t* out = m_masks[m] + Area(m_width, y);
            // The highest bit is the leftmost pixel: x = 9 reads byte 1 and shifts it by 7 - 1 =
            // 6.
            for (int32_t x = 0; x < m_width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    m_hasMasks = true;
    return true;
}

bool CSprite::LoadFromChunk(const GameFile& file, uint32_t entry) {
    Clear();
    int32_t f[15];
    bool ok = file.Contains(entry, 60);
    // Word i lies at offset 4 + 4i, behind the name reference. The frame count f[13] is therefore
    // at 56, and the list of texture-page references starts at 60.
    for (int32_t i = 0; ok && i < 15; ++i) ok = file.I32(entry + 4 + 4 * uint32_t(i), &f[i]);
    if (!ok) {
        DebugConsole->Failure("Sprite entry at %u lies outside the game file\n", entry);
        return false;
    }
    m_width = f[0];
    m_height = f[1];
    m_bboxLeft = f[2];
    m_bboxRight = f[3];
    m_bboxBottom = f[4];
    m_bboxTop = f[5];
    m_transparent = f[6] != 0;
    m_smooth = f[7] != 0;
    m_preload = f[8] != 0;
    m_bboxMode = f[9];
    m_precise = f[10] != 0;
    m_xOrigin = f[11];
    m_yOrigin = f[12];
    const int32_t frames = f[13];
    // Worked out in 64 bits, because a damaged frame count times 4 could wrap. With the entry at
    // 1000 and 3 frames the list ends at 1072; the mask count is read there and the masks start at
    // 1076.
    const int64_t listEnd = int64_t{entry} + 60 + int64_t{frames} * 4;
    if (m_width < 0 || m_height < 0 || frames < 0 || listEnd + 4 > int64_t{file.Size()}) {
        DebugConsole->Failure("Sprite entry at %u has a bad size or frame count\n", entry);
        Clear();
        return false;
    }
    if (frames > 0) m_tpes = static_cast<const TPE**>(MEM_ALLOC(sizeof(TPE*) * size_t(frames), true));
    m_tpeCount = frames;
    m_frameCount = frames;
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* target = nullptr;
        if (!file.Ref(entry + 60 + 4 * uint32_t(i), sizeof(TPE), &target) || !target) {
            DebugConsole->Failure("Sprite entry at %u has a bad texture-page reference\n", entry);
            Clear();
            return false;
        }
        // The sprite points straight into the file's data, so the file must outlive it. m_ownTPEs
        // stays false, which keeps FreeTPEs from freeing these entries.
        m_tpes[i] = reinterpret_cast<const TPE*>(target);
    }
    int32_t masks = 0;
    file.I32(uint32_t(listEnd), &masks);
    // A count of 0 or less means the sprite has no stored masks, which is not an error.
    if (masks > 0 && !ReadMasks(file, uint32_t(listEnd + 4), masks)) {
        DebugConsole->Failure("Sprite entry at %u has masks outside the game file\n", entry);
        Clear();
        return false;
    }
    // The box came from the file and is kept; only the radius has to be worked out.
    ComputeBoundingRadius();
    return true;
}

// ---- builders ------------------------------------------------------------------------

void CSprite::LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha) {
    DebugConsole->Output("calling pLoader->Create\n");
    TBitmap* bitmap = loader ? loader->GetBitmap(0) : nullptr;
    DebugConsole->Output("calling Clear()\n");
    Clear();
    // Stored after Clear, which would otherwise put the defaults back.
    m_transparent = transparent;
    m_smooth = smooth;
    if (!bitmap) {
        DebugConsole->Failure("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    DebugConsole->Output("About to get widths and heights\n");
    if (frames < 1) frames = 1;
    // The division rounds down, so columns left over at the right are dropped: 100 pixels in 3
    // frames give 33 each and lose one column.
    const int32_t frameWidth = bitmap->GetWidth() / frames, frameHeight = bitmap->GetHeight();
    DebugConsole->Output("TBitmap has w=%d, h=%d\n", bitmap->GetWidth(), bitmap->GetHeight());
    // With keepAlpha the bitmap's own alpha decides what is transparent, and neither colour key
    // nor smoothing is applied. The whole strip is converted before cutting, so one key colour
    // holds for all frames.
    SpriteImage* whole = keepAlpha ? SpriteImage::FromDIB(bitmap, false, false, true)
                                   : SpriteImage::FromDIB(bitmap, transparent, smooth, false);
    bitmap->Delete();
    for (int32_t i = 0; whole && i < frames; ++i)
        if (!AppendImage(SpriteImage::FromPart(whole, i * frameWidth, 0, frameWidth, frameHeight))) break;
    SpriteImage::Delete(whole);
    if (m_imageCount != frames) {  // narrower than one pixel per frame, or no image
        DebugConsole->Failure("CSprite::LoadStrip :: Unable to load sprite data\n");
        FreeImages();
        return;
    }
    m_width = frameWidth;
    m_height = frameHeight;
    m_frameCount = frames;
}

void CSprite::LoadFrames(IBitmapLoader* loader, bool transparent, bool smooth) {
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    const int32_t count = loader ? loader->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        TBitmap* bitmap = loader->GetBitmap(i);
        SpriteImage* image = SpriteImage::FromDIB(bitmap, transparent, smooth, false);
        if (bitmap) bitmap->Delete();
        // An unreadable image is skipped and the numbers close up: if the second of three fails,
        // the third becomes frame 1.
        if (!image) continue;
        // The first image that can be read sets the frame size, and later ones are stretched to
        // it.
        if (m_imageCount == 0) {
            m_width = image->width;
            m_height = image->height;
        }
        image->Resize(m_width, m_height);  // keeps every frame one size
        AppendImage(image);
    }
    m_frameCount = m_imageCount;
}

bool CSprite::LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                            bool transparent, bool smooth, int32_t xorig, int32_t yorig, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_CreateFromPixels(pixels, width, height);
    // The loader's flag chooses between separate images and one strip. Separate images bring their
    // own count, so frames and keepAlpha matter only for the strip.
    if (loader->GetFlag()) LoadFrames(loader, transparent, smooth);
    else LoadStrip(loader, transparent, smooth, frames, keepAlpha);
    loader->Delete();
    // These settings come after loading, which begins with Clear, and before FinishImages, because
    // radius, box, masks and textures are worked out from them.
    m_xOrigin = xorig;
    m_yOrigin = yorig;
    m_bboxMode = 0;
    m_preload = true;
    m_precise = precise;
    FinishImages();
    return m_frameCount > 0;
}

bool CSprite::CreateFromBitmap(const TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xorig, int32_t yorig, bool keepAlpha) {
    // The sprite is emptied before the bitmap is read, so a failed conversion leaves it with no
    // frames rather than with its old ones.
    Clear();
    SpriteImage* image = SpriteImage::FromDIB(bitmap, transparent, smooth, keepAlpha);
    if (!image) return false;
    AppendImage(image);
    m_frameCount = 1;
    m_width = image->width;
    m_height = image->height;
    m_precise = precise;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_xOrigin = xorig;
    m_yOrigin = yorig;
    m_bboxMode = 0;
    DebugConsole->Output("Init Texture\n");
    // These are the steps of FinishImages in the same order, with a console line before each; a
    // change to one sequence belongs in the other too.
    InitTextures();
    DebugConsole->Output("Init local TPE\n");
    MakeLocalTPEs();
    DebugConsole->Output("Compute Bounding Box\n");
    ComputeBoundingBox();
    DebugConsole->Output("Create Mask\n");
    CreateMasks();
    return true;
}

bool CSprite::AddFrame(const TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha) {
    // Appending needs an image for every existing frame. A sprite that shares page entries, or has
    // frames without images, would get its frame and image numbers out of step.
    if (HasSharedTPEs() || (m_frameCount > 0 && m_imageCount != m_frameCount)) {
        DebugConsole->Failure("Adding a frame requires the sprite to have been duplicated\n");
        return false;
    }
    SpriteImage* image = SpriteImage::FromDIB(bitmap, transparent, smooth, keepAlpha);
    if (!image) return false;
    // The first frame sets the size of the sprite; each later one is stretched to it by Resize
    // below.
    if (m_frameCount == 0) {
        m_width = image->width;
        m_height = image->height;
    }
    image->Resize(m_width, m_height);
    AppendImage(image);
    ++m_frameCount;
    FreeTPEs();
    // Textures, entries, box and masks of all frames are rebuilt at each call, so adding many
    // frames one by one grows dearer with every frame.
    FinishImages();
    return true;
}

bool CSprite::Merge(const CSprite* source) {
    if (!source) return false;
    if (m_imageCount == 0) {
        Code_Error_Report("sprite_merge() requires the destination sprite to have been duplicated", false);
        return false;
    }
    if (source->m_imageCount == 0) {
        Code_Error_Report("sprite_merge() requires the source sprite to have been duplicated", false);
        return false;
    }
    // Counted before appending, so merging a sprite into itself doubles it.
    const int32_t count = source->m_imageCount;
    for (int32_t i = 0; i < count; ++i) {
        // The image is reached through source in every round, because AppendImage may move the
        // array when source is this sprite.
        SpriteImage* copy = SpriteImage::FromCopy(source->m_images[i]);
        if (!copy) continue;
        copy->Resize(m_width, m_height);
        AppendImage(copy);
    }
    m_frameCount = m_imageCount;
    FinishImages();
    return true;
}

void CSprite::SetAlphaFromSprite(const CSprite* source) {
    if (!source || source->m_frameCount == 0 || HasSharedTPEs() || source->HasSharedTPEs()) return;
    if (source->m_imageCount == 0) return;
    for (int32_t i = 0; i < m_imageCount; ++i)
        m_images[i]->AlphaFromImage(source->m_images[i % source->m_imageCount]);
    // The pixels have changed, so new textures are made, and then new entries that carry their
    // numbers.
    InitTextures();
    MakeLocalTPEs();
}

void CSprite::Assign(const CSprite* source) {
    // Clearing first would destroy the very data about to be copied.
    if (!source || source == this) return;
    // Clear also resets name and index, and they are not copied from the source, so the caller has
    // to set them again.
    Clear();
    m_width = source->m_width;
    m_height = source->m_height;
    m_bboxLeft = source->m_bboxLeft;
    m_bboxTop = source->m_bboxTop;
    m_bboxRight = source->m_bboxRight;
    m_bboxBottom = source->m_bboxBottom;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_bboxMode = source->m_bboxMode;
    m_precise = source->m_precise;
    m_xOrigin = source->m_xOrigin;
    m_yOrigin = source->m_yOrigin;
    m_frameCount = source->m_frameCount;
    m_radius = source->m_radius;
    // Shared entries belong to neither sprite, so copying the pointers is enough; images below are
    // copied in full and never shared.
    if (source->HasSharedTPEs() && source->m_tpeCount == m_frameCount && m_frameCount > 0) {
        m_tpes = static_cast<const TPE**>(MEM_ALLOC(sizeof(TPE*) * size_t(m_frameCount), false));
        memcpy(m_tpes, source->m_tpes, sizeof(TPE*) * size_t(m_frameCount));
        m_tpeCount = m_frameCount;
    }
    for (int32_t i = 0; i < source->m_imageCount; ++i) AppendImage(SpriteImage::FromCopy(source->m_images[i]));
    InitTextures();
    if (!source->HasSharedTPEs()) MakeLocalTPEs();
    CreateMasks();
}

// ---- script-facing -------------------------------------------------------------------

void CSprite::SetBBoxMode(int32_t mode) {
    // An unknown mode or the current one is ignored. Changing to mode 2 keeps the box as it
    // stands, ready for SetBBox.
    if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    ComputeBoundingBox();
}

void CSprite::SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // In the other modes the box is computed, and a value set by hand would be lost at the next
    // computation. The edges are taken as given, with no check of their order or range.
    if (m_bboxMode != 2) return;
    m_bboxLeft = left;
    m_bboxTop = top;
    m_bboxRight = right;
    m_bboxBottom = bottom;
}

void CSprite::SetPrecise(bool precise) {
    if (precise == m_precise) return;
    m_precise = precise;
    // Switching precision on builds masks from the images' alpha; switching it off drops them.
    CreateMasks();
}

const TPE* CSprite::GetTPE(int32_t frame) const {
    // Both counts are tested so that Fold is never given a count of 0.
    if (m_frameCount <= 0 || m_tpeCount <= 0) return nullptr;
    return m_tpes[Fold(frame, m_tpeCount)];
}

int32_t CSprite::GetTextureId(int32_t frame) const {
    if (m_frameCount <= 0 || m_imageCount == 0) return -1;
    return m_textures[Fold(frame, m_imageCount)];
}

TBitmap* CSprite::GetFrameDIB32(int32_t frame) const {
    // The frame number is not wrapped here: outside the images the result is null. A bitmap that
    // is returned belongs to the caller, who releases it with its Delete.
    if (frame < 0 || frame >= m_frameCount || frame >= m_imageCount) return nullptr;
    const SpriteImage* image = m_images[frame];
    uint32_t size = 0;
    uint8_t* block = Bitmap_NewBlock32(image->width, image->height, &size);
    if (!block) return nullptr;
    uint8_t* out = block + kBitmapHeaderSize;
    for (int64_t i = 0; i < Area(image->width, image->height); ++i, out += 4) {
        const uint32_t p = image->pixels[i];
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
        out[3] = uint8_t(p >> 24);
    }
    TBitmap* bitmap = TBitmap_Create();
    if (!bitmap->SetImage(block, size)) {
        bitmap->Delete();
        return nullptr;
    }
    return bitmap;
}

SpriteRect CSprite::GetFrameBounds(int32_t frame) const {
    SpriteRect r{0, 0, 0, 0};
    if (frame < 0 || frame >= m_frameCount) return r;
    // The entry is preferred to the image, which also covers sprites without images. Only frames
    // with no entry have their pixels scanned.
    if (frame < m_tpeCount && m_tpes[frame]) {
        const TPE* e = m_tpes[frame];
        return {e->xo, e->yo, e->xo + e->w, e->yo + e->h};
    }
    if (frame < m_imageCount) {
        int32_t b[4];
        m_images[frame]->OpaqueBounds(b);
        r = {b[0], b[1], b[2], b[3]};
    }
    return r;
}

// ---- collision tests -------------------------------------------------------------------
// Masks are tested only after the instance code found the boxes overlapping;
// each test walks the overlap and stops at the first solid pixel.

bool CSprite::Solid(int32_t mask, int64_t u, int64_t v) const {
    // Coordinates outside the frame are never solid, and this test must come first because it
    // guards the array access. Without masks, every pixel inside the frame counts as solid.
    if (u < 0 || v < 0 || u >= m_width || v >= m_height) return false;
    return !m_hasMasks || m_masks[mask][v * m_width + u] != 0;
}

// Unlike Solid this reads the mask without asking whether there is one, so callers must have
// tested m_hasMasks first.
bool CSprite::MaskByteIsOne(int32_t mask, int64_t u, int64_t v) const {
    if (u < 0 || v < 0 || u >= m_width || v >= m_height) return false;
    return m_masks[mask][v * m_width + u] == 1;
}

namespace {

// Sine and cosine of the negated angle, worked out once per test instead of once per pixel. At 90
// degrees s is -1 and c about 0, so the room offset (0, -10) maps to 10 columns right of the
// origin.
struct Rotation {
    float s, c;
    explicit Rotation(float angle) {
        const float theta = -angle * kPi / 180.0f;
        s = std::sin(theta);
        c = std::cos(theta);
    }
};

// Room offset from the instance to frame coordinates, rotated and scaled.
void MapRotated(const Rotation& r, const SpritePlacement& p, float dx, float dy, int32_t xo, int32_t yo, float* u,
                float* v) {
    *u = (dx * r.c + dy * r.s) / p.xscale + float(xo);
    *v = (dy * r.c - dx * r.s) / p.yscale + float(yo);
}

// Edges are inclusive, so boxes from 0 to 10 and from 10 to 20 share column 10. The result is
// written even when there is no overlap and must not be used then.
bool Overlap(const SpriteRect& a, const SpriteRect& b, SpriteRect* out) {
    *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    return out->left <= out->right && out->top <= out->bottom;
}

// Subtracting as integers first keeps small offsets exact at large coordinates: 16777217 -
// 16777216 gives 1, while both round to the same float.
float Offset(int64_t a, int64_t b) { return float(a - b); }

}  // namespace

bool CSprite::CollisionSprite(int32_t frame, const SpritePlacement& p, const CSprite* other, int32_t otherFrame,
                              const SpritePlacement& q) const {
    if (!other || m_frameCount <= 0 || other->m_frameCount <= 0) return false;
    // Without masks the index is never used, because Solid answers before reading any.
    const int32_t ma = m_hasMasks ? Fold(frame, m_maskCount) : 0;
    const int32_t mb = other->m_hasMasks ? Fold(otherFrame, other->m_maskCount) : 0;
    SpriteRect region;
    if (!Overlap(p.box, q.box, &region)) return false;
    // There are three ways to map a pixel, from cheap to costly: whole numbers only, scaling only,
    // and full rotation. Either sprite needing the slower way moves both to it.
    const bool unrotated = p.angle == 0 && q.angle == 0;
    const bool unscaled = unrotated && p.xscale == 1 && p.yscale == 1 && q.xscale == 1 && q.yscale == 1;
    // The reciprocals are used only on the scaled path; with scale 2 an offset of 6 lands 3
    // columns from the origin.
    const float ia = 1.0f / p.xscale, ja = 1.0f / p.yscale, ib = 1.0f / q.xscale, jb = 1.0f / q.yscale;
    const Rotation ra(p.angle), rb(q.angle);
    for (int64_t x = region.left; x <= region.right; ++x) {
        for (int64_t y = region.top; y <= region.bottom; ++y) {
            int64_t ua, va, ub, vb;
            if (unscaled) {
                ua = x - p.x + m_xOrigin;
                va = y - p.y + m_yOrigin;
                ub = x - q.x + other->m_xOrigin;
                vb = y - q.y + other->m_yOrigin;
            } else if (unrotated) {
                ua = Trunc(Offset(x, p.x) * ia + float(m_xOrigin));
                va = Trunc(Offset(y, p.y) * ja + float(m_yOrigin));
                ub = Trunc(Offset(x, q.x) * ib + float(other->m_xOrigin));
                vb = Trunc(Offset(y, q.y) * jb + float(other->m_yOrigin));
            } else {
                float fu, fv;
                MapRotated(ra, p, Offset(x, p.x), Offset(y, p.y), m_xOrigin, m_yOrigin, &fu, &fv);
                ua = Trunc(fu);
                va = Trunc(fv);
                MapRotated(rb, q, Offset(x, q.x), Offset(y, q.y), other->m_xOrigin, other->m_yOrigin, &fu, &fv);
                ub = Trunc(fu);
                vb = Trunc(fv);
            }
            // Both sprites must be solid under the same room pixel; the second mask is looked up
            // only when the first one hits.
            if (Solid(ma, ua, va) && other->Solid(mb, ub, vb)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionPoint(int32_t frame, const SpritePlacement& p, int32_t px, int32_t py) const {
    // Without masks the overlap of the boxes, found before the call, is the whole answer.
    if (!m_hasMasks) return true;
    if (m_frameCount <= 0) return false;
    const int32_t mask = Fold(frame, m_maskCount);
    float u, v;
    // An angle this close to 0 is taken as unrotated, which skips sine and cosine.
    if (std::fabs(p.angle) < 0.0001f) {
        u = Offset(px, p.x) / p.xscale + float(m_xOrigin);
        v = Offset(py, p.y) / p.yscale + float(m_yOrigin);
    } else {
        MapRotated(Rotation(p.angle), p, Offset(px, p.x), Offset(py, p.y), m_xOrigin, m_yOrigin, &u, &v);
    }
    return Solid(mask, Floor(u), Floor(v));
}

namespace {

// Ellipse membership of the ellipse test; a zero radius is a line through
// the centre rather than a division by zero.
bool InEllipse(int64_t x, int64_t y, int64_t cx, int64_t cy, float rx, float ry) {
    // A distance of 2 is just a value outside: its square alone exceeds 1. With ry 0, only pixels
    // on the centre row can pass.
    const float ex = x == cx ? 0.0f : (rx == 0 ? 2.0f : float(x - cx) / rx);
    const float ey = y == cy ? 0.0f : (ry == 0 ? 2.0f : float(y - cy) / ry);
    return !(ex * ex + ey * ey > 1.0f);
}

}  // namespace

// Whether a mask pixel is set under any room pixel of the region (inside the
// ellipse of the given rectangle only, when one is given).
bool CSprite::RegionHitsMask(int32_t mask, const SpritePlacement& p, const SpriteRect& region,
                             const SpriteRect* ellipse) const {
    int64_t cx = 0, cy = 0;
    float rx = 0, ry = 0;
    if (ellipse) {
        cx = (int64_t{ellipse->left} + ellipse->right) / 2;
        cy = (int64_t{ellipse->top} + ellipse->bottom) / 2;
        // Half the extent, rounded down like the centre. A rectangle from 0 to 10 gives centre 5
        // and radius 5, so both end columns lie exactly on the ellipse and count as inside.
        rx = float((int64_t{ellipse->right} - ellipse->left) / 2);
        ry = float((int64_t{ellipse->bottom} - ellipse->top) / 2);
    }
    // Without scale and rotation the mapping is a plain shift, done in whole numbers and so free
    // of rounding.
    const bool whole = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    const Rotation r(p.angle);
    for (int64_t x = region.left; x <= region.right; ++x) {
        for (int64_t y = region.top; y <= region.bottom; ++y) {
            if (ellipse && !InEllipse(x, y, cx, cy, rx, ry)) continue;
            int64_t u, v;
            if (whole) {
                u = x - p.x + m_xOrigin;
                v = y - p.y + m_yOrigin;
            } else {
                float fu, fv;
                MapRotated(r, p, Offset(x, p.x), Offset(y, p.y), m_xOrigin, m_yOrigin, &fu, &fv);
                u = Floor(fu);
                v = Floor(fv);
            }
            if (MaskByteIsOne(mask, u, v)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionEllipse(int32_t frame, const SpritePlacement& p, const SpriteRect& rect) const {
    if (!m_hasMasks) return true;
    if (m_frameCount <= 0) return false;
    SpriteRect region;
    if (!Overlap(p.box, rect, &region)) return false;
    // The scan covers only the overlap, but the ellipse is measured from the full rectangle; using
    // the clipped region would squeeze its shape.
    return RegionHitsMask(Fold(frame, m_maskCount), p, region, &rect);
}

bool CSprite::CollisionRectangle(int32_t frame, const SpritePlacement& p, const SpriteRect& rect) const {
    if (!m_hasMasks) return true;
    if (m_frameCount <= 0) return false;
    SpriteRect region;
    if (!Overlap(p.box, rect, &region)) return false;
    return RegionHitsMask(Fold(frame, m_maskCount), p, region, nullptr);
}

bool CSprite::CollisionLine(int32_t frame, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) const {
    if (!m_hasMasks) return true;
    if (m_frameCount <= 0) return false;
    // A horizontal or vertical line, or a single point, is a rectangle one pixel thick. Handling
    // it here also means that neither difference is 0 below, so the slope never divides by zero.
    if (x1 == x2 || y1 == y2)
        return CollisionRectangle(frame, p, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    const int32_t mask = Fold(frame, m_maskCount);
    const Rotation r(p.angle);
    // Stepping along the longer axis samples every column or row once and leaves no gaps, and the
    // slope stays between -1 and 1.
    const bool alongX = std::llabs(int64_t{y2} - y1) <= std::llabs(int64_t{x2} - x1);
    // Step along the longer axis, in increasing order, limited to the box.
    if (alongX ? x1 > x2 : y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = alongX ? Offset(y2, y1) / Offset(x2, x1) : Offset(x2, x1) / Offset(y2, y1);
    // Only the stepping axis is cut to the box; along the other one, MaskByteIsOne rejects
    // whatever falls outside the frame.
    const int64_t from = alongX ? std::max(p.box.left, x1) : std::max(p.box.top, y1);
    const int64_t to = alongX ? std::min(p.box.right, x2) : std::min(p.box.bottom, y2);
    for (int64_t t = from; t <= to; ++t) {
        float fx, fy;
        if (alongX) {
            fx = float(t);
            // The position is worked out anew from the start point at each step, so rounding
            // errors do not add up. From (0, 0) to (10, 5) the slope is 0.5, and t = 4 gives y =
            // 2.
            fy = float(y1) + Offset(t, x1) * slope;
        } else {
            fy = float(t);
            fx = float(x1) + Offset(t, y1) * slope;
        }
        float fu, fv;
        MapRotated(r, p, fx - float(p.x), fy - float(p.y), m_xOrigin, m_yOrigin, &fu, &fv);
        if (MaskByteIsOne(mask, Floor(fu), Floor(fv))) return true;
    }
    return false;
}
