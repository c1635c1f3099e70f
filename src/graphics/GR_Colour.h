// The drawing colour and alpha every untextured shape, primitive and text
// is drawn with, and the colour conversions around them. Script colours are
// 0x00BBGGRR; vertex colours are ARGB words. The alpha byte is the one the
// textured quads read (Graphics_State.textureDraw.alpha), so both always agree.
#pragma once

#include <cstdint>

// Opaque black, alpha 255 (program start).
void GR_Colour_Reset();

// The drawing colour becomes the script colour, the alpha kept.
void GR_Colour_Set(int32_t colour);
// The drawing colour as a script colour (low 24 bits).
int32_t GR_Colour_Get();
// The drawing colour as the ARGB word vertices carry: colour and alpha.
uint32_t GR_Colour_Current();

// Clamped to 0..1, the byte is trunc(alpha x 255); NaN gives 0.
void GR_Alpha_Set(float alpha);
// The alpha byte / 255.
float GR_Alpha_Get();
uint32_t GR_Alpha_GetByte();

// 255 above 1, 0 below 0 (and for NaN), else trunc(alpha x 255).
uint32_t GR_Alpha_ToByte(float alpha);
// ARGB of a script colour and an alpha byte (only its low 8 bits count).
uint32_t GR_Colour_ToARGB(int32_t colour, uint32_t alphaByte);
// Per channel colour2 x amount + colour1 x (1 - amount), rounded to the
// nearest; no alpha (merge_colour).
int32_t GR_Colour_Merge(int32_t colour1, int32_t colour2, float amount);
