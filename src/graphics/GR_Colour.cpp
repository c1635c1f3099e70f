// The drawing colour: its RGB part lives here, its alpha in the textured
// quads' state so that sprites, text and shapes share one alpha.
#include "graphics/GR_Colour.h"
#include "graphics/Graphics_State.h"

#include "base/Color.h"
#include "base/Convert.h"
#include "graphics/GR_TextureTable.h"

#include <algorithm>

namespace {

// Swaps the red and blue bytes between script and vertex colours and drops the top byte, leaving
// room for alpha to be OR-ed in. Script red 0x0000FF becomes 0xFF0000, and applying it twice gives
// back the low 24 bits, so setting and getting the drawing colour share it.
uint32_t BgrToRgb(int32_t colour) {
    const uint32_t c = uint32_t(colour);
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace

void GR_Colour_Reset() {
    Graphics_State.colour = 0;
    Graphics_State.textureDraw.alpha = 255;
}

void GR_Colour_Set(int32_t colour) { Graphics_State.colour = BgrToRgb(colour); }

int32_t GR_Colour_Get() { return int32_t(BgrToRgb(int32_t(Graphics_State.colour))); }

uint32_t GR_Colour_Current() { return (uint32_t(Graphics_State.textureDraw.alpha) << 24) | Graphics_State.colour; }

void GR_Alpha_Set(float alpha) { Graphics_State.textureDraw.alpha = uint8_t(GR_Alpha_ToByte(alpha)); }

float GR_Alpha_Get() { return float(Graphics_State.textureDraw.alpha) / 255.0f; }

uint32_t GR_Alpha_GetByte() { return Graphics_State.textureDraw.alpha; }

uint32_t GR_Alpha_ToByte(float alpha) {
    if (alpha > 1.0f) return 255;
    // Negated so that NaN, which fails all comparisons, lands here as well.
    if (!(alpha >= 0.0f)) return 0;
    // Truncates: 0.5 gives 127.5 and so 127.
    return uint32_t(std::clamp(Convert_RealToInt32(double(alpha * 255.0f)), 0, 255));
}

uint32_t GR_Colour_ToARGB(int32_t colour, uint32_t alphaByte) { return ((alphaByte & 0xFFu) << 24) | BgrToRgb(colour); }

int32_t GR_Colour_Merge(int32_t colour1, int32_t colour2, float amount) {
    return int32_t(Color_Merge(uint32_t(colour1), uint32_t(colour2), double(amount)));
}
