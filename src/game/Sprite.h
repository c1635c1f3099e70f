// One sprite: frames of one size with a common origin, a collision box,
// optional per-pixel masks and the bounding radius used for view culling.
// Game-file sprites draw through texture-page entries that live in the loaded
// file (shared, never freed here); sprites made at run time own 32-bit frame
// images and the entries made for them, with a texture per frame once the
// graphics device exists. Textures and drawing: Sprite_Draw.cpp.
#pragma once

#include "game/ImageLoad.h"
#include "game/TexturePage.h"

#include <cstddef>
#include <cstdint>

class GameFile;
struct GRReadyPage;
class IBitmapLoader;
class TBitmap;

// A frame image of the sprite's own: width x height pixels 0xAARRGGBB, top
// row first, from the tracked heap. Stands in for the graphics module's
// 32-bit image until that module exists.
struct SpriteImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;  // null: invalid image

    static SpriteImage* Create(int32_t width, int32_t height);  // cleared; null when refused
    static SpriteImage* FromCopy(const SpriteImage* other);
    static SpriteImage* FromPart(const SpriteImage* other, int32_t x, int32_t y, int32_t w, int32_t h);
    // 32-bit bitmaps keep their alpha (keepAlpha) or are made opaque; 24-bit
    // ones are always opaque. Colour key: the lower-left pixel's colour
    // becomes transparent, then edges are smoothed when smooth is set.
    static SpriteImage* FromDIB(const TBitmap* dib, bool colourKey, bool smooth, bool keepAlpha);
    static void Delete(SpriteImage* image);

    void Resize(int32_t w, int32_t h);  // nearest neighbour
    void AlphaFromImage(const SpriteImage* other);
    // Smallest box of pixels whose alpha is not 0, starting from the empty
    // (width - 1, height - 1, 0, 0); all zero for an empty image.
    void OpaqueBounds(int32_t out[4]) const;
};

// A frame image's texture in the script texture table (-1 while no device
// exists), preloaded when asked; and its release (Sprite_Draw.cpp).
int32_t Sprite_CreateFrameTexture(const SpriteImage* image, bool preload);
void Sprite_ReleaseFrameTexture(int32_t texture);

struct SpriteRect {
    int32_t left, top, right, bottom;  // inclusive
};

// Placement of an instance showing the sprite, for the collision tests.
struct SpritePlacement {
    SpriteRect box;  // instance box in room pixels (inclusive)
    int32_t x, y;    // position rounded to integers
    float xscale, yscale;
    float angle;  // degrees
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    // Records come from the tracked heap like every block of ours.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    CSprite& operator=(const CSprite&) = delete;

    // ---- building blocks ---------------------------------------------------
    void Clear();
    void InitTextures();
    void MakeLocalTPEs();
    void FreeTextures();
    void ComputeBoundingBox();
    void ComputeBoundingRadius();
    void CreateMasks();
    void FreeMasks();

    // ---- builders ----------------------------------------------------------
    // Fills the sprite from the game-file entry at entryOffset; false (and a
    // console line) when the entry does not lie wholly inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    bool LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                       bool transparent, bool smooth, int32_t xorig, int32_t yorig, bool keepAlpha);
    void LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha);
    void LoadFrames(IBitmapLoader* loader, bool transparent, bool smooth);
    bool CreateFromBitmap(const TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xorig, int32_t yorig, bool keepAlpha);
    // False (sprite unchanged) for a sprite drawn from texture pages: its
    // entries lie in the game file and it has no images to append to.
    bool AddFrame(const TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
    bool Merge(const CSprite* source);
    void SetAlphaFromSprite(const CSprite* source);
    void Assign(const CSprite* source);
    // Reads frames back from their texture pages; needs the device.
    bool CopyFromTexturePage();
    // Forgets entries that lie in the game file (after reading them back).
    void DropSharedTPEs();

    // ---- images from files and downloads ----------------------------------
    // path: already mapped into the save area or the game folder; the file
    // is decoded as PNG whatever its name. LoadImage decodes and cuts the
    // image into frames side by side. All answer false, the sprite
    // unchanged, when the data holds no image or is narrower than one pixel
    // per frame.
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                      int32_t xorig, int32_t yorig, bool keepAlpha);
    bool LoadImage(ImageKind kind, const uint8_t* data, size_t size, int32_t frames, bool precise, bool transparent,
                   bool smooth, int32_t xorig, int32_t yorig, bool keepAlpha);

    // ---- script-facing -----------------------------------------------------
    void SetBBoxMode(int32_t mode);
    void SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPrecise(bool precise);
    void CollisionMask(bool separate, int32_t bboxMode, const SpriteRect& box, int32_t kind, int32_t tolerance);
    const TPE* GetTPE(int32_t frame) const;  // null without entries or frames
    int32_t GetTextureId(int32_t frame) const;  // -1 without frames or texture
    TBitmap* GetFrameDIB32(int32_t frame) const;
    SpriteRect GetFrameBounds(int32_t frame) const;

    // ---- collision tests ---------------------------------------------------
    bool CollisionSprite(int32_t frame, const SpritePlacement& p, const CSprite* other, int32_t otherFrame,
                         const SpritePlacement& q) const;
    bool CollisionPoint(int32_t frame, const SpritePlacement& p, int32_t px, int32_t py) const;
    bool CollisionRectangle(int32_t frame, const SpritePlacement& p, const SpriteRect& rect) const;
    bool CollisionEllipse(int32_t frame, const SpritePlacement& p, const SpriteRect& rect) const;
    bool CollisionLine(int32_t frame, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    // ---- drawing ----------------------------------------------------------
    // Frame numbers are folded into the frame count (-1 is the last frame);
    // a sprite without frames draws nothing. Colours are script colours
    // 0x00BBGGRR, angles degrees, alpha 0..1. Draw, DrawExt and DrawGeneral
    // skip a sprite lying wholly outside the room region being drawn while
    // the room's own 2D view is in force.
    void Draw(int32_t frame, float x, float y) const;
    // Draw for a walk that draws many instances and runs no code between
    // them: the page entry last drawn stays made ready in ready (which the
    // walk forgets whenever code may have run).
    void DrawKept(int32_t frame, float x, float y, GRReadyPage* ready) const;
    void DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha) const;
    // Corners top-left, top-right, bottom-right, bottom-left.
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha) const;
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                       float alpha) const;
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha) const;
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha) const;
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                   float alpha) const;
    // The texture handle of the frame: a page handle when the frames lie on
    // texture pages of the game file, else the frame's own texture; -1
    // without frames.
    int32_t GetTexture(int32_t frame) const;

    // ---- accessors ---------------------------------------------------------
    int32_t FrameCount() const { return m_frameCount; }
    int32_t MaskCount() const { return m_maskCount; }
    const uint8_t* Mask(int32_t i) const { return (i >= 0 && i < m_maskCount) ? m_masks[i] : nullptr; }
    const SpriteImage* Image(int32_t i) const { return (i >= 0 && i < m_imageCount) ? m_images[i] : nullptr; }
    int32_t ImageCount() const { return m_imageCount; }
    bool HasSharedTPEs() const { return m_tpes != nullptr && !m_ownTPEs; }

    // Folds any frame number into 0 .. count - 1 (0 for count <= 0).
    static int32_t Fold(int32_t n, int32_t count) {
        if (count <= 0) return 0;
        const int32_t r = n % count;
        return r < 0 ? r + count : r;
    }

    int32_t m_bboxMode = 0;
    int32_t m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = 0, m_bboxBottom = 0;
    int32_t m_width = 1, m_height = 1;
    int32_t m_xOrigin = 0, m_yOrigin = 0;
    int32_t m_radius = 0;
    bool m_precise = true;
    bool m_hasMasks = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_ownTPEs = false;
    const char* m_name = nullptr;  // held by the sprite table
    int32_t m_index = 0;

private:
    // The entry frame (folded) draws through; null without entries.
    const TPE* DrawTPE(int32_t frame) const;
    void DrawFailed() const;
    void FreeTPEs();
    void FreeImages();
    bool AllocMasks(int32_t count);
    bool AppendImage(SpriteImage* image);
    void FinishImages();
    bool Solid(int32_t frame, int64_t u, int64_t v) const;
    bool MaskByteIsOne(int32_t frame, int64_t u, int64_t v) const;
    bool RegionHitsMask(int32_t mask, const SpritePlacement& p, const SpriteRect& region,
                        const SpriteRect* ellipse) const;
    bool ReadMasks(const GameFile& file, uint32_t offset, int32_t count);

    int32_t m_frameCount = 0;
    int32_t m_maskCount = 0;
    uint8_t** m_masks = nullptr;  // width x height bytes each
    int32_t m_imageCount = 0;
    SpriteImage** m_images = nullptr;
    int32_t* m_textures = nullptr;  // one per image, -1 when released
    // One pointer per frame. The array is always ours; the entries are ours
    // only when m_ownTPEs is set (otherwise they lie in the game file).
    const TPE** m_tpes = nullptr;
    int32_t m_tpeCount = 0;
};
