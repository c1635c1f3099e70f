// Writing 8-bit RGBA PNG files into the save area (screen, surface, sprite and
// background saves).
#pragma once

#include <cstdint>

// pixels: width x height x 4 bytes, R, G, B, A, rows top first. The name is
// mapped into the save area and its folders are made. The image replaces an
// earlier file of that name only once it is written whole. False, with a
// console line for library failures, when nothing complete could be
// written; an earlier file then stays as it was.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
// Swaps the first and third byte of every 4-byte pixel: ARGB words (bytes
// B, G, R, A) become R, G, B, A bytes and back.
void Image_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height);
