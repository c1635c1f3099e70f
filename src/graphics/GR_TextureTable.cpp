// The script texture table: a growable array of separately allocated
// entries that are freed for reuse and never removed while the program
// runs. Textures come from the texture records; the entry keeps the image
// size and the reciprocals of the padded size for texture coordinates.
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_State.h"

#include "base/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Surface.h"

#include <algorithm>
#include <cstring>


namespace {

// A size of 0 would give an infinite coordinate scale.
float Reciprocal(int32_t size) { return size > 0 ? 1.0f / float(size) : 1.0f; }

// Clamped before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536.
int16_t Side(int32_t size) { return int16_t(std::clamp(size, 0, 32767)); }

int32_t NewEntry(STexture* texture, int32_t width, int32_t height, float invWidth, float invHeight) {
    const int32_t slot = GR_Texture_FindFreeSlot();
    // Read only after the slot is found, because finding it may grow and move the array.
    STextureEntry* e = Graphics_State.textureTable.entries[slot];
    *e = STextureEntry{texture, Side(width), Side(height), invWidth, invHeight, 1};
    return slot;
}

// Frees a texture once, however many entries wrap it.
void FreeShared(STexture* texture) {
    if (!texture) return;
    // Every entry naming the texture is cleared before it is freed, so none keeps a dangling
    // pointer. Those entries stay in use, with a null texture.
    for (int32_t i = 0; i < Graphics_State.textureTable.count; i++)
        if (Graphics_State.textureTable.entries[i]->texture == texture) Graphics_State.textureTable.entries[i]->texture = nullptr;
    Graphics::FreeTexture(texture);
}

}  // namespace

// Returns the lowest free slot, or grows the table by one. It does not mark the slot used;
// NewEntry does, so a slot left unfilled can be handed out again.
int32_t GR_Texture_FindFreeSlot() {
    for (int32_t i = 0; i < Graphics_State.textureTable.count; i++)
        if (!Graphics_State.textureTable.entries[i]->inUse) return i;
    // Only the array of pointers is resized; the entries stay where they are, so an STextureEntry
    // pointer survives growth.
    MEM_SETLENGTH(&Graphics_State.textureTable.entries, sizeof(STextureEntry*) * size_t(Graphics_State.textureTable.count + 1));
    Graphics_State.textureTable.entries[Graphics_State.textureTable.count] = static_cast<STextureEntry*>(MEM_ALLOC(sizeof(STextureEntry), true));
    return Graphics_State.textureTable.count++;
}

int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget) {
    STexture* t = Graphics::CreateTexture(width, height, 1, renderTarget, 6);
    if (!t) return -1;
    // The entry keeps the requested size, but the reciprocals come from the size the texture
    // really got, which may be larger.
    return NewEntry(t, width, height, Reciprocal(t->Width()), Reciprocal(t->Height()));
}

// Treats the given size as the whole texture, so a size of 1 to 32767 gives a used fraction of 1.
int32_t GR_Texture_Wrap(STexture* texture, int32_t width, int32_t height) {
    return NewEntry(texture, width, height, Reciprocal(width), Reciprocal(height));
}

int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const void* data, uint32_t size) {
    if (!data || width < 1 || height < 1) return -1;
    STextureInfo info{};
    STexture* t = nullptr;
    // The byte count alone decides the form: 64 x 32 with 8192 bytes is raw pixels, any other
    // count is decoded as an image. The product is 64-bit because 65536 x 16384 x 4 would wrap to
    // 0 in 32 bits.
    if (uint64_t(width) * uint64_t(height) * 4 == size)
        t = Graphics::CreateTextureFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
    else
        t = Graphics::CreateTextureFromImage(static_cast<uint8_t*>(const_cast<void*>(data)), size, &info, 6);
    if (!t) return -1;
    // The size reported in info is preferred; the record's own size stands in where info has none.
    return NewEntry(t, width, height, Reciprocal(info.width > 0 ? info.width : t->Width()),
                    Reciprocal(info.height > 0 ? info.height : t->Height()));
}

int32_t GR_Texture_CreateFromImage(const uint8_t* data, uint32_t size, int32_t formatType) {
    // Without a device the page keeps no texture, so the device's start-up
    // can make it later.
    if (!Graphics_State.device.device) return -1;
    STextureInfo info{};
    // The image is only read: the raw form converts a copy.
    STexture* t = Graphics::CreateTextureFromImage(const_cast<uint8_t*>(data), size, &info, formatType);
    if (!t) return -1;
    // An image the decoder refused still has a (1 x 1) record.
    const int32_t w = info.width > 0 ? info.width : t->Width();
    const int32_t h = info.height > 0 ? info.height : t->Height();
    return GR_Texture_Wrap(t, w, h);
}

int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap) {
    if (!bitmap) return -1;
    int32_t bytes = 0;
    const uint32_t* pixels = bitmap->GetPixelBlock(&bytes);
    // A negative byte count would turn into a huge unsigned size in the call below.
    if (!pixels || bytes < 0) return -1;
    return GR_Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(), pixels, uint32_t(bytes));
}

int32_t GR_Texture_FromAlphaMap(int32_t width, int32_t height, const uint8_t* coverage) {
    if (!coverage || width < 1 || height < 1 || width > GR_TEXTURE_LIMIT || height > GR_TEXTURE_LIMIT) return -1;
    const size_t count = size_t(width) * size_t(height);
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(count * 4, false));
    // Coverage goes into the top byte over white: 128 gives 0x80FFFFFF.
    for (size_t i = 0; i < count; i++) pixels[i] = 0x00FFFFFFu | (uint32_t(coverage[i]) << 24);
    const int32_t index = GR_Texture_CreateEmpty(width, height, false);
    // If no texture could be made, index is already -1 and falls through to the common exit. A
    // failed upload gives back both the slot and its texture.
    if (index >= 0 && !Graphics::UploadPixels(GR_Texture_GetRecord(index), 0, width, height, pixels)) {
        GR_Texture_Free(index);
        MEM_FREE(pixels);
        return -1;
    }
    MEM_FREE(pixels);
    return index;
}

// The bounds and in-use check that the index-based accessors below rely on, so they accept any
// index. The pointer stays valid until the table is cleared, but its slot may by then describe
// another texture.
STextureEntry* GR_Texture_GetEntry(int32_t index) {
    if (index < 0 || index >= Graphics_State.textureTable.count) return nullptr;
    STextureEntry* e = Graphics_State.textureTable.entries[index];
    return e && e->inUse ? e : nullptr;
}

void GR_Texture_Free(int32_t index) {
    STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return;
    // Freeing goes through the shared path, so other entries wrapping this texture lose it too. A
    // second call with the same index finds the slot unused and does nothing.
    FreeShared(e->texture);
    e->inUse = 0;
}

// True for a used slot even when its texture is null, so GR_Texture_GetRecord can still return
// null for an index that exists.
bool GR_Texture_Exists(int32_t index) { return GR_Texture_GetEntry(index) != nullptr; }

STexture* GR_Texture_GetRecord(int32_t index) {
    STextureEntry* e = GR_Texture_GetEntry(index);
    return e ? e->texture : nullptr;
}

float GR_Texture_GetWidth(int32_t index) {
    STextureEntry* e = GR_Texture_GetEntry(index);
    // An image 100 wide in a texture 128 wide gives 100 / 128 = 0.78125.
    return e ? float(e->width) * e->invWidth : 1.0f;
}

float GR_Texture_GetHeight(int32_t index) {
    STextureEntry* e = GR_Texture_GetEntry(index);
    return e ? float(e->height) * e->invHeight : 1.0f;
}

void GR_Texture_Preload(int32_t index) {
    STexture* t = GR_Texture_GetRecord(index);
    // A record can exist without its device texture, so both pointers are checked.
    if (t && t->texture) t->texture->PreLoad();
}

void GR_Texture_SetPriority(int32_t index, uint32_t priority) {
    STexture* t = GR_Texture_GetRecord(index);
    if (t && t->texture) t->texture->SetPriority(priority);
}

// Invalidates every index and every entry pointer handed out before.
void GR_Texture_ClearTable() {
    for (int32_t i = 0; i < Graphics_State.textureTable.count; i++) MEM_FREE(Graphics_State.textureTable.entries[i]);
    MEM_FREE(Graphics_State.textureTable.entries);
    Graphics_State.textureTable.entries = nullptr;
    Graphics_State.textureTable.count = 0;
}

void GR_Texture_FreeAll() {
    // Must run before the table is cleared, since FreeShared walks the entries. A texture wrapped
    // by several entries is freed at the first; the later ones then hold null and are skipped.
    for (int32_t i = 0; i < Graphics_State.textureTable.count; i++) FreeShared(Graphics_State.textureTable.entries[i]->texture);
    GR_Texture_ClearTable();
}

void GR_Texture_Shutdown() { GR_Texture_FreeAll(); }

void GR_Texture_FlushAll() {
    // The batch goes out first, so vertices already queued are submitted before the surface slots
    // are given up.
    Graphics::FlushBatch();
    GR_Surface_ForgetAll();
}
