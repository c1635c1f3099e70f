// Colour helpers: script colours (0x00BBGGRR), byte triples, and the
// hue-saturation-value conversions behind make_color_hsv, color_get_* and
// merge_color.
#pragma once

#include <cstdint>

// Three bytes. As a colour: blue, green, red. As an HSV triple: hue,
// saturation, value, each 0-255 (hue 255 stands for 360 degrees).
struct ColorTriple {
    uint8_t b[3];
};

ColorTriple* Color_FromRGB(ColorTriple* out, int32_t red, int32_t green, int32_t blue);
ColorTriple* Color_FromHSV(ColorTriple* out, int32_t hue, int32_t saturation, int32_t value);
// (byte 0 << 16) + (byte 1 << 8) + byte 2: the script colour of a colour triple.
uint32_t Color_PackTriple(const ColorTriple& triple);

// HSV triple of a script colour.
ColorTriple Color_GetHSV(uint32_t colour);
// Script colour of an HSV triple.
uint32_t Color_PackHSV(const ColorTriple& hsv);
// Per channel a * (1 - f) + b * f, rounded half to even; top byte 0.
uint32_t Color_Merge(uint32_t a, uint32_t b, double factor);

// Bytes in, bytes out. RGBToHSV gives an HSV triple; HSVToRGB a colour triple.
ColorTriple Color_RGBToHSV(int32_t red, int32_t green, int32_t blue);
ColorTriple Color_HSVToRGB(int32_t hue, int32_t saturation, int32_t value);
