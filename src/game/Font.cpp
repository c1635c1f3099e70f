// The font record, its glyph lookups and single-line drawing, and the font
// table with the "FONT" reader. Glyphs of the game file are used in place
// through checked pointers; run-time fonts own one glyph block. Every
// lookup stays inside the glyph list and the character table.
#include "game/Font.h"
#include "graphics/Graphics_State.h"

#include "base/Color.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "base/UTF8.h"
#include "game/GameData.h"
#include "game/ResourceList.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TextureHandle.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Entry layout up to the glyph references.
constexpr uint32_t kEntrySize = 44;
// The character table is 256 codes of 2 bytes each; Font_Load finds it at the end of the chunk,
// and Font_CharacterTable bounds its index by the entry count.
constexpr uint32_t kCharTableBytes = 512;
constexpr int32_t kCharTableEntries = 256;
constexpr uint16_t kSpace = 32;
// Degrees to radians as the font drawing has always converted them.
constexpr float kDegToRad = 0.017453292f;

// This module's table, in the game's record.
ResourceList<CFontQM, true>& Table() { return Game_State.resources.fonts; }

// Glyph fields are 16 bits wide. Sums are made in 64 bits and clamped here, so an extreme
// separation gives the widest possible advance instead of one with its sign turned.
int16_t Saturate16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The record stores the code as a signed 16-bit number. Read as unsigned, codes from 0x8000 up
// sort after the lower ones; sorting and searching must both go through this, or the binary search
// would miss glyphs.
uint16_t CodeOf(const SFontGlyph* g) { return uint16_t(g->code); }

bool ByCode(const SFontGlyph* a, const SFontGlyph* b) { return CodeOf(a) < CodeOf(b); }

// With corner ids on, the corner number rides in the low bits of blue
// (bit 0) and red (bit 16): TL 0, TR 1, BR 2, BL 3.
uint32_t MarkCorner(uint32_t argb, int32_t corner) {
    // The marks are written only on request, since they replace the lowest bit of blue and red.
    // White 0xFFFFFFFF at corner 2 becomes 0xFFFFFFFE: bit 0 cleared, bit 16 set.
    if (!Graphics_State.textureDraw.cornerIds) return argb;
    return (argb & ~0x00010001u) | ((corner & 1) ? 0x1u : 0u) | ((corner & 2) ? 0x10000u : 0u);
}

// Where a texture font's glyphs are cut from.
struct SFontSource {
    STexture* texture;
    float rw, rh;  // texel size in texture coordinates
    float px, py;  // the image's place on its page
    bool page;     // through a texture-page entry (half-texel margins)
};

// A texture-page entry takes precedence over the font's own texture. Without an entry the origin
// is (0, 0) and glyph coordinates count from the texture's corner. False means there is no texture
// to draw from, and out is left untouched.
bool FontSource(const CFontQM& font, SFontSource* out) {
    const TPE* tpe = font.GetTPE();
    const STextureEntry* e = GR_Texture_GetEntry(tpe ? tpe->tp : font.GetTextureId());
    if (!e) return false;
    *out = SFontSource{e->texture, e->invWidth, e->invHeight, tpe ? float(tpe->x) : 0.0f,
                       tpe ? float(tpe->y) : 0.0f, tpe != nullptr};
    return true;
}

// A direction of writing: along (c, -s), glyph height along (s, c).
struct SPen {
    float x, y;
    float c, s;
    bool rotated;
};

SPen PenAt(float x, float y, float angle) {
    // Angles under a thousandth of a degree count as level. The unrotated paths then use plain
    // sums, so ordinary text keeps exact coordinates without rounding from sine and cosine.
    SPen p{x, y, 1.0f, 0.0f, std::fabs(angle) >= 0.001f};
    if (p.rotated) {
        const double r = double(angle * kDegToRad);
        p.c = float(std::cos(r));
        p.s = float(std::sin(r));
    }
    return p;
}

// The point d along the line from the pen.
void Along(const SPen& p, float d, float* x, float* y) {
    if (!p.rotated) {
        *x = p.x + d;
        *y = p.y;
        return;
    }
    *x = p.x + p.c * d;
    *y = p.y - p.s * d;
}

// With y growing downwards, the minus sign makes positive angles turn the line upwards: at 90
// degrees c is 0 and s is 1, and a step of 10 lowers y by 10.
void Advance(SPen* p, float d) {
    if (!p->rotated) {
        p->x += d;
        return;
    }
    p->x += p->c * d;
    p->y -= p->s * d;
}

// The local point (lx along the line, ly down) from the pen.
void Local(const SPen& p, float lx, float ly, float z, SVertexTextured* v) {
    if (!p.rotated) {
        v->x = p.x + lx;
        v->y = p.y + ly;
    } else {
        v->x = p.x + p.c * lx + p.s * ly;
        v->y = p.y - p.s * lx + p.c * ly;
    }
    v->z = z;
}

// Six equal vertices form two triangles without area, so nothing is seen while the character still
// fills its six places in the reservation.
void PutDegenerate(SVertexTextured* v, float z) {
    for (int32_t k = 0; k < 6; k++) v[k] = SVertexTextured{0.0f, 0.0f, z, 0u, 0.0f, 0.0f};
}

// Two triangles (TL, TR, BR) and (BR, BL, TL) of one glyph at the pen.
void PutGlyph(const SPen& pen, const SFontGlyph& g, const SFontSource& src, float xscale, float yscale, float z,
              const uint32_t colours[4], SVertexTextured* v) {
    const float left = float(g.offset) * xscale;
    // The quad is half a unit larger on each side, and that margin is not scaled. Offset 1, width
    // 8 and xscale 2 give left 2, l 1.5 and r 18.5.
    const float l = left - 0.5f, t = -0.5f;
    const float r = left + 0.5f + float(g.w) * xscale, b = 0.5f + float(g.h) * yscale;
    float uL, vT, uR, vB;
    if (src.page) {
        // On a page the cut grows by the same half texel as the quad, so at scale 1 texels and
        // pixels still match one to one. A glyph at x 10, 8 wide, on an image at 100 is cut from
        // 109.5 to 118.5.
        uL = (src.px + float(g.x) - 0.5f) * src.rw;
        vT = (src.py + float(g.y) - 0.5f) * src.rh;
        uR = (src.px + float(g.x) + float(g.w) + 0.5f) * src.rw;
        vB = (src.py + float(g.y) + float(g.h) + 0.5f) * src.rh;
    } else {
        // A texture of the font's own is cut exactly at the glyph's edges, without the half-texel
        // margin.
        uL = float(g.x) * src.rw;
        vT = float(g.y) * src.rh;
        uR = float(g.x + g.w) * src.rw;
        vB = float(g.y + g.h) * src.rh;
    }
    SVertexTextured tl{}, tr{}, br{}, bl{};
    Local(pen, l, t, z, &tl);
    Local(pen, r, t, z, &tr);
    Local(pen, r, b, z, &br);
    Local(pen, l, b, z, &bl);
    tl.colour = colours[0], tl.u = uL, tl.v = vT;
    tr.colour = colours[1], tr.u = uR, tr.v = vT;
    br.colour = colours[2], br.u = uR, br.v = vB;
    bl.colour = colours[3], bl.u = uL, bl.v = vB;
    // The shared diagonal runs from top left to bottom right, and both triangles wind the same way
    // round.
    v[0] = tl, v[1] = tr, v[2] = br;
    v[3] = br, v[4] = bl, v[5] = tl;
}

// Factor u / W of the gradient; a line of no width takes the first colours.
double Share(int64_t u, int64_t width) { return width != 0 ? double(u) / double(width) : 0.0; }

}  // namespace

// Counts 16-bit units, not characters: a surrogate pair counts as two, and measuring and drawing
// look up each half by itself.
int32_t Font_TextLength(const char16_t* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (text[n] != 0) n++;
    return n;
}

// ---- record -------------------------------------------------------------------

CFontQM::CFontQM() { Clear(); }

// Clear frees the texture, name, coverage, glyphs and own page entry, so deleting a font is enough
// to give up all it holds. Glyphs and page entries inside the game file are only forgotten.
CFontQM::~CFontQM() { Clear(); }

void* CFontQM::operator new(size_t size) { return MEM_ALLOC(size, true); }

void CFontQM::operator delete(void* p) { MEM_FREE(p); }

// Serves as both the reset and the teardown. Each way of building a font calls it first, so
// nothing of an earlier font survives, and the values set here are those a builder leaves alone.
void CFontQM::Clear() {
    ReleaseTexture();
    MEM_FREE(m_name);
    m_name = nullptr;
    m_size = 12;
    m_bold = m_italic = false;
    m_charset = m_antialias = 0;
    m_first = 32;
    m_last = 128;
    m_sprite = -1;
    m_imageWidth = m_imageHeight = 0;
    m_height = 0;
    SetCoverage(0, 0, nullptr);
    FreeGlyphs();
    // m_tpe may point at m_ownTPE, so both are dropped together; a pointer kept here would refer
    // to freed memory.
    m_tpe = nullptr;
    MEM_FREE(m_ownTPE);
    m_ownTPE = nullptr;
    m_xscale = m_yscale = 1.0f;
}

// m_glyphs is always an allocated array of pointers. What they point at is either m_ownedGlyphs,
// freed here as one block, or records in the game file, which the font does not own.
void CFontQM::FreeGlyphs() {
    MEM_FREE(m_glyphs);
    MEM_FREE(m_ownedGlyphs);
    m_glyphs = nullptr;
    m_ownedGlyphs = nullptr;
    m_glyphCount = 0;
}

// Builds the block and the pointer array over it, with pointer i leading to block entry i. For a
// count of zero or less it returns null and leaves the glyph count at 0, so callers must loop on
// m_glyphCount before writing to the block.
SFontGlyphOwned* CFontQM::AllocOwnedGlyphs(int32_t count) {
    FreeGlyphs();
    if (count <= 0) return nullptr;
    m_ownedGlyphs = static_cast<SFontGlyphOwned*>(MEM_ALLOC(sizeof(SFontGlyphOwned) * size_t(count), true));
    m_glyphs = static_cast<const SFontGlyph**>(MEM_ALLOC(sizeof(SFontGlyph*) * size_t(count), false));
    for (int32_t i = 0; i < count; i++) m_glyphs[i] = &m_ownedGlyphs[i].glyph;
    m_glyphCount = count;
    return m_ownedGlyphs;
}

// Orders glyphs by unsigned code, as FindGlyph needs. Glyphs from the game file have only their
// pointers moved, so the file's bytes stay as loaded. Equal codes keep their order in both cases.
void CFontQM::SortGlyphs() {
    if (m_glyphCount < 2 || std::is_sorted(m_glyphs, m_glyphs + m_glyphCount, ByCode)) return;
    if (m_ownedGlyphs) {
        // The block itself is put in order, so glyph i stays block entry i
        // (what Assign relies on when it copies the block).
        std::stable_sort(m_ownedGlyphs, m_ownedGlyphs + m_glyphCount,
                         [](const SFontGlyphOwned& a, const SFontGlyphOwned& b) {
                             return CodeOf(&a.glyph) < CodeOf(&b.glyph);
                         });
        return;
    }
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount, ByCode);
}

void CFontQM::ComputeHeight() {
    m_height = 0;
    for (int32_t i = 0; i < m_glyphCount; i++) m_height = std::max<int32_t>(m_height, m_glyphs[i]->h);
}

// Keeps its own copy of one byte per pixel. The old copy is freed first, so coverage must not be
// this font's own m_coverage. On unusable input the image size is left unchanged, which is why
// Assign sets it separately.
void CFontQM::SetCoverage(int32_t width, int32_t height, const uint8_t* coverage) {
    MEM_FREE(m_coverage);
    m_coverage = nullptr;
    m_coverageSize = 0;
    if (!coverage || width <= 0 || height <= 0 || int64_t(width) * height > INT32_MAX) return;
    m_coverageSize = width * height;
    m_coverage = static_cast<uint8_t*>(MEM_ALLOC(size_t(m_coverageSize), false));
    memcpy(m_coverage, coverage, size_t(m_coverageSize));
    m_imageWidth = width;
    m_imageHeight = height;
}

// Each rectangle is x, y, width, height; the width also serves as the advance, and the offset is
// 0. The rects array must hold last - first + 1 entries, up to the limit of 65536.
void CFontQM::FromBuiltin(const int16_t (*rects)[4], int32_t first, int32_t last, int32_t texture) {
    Clear();
    m_name = String_Duplicate("debug");
    m_size = 10;
    m_charset = 0;
    m_antialias = 3;
    m_first = first;
    m_last = last;
    // The count is formed in 64 bits, since last - first + 1 can exceed 32 bits for extreme
    // arguments. A missing array or a reversed range gives 0 glyphs.
    const int64_t count = rects && last >= first ? int64_t(last) - first + 1 : 0;
    SFontGlyphOwned* block = AllocOwnedGlyphs(int32_t(std::min<int64_t>(count, 65536)));
    for (int32_t i = 0; i < m_glyphCount; i++) {
        const int16_t* r = rects[i];
        // Codes beyond 65535 wrap to small ones, so the glyphs can end up out of order and are
        // sorted afterwards.
        block[i].glyph = SFontGlyph{int16_t(uint16_t(first + i)), r[0], r[1], r[2], r[3], r[2], 0};
    }
    SortGlyphs();
    ComputeHeight();
    m_ownTPE = static_cast<TPE*>(MEM_ALLOC(sizeof(TPE), true));
    // The entry keeps its page in 16 bits; a texture id that does not fit is stored as -1 instead
    // of being cut to another id.
    const int16_t page = texture >= 0 && texture <= INT16_MAX ? int16_t(texture) : int16_t(-1);
    *m_ownTPE = TPE{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, page};
    m_tpe = m_ownTPE;
}

void CFontQM::FromSystemFont(const char* face, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    Clear();
    m_name = face ? String_Duplicate(face) : nullptr;
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = 3;
    // Glyphs would be rendered from the named face here; this platform has
    // no such renderer, so the font stays without glyphs.
    InitTexture();
}

// Decodes the UTF-8 text into one code per character and leaves the rest to FromSpriteCodes. The
// codes are copied into glyphs there, so the block can be freed at once.
void CFontQM::FromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    const int32_t n = UTF8_Length(characters);
    auto* codes = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * size_t(std::max(n, 1)), false));
    const char* cursor = characters;
    for (int32_t i = 0; i < n; i++) codes[i] = UTF8_DecodeChar(&cursor);
    FromSpriteCodes(sprite, codes, n, proportional, separation);
    MEM_FREE(codes);
}

namespace {

// Left and right of a frame's drawn part: opaque bounds of an own image,
// else the texture-page entry's target span.
void FrameExtent(const CSprite& s, int32_t frame, int32_t* left, int32_t* right) {
    if (const SpriteImage* image = s.Image(frame); image && image->pixels) {
        int32_t b[4];
        image->OpaqueBounds(b);
        // A frame without an opaque pixel spans nothing: its glyph moves the
        // pen by the separation alone, never backwards.
        const bool empty = b[2] < b[0];
        *left = empty ? 0 : b[0];
        *right = empty ? 0 : b[2];
        return;
    }
    if (const TPE* t = s.GetTPE(frame)) {
        *left = t->xo;
        *right = t->xo + t->cropWidth;
        return;
    }
    *left = 0;
    *right = s.m_width;
}

}  // namespace

// Makes one glyph per character, character j drawn by frame j, and adds a space when the text has
// none. A missing sprite leaves the font cleared, with m_sprite at -1; characters beyond the last
// frame are dropped.
void CFontQM::FromSpriteCodes(int32_t sprite, const uint16_t* codes, int32_t count, bool proportional,
                              int32_t separation) {
    Clear();
    const CSprite* s = Sprite_Get(sprite);
    if (!s) return;
    m_sprite = sprite;
    const int32_t frames = s->FrameCount();
    const int32_t n = codes ? std::clamp(count, 0, frames) : 0;
    // Only the characters that keep a frame count: a space cut off with
    // the frames beyond the sprite's would leave spaces without a glyph.
    const bool hasSpace = std::find(codes, codes + n, kSpace) != codes + n;
    // At least 1: with no usable character the added space alone makes up the font, so m_glyphs[0]
    // can be read at the end.
    const int32_t total = n + (hasSpace ? 0 : 1);
    SFontGlyphOwned* block = AllocOwnedGlyphs(total);
    // Any real advance replaces this start value except one below -999, which needs a strongly
    // negative separation. Spaces are left out of the measuring.
    int32_t widest = -999;
    bool anyNonSpace = false;
    for (int32_t j = 0; j < total; j++) {
        SFontGlyph& g = block[j].glyph;
        const uint16_t code = j < n ? codes[j] : kSpace;
        int64_t advance = int64_t(separation) + s->m_width, offset = 0;
        if (j < frames && proportional) {
            int32_t left = 0, right = 0;
            FrameExtent(*s, j, &left, &right);
            // Proportional glyphs are as wide as their drawn part. With separation 2 and a frame
            // drawn from 3 to 11 the advance is 2 + 11 - 3 = 10, and the offset of -3 brings the
            // drawn part to the pen.
            advance = int64_t(separation) + right - left;
            offset = -int64_t(left);
        }
        // In a sprite font the glyph's width field holds the frame number, not a width;
        // DrawSpriteLine and DrawColourLine pass g->w to the sprite as the frame.
        g = SFontGlyph{int16_t(code), 0, 0, Saturate16(j), Saturate16(s->m_height), Saturate16(advance),
                       Saturate16(offset)};
        if (code != kSpace) {
            widest = std::max<int32_t>(widest, g.advance);
            anyNonSpace = true;
        }
    }
    // The added space is as wide as the widest glyph; with no other glyph
    // there is nothing to measure and it keeps its own advance.
    if (!hasSpace && anyNonSpace) block[n].glyph.advance = int16_t(widest);
    SortGlyphs();
    ComputeHeight();
    m_first = CodeOf(m_glyphs[0]);
    m_last = m_first + m_glyphCount;
}

// Reads a fixed record of 44 bytes followed by one reference per glyph. The glyphs and the page
// entry are used where they lie in the file, so the file must outlive the font; only the name is
// copied. On failure the font is left cleared.
bool CFontQM::LoadFromChunk(const GameFile& file, uint32_t entry) {
    Clear();
    const char* face = nullptr;
    int32_t size = 0, last = 0;
    uint32_t bold = 0, italic = 0, packed = 0, count = 0;
    float xscale = 1.0f, yscale = 1.0f;
    const uint8_t* tpe = nullptr;
    if (!file.Contains(entry, kEntrySize) || !file.StringAt(entry + 4, &face) || !file.I32(entry + 8, &size) ||
        !file.U32(entry + 12, &bold) || !file.U32(entry + 16, &italic) || !file.U32(entry + 20, &packed) ||
        !file.I32(entry + 24, &last) || !file.Ref(entry + 28, sizeof(TPE), &tpe) ||
        !file.F32(entry + 32, &xscale) || !file.F32(entry + 36, &yscale) || !file.U32(entry + 40, &count))
        return false;
    // Contains has shown that the fixed part fits, so the subtraction cannot wrap. Bounding the
    // count by the file's size also keeps a damaged count from asking for a huge array.
    if (count > (file.Size() - entry - kEntrySize) / 4) return false;
    if (count > 0) {
        m_glyphs = static_cast<const SFontGlyph**>(MEM_ALLOC(sizeof(SFontGlyph*) * size_t(count), false));
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t* glyph = nullptr;
            if (!file.Ref(entry + kEntrySize + 4 * k, sizeof(SFontGlyph), &glyph) || glyph == nullptr) {
                // m_glyphCount is still 0 here, so no reader sees a partly filled array; Clear
                // frees the array itself.
                Clear();
                return false;
            }
            m_glyphs[k] = reinterpret_cast<const SFontGlyph*>(glyph);
        }
        m_glyphCount = int32_t(count);
    }
    m_name = face ? String_Duplicate(face) : nullptr;
    m_size = size;
    m_bold = bold != 0;
    m_italic = italic != 0;
    // One word packs three values: the first code in the low 16 bits, then the charset, then the
    // antialias level plus one. 0x02010020 gives first 32, charset 1 and antialias 1. A zero
    // charset or level byte keeps the value set by Clear.
    m_first = int32_t(packed & 0xFFFFu);
    if ((packed >> 16) & 0xFFu) m_charset = int32_t((packed >> 16) & 0xFFu);
    if (packed >> 24) m_antialias = int32_t(packed >> 24) - 1;
    m_last = last;
    m_tpe = reinterpret_cast<const TPE*>(tpe);
    if (m_tpe) {
        m_imageWidth = m_tpe->w;
        m_imageHeight = m_tpe->h;
    }
    m_xscale = xscale;
    m_yscale = yscale;
    // Lookups are binary searches: a file whose glyphs are out of order
    // still finds every glyph.
    SortGlyphs();
    ComputeHeight();
    return true;
}

// Makes this font an independent copy. Assigning a font to itself must return early, because Clear
// would destroy the source before it is read.
void CFontQM::Assign(const CFontQM* other) {
    if (!other || other == this) return;
    Clear();
    m_name = other->m_name ? String_Duplicate(other->m_name) : nullptr;
    m_size = other->m_size;
    m_bold = other->m_bold;
    m_italic = other->m_italic;
    m_charset = other->m_charset;
    m_antialias = other->m_antialias;
    m_first = other->m_first;
    m_last = other->m_last;
    m_sprite = other->m_sprite;
    SetCoverage(other->m_imageWidth, other->m_imageHeight, other->m_coverage);
    // SetCoverage sets the size only when there is coverage to copy; a font on a texture page has
    // none, and its size comes across here.
    m_imageWidth = other->m_imageWidth;
    m_imageHeight = other->m_imageHeight;
    m_height = other->m_height;
    // An entry owned by the other font is duplicated, since it is freed with that font. An entry
    // inside the game file is shared by pointer.
    if (other->m_ownTPE) {
        m_ownTPE = static_cast<TPE*>(MEM_ALLOC(sizeof(TPE), false));
        memcpy(m_ownTPE, other->m_ownTPE, sizeof(TPE));
        m_tpe = m_ownTPE;
    } else {
        m_tpe = other->m_tpe;
    }
    // Run-time glyphs are copied, so neither font frees the other's block.
    if (other->m_ownedGlyphs) {
        SFontGlyphOwned* block = AllocOwnedGlyphs(other->m_glyphCount);
        memcpy(block, other->m_ownedGlyphs, sizeof(SFontGlyphOwned) * size_t(m_glyphCount));
    } else if (other->m_glyphCount > 0) {
        m_glyphs = static_cast<const SFontGlyph**>(MEM_ALLOC(sizeof(SFontGlyph*) * size_t(other->m_glyphCount), false));
        // Only the pointers are copied: these glyphs belong to the game file, and both fonts may
        // refer to them.
        memcpy(m_glyphs, other->m_glyphs, sizeof(SFontGlyph*) * size_t(other->m_glyphCount));
        m_glyphCount = other->m_glyphCount;
    }
    m_xscale = other->m_xscale;
    m_yscale = other->m_yscale;
    // The texture is built anew from the copied coverage and the handle is not shared, because
    // each font frees its own.
    InitTexture();
}

// ---- measuring ----------------------------------------------------------------

const SFontGlyph* CFontQM::FindGlyph(uint16_t code) const {
    if (m_glyphCount <= 0) return nullptr;
    // Glyphs usually run without gaps from the lowest code: try that place
    // first, then search.
    const uint32_t guess = uint32_t(code) - CodeOf(m_glyphs[0]);
    if (guess < uint32_t(m_glyphCount) && CodeOf(m_glyphs[guess]) == code) return m_glyphs[guess];
    int32_t lo = 0, hi = m_glyphCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint16_t c = CodeOf(m_glyphs[mid]);
        if (c == code) return m_glyphs[mid];
        if (c < code) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// A character without a glyph takes the advance of the first glyph, the one with the lowest code;
// a font with no glyphs gives 0. The result is not scaled.
int32_t CFontQM::GetCharWidth(uint16_t code) const {
    if (const SFontGlyph* g = FindGlyph(code)) return g->advance;
    return m_glyphCount > 0 ? m_glyphs[0]->advance : 0;
}

int32_t CFontQM::TextWidth(const char16_t* text) const { return TextWidth(text, Font_TextLength(text)); }

int32_t CFontQM::TextWidth(const char16_t* text, int32_t length) const {
    if (text == nullptr || m_glyphCount <= 0) return 0;
    const int32_t fallback = m_glyphs[0]->advance;
    int64_t sum = 0;
    for (int32_t i = 0; i < length; i++) {
        const SFontGlyph* g = FindGlyph(uint16_t(text[i]));
        sum += g ? g->advance : fallback;
    }
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The height is that of the tallest glyph in the font, whatever the text, and unscaled.
int32_t CFontQM::TextHeight(const char16_t*) const { return m_height; }

// ---- drawing ------------------------------------------------------------------

namespace {

// A sprite font's line: each glyph's frame through the sprite's own
// drawing; a space only moves the pen, a character without a glyph does
// nothing.
void DrawSpriteLine(const CFontQM& font, float x, float y, const char16_t* text, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha) {
    const CSprite* s = Sprite_Get(font.GetSprite());
    if (!s) return;
    SPen pen = PenAt(x, y, angle);
    for (const char16_t* c = text; *c; c++) {
        const SFontGlyph* g = font.FindGlyph(uint16_t(*c));
        if (!g) continue;
        if (uint16_t(*c) != kSpace) {
            float gx, gy;
            // The offset is scaled and laid along the writing direction, so the glyph's drawn part
            // meets the pen on rotated lines as well.
            Along(pen, float(g->offset) * xscale, &gx, &gy);
            s->DrawExt(g->w, gx, gy, xscale, yscale, angle, colour, alpha);
        }
        Advance(&pen, float(g->advance) * xscale);
    }
}

// A texture font's line as one reservation of 6 vertices per character.
// degenerate: a character without a glyph keeps its (collapsed) quad.
void DrawTextureLine(const CFontQM& font, float x, float y, const char16_t* text, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha, bool degenerate) {
    const int32_t n = Font_TextLength(text);
    SFontSource src;
    // A line longer than one reservation can hold is not drawn at all.
    if (n == 0 || n > INT32_MAX / 6 || font.GlyphCount() == 0 || !FontSource(font, &src)) return;
    auto* v = static_cast<SVertexTextured*>(
        Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, src.texture, sizeof(SVertexTextured), n * 6));
    if (!v) return;
    const uint32_t argb = GR_Texture_PackColour(int32_t(colour), alpha);
    const uint32_t colours[4] = {MarkCorner(argb, 0), MarkCorner(argb, 1), MarkCorner(argb, 2),
                                 MarkCorner(argb, 3)};
    const float z = GR_3D_GetDepth();
    SPen pen = PenAt(x, y, angle);
    int32_t written = 0;
    for (int32_t i = 0; i < n; i++) {
        const SFontGlyph* g = font.FindGlyph(uint16_t(text[i]));
        if (!g) {
            // The collapsed quad uses up its place but does not move the pen. Without degenerate
            // the character takes no vertices, and its share is given back at the end.
            if (degenerate) PutDegenerate(&v[6 * written++], z);
            continue;
        }
        PutGlyph(pen, *g, src, xscale, yscale, z, colours, &v[6 * written++]);
        Advance(&pen, float(g->advance) * xscale);
    }
    // Quads are written without gaps from the start, so the unused vertices form the tail of the
    // reservation. Ten characters of which two were skipped give back 12.
    if (written < n) Graphics::ReturnVertices((n - written) * 6);
}

// The four-colour line: each glyph takes its slice of the gradient that
// spans the whole line.
void DrawColourLine(const CFontQM& font, float x, float y, const char16_t* text, float xscale, float yscale,
                    float angle, const uint32_t c[4], float alpha, bool ownTextureScaled) {
    const CSprite* sprite = font.GetSprite() >= 0 ? Sprite_Get(font.GetSprite()) : nullptr;
    // A font made from a sprite that no longer exists draws nothing; falling through would treat
    // its frame numbers as glyph widths.
    if (font.GetSprite() >= 0 && !sprite) return;
    const int64_t width = font.TextWidth(text);
    const float radians = angle * kDegToRad;
    SPen pen = PenAt(x, y, angle);
    int64_t u = 0;
    for (const char16_t* ch = text; *ch; ch++) {
        const SFontGlyph* g = font.FindGlyph(uint16_t(*ch));
        if (!g) continue;
        const int64_t a = g->advance;
        const double f0 = Share(u, width), f1 = Share(u + a, width);
        // The four colours run clockwise from the top left: the top edge blends c[0] to c[1], the
        // bottom edge c[3] to c[2]. One glyph's right factor is the next one's left factor, so the
        // gradient has no step between them.
        const uint32_t tl = Color_Merge(c[0], c[1], f0), tr = Color_Merge(c[0], c[1], f1);
        const uint32_t br = Color_Merge(c[3], c[2], f1), bl = Color_Merge(c[3], c[2], f0);
        float gx, gy;
        Along(pen, float(g->offset) * xscale, &gx, &gy);
        // The sprite call is given the angle in degrees, while the two texture calls below take
        // radians, set to 0 when the pen counts the line as level.
        if (sprite) {
            if (uint16_t(*ch) != kSpace)
                sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(sprite->m_width), float(sprite->m_height), gx, gy,
                                    xscale, yscale, angle, tl, tr, br, bl, alpha);
        } else if (const TPE* tpe = font.GetTPE()) {
            GR_Texture_DrawPageGeneral(tpe, g->x, g->y, g->w, g->h, gx, gy, xscale, yscale,
                                       pen.rotated ? radians : 0.0f, int32_t(tl), int32_t(tr), int32_t(br),
                                       int32_t(bl), alpha);
        } else {
            // The flag matters only for a texture of the font's own. DrawTextColour passes false,
            // and such glyphs are drawn at scale 1 while the pen still steps by xscale.
            const float sx = ownTextureScaled ? xscale : 1.0f, sy = ownTextureScaled ? yscale : 1.0f;
            GR_Texture_DrawGeneral(font.GetTextureId(), g->x, g->y, g->w, g->h, gx, gy, sx, sy,
                                   pen.rotated ? radians : 0.0f, int32_t(tl), int32_t(tr), int32_t(br), int32_t(bl),
                                   alpha);
        }
        // The gradient position grows by the unscaled advance, to match the width it is divided
        // by; only the pen uses the scale.
        u += a;
        Advance(&pen, float(a) * xscale);
    }
}

}  // namespace

// Uses the scale stored with the font. Characters without a glyph keep a collapsed quad here,
// whereas DrawTextTransformed leaves them out.
void CFontQM::DrawText(float x, float y, const char16_t* text, uint32_t colour, float alpha) const {
    if (!text) return;
    if (m_sprite >= 0) DrawSpriteLine(*this, x, y, text, m_xscale, m_yscale, 0.0f, colour, alpha);
    else DrawTextureLine(*this, x, y, text, m_xscale, m_yscale, 0.0f, colour, alpha, true);
}

// The scales given replace the font's own m_xscale and m_yscale; they are not multiplied with
// them.
void CFontQM::DrawTextTransformed(float x, float y, const char16_t* text, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha) const {
    if (!text) return;
    if (m_sprite >= 0) DrawSpriteLine(*this, x, y, text, xscale, yscale, angle, colour, alpha);
    else DrawTextureLine(*this, x, y, text, xscale, yscale, angle, colour, alpha, false);
}

void CFontQM::DrawTextColour(float x, float y, const char16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) const {
    if (!text) return;
    const uint32_t c[4] = {c1, c2, c3, c4};
    DrawColourLine(*this, x, y, text, m_xscale, m_yscale, 0.0f, c, alpha, false);
}

void CFontQM::DrawTextTransformedColour(float x, float y, const char16_t* text, float xscale, float yscale,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha) const {
    if (!text) return;
    const uint32_t c[4] = {c1, c2, c3, c4};
    DrawColourLine(*this, x, y, text, xscale, yscale, angle, c, alpha, true);
}

// ---- textures -----------------------------------------------------------------

void CFontQM::InitTexture() {
    ReleaseTexture();
    if (m_sprite < 0 && m_name && m_coverage)
        m_texture = GR_Texture_FromAlphaMap(m_imageWidth, m_imageHeight, m_coverage);
}

// Setting -1 afterwards makes a second call harmless, which matters because Font_Free, InitTexture
// and Clear can each release the same font.
void CFontQM::ReleaseTexture() {
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    m_texture = -1;
}

int32_t CFontQM::GetTexture() const {
    if (!m_tpe) return m_texture;
    const int32_t handle = TextureHandle_FromTPE(m_tpe);
    // An entry of our own (the built-in font) is not in the page list: its
    // page is the texture.
    return handle >= 0 ? handle : m_tpe->tp;
}

// ---- table --------------------------------------------------------------------

void Font_Register() {
    ResourceList_Register(GameData_Tag("FONT"), Font_Load, Font_Init, CODE_RESOURCE_FONT, Font_FindByName);
}

// Drops the records and the character table together. The table is a pointer into the game file,
// so it is forgotten and not freed.
void Font_Init() {
    Table().Clear();
    Game_State.resources.fontCharTable = nullptr;
}

// The chunk body is a count, that many references, and 512 bytes of character table at its very
// end. A body of 1000 bytes has room for (1000 - 4 - 512) / 4 = 121 fonts.
bool Font_Load(const GameFile& file, const GameChunk& chunk) {
    uint32_t count = 0;
    // This has to come before the count test, whose unsigned subtraction would wrap for a shorter
    // body.
    if (chunk.bodyLength < 4 + kCharTableBytes)
        return ResourceList_ChunkFail("FONT", "the body is too short for its character table", 0);
    if (!file.List(chunk.bodyOffset, &count) || count > (chunk.bodyLength - 4 - kCharTableBytes) / 4)
        return ResourceList_ChunkFail("FONT", "the list runs into the character table", 0);
    const uint8_t* table = file.Bytes(chunk.bodyOffset + chunk.bodyLength - kCharTableBytes, kCharTableBytes);
    if (!table) return ResourceList_ChunkFail("FONT", "the character table does not lie inside the file", 0);
    if (!ResourceList_LoadNamed(Table(), file, chunk, "FONT", "the entry does not lie inside the file"))
        return false;
    // Set last, so a chunk that fails to load does not install its character table.
    Game_State.resources.fontCharTable = table;
    return true;
}

void Font_InitTextures() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (Table().records[i]) Table().records[i]->InitTexture();
}

void Font_FreeTextures() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (Table().records[i]) Table().records[i]->ReleaseTexture();
}

void Font_Free() {
    Font_FreeTextures();
    Font_Init();
}

bool Font_Exists(int32_t index) { return Table().Exists(index); }

CFontQM* Font_Get(int32_t index) { return Table().Get(index); }

const char* Font_GetName(int32_t index) { return Table().GetName(index); }

int32_t Font_FindByName(const char* name) { return Table().FindByName(name); }

// Leaves code unwritten when it returns false. The copy by memcpy needs no alignment of the table
// within the file.
bool Font_CharacterTable(int32_t i, uint16_t* code) {
    if (!Game_State.resources.fontCharTable || i < 0 || i >= kCharTableEntries) return false;
    memcpy(code, Game_State.resources.fontCharTable + 2 * i, 2);
    return true;
}

namespace {

// Added fonts grow the table five slots at a time.
constexpr int32_t kGrowStep = 5;

// An added font starts without a name; Font_Add gives it a generated one, while the sprite fonts
// are left as they are.
int32_t Append(CFontQM* font) { return Table().Append(font, nullptr, kGrowStep); }

// Codes for the frames of a sprite: table entries from first on, or the
// codes first, first + 1, ... themselves. The caller frees the block.
uint16_t* FrameCodes(int32_t sprite, int32_t first, bool fromTable, int32_t* count) {
    const CSprite* s = Sprite_Get(sprite);
    *count = s ? s->FrameCount() : 0;
    auto* codes = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * size_t(std::max(*count, 1)), false));
    for (int32_t i = 0; i < *count; i++) {
        const int64_t k = int64_t(first) + i;
        // The number itself is the default, and the table lookup replaces it only where an entry
        // exists. With first 250 read from the table, frame 5 takes entry 255 and frame 6 gets the
        // plain code 256.
        uint16_t code = uint16_t(k);
        if (fromTable && k >= 0 && k < kCharTableEntries) Font_CharacterTable(int32_t(k), &code);
        codes[i] = code;
    }
    return codes;
}

// Always returns a font that the caller then owns. If the sprite does not exist the count is 0 and
// the font has no glyphs.
CFontQM* NewSpriteFont(int32_t sprite, int32_t first, bool fromTable, bool proportional, int32_t separation) {
    int32_t count = 0;
    uint16_t* codes = FrameCodes(sprite, first, fromTable, &count);
    auto* font = new CFontQM;
    font->FromSpriteCodes(sprite, codes, count, proportional, separation);
    MEM_FREE(codes);
    return font;
}

// Replaces the font of a slot inside the table; the slot's name stays.
bool ReplaceSlot(int32_t index, CFontQM* font) {
    if (index < 0 || index >= Table().count) {
        delete font;
        return false;
    }
    delete Table().records[index];
    Table().records[index] = font;
    return true;
}

}  // namespace

int32_t Font_Add(const char* face, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    auto* font = new CFontQM;
    font->FromSystemFont(face, size, bold, italic, first, last);
    const int32_t index = Append(font);
    Table().SetGeneratedName(index, "__newfont");
    return index;
}

// Codes come from the game's character table, starting at entry first; Font_ReplaceSprite instead
// uses the numbers from first on directly.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    return Append(NewSpriteFont(sprite, first, true, proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    auto* font = new CFontQM;
    font->FromSprite(sprite, characters, proportional, separation);
    return Append(font);
}

bool Font_Replace(int32_t index, const char* face, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last) {
    // Testing the index first avoids building a font only to throw it away. An empty slot inside
    // the table is accepted and gets filled.
    if (index < 0 || index >= Table().count) return false;
    auto* font = new CFontQM;
    font->FromSystemFont(face, size, bold, italic, first, last);
    return ReplaceSlot(index, font);
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (index < 0 || index >= Table().count) return false;
    return ReplaceSlot(index, NewSpriteFont(sprite, first, false, proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    if (index < 0 || index >= Table().count) return false;
    auto* font = new CFontQM;
    // The new font is complete before ReplaceSlot deletes the old one, so the slot never holds a
    // half-built font.
    font->FromSprite(sprite, characters, proportional, separation);
    return ReplaceSlot(index, font);
}

bool Font_Delete(int32_t index) { return Table().Delete(index); }
