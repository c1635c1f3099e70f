// Text layout and drawing: line splitting ('#', "\#", CR/LF, wrapping),
// measuring, alignment, and the glyph quads the default font and sprite
// fonts put into the batcher on the recording backend.
#include "TextureDrawFixture.h"
#include "shell/Shell_State.h"
#include "graphics/Graphics_State.h"

#include "base/StringList.h"
#include "game/Font.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "base/EmbeddedImage.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Text.h"
#include "shell/Profiler.h"
#include "support/TestGraphics.h"

#include <string>
#include <vector>

namespace {

// Every character of the test font is 7 pixels wide (frames 7 x 12).
constexpr int32_t kW = 7;

// Sets up a sprite font with a fixed character width, so that expected positions can be worked out
// by hand, and keeps the default font available for the tests that select it.
class TextTest : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        EmbeddedImages_Install();
        // Drops a default font that an earlier test may have made, so the one used here is built
        // for this test's device and images.
        GR_Text_FreeDefaultFont();
        GR_Text_Reset();
        GR_Colour_Reset();
        Sprite_Init();
        Font_Init();
        std::vector<uint32_t> px(3 * kW * 12, 0xFFFFFFFFu);
        m_sprite = Sprite_AddEmpty();
        // One strip of 21 x 12 opaque white pixels cut into three frames, one for each character
        // of "ABC".
        ASSERT_TRUE(Sprite_Get(m_sprite)->LoadFromImage(px.data(), 3 * kW, 12, 3, false, false, false, 0, 0, true));
        m_font = Font_AddSpriteExt(m_sprite, "ABC", false, 0);
        // Moves the mark past the set-up, so the first Drawn call in a test sees that test's quads
        // alone.
        Mark();
    }
    void TearDown() override {
        // Fonts are let go before the sprites, because the sprite font draws with the frames of
        // m_sprite.
        GR_Text_FreeDefaultFont();
        GR_Text_Reset();
        Font_Free();
        Sprite_Free();
        TextureDrawFixture::TearDown();
    }

    // Copies each line out of the list, whose nodes do not outlive this function, into values that
    // can be compared and printed.
    static std::vector<std::u16string> Lines(const char* text, int32_t wrap) {
        TStringList list;
        GR_Text_SplitLines(text, wrap, &list);
        std::vector<std::u16string> lines;
        for (const TStringListNode* n = list.First(); n; n = n->next) lines.emplace_back(n->text);
        return lines;
    }

    // Every font text layout is handed is one of the game's.
    static const CFontQM* DrawingFont() { return static_cast<const CFontQM*>(GR_Text_DrawingFont()); }

    int32_t m_sprite = -1;
    int32_t m_font = -1;
};

TEST_F(TextTest, SplitsLinesAtBreaksAndWrapsAtSpaces) {
    // Wrapping measures with the current font, so it must be selected before the cases run.
    // Letters outside "ABC" have no frame but still count as 7 wide.
    GR_Text_SetFont(m_font);
    using L = std::vector<std::u16string>;
    struct Case {
        const char* text;
        int32_t wrap;
        L lines;
    };
    // Every character is 7 wide, so a wrap of 35 holds five.
    const Case cases[] = {
        {"A#B", -1, {u"A", u"B"}},
        {"A\\#B", -1, {u"A#B"}},
        {"A\r\nB", -1, {u"A", u"", u"B"}},
        {"A\nB", -1, {u"A", u"B"}},
        {"A\nB", 100, {u"A\nB"}},
        {"A#B", 100, {u"A", u"B"}},
        {"A#", -1, {u"A"}},
        {"", -1, {}},
        {"##", -1, {u"", u""}},
        {"ABCD EFGH", 35, {u"ABCD", u"EFGH"}},
        {"ABCD  EFGH", 35, {u"ABCD", u" EFGH"}},
        {"AB CD EF", 35, {u"AB CD", u"EF"}},
        {"A VERYLONGWORD B", 35, {u"A", u"VERYLONGWORD", u"B"}},
        {"VERYLONGWORD#AB", 35, {u"VERYLONGWORD", u"AB"}},
        {"  AB", 100, {u"  AB"}},
        {"AB   ", 100, {u"AB"}},
        {"AB CD", 5, {}},
        {"AB#CD", 10, {u"AB", u"CD"}},
        {"\xC3\xA9#\xE2\x82\xAC", -1, {u"\u00E9", u"\u20AC"}},
    };
    // With wrapping off, CR and LF each break, so "A\r\nB" gives three lines; at wrap 100 the LF
    // stays in the text. "AB CD" is exactly 35 wide and fits. A wrap eats a single space, so the
    // second of two starts the next line. A word wider than the limit stays whole, but a limit of
    // 5, narrower than one character, yields no lines for "AB CD".
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.wrap), c.lines) << c.text << " wrap " << c.wrap;
}

TEST_F(TextTest, MeasuresTheWidestLineAndTheLineCount) {
    GR_Text_SetFont(m_font);
    struct Case {
        const char* text;
        int32_t separation, wrap;
        int32_t width, height;
    };
    const Case cases[] = {
        {"", -1, -1, 1, 1},
        {"AB#CDE", -1, -1, 3 * kW, 24},
        {"AB#CDE", 20, -1, 3 * kW, 12 + 20},
        {"A#B#C", 0, -1, kW, 12},
        {"ABCD EFGH IJ", -1, 35, 4 * kW, 36},
    };
    // Height is the line height of 12 plus one separation for each further line, and -1 means a
    // separation of 12. Two lines give 24, or 12 + 20 = 32 with separation 20, and three lines
    // with separation 0 stay at 12. Empty text measures 1 x 1, not zero.
    for (const Case& c : cases) {
        EXPECT_EQ(GR_Text_Width(c.text, c.wrap), c.width) << c.text;
        EXPECT_EQ(GR_Text_Height(c.text, c.separation, c.wrap), c.height) << c.text;
    }
}

TEST_F(TextTest, FontSelectionFallsBackToTheDefaultFont) {
    GR_Text_SetFont(m_font);
    EXPECT_EQ(Graphics_State.text.font, m_font);
    EXPECT_EQ(GR_Text_DrawingFont(), Font_Get(m_font));
    // No font has this id, so -1, the default font, is stored in place of the number.
    GR_Text_SetFont(99);
    EXPECT_EQ(Graphics_State.text.font, -1);
    const CFontQM* def = DrawingFont();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->GetName(), "debug");
    EXPECT_EQ(def->GlyphCount(), EMBEDDED_FONT_LAST - EMBEDDED_FONT_FIRST + 1);
    // The default font is 6 wide for these letters. The sprite font would give 21, so the width
    // also proves which one measured.
    EXPECT_EQ(GR_Text_Width("ABC", -1), 18);
    // A font deleted while current is no longer drawn with.
    GR_Text_SetFont(m_font);
    // The current id is left pointing at a deleted font, so the fallback has to happen when the
    // font is looked up and not just when it is set.
    Font_Delete(m_font);
    EXPECT_EQ(GR_Text_DrawingFont(), def);

    for (int32_t a : {-1, 3, 1}) GR_Text_SetHAlign(a);
    EXPECT_EQ(Graphics_State.text.halign, 1);
    // Out of range, so the alignment keeps its earlier value of 0.
    GR_Text_SetVAlign(7);
    EXPECT_EQ(Graphics_State.text.valign, 0);
}

TEST_F(TextTest, DefaultFontGlyphQuadsOnItsPage) {
    // The colour is given with red in the low byte, while the vertices carry ARGB. Alpha 0.5
    // becomes 127.5 and is cut to 0x7F, hence 0x7FFF0000 below.
    GR_Colour_Set(0xFF);  // red
    GR_Alpha_Set(0.5f);
    Profiler_Init();

    GR_Text_Draw(10, 20, "AB", -1, -1);
    const auto quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    // The profiler's frame mark, then the drawing call's own "Text" mark.
    std::vector<std::pair<uint32_t, std::string>> marks;
    for (int32_t i = 0; i < Shell_State.profiler.used; ++i) marks.push_back({Shell_State.profiler.marks[i].colour, Shell_State.profiler.marks[i].name});
    EXPECT_EQ(marks, (std::vector<std::pair<uint32_t, std::string>>{{0xff000080u, "Total"}, {0xFFFF00u, "Text"}}));
    const STextureEntry* page = GR_Texture_GetEntry(DrawingFont()->GetTPE()->tp);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 256);
    EXPECT_EQ(page->height, 128);

    float pen = 10;
    for (int32_t k = 0; k < 2; ++k) {
        // The table row is used as x, y, width and height on the page, in that order.
        const int16_t* g = EmbeddedImages_FontGlyphs['A' + k - EMBEDDED_FONT_FIRST];
        const DrawnQuad& q = quads[size_t(k)];
        EXPECT_EQ(q.type, GR_PRIM_TRIANGLELIST);
        // The quad reaches half a pixel beyond the glyph on each side, and its texture coordinates
        // reach half a texel further too, so the glyph is still drawn at one texel to a pixel.
        EXPECT_FLOAT_EQ(q.Left(), pen - 0.5f);
        EXPECT_FLOAT_EQ(q.Top(), 19.5f);
        EXPECT_FLOAT_EQ(q.Right(), pen + 0.5f + float(g[2]));
        EXPECT_FLOAT_EQ(q.Bottom(), 20.5f + float(g[3]));
        EXPECT_FLOAT_EQ(q.ULeft(), (float(g[0]) - 0.5f) / 256.0f);
        EXPECT_FLOAT_EQ(q.URight(), (float(g[0] + g[2]) + 0.5f) / 256.0f);
        EXPECT_FLOAT_EQ(q.VTop(), (float(g[1]) - 0.5f) / 128.0f);
        EXPECT_FLOAT_EQ(q.VBottom(), (float(g[1] + g[3]) + 0.5f) / 128.0f);
        // (TL, TR, BR) and (BR, BL, TL).
        EXPECT_FLOAT_EQ(q.v[0].x, q.Left());
        EXPECT_FLOAT_EQ(q.v[0].y, q.Top());
        EXPECT_FLOAT_EQ(q.v[1].x, q.Right());
        EXPECT_FLOAT_EQ(q.v[2].y, q.Bottom());
        EXPECT_FLOAT_EQ(q.v[3].x, q.v[2].x);
        EXPECT_FLOAT_EQ(q.v[4].x, q.Left());
        EXPECT_FLOAT_EQ(q.v[4].y, q.Bottom());
        EXPECT_FLOAT_EQ(q.v[5].x, q.v[0].x);
        for (const SVertexTextured& v : q.v) EXPECT_EQ(v.colour, 0x7FFF0000u);
        // The default font advances by the glyph's width; the half-pixel border is not added to
        // the pen.
        pen += float(g[2]);
    }
}

TEST_F(TextTest, MissingGlyphsCornerIdsAndTransformedQuads) {
    // U+0100 has no glyph: upright drawing keeps a collapsed quad that does
    // not move the pen; the transformed form leaves it out.
    GR_Text_Draw(0, 0, "A\xC4\x80" "B", -1, -1);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 3u);
    for (const SVertexTextured& v : quads[1].v) EXPECT_TRUE(v.x == 0 && v.y == 0);
    EXPECT_FLOAT_EQ(quads[2].Left(), 6 - 0.5f);
    // The literal is split before the B because a hex escape takes as many hex digits as follow,
    // and B is one.
    GR_Text_DrawTransformed(0, 0, "A\xC4\x80" "B", -1, -1, 2, 1, 0);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    // At scale 2 the glyph and its advance grow from 6 to 12, but the border stays half a pixel: B
    // runs from 11.5 to 24.5.
    EXPECT_FLOAT_EQ(quads[1].Left(), 12 - 0.5f) << "scaled advance";
    EXPECT_FLOAT_EQ(quads[1].Right(), 12 + 0.5f + 12);

    // Turned a quarter: the line runs up the screen.
    GR_Text_DrawTransformed(100, 100, "AB", -1, -1, 1, 1, 90);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    // B starts 6 along the line, and a quarter turn makes that 6 up from 100. Its upright top-left
    // corner is now at the lower left, so v[0] has the same y as the quad's bottom.
    EXPECT_NEAR(quads[1].v[0].x, 100 - 0.5f, 1e-3);
    EXPECT_NEAR(quads[1].v[0].y, 100 - 6 + 0.5f, 1e-3);
    EXPECT_NEAR(quads[1].Bottom(), 100 - 6 + 0.5f, 1e-3);
    EXPECT_NEAR(quads[1].Top(), 100 - 12 - 0.5f, 1e-3);

    Graphics_State.textureDraw.cornerIds = true;
    // White has the low bits set, so the ones cleared for corner numbers can be seen. Bit 0 and
    // bit 16 tell the corners apart: top-left has neither, top-right bit 0, bottom-right bit 16
    // and bottom-left both.
    GR_Colour_Set(0xFFFFFF);
    GR_Text_Draw(0, 0, "A", -1, -1);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    const uint32_t want[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(quads[0].v[size_t(k)].colour, want[k]) << k;
}

TEST_F(TextTest, AlignmentMovesLinesByWholePixels) {
    GR_Text_SetFont(m_font);
    // "ABC" is 21 wide (odd): centred it moves back by 10, right by 21. Two
    // lines 20 apart: middle moves up by 20, bottom by 40.
    GR_Text_Draw(100, 100, "ABC#A", 20, -1);
    // The left and top aligned drawing is the reference, and the cases below compare with it.
    // Quads 0 to 2 are "ABC" and quad 3 is the "A" of the second line.
    const auto base = Drawn();
    ASSERT_EQ(base.size(), 4u);
    struct Case {
        int32_t h, v;
        float dx, dy;  // of the first glyph
        float dx2;     // of the second line's glyph
    };
    const Case cases[] = {{1, 0, -10, 0, -3}, {2, 0, -21, 0, -7}, {0, 1, 0, -20, 0}, {0, 2, 0, -40, 0},
                          {1, 2, -10, -40, -3}};
    // Lines are shifted by their own width: the single "A" of 7 moves back 3 when centred and 7
    // when right aligned. Vertically the block counts as 2 x 20 = 40, not the 32 that
    // GR_Text_Height would measure.
    for (const Case& c : cases) {
        GR_Text_SetHAlign(c.h);
        GR_Text_SetVAlign(c.v);
        GR_Text_Draw(100, 100, "ABC#A", 20, -1);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 4u);
        EXPECT_FLOAT_EQ(quads[0].Left() - base[0].Left(), c.dx) << c.h << c.v;
        EXPECT_FLOAT_EQ(quads[0].Top() - base[0].Top(), c.dy) << c.h << c.v;
        EXPECT_FLOAT_EQ(quads[3].Left() - base[3].Left(), c.dx2) << c.h << c.v;
        EXPECT_FLOAT_EQ(quads[3].Top() - quads[0].Top(), 20) << c.h << c.v;
    }
}

TEST_F(TextTest, TransformedAlignmentAndColourGradients) {
    GR_Text_SetFont(m_font);
    // Upright with scale 2: centred moves back by trunc(21 x 2 / 2) = 21.
    GR_Text_DrawTransformed(100, 100, "ABC", -1, -1, 2, 1, 0);
    const auto base = Drawn();
    GR_Text_SetHAlign(1);
    GR_Text_DrawTransformed(100, 100, "ABC", -1, -1, 2, 1, 0);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[0].Left() - base[0].Left(), -21);
    EXPECT_FLOAT_EQ(quads[1].Left() - quads[0].Left(), 14) << "advance x scale";

    // The gradient spans the whole line: "AB" 14 wide, each glyph half.
    GR_Text_SetHAlign(0);
    GR_Text_SetFont(-1);
    GR_Text_DrawColour(0, 0, "AB", -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1.0f);
    quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    // Finds a corner by position, so the test does not depend on vertex order. The 0 returned when
    // nothing matches equals none of the expected colours.
    auto cornerColour = [](const DrawnQuad& q, bool right, bool bottom) {
        for (const SVertexTextured& v : q.v)
            if ((v.x == (right ? q.Right() : q.Left())) && (v.y == (bottom ? q.Bottom() : q.Top()))) return v.colour;
        return 0u;
    };
    EXPECT_EQ(cornerColour(quads[0], false, false), 0xFFFF0000u);
    // The line runs from red on the left to blue on the right. The two glyphs are equally wide, so
    // the edge they share lies halfway and gets half of each colour.
    EXPECT_EQ(cornerColour(quads[0], true, false), 0xFF800080u);
    EXPECT_EQ(cornerColour(quads[1], true, false), 0xFF0000FFu);
    EXPECT_EQ(cornerColour(quads[1], false, true), 0xFF800080u);
    EXPECT_EQ(cornerColour(quads[1], true, true), 0xFF0000FFu);
}

TEST_F(TextTest, DefaultFontMadeBeforeTheDeviceGetsItsTextureLater) {
    IGpuDevice* device = Graphics_State.device.device;
    // Taking the device away for a moment makes the font come out without a texture page. It is
    // put back before drawing, which needs it.
    Graphics_State.device.device = nullptr;
    const auto* early = static_cast<const CFontQM*>(GR_Text_MakeDefaultFont());
    Graphics_State.device.device = device;
    EXPECT_EQ(early->GetTPE()->tp, -1);
    // Drawing is what gives the font its missing page; the quad and the texture check below both
    // depend on that.
    GR_Text_Draw(0, 0, "A", -1, -1);
    const auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    const CFontQM* font = DrawingFont();
    EXPECT_TRUE(GR_Texture_Exists(font->GetTPE()->tp));
}

}  // namespace

namespace {

// Text layout finds fonts only through what the app plugs: unplugged there
// is no font at all, and text measures as nothing and draws nothing.
TEST_F(TextTest, WithoutTheGameFontsThereIsNothingToDraw) {
    GR_Text_FreeDefaultFont();
    // Kept so that the hooks can be put back at the end; the drawing below them would otherwise
    // stay without fonts.
    const GraphicsHooks plugged = Graphics_State.hooks;
    Test_RestartGraphics(Test_GraphicsHooks());
    // The font still exists in the game's table, but layout cannot reach it without the hooks, so
    // the id is treated as unknown and -1 is stored.
    GR_Text_SetFont(m_font);
    EXPECT_EQ(Graphics_State.text.font, -1);
    EXPECT_EQ(GR_Text_DrawingFont(), nullptr);
    // With no font the text measures 1 x 1, the same answer as for empty text, whatever the wrap.
    EXPECT_EQ(GR_Text_Width("AB#C", -1), 1);
    EXPECT_EQ(GR_Text_Height("AB#C", -1, 10), 1);
    GR_Text_Draw(0, 0, "AB", -1, -1);
    GR_Text_DrawTransformedColour(0, 0, "AB", -1, -1, 1, 1, 30, 0, 0, 0, 0, 1);
    EXPECT_TRUE(Drawn().empty());

    Test_RestartGraphics(plugged);
    // The old id works again, since swapping the hooks did not touch the game's fonts.
    GR_Text_SetFont(m_font);
    EXPECT_EQ(Graphics_State.text.font, m_font);
    EXPECT_EQ(GR_Text_Width("AB", -1), 2 * kW);
}

}  // namespace
