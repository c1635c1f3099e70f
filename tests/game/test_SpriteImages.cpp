// Sprites from image files and web addresses: strips cut into frames, the
// colour key, failed adds giving their slot up, replacing, the delivery of a
// downloaded image, and frames appended from captures and merges.
#include "ImageFiles.h"
#include "support/StderrCapture.h"
#include "support/TestGame.h"

#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/Http.h"
#include "game/Sprite.h"
#include "game/GameData.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imagefiles;

// Gives each test a freshly started game whose image-loaded hook records its arguments in
// g_mapCall, so a test can read back what a delivered download reported.
class SpriteFiles : public Folders {
protected:
    void SetUp() override {
        Folders::SetUp();
        GameHooks hooks = Test_GameHooks();
        // The hook has to be in place before the restart, because the restart is what hands the
        // hooks to the game.
        hooks.imageLoadedMap = RecordMap;
        Test_RestartGame(hooks);
        // g_mapCall is shared by all tests in this program, so it is cleared to keep one test from
        // passing on values recorded by another.
        g_mapCall = {};
    }
    // The last two flags here are transparent, then precise, while Sprite_Add takes precise first.
    // The origin is fixed at (3, 4), which the tests read back.
    static int32_t Add(const char* name, int32_t frames = 1, bool transparent = false, bool precise = false) {
        return Sprite_Add(name, frames, precise, transparent, false, true, 3, 4);
    }
};

// Indexes with the image's own width, top row first. Neither the frame nor the position is
// checked, so both must be valid.
uint32_t Px(const CSprite* s, int32_t frame, int32_t x, int32_t y) {
    const SpriteImage* im = s->Image(frame);
    return im->pixels[size_t(y) * size_t(im->width) + size_t(x)];
}

TEST_F(SpriteFiles, AddCutsTheImageIntoFramesSideBySide) {
    Pixels strip(130, 20);
    // Storing the column number in the low byte lets a check on any pixel tell which column of the
    // strip it was cut from.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 130; ++x) strip.At(x, y) = 0xFF000000u | uint32_t(x);  // blue = column
    GameFile("strip.png", PngBytes(strip));

    struct Case {
        // A count below 1 acts as one frame. 130 frames is the largest count this strip allows,
        // leaving one column for each.
        int32_t frames, count, width;
    } cases[] = {{4, 4, 32}, {0, 1, 130}, {-3, 1, 130}, {130, 130, 1}};
    for (const Case& c : cases) {
        const int32_t index = Add("strip.png", c.frames);
        ASSERT_EQ(index, Sprite_Number() - 1) << c.frames;
        const CSprite* s = Sprite_Get(index);
        EXPECT_EQ(s->FrameCount(), c.count) << c.frames;
        EXPECT_EQ(s->m_width, c.width) << c.frames;
        EXPECT_EQ(s->m_height, 20);
        EXPECT_EQ(s->m_xOrigin, 3);
        EXPECT_EQ(s->m_yOrigin, 4);
        EXPECT_EQ(Sprite_GetName(index), "__newsprite" + std::to_string(index));
        ASSERT_NE(s->GetTPE(c.count - 1), nullptr);  // drawable through entries of its own
        EXPECT_EQ(s->GetTPE(c.count - 1)->w, c.width);
    }
    // The 4-frame cut: frame 1 starts at column 32; columns 128 and 129 are dropped.
    const CSprite* four = Sprite_Get(0);
    EXPECT_EQ(Px(four, 1, 0, 0) & 0xFFu, 32u);
    // The last column of the last frame is 3 * 32 + 31 = 127, so the frames together use columns 0
    // to 127.
    EXPECT_EQ(Px(four, 3, 31, 19) & 0xFFu, 127u);
}

TEST_F(SpriteFiles, TransparentKeysOutTheLowerLeftColourElseKeepsTheFileAlpha) {
    Pixels img(4, 4, 0x80FF0000u);  // half-transparent red, lower-left included
    img.At(1, 0) = img.At(2, 0) = img.At(1, 1) = img.At(2, 1) = 0x800000FFu;  // blue block
    GameFile("keyed.png", PngBytes(img));

    const CSprite* keyed = Sprite_Get(Add("keyed.png", 1, true, true));
    EXPECT_EQ(Px(keyed, 0, 0, 0) >> 24, 0u);     // key colour: gone
    EXPECT_EQ(Px(keyed, 0, 1, 0) >> 24, 0xFFu);  // the file's alpha is discarded
    // Only the blue block, columns 1 and 2 of rows 0 and 1, is still opaque after keying, and the
    // automatic box shrinks to it.
    EXPECT_EQ((std::vector<int32_t>{keyed->m_bboxLeft, keyed->m_bboxTop, keyed->m_bboxRight, keyed->m_bboxBottom}),
              (std::vector<int32_t>{1, 0, 2, 1}));
    EXPECT_TRUE(keyed->m_hasMasks);

    const CSprite* plain = Sprite_Get(Add("keyed.png", 1, false, true));
    EXPECT_EQ(Px(plain, 0, 0, 0), 0x80FF0000u);
    EXPECT_EQ(Px(plain, 0, 1, 1), 0x800000FFu);
    EXPECT_EQ(plain->m_bboxRight, 3);  // not transparent: the full image
}

// Each failure also says why on standard error, as failures do.
TEST_F(SpriteFiles, FailedAddsGiveTheirSlotUpAndStartNoDownload) {
    GameFile("photo.jpg", JpegBytes(8, 8, 10, 200, 30));  // local files are always PNG
    GameFile("notes.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // Cutting 3 columns into 4 frames leaves 3 / 4 = 0 columns each, so a readable image is
    // refused with the same line as an unreadable one.
    GameFile("thin.png", PngBytes(Pixels(3, 2)));
    // One sprite that exists beforehand gives the count a known value. After each failed add the
    // count must still be first + 1.
    const int32_t first = Sprite_AddEmpty();
    StderrCapture said;
    const std::string missing = ": no such file in the save area or the game folder\n";
    const std::string unread = ": not an image that can be read\n";
    struct Case {
        const char* name;
        int32_t frames;
        std::string says;  // the line on standard error
    } cases[] = {{nullptr, 1, ""},
                 {"missing.png", 1, "quillmere: cannot add a sprite from missing.png" + missing},
                 {"photo.jpg", 1, "quillmere: cannot add a sprite from photo.jpg" + unread},
                 {"notes.png", 1, "quillmere: cannot add a sprite from notes.png" + unread},
                 {"thin.png", 4, "quillmere: cannot add a sprite from thin.png" + unread},  // under a pixel a frame
                 {"HTTP://127.0.0.1:9/a.png", 1, "quillmere: cannot add a sprite from HTTP://127.0.0.1:9/a.png" + missing}};
    const int32_t ids = Http_NextRequestId();
    for (const Case& c : cases) {
        said.Clear();
        EXPECT_EQ(Add(c.name, c.frames), -1) << (c.name ? c.name : "null");
        EXPECT_EQ(Sprite_Number(), first + 1) << (c.name ? c.name : "null");
        // The decoder may say what it found first.
        const std::string text = said.Text();
        // Only the end of the text is compared. The size test comes first because subtracting a
        // longer expected line from a shorter text would wrap round, the sizes being unsigned.
        EXPECT_EQ(text.size() < c.says.size() ? text : text.substr(text.size() - c.says.size()), c.says) << text;
    }
    said.End();
    EXPECT_EQ(Http_NextRequestId(), ids);
    GameFile("ok.png", PngBytes(Pixels(2, 2)));
    // The next successful add gets the very next number, so the failed ones used none up.
    EXPECT_EQ(Add("ok.png"), first + 1);
}

TEST_F(SpriteFiles, UpperCaseSchemeNamesAFileAndTheSaveAreaComesFirst) {
    GameFile("HTTPS_art.png", PngBytes(Pixels(2, 5)));
    const int32_t ids = Http_NextRequestId();
    const int32_t art = Add("HTTPS_art.png");
    ASSERT_GE(art, 0);
    EXPECT_EQ(Sprite_Get(art)->m_height, 5);
    EXPECT_EQ(Http_NextRequestId(), ids);

    GameFile("both.png", PngBytes(Pixels(5, 5)));
    SaveFile("both.png", PngBytes(Pixels(7, 3)));
    // The two files differ in size so that the result names its origin: a width of 7 can only come
    // from the save area, 5 from the game folder.
    EXPECT_EQ(Sprite_Get(Add("both.png"))->m_width, 7);
}

TEST_F(SpriteFiles, DeletedNumbersAreNeverReused) {
    GameFile("a.png", PngBytes(Pixels(2, 2)));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Add("a.png"), i);
    // The last sprite is the telling one to delete: a table that shrank, or that searched for a
    // free slot, would hand out 5 again.
    ASSERT_TRUE(Sprite_Delete(5));
    EXPECT_EQ(Add("a.png"), 6);
    EXPECT_FALSE(Sprite_Exists(5));
    EXPECT_STREQ(Sprite_GetName(5), "<undefined>");
}

TEST_F(SpriteFiles, ReplaceKeepsTheOldFramesWhenTheFileFails) {
    GameFile("a.png", PngBytes(Pixels(4, 2)));
    GameFile("b.png", PngBytes(Pixels(6, 3)));
    GameFile("bad.png", {1, 2, 3});
    const int32_t index = Add("a.png", 2);
    struct Case {
        int32_t index;
        // The cases are unreadable content, a missing file, no name, a negative number and a
        // number one past the table. None of them may touch the existing sprite, which keeps its
        // two frames of width 2.
        const char* name;
    } failures[] = {{index, "bad.png"}, {index, "missing.png"}, {index, nullptr}, {-1, "b.png"}, {index + 1, "b.png"}};
    StderrCapture capture;
    for (const Case& c : failures) {
        EXPECT_FALSE(Sprite_Replace(c.index, c.name, 3, false, false, false, true, 0, 0)) << c.index;
        EXPECT_EQ(Sprite_Get(index)->FrameCount(), 2);
        EXPECT_EQ(Sprite_Get(index)->m_width, 2);
    }
    capture.End();
    const std::string said = capture.Text();
    const std::string sprite = "quillmere: cannot replace sprite " + std::to_string(index) + " from ";
    // Looks for both lines as one piece of text, so they must appear in this order with nothing
    // printed between them.
    EXPECT_NE(said.find(sprite + "bad.png: not an image that can be read\n" + sprite +
                        "missing.png: no such file in the save area or the game folder\n"),
              std::string::npos)
        << said;
    ASSERT_TRUE(Sprite_Replace(index, "b.png", 3, false, false, false, true, 0, 0));
    // The 6 x 3 image gives three frames of 6 / 3 = 2 columns, the same width as before, so it is
    // the count and the height that show the change.
    EXPECT_EQ(Sprite_Get(index)->FrameCount(), 3);
    EXPECT_EQ(Sprite_Get(index)->m_height, 3);

    // An emptied slot gets a sprite again, under its old number and name.
    ASSERT_TRUE(Sprite_Delete(index));
    ASSERT_TRUE(Sprite_Replace(index, "b.png", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->m_index, index);
    EXPECT_EQ(Sprite_GetName(index), "__newsprite" + std::to_string(index));
}

TEST_F(SpriteFiles, DownloadedImagesChooseTheirDecoderByExtension) {
    const std::vector<uint8_t> png = PngBytes(Pixels(8, 4, 0xFF102030u));
    const std::vector<uint8_t> jpeg = JpegBytes(8, 4, 200, 10, 10);
    struct Case {
        // The extension chooses the first decoder, whatever its case, and PNG is tried when JPEG
        // fails. It does not work the other way: a JPEG under a .png name gives no frames. A 404
        // gives none either, even with a good body. Only the missing body is reported as -1.
        const char* url;
        int32_t status;
        const std::vector<uint8_t>* body;
        int32_t frames;  // after delivery
        int32_t mapStatus;
    } cases[] = {
        {"http://h/pic.JPG", 200, &jpeg, 2, 0},   {"https://h/pic.jpeg", 200, &png, 2, 0},  // JPEG fails: PNG
        {"http://h/pic.png", 200, &jpeg, 0, 0},   {"http://h/pic.png", 404, &png, 0, 0},
        {"http://h/pic.png", 200, nullptr, 0, -1}, {"http://h/pic.gif?x=1", 200, &png, 2, 0},
    };
    const std::vector<uint8_t> none;
    for (const Case& c : cases) {
        const int32_t index = Sprite_AddEmpty();
        // This stands for the record that travels with a request: slot, frame count, origin and
        // flags. The transparent flag is left out, so no colour is keyed from these images.
        SpriteImageRequest record{index, 2, 1, 1, SPRITE_REQUEST_PRECISE};
        Download d(c.url, c.status, c.body ? *c.body : none);
        int32_t map = 0;
        EXPECT_EQ(Sprite_OnImageLoaded(d.request, &record, &map), 60);
        EXPECT_EQ(map, 77);
        EXPECT_EQ(g_mapCall.url, c.url);
        EXPECT_EQ(g_mapCall.index, index);
        EXPECT_EQ(g_mapCall.httpStatus, c.status);
        EXPECT_EQ(g_mapCall.status, c.mapStatus) << c.url;
        EXPECT_EQ(Sprite_Get(index)->FrameCount(), c.frames) << c.url << " " << c.status;
    }
    // The JPEG was cut in two 4 x 4 frames, not made transparent.
    EXPECT_EQ(Sprite_Get(0)->m_width, 4);
    EXPECT_EQ(Px(Sprite_Get(0), 0, 0, 0) >> 24, 0xFFu);

    // An emptied slot is left alone; its event still comes, with its map.
    const int32_t gone = Sprite_AddEmpty();
    // The sprite goes away between the request and the delivery. A late image must not bring it
    // back.
    Sprite_Delete(gone);
    SpriteImageRequest record{gone, 1, 0, 0, 0};
    Download d("http://h/a.png", 200, png);
    int32_t map = 0;
    EXPECT_EQ(Sprite_OnImageLoaded(d.request, &record, &map), 60);
    EXPECT_EQ(map, 77);
    EXPECT_EQ(g_mapCall.index, gone);
    EXPECT_FALSE(Sprite_Exists(gone));
}

TEST_F(SpriteFiles, WebAddressesAnswerAtOnceWithAnEmptySprite) {
    const int32_t before = Http_NextRequestId();
    const int32_t index = Sprite_Add("http://127.0.0.1:9/a.png", 3, true, true, false, true, 5, 6);
    ASSERT_EQ(index, 0);
    // The number is valid at once, but the sprite has no frames until the image is delivered, so a
    // caller has to cope with a count of 0.
    EXPECT_EQ(Sprite_Get(index)->FrameCount(), 0);
    ASSERT_NE(Http_NextRequestId(), before);  // the request carries the cut
    // The cut travels in the request's user pointer, because the image arrives long after
    // Sprite_Add has returned. The record is read before the shutdown below.
    const auto* record = static_cast<const SpriteImageRequest*>(Http_FirstRequest()->user);
    EXPECT_EQ(record->index, index);
    EXPECT_EQ(record->frames, 3);
    EXPECT_EQ(record->xorig, 5);
    EXPECT_EQ(record->flags, SPRITE_REQUEST_PRECISE | SPRITE_REQUEST_TRANSPARENT | SPRITE_REQUEST_PRELOAD);
    // A replacement from a web address answers false here, although adding from one returned a
    // usable number straight away.
    EXPECT_FALSE(Sprite_Replace(index, "https://127.0.0.1:9/b.png", 1, false, false, false, false, 0, 0));
    Http_Shutdown();
}

// ---- frames from captures and other sprites ---------------------------------------

TBitmap* Capture(int32_t w, int32_t h, uint32_t argb) {
    TBitmap* b = TBitmap_Create();
    b->SetKind(7);
    b->SetWidth(w);
    b->SetHeight(h);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int32_t size = 0;
        // Asks for the address of each row instead of computing it, so nothing is assumed about
        // how the rows are laid out in memory.
        b->GetScanLine(y, &row, &size);
        for (int32_t x = 0; x < w; ++x) memcpy(row + x * 4, &argb, 4);
    }
    return b;
}

TEST(SpriteBuilders, AddFrameStretchesToTheSpriteSize) {
    CSprite s;
    TBitmap* big = Capture(6, 4, 0xFF112233u);
    TBitmap* small = Capture(3, 2, 0x80445566u);
    ASSERT_TRUE(s.AddFrame(big, false, false, false));  // the first frame sets the size
    ASSERT_TRUE(s.AddFrame(small, false, false, true));
    // Both bitmaps are deleted before the sprite is examined, so the checks below hold only
    // because AddFrame copied the pixels.
    big->Delete();
    small->Delete();
    EXPECT_EQ(s.FrameCount(), 2);
    EXPECT_EQ(s.Image(1)->width, 6);
    EXPECT_EQ(s.Image(1)->height, 4);
    // Index 23 is the last pixel, (5, 3) of 6 x 4. Halved, it falls on (2, 1), the last pixel of
    // the 3 x 2 source.
    EXPECT_EQ(s.Image(1)->pixels[23], 0x80445566u);  // nearest neighbour, alpha kept
    EXPECT_EQ(s.GetTPE(1)->w, 6);
}

TEST(SpriteBuilders, MergeReportsSpritesWithoutImages) {
    // With errors not shown, a report can be read back from Script_State.error.last, which the
    // loop below does.
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    CSprite withImages, without;
    TBitmap* b = Capture(2, 2, 0xFF000000u);
    ASSERT_TRUE(withImages.CreateFromBitmap(b, true, false, false, true, 0, 0, false));
    b->Delete();
    struct Case {
        CSprite* dest;
        const CSprite* source;
        const char* report;
    } cases[] = {
        {&without, &withImages, "sprite_merge() requires the destination sprite to have been duplicated"},
        {&withImages, &without, "sprite_merge() requires the source sprite to have been duplicated"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.dest->Merge(c.source));
        // Must stop the test when no report was made, because building a std::string from a null
        // pointer is undefined.
        ASSERT_NE(Script_State.error.last, nullptr);
        EXPECT_NE(std::string(Script_State.error.last).find(c.report), std::string::npos) << Script_State.error.last;
    }
    // A refused merge changes neither side: the counts are still 1 and 0 after both attempts.
    EXPECT_EQ(withImages.FrameCount(), 1);
    EXPECT_EQ(without.FrameCount(), 0);
}

}  // namespace
