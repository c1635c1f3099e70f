// Sprites: reading "SPRT" entries (and refusing damaged ones), boxes, radius
// and masks built from images, masks by kind, the collision tests, copies,
// and the sprite table.
#include "game/GameData.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"

#include "base/Bitmap.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- game-file bytes --------------------------------------------------------

struct Bytes {
    // The sixteen padding bytes keep later offsets above 0, so the offset of a real record can't
    // be mistaken for the 0 that marks an empty list slot.
    std::vector<uint8_t> b = std::vector<uint8_t>(16, 0);  // offset 0 means none
    uint32_t Here() const { return uint32_t(b.size()); }
    // Writes the low byte first, so 0x01020304 is stored as 04 03 02 01. The returned offset is
    // where the word starts, which lets a test pass it to Set later.
    uint32_t U32(uint32_t v) {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    // Overwrites a word in place. It neither grows the vector nor checks the offset, so all four
    // bytes must have been appended already.
    void Set(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    // Writes a length word, the characters and a closing zero, and returns the offset of the first
    // character, not of the length. "spr" takes 4 + 4 = 8 bytes.
    uint32_t Str(const char* s) {
        U32(uint32_t(strlen(s)));
        const uint32_t at = Here();
        b.insert(b.end(), s, s + strlen(s) + 1);
        return at;
    }
    // Writes eleven 16-bit values, 22 bytes in all: 1 to 10, then the page. Distinct values show
    // which field a reader took: w reads back as 3, the third value, and tp as the page.
    uint32_t Tpe(int16_t page) {
        const uint32_t at = Here();
        for (int i = 0; i < 11; ++i) {
            const int16_t v = i == 10 ? page : int16_t(i + 1);
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(uint16_t(v) >> 8));
        }
        return at;
    }
};

// The defaults describe a 10 x 2 sprite, whose packed mask needs two bytes a row and so four bytes
// a mask. A test that changes the size must supply masks of a matching length.
struct EntrySpec {
    const char* name = "spr";
    int32_t width = 10, height = 2;
    int32_t left = 1, right = 8, bottom = 1, top = 0;
    int32_t xorig = 0, yorig = 0;
    int32_t frames = 2;
    std::vector<std::vector<uint8_t>> masks;  // packed rows as in the file
};

// Where the fields of one entry ended up, for the damage table.
struct EntryAt {
    // These are file offsets, not the values stored there, so a damage case can pass them straight
    // to Bytes::Set.
    uint32_t entry, frameCount, firstTpeRef, maskCount;
};

// The name and the texture-page records go in first because the entry refers to them by offset.
// From the name word on, the entry is one unbroken run: fourteen words, the frame count, the
// references, the mask count and the mask bytes.
EntryAt AddEntry(Bytes& f, const EntrySpec& s) {
    const uint32_t name = f.Str(s.name);
    std::vector<uint32_t> tpes;
    for (int32_t i = 0; i < s.frames; ++i) tpes.push_back(f.Tpe(int16_t(i)));
    EntryAt at{};
    at.entry = f.U32(name);
    // The order is the file's layout. Width lands at entry + 4 and height at entry + 8, offsets
    // the damage cases use directly, and these thirteen words put the frame count at entry + 56.
    for (int32_t v : {s.width, s.height, s.left, s.right, s.bottom, s.top, 1, 0, 1, 0, 1, s.xorig, s.yorig})
        f.U32(uint32_t(v));
    at.frameCount = f.U32(uint32_t(s.frames));
    at.firstTpeRef = f.Here();
    for (uint32_t t : tpes) f.U32(t);
    at.maskCount = f.U32(uint32_t(s.masks.size()));
    // Masks follow one another with no padding and no length of their own, so a reader has to work
    // out their size from the width and height.
    for (const auto& m : s.masks) f.b.insert(f.b.end(), m.begin(), m.end());
    return at;
}

// Appends a "SPRT" body listing the given entries (0: empty slot).
GameChunk AddList(Bytes& f, const std::vector<uint32_t>& entries) {
    // The body is a count followed by one offset per slot, so five slots give a length of 4 + 4 *
    // 5 = 24. The entries must already be in the file, since their offsets are needed here.
    const uint32_t body = f.U32(uint32_t(entries.size()));
    for (uint32_t e : entries) f.U32(e);
    return {GameData_Tag("SPRT"), body, uint32_t(4 + 4 * entries.size())};
}

// Mask of width 10, height 2: row 0 pixels 0 and 9, row 1 pixel 8. The six
// unused bits of each row's second byte are set and must be ignored.
const std::vector<uint8_t> kMask10 = {0x80, 0x7F, 0x00, 0xBF};

class SpriteTable : public EngineFixture {
protected:
    // The same bytes are given to the game data and to the reader. Loaded sprites keep pointers
    // into them, so the Bytes object must outlive the sprites and must not grow after this call,
    // as growing could move the vector's storage.
    bool Load(Bytes& f, const GameChunk& chunk) {
        GameData_SetFile(f.b.data(), uint32_t(f.b.size()));
        return Sprite_Load(GameFile(f.b.data(), uint32_t(f.b.size())), chunk);
    }
};

// ---- images -------------------------------------------------------------------

struct Image {
    int32_t w, h;
    std::vector<uint32_t> px;
    // The pixel vector is sized from w and h, which works because they are declared, and so
    // initialised, before it. With the default fill the image starts fully transparent.
    Image(int32_t width, int32_t height, uint32_t fill = 0) : w(width), h(height), px(size_t(w * h), fill) {}
    // Both edges are included, so Fill(1, 1, 2, 2) sets four pixels. The colour holds alpha in its
    // top byte, and nothing is clipped, so the rectangle must lie inside the image.
    void Fill(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t colour = 0xFF102030u) {
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) px[size_t(y * w + x)] = colour;
    }
};

// A sprite whose frames are cut from the image, keeping its alpha.
void Build(CSprite& s, const Image& img, int32_t frames, int32_t xo = 0, int32_t yo = 0, bool precise = true) {
    // A failed ASSERT in a helper returns from the helper only, so the calling test would carry on
    // with an unloaded sprite after the failure is recorded.
    ASSERT_TRUE(s.LoadFromImage(img.px.data(), img.w, img.h, frames, precise, true, false, xo, yo, true));
}

// The box is taken as given and not derived from the position, scale or angle. A case must
// therefore pass a box in room coordinates that agrees with the rest of its placement.
SpritePlacement At(int32_t x, int32_t y, const SpriteRect& box, float sx = 1, float sy = 1, float angle = 0) {
    return {box, x, y, sx, sy, angle};
}

// Turns each mask row into a decimal number with one digit a pixel, so a row 0 1 1 0 reads 110
// with its leading zero lost. Ten pixels starting with a 1 still fit an int; wider rows could
// overflow it.
std::vector<int> MaskRows(const CSprite& s, int32_t m) {
    std::vector<int> out;
    for (int32_t y = 0; y < s.m_height; ++y) {
        int row = 0;
        for (int32_t x = 0; x < s.m_width; ++x) row = row * 10 + s.Mask(m)[y * s.m_width + x];
        out.push_back(row);
    }
    return out;
}

// ---- "SPRT" -------------------------------------------------------------------

TEST_F(SpriteTable, ReadsEntriesWithEmptySlotsMasksAndBoxOrder) {
    Bytes f;
    EntrySpec a;
    a.masks = {kMask10};
    std::vector<uint32_t> list;
    // Slot 3 gets offset 0 and no entry. The name pointer refers to a string local to the loop
    // body, which is enough because AddEntry copies the characters before the string goes away.
    for (int i = 0; i < 5; ++i) {
        std::string name = "spr" + std::to_string(i);
        a.name = name.c_str();
        list.push_back(i == 3 ? 0 : AddEntry(f, a).entry);
    }
    ASSERT_TRUE(Load(f, AddList(f, list)));

    EXPECT_EQ(Sprite_Number(), 5);
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_STREQ(Sprite_GetName(3), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(4), "spr4");
    // The empty slot 3 does not shift the numbers after it, so the fifth name is still found at 4.
    // The next line shows that the lookup minds upper and lower case.
    EXPECT_EQ(Sprite_FindByName("spr4"), 4);
    EXPECT_EQ(Sprite_FindByName("SPR4"), -1);

    const CSprite* s = Sprite_Get(4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_index, 4);
    EXPECT_EQ(s->m_name, Sprite_GetName(4));
    // File order is left, right, bottom, top.
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{1, 0, 8, 1}));
    EXPECT_TRUE(s->HasSharedTPEs());
    const TPE* e = s->GetTPE(1);
    ASSERT_NE(e, nullptr);
    // The texture-page record is used where it lies in the file, not copied out. This is what
    // shared means for the tests of AddFrame, Duplicate and Delete further down.
    EXPECT_TRUE(GameData_File().ContainsPointer(e));
    EXPECT_EQ(e->tp, 1);
    EXPECT_EQ(e->w, 3);

    ASSERT_EQ(s->MaskCount(), 1);
    // The highest bit is the leftmost pixel. In row 0, 0x80 sets pixel 0 and the second bit of
    // 0x7F sets pixel 9; in row 1, the top bit of 0xBF sets pixel 8, giving 0000000010, which
    // reads as 10.
    EXPECT_EQ(MaskRows(*s, 0), (std::vector<int>{1000000001, 10}));
    // Both frames (and any frame number) test against the one mask.
    const SpritePlacement p = At(0, 0, {0, 0, 9, 1});
    for (int32_t frame : {0, 1, 5, -1}) {
        EXPECT_TRUE(s->CollisionPoint(frame, p, 9, 0)) << frame;
        EXPECT_FALSE(s->CollisionPoint(frame, p, 9, 1)) << frame;
        EXPECT_TRUE(s->CollisionPoint(frame, p, 8, 1)) << frame;
    }
}

TEST_F(SpriteTable, GameFileRadiusIsComputedFromTheEntry) {
    Bytes f;
    EntrySpec a;
    // With the origin in the middle, all four corners are equally far away, 16 across and 8 down,
    // so the expected value does not depend on which corner is measured.
    a.width = 32, a.height = 16, a.xorig = 16, a.yorig = 8;
    const uint32_t entry = AddEntry(f, a).entry;
    ASSERT_TRUE(Load(f, AddList(f, {entry})));
    EXPECT_EQ(Sprite_Get(0)->m_radius, 18);  // sqrt(16^2 + 8^2) = 17.89, rounded up
}

TEST_F(SpriteTable, RefusesDamagedBodies) {
    struct Case {
        const char* what;
        // Receives a complete file, with the entry and the list already written, so f.Here()
        // inside a case is the end of the file. The lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*damage)(Bytes&, const EntryAt&, GameChunk&);
    };
    // The undamaged file has 152 bytes. A body length of 4 has room for the count but not for the
    // one reference, and an entry at 152 - 8 = 144 has 8 bytes left for fields that need far more.
    // A texture-page reference 2 bytes before the end cannot hold a 22-byte record.
    const Case cases[] = {
        {"list count past the chunk", [](Bytes&, const EntryAt&, GameChunk& c) { c.bodyLength = 4; }},
        {"entry reference past the file", [](Bytes& f, const EntryAt&, GameChunk& c) { f.Set(c.bodyOffset + 4, f.Here() - 8); }},
        {"bad name reference", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.entry, 0x7FFFFFF0u); }},
        {"negative width", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.entry + 4, uint32_t(-5)); }},
        {"huge frame count", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.frameCount, 0x40000000u); }},
        {"negative frame count", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.frameCount, uint32_t(-1)); }},
        {"texture-page reference past the file", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.firstTpeRef, f.Here() - 2); }},
        {"texture-page reference of none", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.firstTpeRef, 0); }},
        {"more masks than bytes", [](Bytes& f, const EntryAt& e, GameChunk&) { f.Set(e.maskCount, 1000); }},
        // 100000 x 100000 would ask for 10^10 mask bytes: refused by the file's size first.
        {"huge mask area", [](Bytes& f, const EntryAt& e, GameChunk&) {
             // Packed, a row of 100000 pixels takes 12500 bytes, so a single mask would need 1.25
             // * 10^9 bytes of a file that has 152.
             f.Set(e.entry + 4, 100000);
             f.Set(e.entry + 8, 100000);
         }},
        // Each count alone fits; their product overflows 64 bits.
        {"mask count times mask size past 64 bits", [](Bytes& f, const EntryAt& e, GameChunk&) {
             // A packed row here takes 2^28 bytes, so the full product is about 2^28 * 2^31 * 2^31
             // = 2^90. A reader that multiplies before it checks could wrap round to a small size
             // and accept it.
             f.Set(e.entry + 4, 0x7FFFFFFFu);
             f.Set(e.entry + 8, 0x7FFFFFFFu);
             f.Set(e.maskCount, 0x7FFFFFFFu);
         }},
    };
    for (const Case& c : cases) {
        // Called for every case so that the check of slot 0 below speaks for this load and not for
        // the one before, whose bytes have already been destroyed.
        Sprite_Init();
        Bytes f;
        EntrySpec a;
        a.masks = {kMask10};
        const EntryAt e = AddEntry(f, a);
        GameChunk chunk = AddList(f, {e.entry});
        c.damage(f, e, chunk);
        EXPECT_FALSE(Load(f, chunk)) << c.what;
        // Returning false is not enough: a refused chunk must not leave a half-read sprite behind
        // in the table.
        EXPECT_FALSE(Sprite_Exists(0)) << c.what;
    }
}

// ---- faults mended -------------------------------------------------------------

TEST_F(SpriteTable, GameFileSpriteKeepsItsEntriesThroughAddFrameAssignAndDelete) {
    Bytes f;
    EntrySpec a;
    a.masks = {kMask10};
    ASSERT_TRUE(Load(f, AddList(f, {AddEntry(f, a).entry})));
    CSprite* s = Sprite_Get(0);
    // Kept as an address so the later checks can ask for the very same record in the file, which a
    // copy with equal contents would not satisfy.
    const TPE* before = s->GetTPE(0);

    Image img(10, 2, 0xFFFFFFFFu);
    BitmapLoader* loader = BitmapLoader_CreateFromPixels(img.px.data(), img.w, img.h);
    TBitmap* bmp = loader->GetBitmap(0);
    EXPECT_FALSE(s->AddFrame(bmp, false, false, true));  // its entries lie in the file
    bmp->Delete();
    loader->Delete();
    EXPECT_EQ(s->FrameCount(), 2);
    EXPECT_EQ(s->GetTPE(0), before);

    // A copy shares the entries, has no images and no masks; deleting it
    // leaves the file's entries alone (the sanitizer sees any stray free).
    const int32_t copy = Sprite_Duplicate(0);
    ASSERT_TRUE(Sprite_Exists(copy));
    EXPECT_EQ(Sprite_Get(copy)->GetTPE(1), s->GetTPE(1));
    EXPECT_EQ(Sprite_Get(copy)->MaskCount(), 0);
    EXPECT_EQ(Sprite_Get(copy)->m_bboxRight, 8);
    EXPECT_TRUE(Sprite_Delete(copy));

    // An assignment that clears the destination before copying would wipe its own source here. The
    // entries, the frame count and the file's mask all have to survive.
    s->Assign(s);  // onto itself: nothing may be lost
    EXPECT_EQ(s->FrameCount(), 2);
    EXPECT_EQ(s->GetTPE(0), before);
    EXPECT_EQ(s->MaskCount(), 1);
}

TEST(Sprite, AssignToItselfKeepsImages) {
    Image img(4, 4);
    img.Fill(1, 1, 2, 2);
    CSprite s;
    Build(s, img, 1);
    s.Assign(&s);
    ASSERT_EQ(s.ImageCount(), 1);
    // Pixel 5 of a 4-wide image is (1, 1), the first one filled. Unlike the game-file sprite
    // above, this one holds images of its own, which clearing before copying would free.
    EXPECT_EQ(s.Image(0)->pixels[5], 0xFF102030u);
    EXPECT_TRUE(s.m_hasMasks);
}

// ---- frames, box, masks ---------------------------------------------------------

TEST(Sprite, StripCutsEqualFramesDroppingLeftoverColumns) {
    // The frame width is the whole-number quotient: 130 / 4 = 32 with two columns left over.
    // Counts below 1 act as one frame, while 200 frames would be 0 pixels wide, so that load fails
    // with no frames.
    struct Case {
        int32_t frames, expectFrames, expectWidth;
    } cases[] = {{4, 4, 32}, {0, 1, 130}, {-3, 1, 130}, {200, 0, 1}};
    for (const Case& c : cases) {
        Image img(130, 20, 0xFF000000u);
        // The marker shows where the cut falls. If the width were rounded up to 33, this pixel
        // would be the last column of frame 0 instead of the first of frame 1.
        img.px[size_t(0 * 130 + 32)] = 0xFF0000FFu;  // first column of frame 1
        CSprite s;
        const bool ok = s.LoadFromImage(img.px.data(), img.w, img.h, c.frames, true, false, false, 0, 0, true);
        EXPECT_EQ(ok, c.expectFrames > 0) << c.frames;
        EXPECT_EQ(s.FrameCount(), c.expectFrames) << c.frames;
        EXPECT_EQ(s.m_width, c.expectWidth) << c.frames;
        if (c.frames == 4) {
            EXPECT_EQ(s.m_height, 20);
            EXPECT_EQ(s.Image(1)->pixels[0], 0xFF0000FFu);
            EXPECT_EQ(s.GetTPE(3)->w, 32);  // local entries, one per frame
        }
    }
}

TEST(Sprite, ColourKeyTakesTheLowerLeftPixel) {
    Image img(3, 2, 0xFF00FF00u);
    // Rows run from top to bottom, so in a 3 x 2 image index 3 is (0, 1), the lower-left pixel.
    // Index 5 has the same colour and is keyed out too; only index 4 stays solid in that row,
    // hence the mask row 010.
    img.px[3] = 0xFF0000FFu;  // lower-left: blue is the key
    img.px[5] = 0xFF0000FFu;
    CSprite s;
    ASSERT_TRUE(s.LoadFromImage(img.px.data(), 3, 2, 1, true, true, false, 0, 0, false));
    const uint32_t* px = s.Image(0)->pixels;
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    EXPECT_EQ(px[3] >> 24, 0u);
    EXPECT_EQ(px[3] & 0xFFFFFFu, 0x00FF00u);  // took a neighbour's colour
    EXPECT_EQ(MaskRows(s, 0), (std::vector<int>{111, 10}));
}

TEST(Sprite, AutomaticBoxUnitesTheFramesOpaquePixels) {
    Image img(32, 16);
    img.Fill(3, 4, 10, 12);
    // Frame 1 starts at column 16, so within its frame this block spans 5 to 12. Frame 0 has (3,
    // 4) to (10, 12) and frame 1 has (5, 2) to (12, 9), which unite to (3, 2) to (12, 12).
    img.Fill(16 + 5, 2, 16 + 12, 9);
    struct Case {
        int32_t mode;
        bool transparent;
        SpriteRect expect;
    } cases[] = {{0, true, {3, 2, 12, 12}}, {1, true, {0, 0, 15, 15}}, {0, false, {0, 0, 15, 15}}};
    for (const Case& c : cases) {
        CSprite s;
        Build(s, img, 2);
        // The fields are set directly, which changes nothing by itself, so ComputeBoundingBox has
        // to be called before the box reflects them.
        s.m_transparent = c.transparent;
        s.m_bboxMode = c.mode;
        s.ComputeBoundingBox();
        EXPECT_EQ((std::vector<int>{s.m_bboxLeft, s.m_bboxTop, s.m_bboxRight, s.m_bboxBottom}),
                  (std::vector<int>{c.expect.left, c.expect.top, c.expect.right, c.expect.bottom}))
            << c.mode << c.transparent;
    }
    CSprite empty;
    Build(empty, Image(8, 4), 1);
    // With no opaque pixel the box comes out inverted, left beyond right: for 8 x 4 it is left 7,
    // top 3, right 0, bottom 0. Code that uses the box has to expect this.
    EXPECT_EQ((std::vector<int>{empty.m_bboxLeft, empty.m_bboxTop, empty.m_bboxRight, empty.m_bboxBottom}),
              (std::vector<int>{7, 3, 0, 0}));
}

TEST(Sprite, ManualBoxOnlyInManualMode) {
    Image img(8, 8);
    img.Fill(2, 2, 3, 3);
    CSprite s;
    Build(s, img, 1);
    // In automatic mode the given box is ignored, so the right edge stays at 3, the last opaque
    // column.
    s.SetBBox(0, 0, 7, 7);
    EXPECT_EQ(s.m_bboxRight, 3);
    s.SetBBoxMode(1);
    s.SetBBox(1, 1, 5, 5);
    EXPECT_EQ(s.m_bboxRight, 7);
    s.SetBBoxMode(2);
    s.SetBBox(1, 1, 5, 5);
    EXPECT_EQ(s.m_bboxRight, 5);
    // A mode that is not known leaves the current one in place instead of being stored.
    s.SetBBoxMode(9);
    EXPECT_EQ(s.m_bboxMode, 2);
}

TEST(Sprite, PreciseFlagBuildsOrDropsMasks) {
    Image img(4, 4);
    img.Fill(0, 0, 0, 0);
    CSprite s;
    Build(s, img, 1, 0, 0, false);
    EXPECT_FALSE(s.m_hasMasks);
    // The masks are built from the images the sprite already holds, so precision can be switched
    // on after loading without reading the image again.
    s.SetPrecise(true);
    ASSERT_TRUE(s.m_hasMasks);
    EXPECT_EQ(MaskRows(s, 0), (std::vector<int>{1000, 0, 0, 0}));
    s.SetPrecise(false);
    EXPECT_FALSE(s.m_hasMasks);
}

TEST(Sprite, MaskByKind) {
    Image img(8, 4);  // two 4 x 4 frames
    img.Fill(0, 0, 0, 0, 0x01000000u);  // frame 0: one faint pixel
    // Column 7 of the strip is column 3 of frame 1. Together with frame 0's corner pixel it
    // stretches the automatic box over the whole 4 x 4 frame, and the kinds that fill a shape
    // depend on that box.
    img.Fill(7, 3, 7, 3);               // frame 1: its lower-right pixel
    struct Case {
        // Expected rows drop leading zeros, so 100 stands for 0100. Kind 1 fills the box, kinds 2
        // and 3 draw shapes inside it, and kind 0 follows the pixels, where an alpha of 1 is solid
        // at tolerance 0. An unknown kind gives empty masks.
        int32_t kind, tolerance;
        bool separate;
        std::vector<int> frame0, frame1;
    } cases[] = {
        {2, 0, true, {1110, 1110, 1110, 0}, {1110, 1110, 1110, 0}},
        {3, 0, true, {100, 1110, 100, 0}, {100, 1110, 100, 0}},
        {1, 0, true, {1111, 1111, 1111, 1111}, {1111, 1111, 1111, 1111}},
        {0, 0, true, {1000, 0, 0, 0}, {0, 0, 0, 1}},
        {0, 255, true, {1000, 0, 0, 0}, {0, 0, 0, 1}},
        {0, -1, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, 0, false, {1000, 0, 0, 0}, {1000, 0, 0, 1}},  // shared: united with frame 0
        {7, 0, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CSprite s;
        Build(s, img, 2);
        // With separate false there are still two masks, but they are built up in frame order:
        // frame 0 keeps its own pixel, and frame 1 has its own plus frame 0's.
        s.CollisionMask(c.separate, 0, {0, 0, 0, 0}, c.kind, c.tolerance);
        ASSERT_EQ(s.MaskCount(), 2);
        EXPECT_EQ(MaskRows(s, 0), c.frame0) << c.kind << " " << c.tolerance;
        EXPECT_EQ(MaskRows(s, 1), c.frame1) << c.kind << " " << c.tolerance;
    }
    CSprite s;
    Build(s, img, 2);
    // The box covers columns 1 to 9 of a 4-wide frame, so only columns 1 to 3 of rows 1 and 2
    // become solid. The sprite still keeps the unclipped right edge of 9, and the mode passed here
    // is not stored.
    s.CollisionMask(true, 2, {1, 1, 9, 2}, 1, 0);  // manual box past the image is clipped
    EXPECT_EQ(MaskRows(s, 0), (std::vector<int>{0, 111, 111, 0}));
    EXPECT_EQ(s.m_bboxRight, 9);
    EXPECT_EQ(s.m_bboxMode, 0);
}

// ---- collisions --------------------------------------------------------------------

TEST(SpriteCollision, PointMapsThroughScaleAndRotation) {
    Image img(16, 16);
    // The only solid pixel lies one to the right of the origin (8, 8), so a hit shows that the
    // room point was mapped back to exactly (9, 8).
    img.Fill(9, 8, 9, 8);
    CSprite s;
    Build(s, img, 1, 8, 8);
    const SpriteRect box{84, 42, 116, 58};
    struct Case {
        // A room point is taken relative to the placement, turned back, divided by the scale and
        // moved by the origin. At 90 degrees, (100, 49) is one above the origin and turns back to
        // one right of it, pixel (9, 8); (101, 50) turns back to (8, 9), which is clear.
        int32_t px, py;
        float sx, angle;
        bool hit;
    } cases[] = {
        {103, 50, 2, 0, true},   // 3 / 2 + 8 = 9.5 -> 9
        {102, 50, 2, 0, true},   // 1 + 8 = 9
        {97, 50, 2, 0, false},   // -1.5 + 8 = 6.5 -> 6
        {101, 50, 1, 0, true},
        {100, 49, 1, 90, true},  // a quarter turn brings (9, 8) above the origin
        {101, 50, 1, 90, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.CollisionPoint(0, At(100, 50, box, c.sx, 1, c.angle), c.px, c.py), c.hit)
            << c.px << "," << c.py << " scale " << c.sx << " angle " << c.angle;
    // Repeats the miss at x = 97 with pixel (6, 8) now solid. The hit proves the earlier point did
    // reach pixel 6 and was not simply outside the mask. A new sprite is needed because s was
    // built before this change.
    img.Fill(6, 8, 6, 8);
    CSprite t;
    Build(t, img, 1, 8, 8);
    EXPECT_TRUE(t.CollisionPoint(0, At(100, 50, box, 2), 97, 50));

    CSprite noMasks;
    // The point (0, 0) is far outside the box passed in and the answer is still true, so without
    // masks this call does not test the box itself.
    Build(noMasks, img, 1, 8, 8, false);
    EXPECT_TRUE(noMasks.CollisionPoint(0, At(100, 50, box), 0, 0));  // the box alone decides
}

TEST(SpriteCollision, SpriteAgainstSprite) {
    Image left(4, 4), full(4, 4, 0xFF000000u);
    left.Fill(0, 0, 0, 3);  // only column 0 solid
    // a and aBox come from the same image, but only a has masks, so a pair of cases that differ
    // only in the sprite shows what the masks add.
    CSprite a, b, aBox;
    Build(a, left, 1);
    Build(b, full, 1);
    Build(aBox, left, 1, 0, 0, false);
    struct Case {
        // In the first case the boxes share columns 2 and 3, where a is empty. In the half-turn
        // cases a's pixel (x, y) lands at (px - x, py - y): placed at x = 3 its solid column meets
        // b's left edge, while placed at x = 4 it lies just past b's last column, 3.
        const CSprite* first;
        SpritePlacement p, q;
        bool hit;
    } cases[] = {
        // Boxes overlap only over a's empty columns.
        {&a, At(0, 0, {0, 0, 3, 3}), At(2, 0, {2, 0, 5, 3}), false},
        {&aBox, At(0, 0, {0, 0, 3, 3}), At(2, 0, {2, 0, 5, 3}), true},
        {&a, At(0, 0, {0, 0, 3, 3}), At(0, 2, {0, 2, 3, 5}), true},
        // Scaled 2: a's solid column covers room x 0 and 1.
        {&a, At(0, 0, {0, 0, 7, 7}, 2, 2), At(1, 0, {1, 0, 4, 3}), true},
        {&a, At(0, 0, {0, 0, 7, 7}, 2, 2), At(2, 0, {2, 0, 5, 3}), false},
        // Rotated a half turn about its origin: its solid column lies at x = 0,
        // everything else to the left.
        {&a, At(3, 3, {0, 0, 3, 3}, 1, 1, 180), At(3, 0, {3, 0, 6, 3}), true},
        {&a, At(4, 0, {1, 0, 4, 3}, 1, 1, 180), At(0, 0, {0, 0, 3, 3}), false},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_EQ(c.first->CollisionSprite(0, c.p, &b, 0, c.q), c.hit) << "case " << i++;
    CSprite none;
    // A sprite without frames hits nothing, even where the two boxes coincide.
    EXPECT_FALSE(none.CollisionSprite(0, At(0, 0, {0, 0, 3, 3}), &b, 0, At(0, 0, {0, 0, 3, 3})));
}

TEST(SpriteCollision, RectangleEllipseAndLine) {
    Image img(8, 8);
    // One solid pixel at (6, 1) decides everything below: a shape hits exactly when it covers that
    // pixel.
    img.Fill(6, 1, 6, 1);
    CSprite s;
    Build(s, img, 1);
    const SpritePlacement p = At(0, 0, {0, 0, 7, 7});
    EXPECT_TRUE(s.CollisionRectangle(0, p, {5, 0, 9, 1}));
    EXPECT_FALSE(s.CollisionRectangle(0, p, {0, 2, 9, 9}));
    EXPECT_TRUE(s.CollisionEllipse(0, p, {4, 1, 8, 1}));   // flat ellipse along row 1
    EXPECT_TRUE(s.CollisionEllipse(0, p, {3, -2, 9, 4}));   // centre (6, 1)
    EXPECT_FALSE(s.CollisionEllipse(0, p, {0, 0, 4, 4}));
    struct Line {
        // Lines appear with their ends swapped as well, since the order of the ends must not
        // change the answer. From (5, -2) to (7, 4), x grows by a third for each row, so at y = 1
        // it is 6. From (0, 2) to (12, 4), y is 3 at x = 6, which misses.
        int32_t x1, y1, x2, y2;
        bool hit;
    } lines[] = {
        {2, 1, 10, 1, true},   {10, 1, 2, 1, true},  // horizontal: the rectangle test
        {6, -5, 6, 20, true},  {0, 0, 12, 2, true},  // y = x / 6 passes (6, 1)
        {12, 2, 0, 0, true},   {0, 2, 12, 4, false},
        {5, -2, 7, 4, true},   {7, 4, 5, -2, true},  // steep: stepped along y
    };
    for (const Line& l : lines)
        EXPECT_EQ(s.CollisionLine(0, p, l.x1, l.y1, l.x2, l.y2), l.hit) << l.x1 << "," << l.y1 << "-" << l.x2 << ","
                                                                        << l.y2;
}

// ---- copies and the table ------------------------------------------------------------

TEST(Sprite, MergeAndAlphaFromSprite) {
    Image a(4, 2, 0xFF808080u), b(2, 1, 0xFF000000u);
    CSprite s, t;
    Build(s, a, 1);
    Build(t, b, 1);
    ASSERT_TRUE(s.Merge(&t));
    EXPECT_EQ(s.FrameCount(), 2);
    EXPECT_EQ(s.Image(1)->width, 4);  // stretched to this sprite's size
    EXPECT_EQ(s.GetTPE(1)->w, 4);
    // Source and destination are the same object, so the number of frames to copy must be fixed
    // before the first is added. Otherwise the loop would chase its own growing end.
    ASSERT_TRUE(s.Merge(&s));  // into itself: doubles
    EXPECT_EQ(s.FrameCount(), 4);

    s.SetAlphaFromSprite(&t);  // black, 2 x 1: alpha 0 over the common area only
    // The one frame of t is applied to the first and the last frame of s alike. Pixel 1 is inside
    // the common 2 x 1 area and loses its alpha; pixel 2 lies just outside and keeps it.
    for (int32_t frame : {0, 3}) {
        EXPECT_EQ(s.Image(frame)->pixels[1] >> 24, 0u);
        EXPECT_EQ(s.Image(frame)->pixels[2] >> 24, 0xFFu);
    }
}

TEST(Sprite, FrameBoundsAndBitmapCopy) {
    Image img(4, 3);
    img.Fill(1, 1, 2, 1, 0x80112233u);
    CSprite s;
    Build(s, img, 1);
    // Right and bottom are one past the last pixel here, 4 and 3 for a 4 x 3 image, unlike the
    // m_bbox fields, which name the last pixel itself.
    const SpriteRect r = s.GetFrameBounds(0);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 4, 3}));  // local entry
    EXPECT_EQ(s.GetFrameBounds(1).right, 0);
    TBitmap* bmp = s.GetFrameDIB32(0);
    ASSERT_NE(bmp, nullptr);
    // Pixel (1, 1) starts at byte (1 * 4 + 1) * 4 = 20. The sprite's 0x80112233 comes out as the
    // bytes red, green, blue, alpha. The bitmap belongs to the caller, who has to delete it.
    const uint8_t* px = bmp->Pixels() + (1 * 4 + 1) * 4;
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0x11, 0x22, 0x33, 0x80}));
    bmp->Delete();
    EXPECT_EQ(s.GetFrameDIB32(-1), nullptr);
}

TEST_F(SpriteTable, RunTimeSlotsGrowAndCopy) {
    const int32_t first = Sprite_AddEmpty();
    EXPECT_STREQ(Sprite_GetName(first), "__newsprite0");
    Image img(4, 4);
    img.Fill(1, 1, 2, 2);
    Build(*Sprite_Get(first), img, 1, 2, 2);

    const int32_t copy = Sprite_Duplicate(first);
    EXPECT_EQ(copy, 1);
    // A copy is named after its own number, not after its source. It takes over origin, box and
    // masks, but its images are separate storage, so deleting the first sprite leaves them intact.
    EXPECT_STREQ(Sprite_Get(copy)->m_name, "__newsprite1");
    EXPECT_EQ(Sprite_Get(copy)->m_xOrigin, 2);
    EXPECT_EQ(Sprite_Get(copy)->m_bboxRight, 2);
    EXPECT_TRUE(Sprite_Get(copy)->m_hasMasks);
    EXPECT_NE(Sprite_Get(copy)->Image(0), Sprite_Get(first)->Image(0));

    EXPECT_TRUE(Sprite_Delete(first));
    EXPECT_FALSE(Sprite_Delete(first));
    EXPECT_EQ(Sprite_AddEmpty(), 2);  // numbers are never reused
    EXPECT_EQ(Sprite_Duplicate(first), -1);
    EXPECT_TRUE(Sprite_Assign(first, copy));  // refills the empty slot
    EXPECT_STREQ(Sprite_GetName(first), "__newsprite0");
    EXPECT_EQ(Sprite_Get(first)->FrameCount(), 1);
    // Assigning can refill a slot that was emptied, but it does not create one: number 7 was never
    // handed out.
    EXPECT_FALSE(Sprite_Assign(7, copy));
}

}  // namespace
