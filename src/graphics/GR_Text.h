// Text layout and drawing for the text built-ins: the UTF-8 text is
// prepared ('#' breaks a line, "\#" is a '#'), converted to 16-bit
// characters, split into lines at line breaks and, with a wrap width, at
// spaces; each line is aligned and handed to the drawing font. The drawing
// font is the current font when it exists, else the built-in default font,
// made on first need from the embedded font page. Colours are script
// colours 0x00BBGGRR, angles degrees, alpha 0..1.
#pragma once

#include <cstdint>

#include "graphics/GR_Font.h"

class TStringList;
struct STexture;

// The text drawing's font and alignment, and the built-in font made on
// first use (Graphics_State.text).
struct GRTextState {
    int32_t font = -1;  // the game's font index, -1 for the built-in one
    int32_t halign = 0;
    int32_t valign = 0;
    IGRFont* defaultFont = nullptr;  // owned
    int32_t defaultTexture = -1;
    STexture* defaultRecord = nullptr;  // to tell our texture from a reused slot
    bool operator==(const GRTextState&) const = default;
};

// The current font: the index when the font exists, else -1 (the default
// font, made when missing).
void GR_Text_SetFont(int32_t index);
// 0 left, 1 centre, 2 right / 0 top, 1 middle, 2 bottom; other values set 0.
void GR_Text_SetHAlign(int32_t align);
void GR_Text_SetVAlign(int32_t align);
// Font -1, both alignments 0 (program start).
void GR_Text_Reset();

// The font the routines below measure and draw with; null only while the
// game has no font there and no built-in one could be made.
IGRFont* GR_Text_DrawingFont();

// Fills the list with the lines of the text (its buffer owned by the list);
// a wrap width below 0 means no wrapping. Nothing for a null text.
void GR_Text_SplitLines(const char* text, int32_t wrap, TStringList* list);
// The widest line's width, at least 1.
int32_t GR_Text_Width(const char* text, int32_t wrap);
// Height of "M" + separation x (lines - 1); 1 for a text without lines. A
// separation below 0 is the height of "M".
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t wrap);

// Drawn in the current colour and alpha.
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrap);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrap, float xscale,
                             float yscale, float angle);
// Corner colours top-left, top-right, bottom-right, bottom-left per line.
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrap, int32_t c1,
                        int32_t c2, int32_t c3, int32_t c4, float alpha);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrap,
                                   float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                   int32_t c4, float alpha);

// The built-in font over the embedded font page (characters 32 to 136).
// Made before the device exists it has no texture; it gets one at its
// next use once the device is there.
IGRFont* GR_Text_MakeDefaultFont();
// Deletes the default font and its texture (program end).
void GR_Text_FreeDefaultFont();
