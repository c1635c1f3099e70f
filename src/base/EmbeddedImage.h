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

// A texture of the entry, made by the graphics layer through the base's
// hook; -1 for an index outside the table.
int32_t EmbeddedImage_CreateTexture(int32_t index);
