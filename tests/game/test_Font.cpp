// Fonts: the "FONT" reader on good and damaged bodies, glyph lookups at and
// beyond the ends of the glyph list, fonts without glyphs, sprite fonts
// (with and without a character table), replacing, and assigning fonts
// whose glyphs lie in the file or in a block of their own.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code_Constant.h"

#include "support/EngineFixture.h"

#include "game/Game_State.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Lays out font chunks byte by byte, loads them, and checks what the font calls answer for them
// and for fonts made at run time. FontFile turns the specs into a body and keeps the offsets of
// what it wrote, so a case can damage one chosen word or compare a pointer with its place in the
// file. FontTest adds a captured console log for the refusal messages and makes sprites from
// pixels. Loaded fonts read their glyphs in place, so the file's bytes must stay alive while those
// fonts are used. Expected font numbers count on an empty font table at the start of each test.
struct GlyphSpec {
    int16_t code, x, y, w, h, advance, offset;
};

// One slot of the list. With tpe false the page reference is written as 0, which loads as a font
// with no page entry and texture -1. A firstWord of plain 32 leaves the charset and antialias
// bytes zero, the case the second named font covers.
struct FontSpec {
    const char* name;  // null: empty slot
    const char* face;
    uint32_t firstWord;  // first | charset << 16 | (antialias + 1) << 24
    int32_t last;
    bool tpe;
    std::vector<GlyphSpec> glyphs;
};

// A "FONT" body: the list, each font's strings, page entry, glyphs and
// entry, then the 256-entry character table closing the body.
struct FontFile {
    ByteBuilder f;
    uint32_t list = 0, end = 0;
    // Both hold one element per slot, 0 for an empty one, so an index here is also the font number
    // the loader gives.
    std::vector<uint32_t> entries, tpes;

    // The slots are written as zeros first and patched later, because an entry's offset is known
    // only after its strings, page entry and glyphs have been laid down. A slot that is left at
    // zero is how an empty font is stored.
    FontFile(const std::vector<FontSpec>& specs, const std::vector<uint16_t>& table = {}) {
        list = f.U32(uint32_t(specs.size()));
        for (size_t i = 0; i < specs.size(); ++i) f.U32(0);
        for (size_t i = 0; i < specs.size(); ++i) {
            const FontSpec& s = specs[i];
            entries.push_back(0);
            tpes.push_back(0);
            // The zeros pushed above stay for an empty slot, which keeps entries and tpes in step
            // with the font numbers.
            if (!s.name) continue;
            const uint32_t name = f.Str(s.name), face = f.Str(s.face);
            uint32_t tpe = 0;
            if (s.tpe) {
                tpe = f.Here();
                // The image at (40, 20) on its page, 64 x 32.
                for (int16_t v : {40, 20, 64, 32, 0, 0, 64, 32, 64, 32, 0}) U16(uint16_t(v));
            }
            // Glyphs go in ahead of the entry, which refers to them by offset. Each takes seven
            // 16-bit fields, 14 bytes, and they keep the order of the spec so that the loader has
            // something to sort.
            std::vector<uint32_t> glyphs;
            for (const GlyphSpec& g : s.glyphs) {
                glyphs.push_back(f.Here());
                for (int16_t v : {g.code, g.x, g.y, g.w, g.h, g.advance, g.offset}) U16(uint16_t(v));
            }
            // The damage cases patch the entry by byte offset: name at 0, face at 4, size at 8,
            // bold at 12, italic at 16, the packed first word at 20, last at 24, page reference at
            // 28, the two scales at 32 and 36, glyph count at 40 and glyph references from 44.
            // Adding a field means moving those offsets and GlyphRef too.
            const uint32_t entry = f.U32(name);
            f.U32(face);
            for (uint32_t w : {11u, 1u, 0u, s.firstWord, uint32_t(s.last), tpe}) f.U32(w);
            f.F32(1.5f);
            f.F32(2.0f);
            f.U32(uint32_t(glyphs.size()));
            for (uint32_t g : glyphs) f.U32(g);
            // Slot i lies after the count word, at list + 4 + 4 * i; slot 2 is therefore list +
            // 12, the word one of the damage cases overwrites.
            f.Patch(list + 4 + 4 * uint32_t(i), entry);
            entries.back() = entry;
            tpes.back() = tpe;
        }
        // Codes beyond the given table map to themselves. With {1000, 1001}, entry 0 holds 1000,
        // entry 1 holds 1001 and entry 255 holds 255. The table takes 512 bytes and must come
        // last, since it is found from the end of the body.
        for (uint32_t c = 0; c < 256; ++c) U16(c < table.size() ? table[c] : uint16_t(c));
        end = f.Here();
    }
    // Low byte first, the order the file uses. Negative fields arrive as their two's complement
    // bits, so an offset of -1 is written as FF FF.
    void U16(uint16_t v) {
        f.bytes.push_back(uint8_t(v));
        f.bytes.push_back(uint8_t(v >> 8));
    }
    // The body starts at the count word, so its length covers the list, everything the entries
    // refer to and the table. Cases shorten the returned copy without touching the bytes.
    GameChunk Chunk() const { return GameChunk{GameData_Tag("FONT"), list, end - list}; }
    GameFile File() { return f.File(); }
    // Offset of glyph reference k of font i.
    uint32_t GlyphRef(size_t i, uint32_t k) const { return entries[i] + 44 + 4 * k; }
};

// Glyphs given out of code order; one with a code above 0x7FFF.
FontFile Standard(const std::vector<uint16_t>& table = {}) {
    // 0x02070041 unpacks to first 0x41 = 65, charset 7 and an antialias byte of 2, which stands
    // for 1. Glyph 66 comes before 65 in the file, and 0xFFFF is negative as a signed 16-bit
    // value, so both the sorting and the unsigned comparison of codes are put to use.
    return FontFile({{"fnt_main", "Arial", 0x02070041u, 90, true,
                      {{66, 10, 0, 9, 14, 10, 1}, {65, 0, 0, 8, 12, 9, 0}, {int16_t(0xFFFF), 20, 0, 5, 16, 6, -1}}},
                     {nullptr, nullptr, 0, 0, false, {}},
                     {"fnt_empty", "Mono", 32, 127, false, {}}},
                    table);
}

// Each test starts from a fresh engine with an empty log, and everything the console prints is
// gathered for the message checks.
class FontTest : public EngineFixture {
protected:
    // Static because the hook is a lambda without captures, which can reach no member of a
    // particular fixture object.
    static inline std::string s_log;
    // Also called by hand between damage cases, so it must clear the log itself; otherwise a
    // message from an earlier case could satisfy a later one.
    void SetUp() override {
        EngineFixture::SetUp();
        s_log.clear();
        Console_SetStdoutHook([](const char* text) { s_log += text; });
    }

    // A strip of frames fw x fh; opaque(frame, x, y) picks the inked pixels.
    static int32_t MakeSprite(int32_t frames, int32_t fw, int32_t fh,
                              const std::function<bool(int32_t, int32_t, int32_t)>& opaque) {
        // The frames lie side by side in one image, frames * fw pixels wide. Pixel (x, y) of frame
        // f is at y * frames * fw + f * fw + x: with 3 frames of width 16, frame 2 at x 0, y 1 is
        // 48 + 32 = 80. Pixels not picked stay 0 and so are fully transparent, which the
        // proportional fonts depend on.
        std::vector<uint32_t> px(size_t(frames * fw * fh), 0u);
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < fh; ++y)
                for (int32_t x = 0; x < fw; ++x)
                    if (opaque(f, x, y)) px[size_t(y * frames * fw + f * fw + x)] = 0xFF000000u;
        const int32_t index = Sprite_AddEmpty();
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), frames * fw, fh, frames, false, false, false, 0, 0,
                                                     true));
        return index;
    }
    static int32_t SolidSprite(int32_t frames, int32_t fw, int32_t fh) {
        return MakeSprite(frames, fw, fh, [](int32_t, int32_t, int32_t) { return true; });
    }
    // Lists the codes in the order the font stores them, so one comparison checks the glyph count,
    // the sorting and the codes. The cast makes 0xFFFF come out as 65535 and not as -1.
    static std::vector<int32_t> Codes(const CFontQM* f) {
        std::vector<int32_t> codes;
        for (int32_t i = 0; i < f->GlyphCount(); ++i) codes.push_back(uint16_t(f->Glyph(i)->code));
        return codes;
    }
};

TEST_F(FontTest, ReadsEntriesFieldsGlyphsAndTheCharacterTable) {
    FontFile b = Standard({1000, 1001});
    GameFile file = b.File();
    ASSERT_TRUE(Font_Load(file, b.Chunk())) << s_log;
    ASSERT_EQ(Game_State.resources.fonts.count, 3);

    const CFontQM* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(Font_GetName(0), "fnt_main");
    EXPECT_STREQ(f->GetName(), "Arial");
    EXPECT_EQ(f->GetSize(), 11);
    EXPECT_TRUE(f->GetBold());
    EXPECT_FALSE(f->GetItalic());
    EXPECT_EQ(f->GetFirst(), 65);
    EXPECT_EQ(f->GetCharset(), 7);
    EXPECT_EQ(f->GetAntialias(), 1);
    EXPECT_EQ(f->GetLast(), 90);
    // The page entry is not copied either: the pointer must be the file's base plus the offset
    // FontFile noted while writing.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(f->GetTPE()), file.Data() + b.tpes[0]);
    EXPECT_EQ(f->GetImageWidth(), 64);
    EXPECT_EQ(f->GetImageHeight(), 32);
    EXPECT_FLOAT_EQ(f->GetXScale(), 1.5f);
    EXPECT_FLOAT_EQ(f->GetYScale(), 2.0f);
    // The glyph heights are 14, 12 and 16, so the height comes from the glyph with code 0xFFFF,
    // which is neither the first nor the letter glyph.
    EXPECT_EQ(f->GetHeight(), 16) << "the tallest glyph";
    EXPECT_EQ(Codes(f), (std::vector<int32_t>{65, 66, 0xFFFF})) << "glyphs in code order, codes unsigned";
    EXPECT_TRUE(file.ContainsPointer(f->Glyph(0))) << "file glyphs are used in place";
    EXPECT_EQ(f->OwnedGlyphs(), nullptr);

    const CFontQM* empty = Font_Get(2);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetCharset(), 0) << "a zero charset byte is not taken";
    EXPECT_EQ(empty->GetAntialias(), 0);
    EXPECT_EQ(empty->GetTPE(), nullptr);
    EXPECT_EQ(empty->GetTexture(), -1);

    // Slot 1 was written as a zero reference. It still takes up number 1, which is why the next
    // font is found at 2 and the count is 3.
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    EXPECT_EQ(Font_Get(3), nullptr);
    EXPECT_EQ(Font_Get(-1), nullptr);
    EXPECT_EQ(Font_FindByName("fnt_empty"), 2);
    EXPECT_EQ(Font_FindByName("Mono"), -1) << "resource names, not faces";

    uint16_t code = 0;
    // Entry 1 comes from the given table and 255 from the identity filling. The numbers on either
    // side of the range, 256 and -1, must fail instead of reading outside the table.
    ASSERT_TRUE(Font_CharacterTable(1, &code));
    EXPECT_EQ(code, 1001);
    ASSERT_TRUE(Font_CharacterTable(255, &code));
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(Font_CharacterTable(256, &code));
    EXPECT_FALSE(Font_CharacterTable(-1, &code));
}

TEST_F(FontTest, RefusesDamagedBodies) {
    struct Case {
        const char* what;
        std::function<void(FontFile&, GameChunk&)> damage;
        const char* message;
    };
    // Several values are picked to defeat careless bounds checks. A page reference of 0xFFFFFFF0
    // plus its 22 bytes wraps to 6 in 32 bits, and a glyph count of 0x40000000 times 4 wraps to 0.
    // The glyph reference at the end minus 6 starts inside the file, but its 14 bytes run out of
    // it. The entry placed 8 bytes before the end reads table entries 252 and 253 as its name
    // reference, 0x00FD00FC, far outside this small file.
    const Case cases[] = {
        {"body without room for the character table",
         [](FontFile&, GameChunk& c) { c.bodyLength = 4 + 511; }, "FONT chunk: the body is too short"},
        {"list running into the character table",
         [](FontFile& b, GameChunk& c) {
             // Room for the count, three references and the table, 528 bytes, while the count
             // patched to 4 needs 532. The fourth reference would be read from the table.
             c.bodyLength = 4 + 3 * 4 + 512;
             b.f.Patch(b.list, 4);
         },
         "FONT chunk: the list runs into the character table"},
        {"entry past the file's end", [](FontFile& b, GameChunk&) { b.f.Patch(b.list + 12, b.f.Here() - 8); },
         "FONT chunk: bad name reference (entry 2)"},
        {"bad face reference", [](FontFile& b, GameChunk&) { b.f.Patch(b.entries[2] + 4, 3); },
         "(entry 2)"},
        {"page entry outside the file", [](FontFile& b, GameChunk&) { b.f.Patch(b.entries[0] + 28, 0xFFFFFFF0u); },
         "(entry 0)"},
        {"glyph count beyond the file",
         [](FontFile& b, GameChunk&) { b.f.Patch(b.entries[0] + 40, 0x40000000u); }, "(entry 0)"},
        {"glyph reference past the end", [](FontFile& b, GameChunk&) { b.f.Patch(b.GlyphRef(0, 2), b.f.Here() - 6); },
         "(entry 0)"},
        {"null glyph reference", [](FontFile& b, GameChunk&) { b.f.Patch(b.GlyphRef(0, 1), 0); }, "(entry 0)"},
    };
    for (const Case& c : cases) {
        // A fresh engine for every case, so neither fonts nor a character table from the case
        // before can hide a failure. The file is taken only after the damage is written.
        SetUp();
        FontFile b = Standard();
        GameChunk chunk = b.Chunk();
        c.damage(b, chunk);
        GameFile file = b.File();
        EXPECT_FALSE(Font_Load(file, chunk)) << c.what;
        EXPECT_NE(s_log.find(c.message), std::string::npos) << c.what << "\n" << s_log;
        uint16_t code = 0;
        EXPECT_FALSE(Font_CharacterTable(0, &code)) << c.what << ": no table from a refused chunk";
    }
}

TEST_F(FontTest, GlyphLookupsStayInsideTheGlyphList) {
    FontFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(Font_Load(file, b.Chunk()));
    const CFontQM* f = Font_Get(0);

    struct Case {
        uint16_t code;
        int32_t found;  // glyph advance, -1 when missing
        int32_t width;
    };
    // Below the first code, between codes, above the last, and the last.
    const Case cases[] = {{0, -1, 9}, {64, -1, 9}, {65, 9, 9}, {66, 10, 10}, {67, -1, 9},
                          {0x7FFF, -1, 9}, {0x8000, -1, 9}, {0xFFFE, -1, 9}, {0xFFFF, 6, 6}};
    // 0x7FFF and 0x8000 sit on both sides of the sign change, and 0xFFFE lies just under the last
    // code; a search that compared signed values would go wrong here. Missing codes measure 9, the
    // advance of glyph 65.
    for (const Case& c : cases) {
        const SFontGlyph* g = f->FindGlyph(c.code);
        EXPECT_EQ(g ? g->advance : -1, c.found) << c.code;
        EXPECT_EQ(f->GetCharWidth(c.code), c.width) << c.code << ": missing glyphs take the lowest-coded one's";
    }
    // The 'z' has no glyph and counts as 9, giving 34 in all. A null text has no width, yet its
    // height is still the font's 16.
    EXPECT_EQ(f->TextWidth(u"ABz\uFFFF"), 9 + 10 + 9 + 6);
    EXPECT_EQ(f->TextWidth(nullptr), 0);
    EXPECT_EQ(f->TextHeight(nullptr), 16);

    // No glyphs at all: nothing is looked up, nothing measures.
    struct Empty {
        const char* what;
        const CFontQM* font;
    };
    // A font added by face name gets no glyph list, so it must take the same empty paths as the
    // file font without glyphs. The fallback to the lowest glyph has nothing to fall back on, and
    // widths are 0.
    const int32_t added = Font_Add("Courier", 10, false, false, 32, 127);
    const Empty empties[] = {{"file font without glyphs", Font_Get(2)}, {"system font", Font_Get(added)}};
    for (const Empty& e : empties) {
        ASSERT_NE(e.font, nullptr) << e.what;
        EXPECT_EQ(e.font->GlyphCount(), 0) << e.what;
        EXPECT_EQ(e.font->FindGlyph(65), nullptr) << e.what;
        EXPECT_EQ(e.font->GetCharWidth(65), 0) << e.what;
        EXPECT_EQ(e.font->TextWidth(u"Hello"), 0) << e.what;
        EXPECT_EQ(e.font->TextHeight(u"Hello"), 0) << e.what;
        EXPECT_EQ(e.font->Glyph(0), nullptr) << e.what;
    }
}

TEST_F(FontTest, SystemFontsAreNamedAndClampedAndNumbersAreNeverReused) {
    struct Case {
        int32_t first, last, wantFirst, wantLast;
    };
    const Case cases[] = {{-5, 300, 0, 255}, {40, 90, 40, 90}};
    for (const Case& c : cases) {
        // The resource name is made from the new number, so the first font is "__newfont0", while
        // the face stays the one asked for. A range of -5 to 300 is cut to 0 to 255.
        const int32_t i = Font_Add("Verdana", 14, true, true, c.first, c.last);
        const CFontQM* f = Font_Get(i);
        EXPECT_STREQ(Font_GetName(i), ("__newfont" + std::to_string(i)).c_str());
        EXPECT_STREQ(f->GetName(), "Verdana");
        EXPECT_EQ(f->GetSize(), 14);
        EXPECT_TRUE(f->GetBold() && f->GetItalic());
        EXPECT_EQ(f->GetFirst(), c.wantFirst);
        EXPECT_EQ(f->GetLast(), c.wantLast);
        EXPECT_EQ(f->GetAntialias(), 3);
        EXPECT_EQ(f->GetTexture(), -1);
    }
    // The loop above took numbers 0 and 1, so these ten get 2 to 11. Deleting 3 empties its slot
    // without shortening the table, and the next font gets 12 instead of filling the gap.
    for (int32_t i = 2; i < 12; ++i) EXPECT_EQ(Font_Add("x", 1, false, false, 0, 0), i);
    EXPECT_EQ(Game_State.resources.fonts.count, 12);
    EXPECT_TRUE(Font_Delete(3));
    EXPECT_FALSE(Font_Delete(3));
    EXPECT_EQ(Font_Add("x", 1, false, false, 0, 0), 12) << "numbers are never reused";
}

TEST_F(FontTest, SpriteFontsAddAndKeepTheSpace) {
    const int32_t spr = SolidSprite(3, 8, 10);

    // "ABC" on three frames: an added space as wide as the widest glyph.
    const int32_t abc = Font_AddSpriteExt(spr, "ABC", false, 2);
    const CFontQM* f = Font_Get(abc);
    ASSERT_NE(f, nullptr);
    // The added space is sorted in front and advances 8 + 2 = 10. The last value of 36 is 32 plus
    // the four glyphs, not the highest code, 67.
    EXPECT_EQ(Codes(f), (std::vector<int32_t>{32, 65, 66, 67}));
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 36);
    EXPECT_EQ(f->GetSprite(), spr);
    EXPECT_EQ(f->GetHeight(), 10);
    EXPECT_EQ(f->FindGlyph('B')->w, 1) << "the width field holds the frame";
    EXPECT_EQ(f->GetCharWidth(' '), 10);
    EXPECT_EQ(f->GetCharWidth('A'), 10);

    // More characters than frames: only the first three count; the space
    // among them keeps its own advance.
    const int32_t spaced = Font_AddSpriteExt(spr, "A BCD", false, -3);
    // 'A', the space and 'B' take frames 0, 1 and 2, and sorting moves the space first without
    // changing its frame. Its advance is 8 - 3 = 5, so a negative separation narrows it.
    f = Font_Get(spaced);
    EXPECT_EQ(Codes(f), (std::vector<int32_t>{32, 65, 66}));
    EXPECT_EQ(f->FindGlyph(' ')->w, 1);
    EXPECT_EQ(f->GetCharWidth(' '), 5);

    // A space beyond the frames is not a space of the font: one is added.
    const int32_t cut = Font_AddSpriteExt(spr, "ABC D", false, 0);
    EXPECT_EQ(Codes(Font_Get(cut)), (std::vector<int32_t>{32, 65, 66, 67}));
    EXPECT_EQ(Font_Get(cut)->GetCharWidth(' '), 8);

    // Nothing but the added space: it keeps the sprite's width.
    const int32_t none = Font_AddSpriteExt(spr, "", false, 1);
    EXPECT_EQ(Codes(Font_Get(none)), (std::vector<int32_t>{32}));
    EXPECT_EQ(Font_Get(none)->GetCharWidth(' '), 9);

    // UTF-8 characters become 16-bit codes.
    const int32_t utf = Font_AddSpriteExt(spr, "\xC3\xA9\xE2\x82\xAC", false, 0);
    // The five bytes decode to two characters, U+00E9 and U+20AC, which use the first two frames.
    // Counting bytes instead would use up all three.
    EXPECT_EQ(Codes(Font_Get(utf)), (std::vector<int32_t>{32, 0xE9, 0x20AC}));

    // A sprite that does not exist gives an empty font.
    const int32_t missing = Font_AddSpriteExt(99, "AB", false, 0);
    EXPECT_EQ(Font_Get(missing)->GlyphCount(), 0);
    EXPECT_EQ(Font_Get(missing)->GetSprite(), -1);
}

TEST_F(FontTest, ProportionalSpriteFontsMeasureOpaquePixels) {
    // Frame 0 inked from x 2 to 10, frame 1 empty, frame 2 inked at 0 only.
    const int32_t spr = MakeSprite(3, 16, 4, [](int32_t f, int32_t x, int32_t) {
        return (f == 0 && x >= 2 && x <= 10) || (f == 2 && x == 0);
    });
    // An advance is the last inked column minus the first, plus the separation: 10 - 2 + 1 = 9 for
    // 'A', and 0 + 1 = 1 for the space with its single column. The offset of -2 pulls the ink back
    // to the pen. The text has its own space, so none is added.
    const CFontQM* f = Font_Get(Font_AddSpriteExt(spr, "AB ", true, 1));
    const SFontGlyph* a = f->FindGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance, 9);
    EXPECT_EQ(a->offset, -2);
    const SFontGlyph* b = f->FindGlyph('B');
    EXPECT_EQ(b->advance, 1) << "an empty frame moves the pen by the separation alone";
    EXPECT_EQ(b->offset, 0);
    EXPECT_EQ(f->FindGlyph(' ')->advance, 1);
}

TEST_F(FontTest, SpriteFontsFromTheCharacterTable) {
    const int32_t spr = SolidSprite(4, 8, 8);
    struct Case {
        const char* what;
        bool withTable;
        int32_t first;
        std::vector<int32_t> codes;
    };
    // Table entry c holds 300 + c; outside 0..255, or with no table at all,
    // the code is first + i itself.
    const Case cases[] = {
        {"inside the table", true, 10, {32, 310, 311, 312, 313}},
        {"running off its end", true, 254, {32, 256, 257, 554, 555}},
        {"before its start", true, -2, {32, 300, 301, 65534, 65535}},
        {"no FONT chunk", false, 65, {32, 65, 66, 67, 68}},
    };
    std::vector<uint16_t> table(256);
    for (uint16_t c = 0; c < 256; ++c) table[c] = uint16_t(300 + c);
    for (const Case& c : cases) {
        // Clears the character table as well as the fonts; without it the last case would still
        // see the table loaded by the case before.
        Font_Init();
        FontFile b = Standard(table);
        GameFile file = b.File();
        if (c.withTable) {
            ASSERT_TRUE(Font_Load(file, b.Chunk()));
        }
        // Starting at 254, frames 0 and 1 read entries 554 and 555, while frames 2 and 3 fall off
        // the table and keep 256 and 257, which then sort first. Starting at -2, the first two
        // codes become 65534 and 65535 in 16 bits.
        const int32_t i = Font_AddSprite(spr, c.first, false, 0);
        EXPECT_EQ(Codes(Font_Get(i)), c.codes) << c.what;
    }
    // Replacing maps frame 0 to the code first, whatever the table says.
    FontFile b = Standard(table);
    GameFile file = b.File();
    ASSERT_TRUE(Font_Load(file, b.Chunk()));
    ASSERT_TRUE(Font_ReplaceSprite(0, spr, 65, false, 0));
    // The table holds 365 at entry 65, so finding 'A' on frame 0 shows that replacing did not
    // consult it.
    EXPECT_EQ(Font_Get(0)->FindGlyph('A')->w, 0);
    EXPECT_STREQ(Font_GetName(0), "fnt_main") << "the name stays";
}

TEST_F(FontTest, ReplaceFillsSlotsInsideTheTableOnly) {
    FontFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(Font_Load(file, b.Chunk()));
    const int32_t spr = SolidSprite(2, 4, 4);

    // With three slots, 3 and -1 are just outside on either end. All the replace calls must refuse
    // them and leave the count alone, since replacing does not add slots.
    EXPECT_FALSE(Font_Replace(3, "Arial", 9, false, false, 32, 127));
    EXPECT_FALSE(Font_Replace(-1, "Arial", 9, false, false, 32, 127));
    EXPECT_FALSE(Font_ReplaceSprite(3, spr, 65, false, 0));
    EXPECT_FALSE(Font_ReplaceSpriteExt(-1, spr, "AB", false, 0));
    EXPECT_EQ(Game_State.resources.fonts.count, 3);

    ASSERT_TRUE(Font_Replace(1, "Arial", 9, false, true, 32, 127)) << "an empty slot is filled";
    EXPECT_TRUE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "") << "its name stays null";
    // The null name reads back as an empty string but must not match a search for one.
    EXPECT_EQ(Font_FindByName(""), -1);
    EXPECT_TRUE(Font_Get(1)->GetItalic());

    ASSERT_TRUE(Font_ReplaceSpriteExt(0, spr, "xy", true, 0));
    EXPECT_STREQ(Font_GetName(0), "fnt_main");
    EXPECT_EQ(Codes(Font_Get(0)), (std::vector<int32_t>{32, 'x', 'y'}));
}

TEST_F(FontTest, AssignNeverSharesAnOwnedGlyphBlock) {
    FontFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(Font_Load(file, b.Chunk()));
    const int32_t spr = SolidSprite(3, 8, 8);

    // A run-time font copied, then the original deleted: the copy's glyphs
    // must still be its own (a shared block would be freed twice).
    auto* source = new CFontQM;
    // 'C', 'A' and 'B' take frames 0, 1 and 2, each 8 wide plus 1, and a space is added. "ABC " is
    // therefore 4 * 9 = 36.
    source->FromSprite(spr, "CAB", false, 1);
    auto* copy = new CFontQM;
    copy->Assign(source);
    ASSERT_NE(copy->OwnedGlyphs(), nullptr);
    EXPECT_NE(copy->OwnedGlyphs(), source->OwnedGlyphs());
    EXPECT_EQ(Codes(copy), Codes(source));
    delete source;
    EXPECT_EQ(copy->FindGlyph('C')->w, 0);
    EXPECT_EQ(copy->TextWidth(u"ABC "), 36);
    EXPECT_EQ(copy->GetSprite(), spr);

    // A file font: the copy reads the same glyphs in place through pointers
    // of its own.
    copy->Assign(Font_Get(0));
    // The block owned since the previous Assign has to be let go here, and the copy falls back to
    // pointing into the file.
    EXPECT_EQ(copy->OwnedGlyphs(), nullptr);
    EXPECT_EQ(copy->Glyph(1), Font_Get(0)->Glyph(1));
    EXPECT_STREQ(copy->GetName(), "Arial");
    EXPECT_NE(copy->GetName(), Font_Get(0)->GetName());
    EXPECT_EQ(copy->GetTPE(), Font_Get(0)->GetTPE());
    EXPECT_EQ(copy->GetHeight(), 16);
    EXPECT_FLOAT_EQ(copy->GetXScale(), 1.5f);
    // Deleting the original frees its own pointer list and name. The copy still measures 'B'
    // because the glyphs themselves belong to the file, which is alive until the test ends.
    Font_Delete(0);
    EXPECT_EQ(copy->GetCharWidth('B'), 10);

    // The built-in form owns its page entry; the copy gets its own.
    const int16_t rects[3][4] = {{0, 0, 6, 9}, {8, 0, 5, 9}, {16, 0, 7, 11}};
    auto* builtin = new CFontQM;
    // The rectangles give x, y, width and height for codes 65 to 67. The tallest is 11, and 'D'
    // has no glyph, so it takes the 6 of 'A'.
    builtin->FromBuiltin(rects, 65, 67, 7);
    copy->Assign(builtin);
    EXPECT_NE(copy->GetTPE(), builtin->GetTPE());
    delete builtin;
    EXPECT_EQ(copy->GetTPE()->tp, 7);
    EXPECT_EQ(copy->GetTPE()->w, 256);
    EXPECT_EQ(copy->GetTexture(), 7);
    EXPECT_EQ(copy->GetHeight(), 11);
    EXPECT_EQ(copy->TextWidth(u"ABCD"), 6 + 5 + 7 + 6);
    EXPECT_STREQ(copy->GetName(), "debug");

    // Releasing the old contents before copying would destroy the very glyphs to be copied, so
    // this case must leave the font untouched.
    copy->Assign(copy);
    EXPECT_EQ(copy->GlyphCount(), 3) << "assigning a font to itself keeps it";
    delete copy;
}

TEST_F(FontTest, RegistrationServesLoadingConstantsAndStartUp) {
    Font_Register();
    FontFile b = Standard();
    GameFile file = b.File();
    // The reader is looked up by tag and called directly, as proof that registering tied the tag
    // to it. The font's name then resolves as a constant whose value is its number, 2, counting
    // the empty slot.
    ASSERT_TRUE(GameData_FindReader(GameData_Tag("FONT"))(file, b.Chunk()));
    CValue out{};
    ASSERT_TRUE(Code_Constant_Find("fnt_empty", &out));
    EXPECT_EQ(out.real, 2.0);
    CValue::Free(&out);
}

}  // namespace
