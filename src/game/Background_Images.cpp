// Backgrounds with images of their own: from files and web addresses (the
// table's add and replace, the delivery of a downloaded image as Image
// Loaded, event 60), from captures, colours and gradients, and read back from
// the game's texture pages.
#include "game/Background.h"
#include "graphics/Graphics_State.h"

#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/ImageLoad.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kTransparent = BACKGROUND_REQUEST_TRANSPARENT, kSmooth = BACKGROUND_REQUEST_SMOOTH,
                  kPreload = BACKGROUND_REQUEST_PRELOAD;

// The request carries the slot number instead of a pointer to the background, because the slot may
// be deleted or refilled before the download ends. The flags are packed into one byte: transparent
// with preload gives 1 + 4 = 5.
void Request_Start(const char* url, int32_t index, bool transparent, bool smooth, bool preload) {
    auto* record = static_cast<BackgroundImageRequest*>(MEM_ALLOC(sizeof(BackgroundImageRequest), true));
    record->index = index;
    record->flags = uint8_t((transparent ? kTransparent : 0) | (smooth ? kSmooth : 0) | (preload ? kPreload : 0));
    ImageLoad_Request(url, record, Background_OnImageLoaded);
}

}  // namespace

// ---- the own image -----------------------------------------------------------------

void CBackground::DeleteImage() {
    delete m_image;
    m_image = nullptr;
}

void CBackground::CopyImage(const CBackground* other) {
    DeleteImage();
    // The image is copied, never shared, because each background deletes the one it holds.
    if (other && other != this && other->m_image) m_image = CBitmap32::FromCopy(other->m_image);
}

void CBackground::SetImage(CBitmap32* image) {
    // Handing in the image already held must not delete it, as it is stored again on the next
    // line.
    if (image != m_image) DeleteImage();
    m_image = image;
    if (m_image && m_image->IsValid()) {
        m_width = m_image->GetWidth();
        m_height = m_image->GetHeight();
        // Drawing prefers the entry, so it has to go for the new image to show. With a null or
        // invalid image the size and the entry stay as they were.
        m_tpe = nullptr;
    }
    InitTexture();
}

// Works only for a background that still draws from its entry. Until SetImage at the end nothing
// in the record changes, so a failure at any step leaves it drawing as before.
bool CBackground::CopyFromTexturePage() {
    if (m_image || !m_tpe || m_width < 1 || m_height < 1) return false;
    const TPE& e = *m_tpe;
    if (e.w < 1 || e.h < 1) return false;
    // The page number is taken as unsigned 16 bits, so 0xFFFF becomes 65535 and not -1.
    STexture* page = GR_Texture_GetRecord(int32_t(uint16_t(e.tp)));
    uint32_t* read = page ? Graphics::ReadTexturePixels(page, e.x, e.y, e.w, e.h) : nullptr;
    if (!read) return false;
    // The packed image sits at its offset inside the full, untrimmed size:
    // a copy of a trimmed background keeps its size and placement.
    const size_t w = size_t(m_width), h = size_t(m_height);
    auto* full = static_cast<uint32_t*>(MEM_ALLOC(w * h * 4, true));
    for (int32_t row = 0; row < e.h; ++row) {
        // The sums are made in 64 bits so they cannot overflow, and rows or columns falling
        // outside the full size are skipped rather than written past the buffer. For a full width
        // of 64, a packed width of 40 and an offset of 10, columns 0 to 39 land at 10 to 49.
        const int64_t y = int64_t{e.yo} + row;
        if (y < 0 || y >= m_height) continue;
        for (int32_t col = 0; col < e.w; ++col) {
            const int64_t x = int64_t{e.xo} + col;
            // The two buffers have different row lengths: the target steps by the full width, the
            // source by the packed width.
            if (x >= 0 && x < m_width) full[size_t(y) * w + size_t(x)] = read[size_t(row) * size_t(e.w) + size_t(col)];
        }
    }
    MEM_FREE(read);
    BitmapLoader* loader = BitmapLoader_CreateFromPixels(full, m_width, m_height);
    MEM_FREE(full);
    TBitmap* bitmap = loader->GetBitmap(0);
    loader->Delete();
    // Both flags are passed as false, so the record's transparent and smooth settings are not
    // applied to the pixels read back. The bitmap is still used after its loader is deleted and
    // has to be deleted separately.
    CBitmap32* image = bitmap ? CBitmap32::FromDIB32(bitmap, false, false) : nullptr;
    if (bitmap) bitmap->Delete();
    if (!image || !image->IsValid()) {
        delete image;
        return false;
    }
    SetImage(image);
    return true;
}

// ---- record builders ------------------------------------------------------------------

bool CBackground::TakeImage(CBitmap32* image, bool transparent, bool smooth, bool preload) {
    if (!image || !image->IsValid()) {
        delete image;
        return false;
    }
    // The order matters: Clear would reset the flags if it ran after them, and SetImage makes the
    // texture, which reads the preload flag.
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    SetImage(image);
    return true;
}

bool CBackground::CreateFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    if (!bitmap) return false;
    // The two conversions differ in whether the bitmap's own alpha is kept; a failed one is sorted
    // out by TakeImage.
    CBitmap32* image = keepAlpha ? CBitmap32::FromDIB32(bitmap, transparent, smooth)
                                 : CBitmap32::FromDIB(bitmap, transparent, smooth);
    return TakeImage(image, transparent, smooth, preload);
}

void CBackground::CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload) {
    // The result is dropped, so a size that yields no valid image leaves the background unchanged
    // without notice to the caller.
    TakeImage(CBitmap32::FromColour(width, height, colour), false, false, preload);
}

void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preload) {
    TakeImage(CBitmap32::FromGradient(width, height, colour1, colour2, kind), false, false, preload);
}

bool CBackground::SetAlphaFromBackground(const CBackground* other) {
    if (!m_image || !other || !other->m_image) {
        DebugConsole->Failure("Both bitmaps need to be duplicated first\n");
        return false;
    }
    m_image->AlphaFromBitmap(other->m_image);
    // The alpha was changed in the image only; the texture still holds the old pixels until it is
    // made again.
    InitTexture();
    return true;
}

bool CBackground::LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height, bool transparent,
                                 bool smooth, bool preload, bool keepAlpha) {
    // Also catches a decode that gave no pixels. A side of exactly kBitmap32MaxSide is still
    // accepted.
    if (!pixels || width < 1 || height < 1 || width > kBitmap32MaxSide || height > kBitmap32MaxSide) return false;
    BitmapLoader* loader = BitmapLoader_CreateFromPixels(pixels, width, height);
    TBitmap* bitmap = loader->GetBitmap(0);
    loader->Delete();
    if (!bitmap) return false;
    const bool ok = CreateFromBitmap(bitmap, transparent, smooth, preload, keepAlpha);
    bitmap->Delete();
    return ok;
}

bool CBackground::LoadImage(ImageKind kind, const uint8_t* data, size_t size, bool transparent, bool smooth,
                            bool preload, bool keepAlpha) {
    if (!data || size == 0) return false;
    const ImageLoadPixels image = ImageLoad_Decode(kind, data, size);
    // The result is kept in a local so that the decoded pixels are released on success and failure
    // alike.
    const bool ok = LoadFromPixels(image.pixels, image.width, image.height, transparent, smooth, preload, keepAlpha);
    ImageLoad_Release(image);
    return ok;
}

bool CBackground::LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    if (!path || !path[0]) return false;
    uint32_t size = 0;
    void* data = ImageLoad_ReadFile(path, &size);
    if (!data) return false;
    const bool ok =
        LoadImage(ImageKind::Png, static_cast<const uint8_t*>(data), size, transparent, smooth, preload, keepAlpha);
    MEM_FREE(data);
    return ok;
}

// ---- the table's add and replace -------------------------------------------------

namespace {

int32_t AddFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    char path[kImageLoadPathCapacity];
    // The path is settled before a slot is appended, so a missing file leaves the table untouched.
    if (!ImageLoad_MapExisting(name, path)) return -1;
    const int32_t index = Background_AddEmpty();
    if (!Background_Get(index)->LoadFromFile(path, transparent, smooth, preload, keepAlpha)) {
        // The new slot is taken back when the file holds no usable image, so failed adds do not
        // use up numbers.
        Background_GiveUpLast(index);
        return -1;
    }
    return index;
}

bool ReplaceFile(int32_t index, const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    char path[kImageLoadPathCapacity];
    if (!ImageLoad_MapExisting(name, path)) return false;
    // The slot is used without a null check, so callers must have checked the index against the
    // table first, as both replace functions do. An empty slot gets a record here, which stays
    // even if loading then fails.
    return Background_Slot(index)->LoadFromFile(path, transparent, smooth, preload, keepAlpha);
}

}  // namespace

int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload) {
    if (!name) return -1;
    if (ImageLoad_IsWebAddress(name)) {
        // The number is returned at once, while the background is still empty with size 0 x 0; the
        // download fills it later.
        const int32_t index = Background_AddEmpty();
        Request_Start(name, index, transparent, smooth, preload);
        return index;
    }
    // The last argument is keepAlpha: the file's alpha is kept only when transparency was not
    // asked for.
    return AddFile(name, transparent, smooth, preload, !transparent);
}

bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload) {
    if (!name || index < 0 || index >= Background_Number()) return false;
    if (ImageLoad_IsWebAddress(name)) {
        // Called only to make sure that the slot holds a record for the download to fill; an image
        // already there stays for now.
        Background_Slot(index);
        Request_Start(name, index, transparent, smooth, preload);
        return false;  // the outcome arrives with the event
    }
    return ReplaceFile(index, name, transparent, smooth, preload, !transparent);
}

int32_t Background_AddAlpha(const char* name, bool preload) {
    if (!name) return -1;
    // Unlike Background_Add, this asks for transparency and the file's alpha together, and it
    // treats a web address as a plain file name.
    return AddFile(name, true, false, preload, true);
}

bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload) {
    if (!name || index < 0 || index >= Background_Number()) return false;
    return ReplaceFile(index, name, true, false, preload, true);
}

// ---- a downloaded image arrives -----------------------------------------------------

namespace {

// Looks the slot up by number, so a background deleted in the meantime gives null instead of a
// stale pointer.
void* Background_Resource(int32_t index) { return Background_Get(index); }

// Unpacks the flags from Request_Start and applies the same alpha rule as Background_Add: flags of
// 5 mean transparent and preloaded, not smooth, with the file's alpha not kept.
bool Background_LoadDownload(void* resource, const void* user, ImageKind kind, const uint8_t* data, size_t size) {
    const auto* record = static_cast<const BackgroundImageRequest*>(user);
    const bool transparent = record->flags & kTransparent;
    return static_cast<CBackground*>(resource)->LoadImage(kind, data, size, transparent, record->flags & kSmooth,
                                                          record->flags & kPreload, !transparent);
}

}  // namespace

int32_t Background_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap) {
    const auto* record = static_cast<const BackgroundImageRequest*>(user);
    const ImageLoadTarget target{Background_Resource, Background_LoadDownload, false};
    // Without a request record the index is -1, which names no slot.
    return ImageLoad_Deliver(request, record ? record->index : -1, record, target, asyncMap);
}
