// The images built into the program: the generated table (particle shapes
// 1 to 14, the default font page 15, the start-up image 16) and the default
// font's glyph rectangles on its page.
#pragma once

#include <cstdint>

extern const uint8_t EmbeddedImages_Table[];
extern const uint32_t EmbeddedImages_TableSize;

// Characters 32 to 136 of the default font: x, y, width, height on the
// 256 x 128 page of image 15.
constexpr int32_t EMBEDDED_FONT_FIRST = 32;
constexpr int32_t EMBEDDED_FONT_LAST = 136;
constexpr int32_t EMBEDDED_FONT_IMAGE = 15;
extern const int16_t EmbeddedImages_FontGlyphs[EMBEDDED_FONT_LAST - EMBEDDED_FONT_FIRST + 1][4];

// Registers the table with the base layer.
void EmbeddedImages_Install();
// A texture of an entry in the script texture table (the base layer's
// texture hook, which the app plugs).
int32_t EmbeddedImages_CreateTexture(const uint8_t* data, uint32_t size);
