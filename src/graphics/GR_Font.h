// What text layout (GR_Text) asks of a font: character advances, the line
// height and the drawing of one line. The fonts themselves are resources of
// the game (game/Font), which implement this; the built-in font is one of
// them, made over the embedded glyph page.
#pragma once

#include <cstdint>

class IGRFont {
public:
    virtual ~IGRFont() = default;
    // The glyph's advance, else the lowest-coded glyph's; 0 without glyphs.
    virtual int32_t GetCharWidth(uint16_t code) const = 0;
    // Sum of the advances (unscaled); 0 for null.
    virtual int32_t TextWidth(const char16_t* text) const = 0;
    virtual int32_t TextHeight(const char16_t* text) const = 0;
    // One line at (x, y). Colours are script colours 0x00BBGGRR, angles
    // degrees, alpha 0..1; the four-colour forms spread the corner colours
    // (top-left, top-right, bottom-right, bottom-left) over the line.
    virtual void DrawText(float x, float y, const char16_t* text, uint32_t colour, float alpha) const = 0;
    virtual void DrawTextTransformed(float x, float y, const char16_t* text, float xscale, float yscale,
                                     float angle, uint32_t colour, float alpha) const = 0;
    virtual void DrawTextColour(float x, float y, const char16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, float alpha) const = 0;
    virtual void DrawTextTransformedColour(float x, float y, const char16_t* text, float xscale, float yscale,
                                           float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                           float alpha) const = 0;
};

// Text layout finds its fonts through the graphics hooks (findFont,
// makeBuiltinFont in Graphics_State.h), which the app plugs with the game's
// font table.
