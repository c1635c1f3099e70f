// Text layout: preparation, line splitting and wrapping, alignment, and the
// built-in default font. Lines are drawn by the font (IGRFont).
#include "graphics/GR_Text.h"
#include "graphics/Graphics_State.h"

#include "base/Convert.h"
#include "base/EmbeddedImage.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "base/UTF8.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "shell/Profiler.h"

#include <algorithm>
#include <cmath>


namespace {

constexpr uint32_t kProfilerColour = 0xFFFF00u;
constexpr int32_t kNoWrap = 10000000;
constexpr char16_t kCR = 13, kLF = 10, kSpace = 32;

GRTextState& Text() { return Graphics_State.text; }

// The profiler's "Text" mark for the lifetime of one drawing call.
struct TextMark : ProfilerMark {
    TextMark() : ProfilerMark(kProfilerColour, "Text") {}
};

int32_t AlignOrZero(int32_t align) { return align >= 0 && align <= 2 ? align : 0; }

bool DefaultTextureLive() {
    return Text().defaultTexture >= 0 && Text().defaultRecord && GR_Texture_GetRecord(Text().defaultTexture) == Text().defaultRecord;
}

// The default font, made when missing; its texture is made again when the
// device has come (or been made anew) since.
IGRFont* DefaultFont() {
    if (Text().defaultFont && (DefaultTextureLive() || !Graphics_State.device.device)) return Text().defaultFont;
    return GR_Text_MakeDefaultFont();
}

IGRFont* FindFont(int32_t index) { return Graphics_State.hooks.findFont(index); }

int32_t HeightOfM(const IGRFont* font) { return font ? font->TextHeight(u"M") : 0; }

// One step of wrapped splitting from start: the index where the line ends
// (its character becomes 0 when a line is added), or -1 when splitting
// stops. n: the text's length; buf[n] is 0.
int32_t WrapLine(const IGRFont* font, char16_t* buf, int32_t n, int32_t start, int64_t wrap, TStringList* list) {
    int32_t i = start;
    // Leading spaces belong to the line but are not measured.
    while (i < n && buf[i] == kSpace) i++;
    int64_t sum = 0;
    while (i < n && sum < wrap && buf[i] != kCR) sum += font->GetCharWidth(uint16_t(buf[i++]));
    if (sum > wrap) i--;
    if (buf[i] == kCR) {
        buf[i] = 0;
        list->Append(buf + start);
        return i;
    }
    if (i == start) return -1;
    if (i < n && buf[i] != kSpace) {
        int32_t k = i - 1;
        while (k > start && buf[k] != kSpace) k--;
        if (k <= start) {
            // One word wider than the wrap width: it stands alone, unbroken.
            // A line break ends the word as a space does, so it is kept.
            while (i < n && buf[i] != kSpace && buf[i] != kCR) i++;
            buf[i] = 0;
            list->Append(buf + start);
            return i;
        }
        i = k;
    }
    while (i > start && buf[i - 1] == kSpace) i--;
    if (i == start) return i;
    buf[i] = 0;
    list->Append(buf + start);
    return i;
}

// Without a font there are no lines to measure or draw.
void SplitLines(const IGRFont* font, const char* text, int32_t wrap, TStringList* list) {
    if (!text || !font) return;
    list->Clear();
    char* prepared = String_Duplicate(text);
    const int32_t n = Text_HashToNewline(prepared);
    auto* buf = static_cast<char16_t*>(MEM_ALLOC(sizeof(char16_t) * (size_t(n) + 1), false));
    const char* cursor = prepared;
    for (int32_t i = 0; i < n; i++) buf[i] = char16_t(UTF8_DecodeChar(&cursor));
    buf[n] = 0;
    MEM_FREE(prepared);
    list->SetBuffer(buf);
    const bool wrapping = wrap >= 0;
    int32_t start = 0;
    while (start < n) {
        int32_t i = start;
        if (wrapping) {
            i = WrapLine(font, buf, n, start, wrap, list);
            if (i < 0) return;
        } else {
            while (i < n && buf[i] != kCR && buf[i] != kLF) i++;
            buf[i] = 0;
            list->Append(buf + start);
        }
        start = i + 1;
    }
}

// The x offset of a line of the given width.
int32_t AlignOffset(int32_t width) {
    if (Text().halign == 1) return -(width / 2);
    if (Text().halign == 2) return -width;
    return 0;
}

// The lines, the font and the separation every drawing routine starts with.
struct SLayout {
    IGRFont* font;
    TStringList lines;
    int32_t separation;

    SLayout(const char* text, int32_t sep, int32_t wrap) : font(GR_Text_DrawingFont()) {
        SplitLines(font, text, wrap, &lines);
        separation = sep < 0 ? HeightOfM(font) : sep;
    }
    // Upright text moves up by whole pixels: half or all of its height.
    float UprightTop(float y) const {
        const int64_t height = int64_t(separation) * lines.Count();
        if (Text().valign == 1) return y - float(height / 2);
        if (Text().valign == 2) return y - float(height);
        return y;
    }
};

float RoundNearest(float v) { return std::nearbyint(v); }

// Transformed lines step along (sx, sy) from a start moved back by half or
// all of the block, rounded to whole pixels.
struct SSlant {
    float s, c, sx, sy;
    SSlant(float angle, float yscale, int32_t separation) {
        const float a = angle * 3.1415927f / 180.0f;
        s = float(std::sin(double(a)));
        c = float(std::cos(double(a)));
        sx = s * yscale * float(separation);
        sy = c * yscale * float(separation);
    }
    void Align(int32_t lines, float* x, float* y) const {
        const float n = float(lines);
        if (Text().valign == 1) {
            *x -= RoundNearest(n * sx / 2.0f);
            *y -= RoundNearest(n * sy / 2.0f);
        } else if (Text().valign == 2) {
            *x -= RoundNearest(n * sx);
            *y -= RoundNearest(n * sy);
        }
    }
};

// The distance back along the line: truncated, or rounded for the colour
// form.
float SlantOffset(int32_t width, float xscale, bool rounded) {
    const float w = float(width) * xscale;
    if (Text().halign == 1)
        return rounded ? RoundNearest(-(w * 0.5f)) : float(Convert_RealToInt32(double(w * -0.5f)));
    if (Text().halign == 2) return rounded ? -RoundNearest(w) : -float(Convert_RealToInt32(double(w)));
    return 0.0f;
}

template <class DrawLine>
void DrawUpright(float x, float y, const char* text, int32_t separation, int32_t wrap, DrawLine draw) {
    SLayout layout(text, separation, wrap);
    y = layout.UprightTop(y);
    for (const TStringListNode* line = layout.lines.First(); line; line = line->next) {
        if (line->text[0] != 0)
            draw(*layout.font, x + float(AlignOffset(layout.font->TextWidth(line->text))), y, line->text);
        y += float(layout.separation);
    }
}

template <class DrawLine>
void DrawSlanted(float x, float y, const char* text, int32_t separation, int32_t wrap, float xscale, float yscale,
                 float angle, bool rounded, DrawLine draw) {
    SLayout layout(text, separation, wrap);
    const SSlant slant(angle, yscale, layout.separation);
    slant.Align(layout.lines.Count(), &x, &y);
    for (const TStringListNode* line = layout.lines.First(); line; line = line->next) {
        if (line->text[0] != 0) {
            const float d = SlantOffset(layout.font->TextWidth(line->text), xscale, rounded);
            draw(*layout.font, x + d * slant.c, y - d * slant.s, line->text);
        }
        x += slant.sx;
        y += slant.sy;
    }
}

}  // namespace

// ---- state ----------------------------------------------------------------------

void GR_Text_SetFont(int32_t index) {
    if (FindFont(index)) {
        Text().font = index;
        return;
    }
    Text().font = -1;
    DefaultFont();
}

void GR_Text_SetHAlign(int32_t align) { Text().halign = AlignOrZero(align); }

void GR_Text_SetVAlign(int32_t align) { Text().valign = AlignOrZero(align); }

void GR_Text_Reset() {
    Text().font = -1;
    Text().halign = Text().valign = 0;
}

IGRFont* GR_Text_DrawingFont() {
    if (IGRFont* font = FindFont(Text().font)) return font;
    return DefaultFont();
}

// ---- layout ---------------------------------------------------------------------

void GR_Text_SplitLines(const char* text, int32_t wrap, TStringList* list) {
    SplitLines(GR_Text_DrawingFont(), text, wrap, list);
}

int32_t GR_Text_Width(const char* text, int32_t wrap) {
    IGRFont* font = GR_Text_DrawingFont();
    TStringList lines;
    GR_Text_SplitLines(text, wrap, &lines);
    int32_t widest = 1;
    for (const TStringListNode* line = lines.First(); line; line = line->next)
        widest = std::max(widest, font->TextWidth(line->text));
    return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t wrap) {
    TStringList lines;
    GR_Text_SplitLines(text, wrap, &lines);
    if (lines.Count() == 0) return 1;
    IGRFont* font = GR_Text_DrawingFont();
    const int32_t m = HeightOfM(font);
    const int64_t sep = separation < 0 ? m : separation;
    return int32_t(std::clamp<int64_t>(m + sep * (lines.Count() - 1), INT32_MIN, INT32_MAX));
}

// ---- drawing ----------------------------------------------------------------------

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrap) {
    TextMark mark;
    const uint32_t colour = uint32_t(GR_Colour_Get());
    const float alpha = GR_Alpha_Get();
    DrawUpright(x, y, text, separation, wrap, [&](const IGRFont& font, float lx, float ly, const char16_t* line) {
        font.DrawText(lx, ly, line, colour, alpha);
    });
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrap, int32_t c1,
                        int32_t c2, int32_t c3, int32_t c4, float alpha) {
    DrawUpright(x, y, text, separation, wrap, [&](const IGRFont& font, float lx, float ly, const char16_t* line) {
        font.DrawTextColour(lx, ly, line, uint32_t(c1), uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
    });
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrap, float xscale,
                             float yscale, float angle) {
    TextMark mark;
    const uint32_t colour = uint32_t(GR_Colour_Get());
    const float alpha = GR_Alpha_Get();
    DrawSlanted(x, y, text, separation, wrap, xscale, yscale, angle, false,
                [&](const IGRFont& font, float lx, float ly, const char16_t* line) {
                    font.DrawTextTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
                });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrap,
                                   float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                   int32_t c4, float alpha) {
    DrawSlanted(x, y, text, separation, wrap, xscale, yscale, angle, true,
                [&](const IGRFont& font, float lx, float ly, const char16_t* line) {
                    font.DrawTextTransformedColour(lx, ly, line, xscale, yscale, angle, uint32_t(c1),
                                                   uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
                });
}

// ---- the default font ---------------------------------------------------------------

IGRFont* GR_Text_MakeDefaultFont() {
    GR_Text_FreeDefaultFont();
    Text().defaultTexture = EmbeddedImage_CreateTexture(EMBEDDED_FONT_IMAGE);
    Text().defaultRecord = GR_Texture_GetRecord(Text().defaultTexture);
    Text().defaultFont = Graphics_State.hooks.makeBuiltinFont(EmbeddedImages_FontGlyphs, EMBEDDED_FONT_FIRST, EMBEDDED_FONT_LAST,
                                         Text().defaultTexture);
    return Text().defaultFont;
}

void GR_Text_FreeDefaultFont() {
    // Only our own texture: after the table was cleared the slot may hold
    // another one.
    if (DefaultTextureLive()) GR_Texture_Free(Text().defaultTexture);
    delete Text().defaultFont;
    Text().defaultFont = nullptr;
    Text().defaultTexture = -1;
    Text().defaultRecord = nullptr;
}
