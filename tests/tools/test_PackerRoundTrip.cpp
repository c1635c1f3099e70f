// Packed files read back by the engine's own loader: the packer and the
// readers must agree on every layout they share.
#include "Pack.h"

#include "game/GameData.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TexturePage.h"
#include "game/TimeLine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The test below compares these values literally, so a change here needs the matching expectation
// changed there.
PackGame RoundTripGame() {
    PackGame g;
    g.name = "roundtrip";
    g.caption = "Round Trip";
    g.gameId = 77;
    g.width = 300;
    g.options[22] = 1;  // freeze
    // Both are counted as constants, and VersionMajor must also come back as the number 4 in
    // versionMajor.
    g.constants = {{"VersionMajor", "4"}, {"Speed", "12"}};
    g.scripts = {{"scr_one", "return 1;\n", {}}, {"scr_two", "return 2;\n", {}}};
    // Three numbers make a point and the third is its speed: six numbers give 2 points, and the
    // second, {30, 40, 50}, has speed 50.
    g.paths.push_back({"pth_line", 0, 0, 4, {0, 0, 100, 30, 40, 50}});
    PackTimeLine tl;
    tl.name = "tl_main";
    tl.moments = {{3, "a = 1;\n", {}}, {9, "b = 2;\n", {}}};
    g.timelines.push_back(tl);
    PackSprite spr;
    spr.name = "spr_dot";
    spr.precise = 1;
    spr.originX = 2;
    PackImage frame;
    frame.width = 5;
    frame.height = 3;
    frame.rgba.assign(5 * 3 * 4, 0);
    // Four bytes a pixel, alpha last: (1 * 5 + 3) * 4 + 3 = byte 35 of 60. All other pixels stay
    // fully transparent.
    frame.rgba[(1 * 5 + 3) * 4 + 3] = 255;  // one solid pixel at (3, 1)
    // Two frames, so that the test can read the second one's mask and texture entry, not just
    // those at the start.
    spr.frames = {frame, frame};
    // The box's edges are inclusive: a single solid pixel has left equal to right and top equal to
    // bottom.
    spr.bboxLeft = 3, spr.bboxTop = 1, spr.bboxRight = 3, spr.bboxBottom = 1;
    g.sprites.push_back(spr);
    g.rooms.resize(2);
    g.rooms[0].name = "rm_a";
    g.rooms[1].name = "rm_b";
    // The reverse of the order in g.rooms, so the indices must read back as 1, 0; plain definition
    // order would give 0, 1.
    g.roomOrder = {{"rm_b", "", 1}, {"rm_a", "", 0}};
    return g;
}

TEST(PackerRoundTrip, EngineReadsHeaderOptionsScriptsPathsTimeLinesAndSprites) {
    std::vector<uint8_t> data = Pack_Build(RoundTripGame());
    GameData_Reset();
    ASSERT_TRUE(GameData_FirstPass(data.data(), uint32_t(data.size())));
    GameFile file(data.data(), uint32_t(data.size()));
    ASSERT_TRUE(GameData_CheckContainer(file, "packed file"));

    Option_Init();
    Script_Init();
    Path_Init();
    TimeLine_Init();
    Sprite_Init();
    const struct {
        // Four characters and the terminating zero.
        char tag[5];
        GameChunkReader reader;
    } readers[] = {{"GEN8", GEN8_Load}, {"OPTN", Option_Load}, {"SCPT", Script_Load},
                   {"PATH", Path_Load}, {"TMLN", TimeLine_Load},
                   {"SPRT", Sprite_Load}};
    int read = 0;
    ASSERT_TRUE(GameData_WalkChunks(file, "packed game", [&](const GameChunk& chunk) {
        for (const auto& r : readers)
            if (chunk.tag == GameData_Tag(r.tag)) {
                EXPECT_TRUE(r.reader(file, chunk)) << r.tag;
                ++read;
            }
        // True also for a chunk with no reader listed here, and after a reader that failed, since
        // EXPECT_TRUE records the failure without leaving the callback.
        return true;
    }));
    // A listed chunk absent from the file fails nothing during the walk; it shows only as a count
    // below 6.
    EXPECT_EQ(read, 6);

    EXPECT_STREQ(Game_State.header.gameName, "roundtrip");
    EXPECT_STREQ(Game_State.header.caption, "Round Trip");
    EXPECT_EQ(Game_State.header.gameId, 77);
    EXPECT_EQ(Game_State.header.windowWidth, 300);
    // RoundTripGame does not set this, nor showCursor below: both check what the packer writes by
    // default.
    EXPECT_EQ(Game_State.header.debuggerOff, 1);
    ASSERT_EQ(Game_State.header.roomOrderCount, 2);
    EXPECT_EQ(Game_State.header.roomOrder[0], 1);
    EXPECT_EQ(Game_State.header.roomOrder[1], 0);

    EXPECT_TRUE(Game_State.options.freeze);
    EXPECT_TRUE(Game_State.options.showCursor);
    EXPECT_EQ(Game_State.options.constantCount, 2u);
    EXPECT_EQ(Game_State.options.versionMajor, 4);

    ASSERT_EQ(Script_Number(), 2);
    EXPECT_STREQ(Script_GetName(1), "scr_two");
    ASSERT_NE(Script_Get(0), nullptr);
    EXPECT_STREQ(Script_Get(0)->GetText(), "return 1;\n");

    ASSERT_NE(Path_Get(0), nullptr);
    EXPECT_EQ(Path_Get(0)->GetNumber(), 2);
    EXPECT_FALSE(Path_Get(0)->GetClosed());
    EXPECT_FLOAT_EQ(Path_Get(0)->GetPoint(1).speed, 50.0f);

    ASSERT_NE(TimeLine_Get(0), nullptr);
    EXPECT_EQ(TimeLine_Get(0)->GetCount(), 2);
    EXPECT_EQ(TimeLine_Get(0)->GetMomentTime(1), 9);

    // The sprite's box and its mask (one byte per pixel in the engine) come
    // back as packed, bits in the packer's order.
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->FrameCount(), 2);
    EXPECT_EQ(sprite->m_width, 5);
    EXPECT_EQ(sprite->m_xOrigin, 2);
    EXPECT_EQ(sprite->m_bboxLeft, 3);
    EXPECT_EQ(sprite->m_bboxBottom, 1);
    ASSERT_EQ(sprite->MaskCount(), 2);
    ASSERT_NE(sprite->Mask(1), nullptr);
    // Only index 8 of the 15 mask bytes may be non-zero, the pixel at (3, 1).
    for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(sprite->Mask(1)[i] != 0, i == 1 * 5 + 3) << i;
    ASSERT_NE(sprite->GetTPE(1), nullptr);
    EXPECT_EQ(sprite->GetTPE(1)->ow, 5);
    EXPECT_EQ(sprite->GetTPE(1)->oh, 3);

    // The loaded state is global while the packed bytes are local to this test, so it is reset
    // before they are destroyed.
    Sprite_Init();
    Script_Init();
    Path_Init();
    TimeLine_Init();
    GameData_Reset();
}

}  // namespace
