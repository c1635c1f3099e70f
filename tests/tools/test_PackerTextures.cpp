// Packed texture pages read back by the engine: sprite frames and a
// background land on one page, the page image kept for texture creation is
// the whole PNG and nothing past it, and every entry names the page's texture.
#include "Pack.h"

#include "game/Background.h"
#include "game/GameData.h"
#include "app/Game_Prepare.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TexturePage.h"
#include "script/Code_Constant.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

PackImage Solid(int32_t w, int32_t h) {
    PackImage im;
    im.width = w;
    im.height = h;
    im.rgba.assign(size_t(w * h * 4), 255);
    return im;
}

TEST(PackerTextures, SpritesAndBackgroundsDrawFromThePackedPage) {
    PackGame g;
    g.name = "pages";
    PackSprite spr;
    spr.name = "spr_two";
    spr.frames = {Solid(5, 3), Solid(5, 3)};
    g.sprites.push_back(spr);
    PackBackground bg;
    bg.name = "bg_sky";
    bg.transparent = 1;
    bg.image = Solid(12, 7);
    bg.hasImage = true;
    g.backgrounds.push_back(bg);
    PackBackground none;
    none.name = "bg_none";
    g.backgrounds.push_back(none);
    g.rooms.resize(1);
    g.rooms[0].name = "rm_a";
    std::vector<uint8_t> data = Pack_Build(g);

    GameData_Reset();
    Sprite_Register();
    Background_Register();
    TexturePage_Register();
    ASSERT_TRUE(GameData_FirstPass(data.data(), uint32_t(data.size())));
    ASSERT_TRUE(GameData_ProcessChunks(data.data(), uint32_t(data.size())));

    ASSERT_EQ(Game_State.texturePages.count, 1);
    const TexturePageImage* page = Test_PageImage(0);
    ASSERT_NE(page, nullptr);
    const std::string png(reinterpret_cast<const char*>(page->data), page->size);
    ASSERT_GE(png.size(), 20u);
    EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0);
    EXPECT_EQ(png.compare(png.size() - 8, 4, "IEND"), 0) << "the blob ends with the image";
    EXPECT_EQ(Game_State.texturePages.count, 1);
    EXPECT_EQ(Game_State.textureEntries.count, 3);

    const CBackground* sky = Background_Get(Background_FindByName("bg_sky"));
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetWidth(), 12);
    EXPECT_EQ(sky->GetHeight(), 7);
    EXPECT_TRUE(sky->GetTransparent());
    ASSERT_NE(sky->GetTPE(), nullptr);
    // No device here: the entries name the page, whose texture waits for one.
    auto pageOf = [&](const TPE* tpe) {
        return Test_EntryPage(TexturePage_FindEntry(uint32_t(reinterpret_cast<const uint8_t*>(tpe) - data.data())));
    };
    EXPECT_EQ(pageOf(sky->GetTPE()), 0);
    EXPECT_EQ(sky->GetTPE()->tp, Test_PageTexture(0));
    EXPECT_EQ(sky->GetTPE()->w, 12);
    const CBackground* blank = Background_Get(Background_FindByName("bg_none"));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetTPE(), nullptr);

    const CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->GetTPE(1), nullptr);
    EXPECT_EQ(pageOf(sprite->GetTPE(1)), 0);
    EXPECT_EQ(sprite->GetTPE(1)->tp, Test_PageTexture(0));
    EXPECT_NE(sprite->GetTPE(0), sprite->GetTPE(1));
    EXPECT_GE(TexturePage_FindEntry(uint32_t(reinterpret_cast<const uint8_t*>(sprite->GetTPE(1)) - data.data())), 0);

    CValue out{};
    ASSERT_TRUE(Code_Constant_Find("bg_none", &out));
    EXPECT_EQ(out.real, double(Background_FindByName("bg_none")));
    CValue::Free(&out);
}

}  // namespace
