// Sprites from image files and web addresses: the table's add and replace,
// decoding into frames, the delivery of a downloaded image (Image Loaded,
// event 60), and frames read back from the game's texture pages.
#include "game/Sprite.h"
#include "graphics/Graphics_State.h"
#include "game/Sprite_Main.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "game/ImageLoad.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Fills sprites from image files, web downloads and texture pages. Sprite_Add and Sprite_Replace
// load a local file at once, but for a web address they only start a request, whose record carries
// the arguments until Sprite_OnImageLoaded receives them back. Both routes meet in LoadImage,
// which decodes the data and checks it before the sprite changes. CopyFromTexturePage works the
// other way, turning the page pixels of a game-file sprite into frame images of its own. The
// constants are shared by the code that packs the request flags and the code that unpacks them.
constexpr uint8_t kPrecise = SPRITE_REQUEST_PRECISE, kTransparent = SPRITE_REQUEST_TRANSPARENT,
                  kSmooth = SPRITE_REQUEST_SMOOTH, kPreload = SPRITE_REQUEST_PRELOAD;

// Checked before the sprite is touched, so that a bad image leaves the old
// frames in place: a frame must be at least one pixel wide.
bool Decoded_Usable(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames) {
    if (!pixels || width < 1 || height < 1 || width > kBitmap32MaxSide || height > kBitmap32MaxSide) return false;
    // Integer division gives the frame width: 100 pixels in 3 frames give 33, while 2 pixels in 3
    // frames give 0 and are refused. A count below 1 is taken as 1, which also avoids dividing by
    // zero.
    return width / (frames < 1 ? 1 : frames) >= 1;
}

void Request_Start(const char* url, int32_t index, int32_t frames, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xorig, int32_t yorig) {
    auto* record = static_cast<SpriteImageRequest*>(MEM_ALLOC(sizeof(SpriteImageRequest), true));
    // The record keeps the sprite's number rather than a pointer, since the sprite may be deleted
    // or replaced before the download ends.
    record->index = index;
    record->frames = frames;
    record->xorig = xorig;
    record->yorig = yorig;
    record->flags = uint8_t((precise ? kPrecise : 0) | (transparent ? kTransparent : 0) | (smooth ? kSmooth : 0) |
                            (preload ? kPreload : 0));
    // The record is handed over with the request and comes back as the user argument of
    // Sprite_OnImageLoaded, so it must not be freed here.
    ImageLoad_Request(url, record, Sprite_OnImageLoaded);
}

}  // namespace

// ---- decoding into frames ---------------------------------------------------------

bool CSprite::LoadImage(ImageKind kind, const uint8_t* data, size_t size, int32_t frames, bool precise,
                        bool transparent, bool smooth, int32_t xorig, int32_t yorig, bool keepAlpha) {
    if (!data || size == 0) return false;
    const ImageLoadPixels image = ImageLoad_Decode(kind, data, size);
    // The check has to stay on the left of &&: LoadImage promises an unchanged sprite for unusable
    // data, and LoadFromImage runs only once the check has passed.
    const bool ok =
        Decoded_Usable(image.pixels, image.width, image.height, frames) &&
        LoadFromImage(image.pixels, image.width, image.height, frames, precise, transparent, smooth, xorig, yorig,
                      keepAlpha);
    // Reached on success and failure alike, so the decoded pixels do not leak when they are
    // refused.
    ImageLoad_Release(image);
    return ok;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                           bool /*preload: frames from images are always preloaded*/, int32_t xorig, int32_t yorig,
                           bool keepAlpha) {
    if (!path || !path[0]) return false;
    uint32_t size = 0;
    // The file's bytes belong to this method and must outlive the decoding, so they are freed only
    // after LoadImage returns.
    void* data = ImageLoad_ReadFile(path, &size);
    if (!data) return false;
    const bool ok = LoadImage(ImageKind::Png, static_cast<const uint8_t*>(data), size, frames, precise, transparent,
                              smooth, xorig, yorig, keepAlpha);
    MEM_FREE(data);
    return ok;
}

// ---- frames read back from texture pages ---------------------------------------------

namespace {

// The frame's packed pixels placed at their offset inside the full frame;
// null when the page cannot be read.
SpriteImage* Frame_ReadBack(const TPE& e, int32_t width, int32_t height) {
    if (e.w < 1 || e.h < 1 || width < 1 || height < 1) return nullptr;
    // Taking the low 16 bits as unsigned keeps the page number between 0 and 65535, never
    // negative.
    STexture* page = GR_Texture_GetRecord(int32_t(uint16_t(e.tp)));
    uint32_t* read = page ? Graphics::ReadTexturePixels(page, e.x, e.y, e.w, e.h) : nullptr;
    if (!read) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetKind(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int32_t row = 0; row < e.h; ++row) {
        uint8_t* line = nullptr;
        int32_t rowSize = 0;
        // Rows are shifted by the entry's offset: with yo = 5, packed row 0 lands on frame row 5.
        // line is reset for each row so that a row outside the frame cannot write through the
        // previous pointer.
        bitmap->GetScanLine(e.yo + row, &line, &rowSize);
        if (!line) continue;  // outside the frame
        for (int32_t col = 0; col < e.w; ++col) {
            const int32_t x = e.xo + col;
            if (x < 0 || x >= width) continue;
            // The pixels read back are packed without padding, so a row is e.w pixels long, not
            // the width of the page or the frame.
            const uint32_t p = read[size_t(row) * size_t(e.w) + size_t(col)];
            uint8_t* d = line + size_t(x) * 4;
            // Splits 0xAARRGGBB into blue, green, red, alpha: 0x80FF4020 is stored as 20, 40, FF,
            // 80. Shifting gives this order whatever the machine's byte order.
            d[0] = uint8_t(p);
            d[1] = uint8_t(p >> 8);
            d[2] = uint8_t(p >> 16);
            d[3] = uint8_t(p >> 24);
        }
    }
    MEM_FREE(read);
    // No colour key and no smoothing, and alpha is kept: the page pixels already have their final
    // transparency.
    SpriteImage* image = SpriteImage::FromDIB(bitmap, false, false, true);
    bitmap->Delete();
    return image;
}

}  // namespace

bool CSprite::CopyFromTexturePage() {
    // Existing images are refused because the new ones would be appended after them. The count
    // test keeps m_tpes[i] in range for each frame.
    if (m_imageCount > 0 || !m_tpes || m_tpeCount < m_frameCount || m_frameCount < 1) return false;
    for (int32_t i = 0; i < m_frameCount; ++i) {
        SpriteImage* image = m_tpes[i] ? Frame_ReadBack(*m_tpes[i], m_width, m_height) : nullptr;
        // AppendImage takes the image over only when it succeeds, so after a failure it is still
        // ours to delete.
        if (!image || !AppendImage(image)) {
            SpriteImage::Delete(image);
            FreeImages();  // all frames or none
            return false;
        }
    }
    // The entries are not touched here. Sprite_Duplicate follows up with DropSharedTPEs,
    // InitTextures and MakeLocalTPEs, in that order, to move the copy onto its own images.
    return true;
}

// ---- the table's add and replace -------------------------------------------------

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorig, int32_t yorig) {
    if (!name) return -1;
    // The slot is appended first so that a web add can return its number at once, before any image
    // has arrived.
    const int32_t index = Sprite_AddEmpty();
    if (ImageLoad_IsWebAddress(name)) {
        Request_Start(name, index, frames, precise, transparent, smooth, preload, xorig, yorig);
        return index;
    }
    char path[kImageLoadPathCapacity];
    CSprite* sprite = Sprite_Get(index);
    const bool found = ImageLoad_MapExisting(name, path);
    // path is read only when found is true. The last argument ties alpha to the colour key: the
    // file's own alpha is kept only when no colour is to be made transparent.
    if (!found || !sprite->LoadFromFile(path, frames, precise, transparent, smooth, preload, xorig, yorig, !transparent)) {
        ImageLoad_SayNotLoaded("add a sprite", name, found);
        // Takes the new slot back so that a failed add uses up no number: when 12 was the last
        // slot, the count returns to 12.
        Sprite_GiveUpLast(index);
        return -1;
    }
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorig, int32_t yorig) {
    if (!name || index < 0 || index >= Sprite_Number()) return false;
    if (ImageLoad_IsWebAddress(name)) {
        // Called for its effect: an empty slot gets a sprite now, so that the download has one to
        // fill.
        Sprite_Slot(index);
        Request_Start(name, index, frames, precise, transparent, smooth, preload, xorig, yorig);
        return false;  // the outcome arrives with the event
    }
    char path[kImageLoadPathCapacity];
    const bool found = ImageLoad_MapExisting(name, path);
    // Sprite_Slot cannot return null, as the index was checked above. A failed load leaves the old
    // frames in place.
    if (found && Sprite_Slot(index)->LoadFromFile(path, frames, precise, transparent, smooth, preload, xorig, yorig,
                                                  !transparent))
        return true;
    // The text needs at most 26 bytes: 15 characters, 10 digits and the terminator.
    char what[48];
    std::snprintf(what, sizeof what, "replace sprite %d", index);
    ImageLoad_SayNotLoaded(what, name, found);
    return false;
}

// ---- a downloaded image arrives -----------------------------------------------------

namespace {

// Looks the number up at delivery, so it finds the sprite that is in the slot by then.
void* Sprite_Resource(int32_t index) { return Sprite_Get(index); }

bool Sprite_LoadDownload(void* resource, const void* user, ImageKind kind, const uint8_t* data, size_t size) {
    const auto* record = static_cast<const SpriteImageRequest*>(user);
    const bool transparent = record->flags & kTransparent;
    // The cast relies on Sprite_Resource being the lookup paired with this loader in the target
    // below. As in Sprite_Add, alpha is kept only without the colour key.
    return static_cast<CSprite*>(resource)->LoadImage(kind, data, size, record->frames, record->flags & kPrecise,
                                                      transparent, record->flags & kSmooth, record->xorig,
                                                      record->yorig, !transparent);
}

}  // namespace

int32_t Sprite_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap) {
    const auto* record = static_cast<const SpriteImageRequest*>(user);
    // A JPEG or GIF that does not decode may still be a PNG.
    const ImageLoadTarget target{Sprite_Resource, Sprite_LoadDownload, true};
    // A missing record is delivered as index -1, which names no sprite.
    return ImageLoad_Deliver(request, record ? record->index : -1, record, target, asyncMap);
}
