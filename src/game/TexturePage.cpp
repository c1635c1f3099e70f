// The texture-page list ("TPAG") and the page table ("TXTR"): page images
// stay where they lie in the file, textures come from the graphics layer's
// texture table (none while the device is down), and the only bytes of the file written are the
// page fields of listed entries (a value-sized fix-up).
#include "game/TexturePage.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "game/ResourceList.h"
#include "graphics/GR_TextureTable.h"

#include <algorithm>
#include <cstring>

namespace {

void EntryList_Free(GameTextureEntries& list) {
    MEM_FREE(list.entries);
    MEM_FREE(list.offsets);
    MEM_FREE(list.pages);
    MEM_FREE(list.sorted);
    list = GameTextureEntries{};
}

void PageTable_Free(GameTexturePages& table) {
    MEM_FREE(table.images);
    MEM_FREE(table.textures);
    table = GameTexturePages{};
}

template <typename T>
T* AllocArray(uint32_t count) {
    return static_cast<T*>(MEM_ALLOC(sizeof(T) * (count == 0 ? 1 : size_t(count)), true));
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A "RAW " block declares its pixels; they must lie inside its blob, which
// then ends where they end. Other images are left to the decoder, which
// reads no further than the blob.
bool Image_FitRaw(TexturePageImage& image) {
    if (image.size < 4 || memcmp(image.data, "RAW ", 4) != 0) return true;
    if (image.size < 16) return false;
    const uint32_t format = ReadU32(image.data + 12);
    const uint32_t bpp = format == 0 ? 4 : format == 1 ? 2 : 0;
    if (bpp == 0) return true;  // the device refuses unknown pixel formats
    const uint64_t pixels = uint64_t{ReadU32(image.data + 4)} * ReadU32(image.data + 8);
    if (pixels > (image.size - 16) / bpp) return false;
    image.size = uint32_t(16 + pixels * bpp);
    return true;
}

// Page fields from the kept page numbers, so running it again is harmless.
void EntryList_Rewrite() {
    for (int32_t i = 0; i < Game_State.textureEntries.count; ++i) {
        TPE* e = Game_State.textureEntries.entries[i];
        if (!e) continue;
        const int32_t page = Game_State.textureEntries.pages[i];
        if (page >= 0 && page < Game_State.texturePages.count)
            e->tp = int16_t(uint16_t(uint32_t(Game_State.texturePages.textures[page]) & 0xFFFFu));
        else {
            // Marked invalid: a stale number would draw whatever texture
            // happens to have that id.
            DebugConsole->Failure("what!!!!\n");
            e->tp = -1;
        }
    }
}

int32_t Page_CreateTexture(const TexturePageImage& image) {
    if (!image.data) return -1;
    return GR_Texture_CreateFromImage(image.data, image.size, int32_t(image.flags & 1u));
}

// Each image runs to the next image that starts after it, or to the chunk's
// end: entries of a valid file lie in front of the images.
void Images_SetSizes(TexturePageImage* images, uint32_t count, const GameFile& file, uint32_t chunkEnd) {
    uint32_t* starts = AllocArray<uint32_t>(count);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (images[i].data) starts[n++] = uint32_t(images[i].data - file.Data());
    std::sort(starts, starts + n);
    for (uint32_t i = 0; i < count; ++i) {
        if (!images[i].data) continue;
        const uint32_t at = uint32_t(images[i].data - file.Data());
        const uint32_t* next = std::upper_bound(starts, starts + n, at);
        images[i].size = (next == starts + n ? chunkEnd : *next) - at;
    }
    MEM_FREE(starts);
}

// Reads every page's entry and image; false with the failing page's index.
bool Images_Read(const GameFile& file, const GameChunk& chunk, TexturePageImage* images, uint32_t count,
                 uint32_t* failed, const char** why) {
    for (uint32_t i = 0; i < count; ++i) {
        *failed = i;
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a page without image gets no texture
        uint32_t flags = 0, ref = 0;
        if (!file.U32(entry, &flags) || !file.U32(entry + 4, &ref)) {
            *why = "the entry does not lie inside the file";
            return false;
        }
        images[i].flags = flags;
        if (ref == 0) continue;
        if (ref < chunk.bodyOffset || ref - chunk.bodyOffset >= chunk.bodyLength) {
            *why = "the image does not lie inside the chunk";
            return false;
        }
        images[i].data = file.Bytes(ref, 1);
    }
    Images_SetSizes(images, count, file, chunk.bodyOffset + chunk.bodyLength);
    for (uint32_t i = 0; i < count; ++i) {
        *failed = i;
        if (images[i].data && !Image_FitRaw(images[i])) {
            *why = "the image runs past the chunk";
            return false;
        }
    }
    return true;
}

bool Entries_Read(const GameFile& file, const GameChunk& chunk, GameTextureEntries& list, uint32_t count, uint32_t* failed) {
    for (uint32_t i = 0; i < count; ++i) {
        *failed = i;
        const uint32_t offset = file.ListEntry(chunk.bodyOffset, i);
        if (offset == 0) continue;
        uint8_t* bytes = file.MutableBytes(offset, sizeof(TPE));
        if (!bytes) return false;
        auto* e = reinterpret_cast<TPE*>(bytes);
        list.entries[i] = e;
        list.offsets[i] = offset;
        list.pages[i] = e->tp;
        list.sorted[list.sortedCount++] = int32_t(i);
    }
    std::sort(list.sorted, list.sorted + list.sortedCount,
              [&](int32_t a, int32_t b) { return list.offsets[a] < list.offsets[b]; });
    return true;
}

}  // namespace

void TexturePage_Register() {
    GameData_RegisterReader(GameData_Tag("TPAG"), TPAG_Load);
    GameData_RegisterReader(GameData_Tag("TXTR"), TXTR_Load);
    GameData_RegisterInit(TexturePage_Init);
}

void TexturePage_Init() {
    EntryList_Free(Game_State.textureEntries);
    PageTable_Free(Game_State.texturePages);
}

bool TPAG_Load(const GameFile& file, const GameChunk& chunk) {
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail("TPAG", "the list runs past the chunk", 0);
    GameTextureEntries list{};
    list.entries = AllocArray<TPE*>(count);
    list.offsets = AllocArray<uint32_t>(count);
    list.pages = AllocArray<int16_t>(count);
    list.sorted = AllocArray<int32_t>(count);
    list.count = int32_t(count);
    uint32_t failed = 0;
    if (!Entries_Read(file, chunk, list, count, &failed)) {
        EntryList_Free(list);
        return ResourceList_ChunkFail("TPAG", "the entry does not lie inside the file", failed);
    }
    EntryList_Free(Game_State.textureEntries);
    Game_State.textureEntries = list;
    return true;
}

bool TXTR_Load(const GameFile& file, const GameChunk& chunk) {
    uint32_t count = 0;
    if (!file.Contains(chunk.bodyOffset, chunk.bodyLength) || !ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail("TXTR", "the list runs past the chunk", 0);
    TexturePageImage* images = AllocArray<TexturePageImage>(count);
    uint32_t failed = 0;
    const char* why = "";
    // Every page is checked before any texture is made.
    if (!Images_Read(file, chunk, images, count, &failed, &why)) {
        MEM_FREE(images);
        return ResourceList_ChunkFail("TXTR", why, failed);
    }
    PageTable_Free(Game_State.texturePages);
    Game_State.texturePages.images = images;
    Game_State.texturePages.textures = AllocArray<int32_t>(count);
    Game_State.texturePages.count = int32_t(count);
    // Texture ids follow page order.
    for (int32_t i = 0; i < Game_State.texturePages.count; ++i) Game_State.texturePages.textures[i] = Page_CreateTexture(images[i]);
    EntryList_Rewrite();
    return true;
}

void TexturePage_InitTextures() {
    if (Game_State.texturePages.count == 0) return;
    for (int32_t i = 0; i < Game_State.texturePages.count; ++i)
        if (Game_State.texturePages.textures[i] == -1) Game_State.texturePages.textures[i] = Page_CreateTexture(Game_State.texturePages.images[i]);
    EntryList_Rewrite();
}

void TexturePage_InitAwaitedTextures() {
    for (int32_t i = 0; i < Game_State.texturePages.count; ++i) {
        const TexturePageImage& image = Game_State.texturePages.images[i];
        if (Game_State.texturePages.textures[i] == -1 && image.data) {
            TexturePage_InitTextures();
            return;
        }
    }
}

const TPE* TexturePage_GetEntry(int32_t index) {
    return index >= 0 && index < Game_State.textureEntries.count ? Game_State.textureEntries.entries[index] : nullptr;
}

int32_t TexturePage_FindEntry(uint32_t offset) {
    const int32_t* begin = Game_State.textureEntries.sorted;
    const int32_t* end = begin + Game_State.textureEntries.sortedCount;
    const int32_t* at = std::lower_bound(begin, end, offset,
                                         [](int32_t i, uint32_t off) { return Game_State.textureEntries.offsets[i] < off; });
    return at != end && Game_State.textureEntries.offsets[*at] == offset ? *at : -1;
}
