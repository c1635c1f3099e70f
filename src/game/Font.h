// Fonts: 16-bit character codes turned into glyph rectangles and drawn.
// Fonts of the game file are texture fonts whose glyphs lie on one image of
// a texture page (the glyph records are used in place in the loaded file);
// scripts add sprite fonts, whose glyphs are sprite frames, and system fonts
// by name, which get no glyphs on this platform. Also the font table with
// its "FONT" chunk reader. Line splitting and alignment live with the text
// drawing (graphics/GR_Text), which calls the single-line operations here
// through the font interface it defines (graphics/GR_Font.h).
#pragma once

#include "game/TexturePage.h"
#include "graphics/GR_Font.h"

#include <cstddef>
#include <cstdint>

class GameFile;
struct GameChunk;

// One glyph as the game file stores it: seven 16-bit values at any
// alignment. The code is compared as an unsigned 16-bit character code. In
// a sprite font x and y are 0 and w holds the glyph's frame index.
struct __attribute__((packed)) SFontGlyph {
    int16_t code;
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
    int16_t advance;  // how far the pen moves after the glyph
    int16_t offset;   // horizontal displacement from the pen
};
static_assert(sizeof(SFontGlyph) == 14, "a glyph is 14 bytes in the file");

// Glyphs made at run time carry an eighth value, always 0.
struct __attribute__((packed)) SFontGlyphOwned {
    SFontGlyph glyph;
    int16_t zero;
};
static_assert(sizeof(SFontGlyphOwned) == 16, "run-time glyphs are 16 bytes");

class CFontQM final : public IGRFont {
public:
    CFontQM();
    ~CFontQM() override;
    CFontQM(const CFontQM&) = delete;
    CFontQM& operator=(const CFontQM&) = delete;
    // Records come from the tracked heap like every block of ours.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // No name, size 12, plain, characters 32..128, no sprite, no texture,
    // no coverage map, no glyphs, height 0, scale 1 x 1.
    void Clear();

    // ---- builders ----------------------------------------------------------
    // The built-in font: "debug", size 10, one glyph per character first..
    // last from rects (x, y, w, h each; advance = width), drawn from a
    // 256 x 128 page whose texture is the given texture-table index.
    void FromBuiltin(const int16_t (*rects)[4], int32_t first, int32_t last, int32_t texture);
    // A named font without glyphs (this platform builds none for it).
    void FromSystemFont(const char* face, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
    // A sprite font over the UTF-8 characters: glyph j is frame j. An empty
    // font when the sprite does not exist.
    void FromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // The same over 16-bit codes already decoded.
    void FromSpriteCodes(int32_t sprite, const uint16_t* codes, int32_t count, bool proportional,
                         int32_t separation);
    // Fills the font from the "FONT" entry at entryOffset; false (font
    // cleared) when the entry, its texture-page entry or a glyph does not
    // lie inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    // Copies every field; the copy gets its own glyph pointers, its own copy
    // of run-time glyphs and of the coverage map, and makes its own texture.
    void Assign(const CFontQM* other);

    // ---- measuring ---------------------------------------------------------
    // Binary search of the sorted glyphs; null when missing.
    const SFontGlyph* FindGlyph(uint16_t code) const;
    // The glyph's advance, else the lowest-coded glyph's; 0 without glyphs.
    int32_t GetCharWidth(uint16_t code) const override;
    // Sum of the advances (unscaled); 0 for null.
    int32_t TextWidth(const char16_t* text) const override;
    int32_t TextWidth(const char16_t* text, int32_t length) const;
    // The font's height, whatever the text.
    int32_t TextHeight(const char16_t* text) const override;

    // ---- drawing -------------------------------------------------------------
    // One line at (x, y). Colours are script colours 0x00BBGGRR, angles
    // degrees, alpha 0..1. A texture font without a texture, or a sprite
    // font whose sprite is gone, draws nothing.
    void DrawText(float x, float y, const char16_t* text, uint32_t colour, float alpha) const override;
    void DrawTextTransformed(float x, float y, const char16_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha) const override;
    // Corner colours top-left, top-right, bottom-right, bottom-left spread
    // over the whole line.
    void DrawTextColour(float x, float y, const char16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha) const override;
    void DrawTextTransformedColour(float x, float y, const char16_t* text, float xscale, float yscale,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha) const override;

    // ---- textures --------------------------------------------------------------
    // Makes the own texture from the coverage map of a named non-sprite font
    // (after releasing the old one).
    void InitTexture();
    void ReleaseTexture();
    // The texture handle: the page handle of the texture-page entry when
    // there is one, else the own texture (-1 for none).
    int32_t GetTexture() const;

    // ---- fields ------------------------------------------------------------
    const char* GetName() const { return m_name; }
    int32_t GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    int32_t GetCharset() const { return m_charset; }
    int32_t GetAntialias() const { return m_antialias; }
    int32_t GetSprite() const { return m_sprite; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetImageWidth() const { return m_imageWidth; }
    int32_t GetImageHeight() const { return m_imageHeight; }
    float GetXScale() const { return m_xscale; }
    float GetYScale() const { return m_yscale; }
    const TPE* GetTPE() const { return m_tpe; }
    int32_t GetTextureId() const { return m_texture; }
    int32_t GlyphCount() const { return m_glyphCount; }
    // Glyph i in code order; null outside 0 .. count - 1.
    const SFontGlyph* Glyph(int32_t i) const { return (i >= 0 && i < m_glyphCount) ? m_glyphs[i] : nullptr; }
    // The run-time glyph block (null for fonts of the game file).
    const SFontGlyphOwned* OwnedGlyphs() const { return m_ownedGlyphs; }
    // Sets the coverage map a font that makes its own texture draws from
    // (copied; null or a non-positive size drops it). The texture follows
    // at the next InitTexture.
    void SetCoverage(int32_t width, int32_t height, const uint8_t* coverage);

private:
    void FreeGlyphs();
    // Room for count run-time glyphs and their pointers.
    SFontGlyphOwned* AllocOwnedGlyphs(int32_t count);
    void SortGlyphs();
    void ComputeHeight();

    char* m_name = nullptr;  // owned
    int32_t m_size = 12;
    bool m_bold = false;
    bool m_italic = false;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_sprite = -1;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    int32_t m_height = 0;
    int32_t m_coverageSize = 0;
    uint8_t* m_coverage = nullptr;  // owned
    int32_t m_texture = -1;
    const TPE* m_tpe = nullptr;  // in the loaded file, or m_ownTPE
    TPE* m_ownTPE = nullptr;     // the built-in font's page entry
    int32_t m_glyphCount = 0;
    const SFontGlyph** m_glyphs = nullptr;      // owned array, sorted by code
    SFontGlyphOwned* m_ownedGlyphs = nullptr;  // owned block of run-time fonts
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
};

// Length of a 16-bit text in code units (0 for null).
int32_t Font_TextLength(const char16_t* text);

// ---- the font table --------------------------------------------------------------

// Registers the "FONT" reader, the table reset, the name lookup scripts
// compile against, and the start-up's texture step.
void Font_Register();

// Deletes every font and name and forgets the character table.
void Font_Init();
// "FONT" reader: one font per list entry (0: empty slot); the last 512
// bytes of the body are the character table. False, after a console line,
// for a body, list or entry that does not lie inside the file.
bool Font_Load(const GameFile& file, const GameChunk& chunk);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Free();

bool Font_Exists(int32_t index);
CFontQM* Font_Get(int32_t index);  // null when missing
const char* Font_GetName(int32_t index);  // "<undefined>" when missing
int32_t Font_FindByName(const char* name);  // -1 when missing
// Entry i of the character table; false when there is no table (no "FONT"
// chunk) or i lies outside 0 .. 255.
bool Font_CharacterTable(int32_t i, uint16_t* code);

// A system font named "__newfont" + its number; returns the number.
int32_t Font_Add(const char* face, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// Frame i gets the character table's entry first + i; entries outside the
// table (or no table) give the code first + i itself, as Font_ReplaceSprite.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// False for an index outside the table; the slot's name stays.
bool Font_Replace(int32_t index, const char* face, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last);
// Frame i gets the code first + i.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);
