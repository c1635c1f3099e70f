// The texture pages of the game file; the entry type itself is the
// drawing's (graphics/GR_PageEntry.h).
#pragma once

#include "graphics/GR_PageEntry.h"

#include <cstdint>

// ---- texture pages of the game file -----------------------------------------
//
// "TPAG" lists every entry of the file; "TXTR" holds one encoded image per
// page (a "RAW " block or an image file). Each page becomes a texture, and
// the page field of every listed entry is rewritten in place from the page
// number to the low 16 bits of that page's texture id. The page numbers read
// from the file are kept aside, so the rewrite can be redone once a device
// makes the real textures.

class GameFile;
struct GameChunk;

// One page image as it lies in the file: null data for a page without one.
struct TexturePageImage {
    const uint8_t* data;
    uint32_t size;   // bytes up to the next page image or the chunk's end
    uint32_t flags;  // bit 0 is handed to texture creation
};

// Registers both readers and the reset of the second pass.
void TexturePage_Register();
// Forgets the entry list and the page table (start of the second pass).
void TexturePage_Init();
// "TPAG": keeps the entry list. False, after a console line, when the list
// or an entry does not lie inside the file.
bool TPAG_Load(const GameFile& file, const GameChunk& chunk);
// "TXTR": keeps the page images, makes one texture per page in page order
// (-1 while the device is not up) and rewrites the listed entries. False,
// after a console line, when an entry or image does not lie inside the file
// and chunk; nothing is created then.
bool TXTR_Load(const GameFile& file, const GameChunk& chunk);
// Makes the textures of pages that have none (a device started after the
// pages were read) and rewrites the listed entries again.
void TexturePage_InitTextures();
// The same, but only when some page read before the device has an image and
// no texture yet: the page table of a game that ran earlier in this process
// (tests) points into a file that is gone, and all its pages had textures.
// The device start-up runs it once the texture table is cleared.
void TexturePage_InitAwaitedTextures();

// The entry list, by list index; null for an index outside it or an empty slot.
const TPE* TexturePage_GetEntry(int32_t index);
// The list index of the entry at a file offset; -1 when no listed entry is there.
int32_t TexturePage_FindEntry(uint32_t offset);
