// The table of images built into the program (particle shapes, the overlay
// font, the start-up image). Layout: a 32-bit count, then per entry its size
// and its offset from the table's start, all 32-bit little-endian.
#pragma once

#include <cstdint>

// Remembers the table after checking the count and every entry against the
// table's length; a table that fails the check is refused (false) and the
// previous one is forgotten. Null forgets the table.
bool EmbeddedImage_SetTable(const void* table, uint32_t length);

// The entry's bytes and size; null and 0 for an index outside the table.
const uint8_t* EmbeddedImage_GetData(int32_t index);
uint32_t EmbeddedImage_GetSize(int32_t index);

// The graphics layer makes a texture from an image file held in memory and
// returns its id, or -1.
using EmbeddedImageTextureHook = int32_t (*)(const uint8_t* data, uint32_t size);
void EmbeddedImage_SetTextureHook(EmbeddedImageTextureHook hook);
// What is plugged (null: nothing), for the wiring test.
EmbeddedImageTextureHook EmbeddedImage_TextureHook();
// A texture of the entry through the hook; -1 while no hook is set or for an
// index outside the table.
int32_t EmbeddedImage_CreateTexture(int32_t index);
