// Colour conversions. The HSV arithmetic is single precision on purpose: the
// bytes it produces are what games have always seen.
#include "base/Color.h"

#include "base/Convert.h"

#include <cmath>

namespace {

// Saturates instead of wrapping, so 300 gives 255 and the INT32_MIN that Convert_RealToInt32
// returns for NaN gives 0.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// x * 255 + 0.5, truncated and clamped.
uint8_t UnitToByte(float x) { return ClampByte(Convert_RealToInt32(static_cast<double>(x * 255.0f + 0.5f))); }

}  // namespace

// Keeps only the low byte of each argument, without clamping: 256 is stored as 0. Callers with
// wider values must limit them first, as Color_HSVToRGB does through UnitToByte.
ColorTriple* Color_FromRGB(ColorTriple* out, int32_t red, int32_t green, int32_t blue) {
    out->b[0] = static_cast<uint8_t>(blue);
    out->b[1] = static_cast<uint8_t>(green);
    out->b[2] = static_cast<uint8_t>(red);
    return out;
}

ColorTriple* Color_FromHSV(ColorTriple* out, int32_t hue, int32_t saturation, int32_t value) {
    out->b[0] = static_cast<uint8_t>(hue);
    out->b[1] = static_cast<uint8_t>(saturation);
    out->b[2] = static_cast<uint8_t>(value);
    return out;
}

uint32_t Color_PackTriple(const ColorTriple& t) {
    return (static_cast<uint32_t>(t.b[0]) << 16) + (static_cast<uint32_t>(t.b[1]) << 8) + t.b[2];
}

ColorTriple Color_RGBToHSV(int32_t red, int32_t green, int32_t blue) {
    const float r = static_cast<float>(red & 0xFF) / 255.0f;
    const float g = static_cast<float>(green & 0xFF) / 255.0f;
    const float b = static_cast<float>(blue & 0xFF) / 255.0f;
    const float mx = std::fmax(r, std::fmax(g, b));
    const float mn = std::fmin(r, std::fmin(g, b));
    const float delta = mx - mn;
    // Black has no maximum to divide by, so its saturation is set to 0. Any grey also gets 0 here,
    // which skips the hue block and its division by a zero delta.
    const float sat = mx == 0.0f ? 0.0f : delta / mx;
    float hue = 0.0f;
    if (sat != 0.0f) {
        // A tie for the maximum goes to red, then green.
        if (r == mx) hue = 60.0f * (g - b) / delta;
        else if (g == mx) hue = 120.0f + 60.0f * (b - r) / delta;
        else hue = 240.0f + 60.0f * (r - g) / delta;
        // Red as maximum with more blue than green gives a negative angle. Magenta (255, 0, 255)
        // yields -60, becomes 300, and is stored as 300 * 255 / 360 + 0.5 = 213.
        if (hue < 0.0f) hue += 360.0f;
    }
    ColorTriple out;
    out.b[0] = ClampByte(Convert_RealToInt32(static_cast<double>(hue * 255.0f / 360.0f + 0.5f)));
    out.b[1] = UnitToByte(sat);
    out.b[2] = UnitToByte(mx);
    return out;
}

ColorTriple Color_HSVToRGB(int32_t hue, int32_t saturation, int32_t value) {
    const float s = static_cast<float>(saturation & 0xFF) / 255.0f;
    const float v = static_cast<float>(value & 0xFF) / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float h = static_cast<float>(hue & 0xFF) * 360.0f / 255.0f;
        // Hue byte 255 scales to 360 degrees, the same red as 0. Left alone it would be sector 6,
        // take the default case and come out as magenta at full saturation.
        if (h >= 360.0f) h = 0.0f;
        h /= 60.0f;
        const int sector = static_cast<int>(h);
        // The position within the 60-degree sector. p is the lowest channel, q falls from v to p
        // across the sector and t rises from p to v. Hue byte 85 is 120 degrees: sector 2, f = 0,
        // so t equals p and the result is green at full saturation.
        const float f = h - static_cast<float>(sector);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (sector) {
            case 0: r = v; g = t; b = p; break;
            case 1: r = q; g = v; b = p; break;
            case 2: r = p; g = v; b = t; break;
            case 3: r = p; g = q; b = v; break;
            case 4: r = t; g = p; b = v; break;
            default: r = v; g = p; b = q; break;
        }
    }
    ColorTriple out;
    Color_FromRGB(&out, UnitToByte(r), UnitToByte(g), UnitToByte(b));
    return out;
}

// Red sits in the low byte of a script colour, so the channels are taken out from the bottom up.
ColorTriple Color_GetHSV(uint32_t colour) {
    return Color_RGBToHSV(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t Color_PackHSV(const ColorTriple& hsv) {
    return Color_PackTriple(Color_HSVToRGB(hsv.b[0], hsv.b[1], hsv.b[2]));
}

uint32_t Color_Merge(uint32_t a, uint32_t b, double factor) {
    uint32_t out = 0;
    // Stops after three channels, which leaves the top byte 0 whatever a and b hold there. Merging
    // 0 and 255 by 0.5 gives 127.5, rounded to 128.
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = static_cast<double>((a >> shift) & 0xFF);
        const double cb = static_cast<double>((b >> shift) & 0xFF);
        // A factor outside 0..1 (or NaN) would spill into the next channel:
        // each channel is held to its byte instead.
        const int32_t c = Convert_RealToInt32(std::nearbyint(ca * (1.0 - factor) + cb * factor));
        out |= static_cast<uint32_t>(ClampByte(c)) << shift;
    }
    return out;
}
