// Backgrounds with images of their own: files (the colour key, the file's own
// alpha, failed adds giving their slot up, replacing), downloads, colours,
// gradients, alpha from another background, and copies.
#include "ImageFiles.h"
#include "support/TestGame.h"

#include "base/Http.h"
#include "game/Background.h"
#include "game/GameData.h"
#include "graphics/Bitmap32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imagefiles;

// Each test writes image files into the private folders, or hands over a finished download, and
// then checks the size, flags and pixels of the backgrounds made from them. SetUp restarts the
// game with RecordMap as the map maker, so that what the download callback reports ends up in
// g_mapCall. That record is global and is reset for each test.
class BackgroundFiles : public Folders {
protected:
    void SetUp() override {
        Folders::SetUp();
        GameHooks hooks = Test_GameHooks();
        hooks.imageLoadedMap = RecordMap;
        Test_RestartGame(hooks);
        g_mapCall = {};
    }
};

// Returns the 0xAARRGGBB pixel at (x, y), with rows stored one after another from the top. The
// background must have an image of its own, as GetImage() is used without a null check.
uint32_t Px(const CBackground* b, int32_t x, int32_t y) {
    const CBitmap32* im = b->GetImage();
    return im->GetPixelBlock(nullptr)[size_t(y) * size_t(im->GetWidth()) + size_t(x)];
}

// The key colour is the red at (0, 2), so the red pixel (0, 0) is keyed and the blue one (2, 0) is
// not. With the key, Background_Add makes the blue pixel opaque (0x80 becomes 0xFF), while
// Background_AddAlpha leaves it at 0x80. Without the key, Background_Add leaves both pixels at
// 0x80.
TEST_F(BackgroundFiles, AddKeysOutTheLowerLeftColourOrKeepsTheFileAlpha) {
    Pixels img(5, 3, 0x80FF0000u);  // half-transparent red, lower-left included
    img.At(2, 0) = 0x800000FFu;
    GameFile("bg.png", PngBytes(img));
    struct Case {
        int32_t (*add)(const char*);
        bool transparent;
        uint32_t keyed, other;  // pixels (0, 0) and (2, 0) afterwards
    } cases[] = {
        {[](const char* n) { return Background_Add(n, true, false, true); }, true, 0x00u, 0xFFu},
        {[](const char* n) { return Background_Add(n, false, false, true); }, false, 0x80u, 0x80u},
        // The alpha forms keep the file's alpha and still key the colour out.
        {[](const char* n) { return Background_AddAlpha(n, true); }, true, 0x00u, 0x80u},
    };
    for (const Case& c : cases) {
        const int32_t index = c.add("bg.png");
        ASSERT_EQ(index, Background_Number() - 1);
        const CBackground* b = Background_Get(index);
        EXPECT_EQ(Background_GetName(index), "__newbackground" + std::to_string(index));
        EXPECT_EQ(b->GetWidth(), 5);
        EXPECT_EQ(b->GetHeight(), 3);
        EXPECT_EQ(b->GetTransparent(), c.transparent);
        EXPECT_EQ(b->GetTPE(), nullptr);
        ASSERT_NE(b->GetImage(), nullptr);
        EXPECT_EQ(Px(b, 0, 0) >> 24, c.keyed) << index;
        EXPECT_EQ(Px(b, 2, 0) >> 24, c.other) << index;
        // Keying works on alpha alone; the blue stays blue in all three forms.
        EXPECT_EQ(Px(b, 2, 0) & 0xFFFFFFu, 0x0000FFu);
    }
}

TEST_F(BackgroundFiles, FailedAddsGiveTheirSlotUp) {
    GameFile("photo.jpg", JpegBytes(8, 8, 10, 200, 30));  // local files are always PNG
    GameFile("notes.png", {'t', 'e', 'x', 't'});
    const int32_t first = Background_AddEmpty();
    const int32_t ids = Http_NextRequestId();
    for (const char* name : {static_cast<const char*>(nullptr), "missing.png", "photo.jpg", "notes.png",
                             "HTTP://127.0.0.1:9/a.png"}) {
        EXPECT_EQ(Background_Add(name, false, false, false), -1) << (name ? name : "null");
        EXPECT_EQ(Background_AddAlpha(name, false), -1) << (name ? name : "null");
        EXPECT_EQ(Background_Number(), first + 1);
    }
    EXPECT_EQ(Http_NextRequestId(), ids);
    GameFile("ok.png", PngBytes(Pixels(2, 2)));
    // The failed adds took their slots back off the end, so this one gets the very next number.
    // Background_Delete differs: it leaves an emptied slot in place.
    EXPECT_EQ(Background_Add("ok.png", false, false, false), first + 1);
}

TEST_F(BackgroundFiles, ReplaceKeepsTheOldImageWhenTheFileFails) {
    GameFile("a.png", PngBytes(Pixels(4, 2)));
    GameFile("b.png", PngBytes(Pixels(6, 3, 0x80123456u)));
    GameFile("bad.png", {1, 2, 3});
    SaveFile("b.png", PngBytes(Pixels(9, 9)));  // the save area comes first
    const int32_t index = Background_Add("a.png", false, false, false);
    struct Case {
        int32_t index;
        // The first three have a good slot and a name that can't be loaded; the last two have a
        // good file but no such slot, below and just past the table.
        const char* name;
    } failures[] = {{index, "bad.png"}, {index, "missing.png"}, {index, nullptr}, {-1, "a.png"}, {index + 1, "a.png"}};
    for (const Case& c : failures) {
        EXPECT_FALSE(Background_Replace(c.index, c.name, false, false, false)) << c.index;
        EXPECT_FALSE(Background_ReplaceAlpha(c.index, c.name, false)) << c.index;
        EXPECT_EQ(Background_Get(index)->GetWidth(), 4);
        EXPECT_NE(Background_Get(index)->GetImage(), nullptr);
    }
    ASSERT_TRUE(Background_Replace(index, "b.png", false, false, false));
    // 9 is the width of the save area's b.png; the game folder's copy is 6 wide.
    EXPECT_EQ(Background_Get(index)->GetWidth(), 9);

    // An emptied slot gets a background again; a web address answers false
    // at once, and the slot waits, empty, for the image.
    ASSERT_TRUE(Background_Delete(index));
    const int32_t ids = Http_NextRequestId();
    EXPECT_FALSE(Background_Replace(index, "http://127.0.0.1:9/b.png", true, false, true));
    ASSERT_TRUE(Background_Exists(index));
    EXPECT_EQ(Background_Get(index)->GetWidth(), 0);
    ASSERT_NE(Http_NextRequestId(), ids);
    // Read before the next address is added, while this is the one request the test has started.
    // The record carries the slot number and flags until the image arrives.
    const auto* record = static_cast<const BackgroundImageRequest*>(Http_FirstRequest()->user);
    EXPECT_EQ(record->index, index);
    // The arguments true, false, true are transparent, smooth and preload, so the smooth bit stays
    // clear.
    EXPECT_EQ(record->flags, BACKGROUND_REQUEST_TRANSPARENT | BACKGROUND_REQUEST_PRELOAD);
    const int32_t added = Background_Add("https://127.0.0.1:9/c.png", false, true, false);
    // Unlike a failed file, a web address keeps its new slot, which has no image until the
    // download is done.
    EXPECT_EQ(added, index + 1);
    EXPECT_EQ(Background_Get(added)->GetImage(), nullptr);
    // The test waits for neither download, so HTTP is shut down before TearDown removes the
    // folders.
    Http_Shutdown();
}

// The extension picks the decoder whatever its case: .JPG reads as JPEG, and .png or no extension
// as PNG. PNG bytes under .jpeg or .gif leave the slot empty. The status given to the map maker is
// -1 just for the empty body; a 404 or an undecoded image still reports 0, so it does not tell
// whether an image was set.
TEST_F(BackgroundFiles, DownloadedImagesChooseTheirDecoderByExtension) {
    const std::vector<uint8_t> png = PngBytes(Pixels(8, 4, 0xFF102030u));
    const std::vector<uint8_t> jpeg = JpegBytes(6, 2, 200, 10, 10);
    const std::vector<uint8_t> none;
    struct Case {
        const char* url;
        int32_t status;
        const std::vector<uint8_t>* body;
        int32_t width;  // 0: still empty
        int32_t mapStatus;
    } cases[] = {
        {"http://h/pic.JPG", 200, &jpeg, 6, 0}, {"http://h/pic.jpeg", 200, &png, 0, 0},  // no second try
        {"http://h/pic", 200, &png, 8, 0},      {"http://h/pic.png", 404, &png, 0, 0},
        {"http://h/pic.png", 200, &none, 0, -1}, {"http://h/pic.gif", 200, &png, 0, 0},
    };
    for (const Case& c : cases) {
        const int32_t index = Background_AddEmpty();
        // The record is on the stack and the Download deletes its own request, so the callback
        // must free neither.
        BackgroundImageRequest record{index, BACKGROUND_REQUEST_SMOOTH};
        Download d(c.url, c.status, *c.body);
        int32_t map = 0;
        EXPECT_EQ(Background_OnImageLoaded(d.request, &record, &map), 60);
        // 77 is what RecordMap returns, so the callback passes the map maker's result on through
        // its last argument.
        EXPECT_EQ(map, 77);
        EXPECT_EQ(g_mapCall.url, c.url);
        // Each pass has a new slot number, so values left from the pass before would fail here if
        // the map maker were not called.
        EXPECT_EQ(g_mapCall.index, index);
        EXPECT_EQ(g_mapCall.httpStatus, c.status);
        EXPECT_EQ(g_mapCall.status, c.mapStatus) << c.url;
        EXPECT_EQ(Background_Get(index)->GetWidth(), c.width) << c.url << " " << c.status;
        if (c.width) {
            EXPECT_TRUE(Background_Get(index)->GetSmooth());
        }
    }
    // A slot that does not exist is left alone; its event still comes.
    BackgroundImageRequest gone{99, 0};
    Download d("http://h/a.png", 200, png);
    int32_t map = 0;
    EXPECT_EQ(Background_OnImageLoaded(d.request, &gone, &map), 60);
    EXPECT_EQ(map, 77);
    EXPECT_EQ(g_mapCall.index, 99);
    EXPECT_EQ(Background_Get(99), nullptr);
}

TEST_F(BackgroundFiles, ColoursGradientsAlphaAndCopies) {
    const int32_t colour = Background_AddEmpty();
    // This pointer, like g below, is used after more slots are added, so growing the table must
    // not move existing backgrounds.
    CBackground* c = Background_Get(colour);
    c->CreateColour(4, 2, 0x0000FFu, true);  // script colours are BGR
    EXPECT_EQ(c->GetWidth(), 4);
    EXPECT_TRUE(c->GetPreload());
    EXPECT_EQ(Px(c, 3, 1), 0xFFFF0000u);

    const int32_t gradient = Background_AddEmpty();
    CBackground* g = Background_Get(gradient);
    g->CreateGradient(4, 2, 0x000000u, 0xFFFFFFu, 0, false);  // black to white, left to right
    EXPECT_TRUE(c->SetAlphaFromBackground(g));
    // Read from the gradient, not written as a constant, so the test does not depend on how close
    // to white the last column gets.
    const uint32_t level = Px(g, 3, 0) & 0xFFu;  // grey: the alpha it gives
    ASSERT_GT(level, 0u);
    // Column 0 is black, level 0, so the opaque colour becomes fully transparent there.
    EXPECT_EQ(Px(c, 0, 0) >> 24, 0u);
    EXPECT_EQ(Px(c, 3, 0) >> 24, level);

    const int32_t empty = Background_AddEmpty();
    // Both sides need an image: an empty source or an empty target gives false, and c keeps the
    // alpha it had.
    EXPECT_FALSE(c->SetAlphaFromBackground(Background_Get(empty)));
    EXPECT_FALSE(Background_Get(empty)->SetAlphaFromBackground(c));
    EXPECT_EQ(Px(c, 3, 0) >> 24, level);

    // Copies own their pixels; an image needs no reading back.
    const int32_t copy = Background_Duplicate(colour);
    ASSERT_GE(copy, 0);
    const CBackground* d = Background_Get(copy);
    ASSERT_NE(d->GetImage(), nullptr);
    EXPECT_NE(d->GetImage(), c->GetImage());
    // The duplicate is made after the alpha was set, so it must carry that alpha as well as the
    // colour.
    EXPECT_EQ(Px(d, 0, 0), Px(c, 0, 0));
    EXPECT_FALSE(Background_Get(copy)->CopyFromTexturePage());
    ASSERT_TRUE(Background_Assign(empty, gradient));
    EXPECT_EQ(Background_Get(empty)->GetWidth(), 4);
    EXPECT_NE(Background_Get(empty)->GetImage(), g->GetImage());
    Background_Get(empty)->Clear();
    // Clear drops the image but leaves the slot filled: Background_Get still returns a background.
    EXPECT_EQ(Background_Get(empty)->GetImage(), nullptr);
}

}  // namespace
