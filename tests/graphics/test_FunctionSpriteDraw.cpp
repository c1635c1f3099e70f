// The draw_sprite, draw_background and draw_self built-ins over the recording
// device: their order, the frame each chooses (subimage rounding, -1 and the
// instance's image_index), where each form puts its quad with which colour
// and defaults, tiling over the running room, and missing resources.
#include "game/Background.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/GR_Colour.h"
#include "script/Code_Error.h"
#include "support/TestScript.h"
#include "world/Instance.h"
#include "world/Room.h"

#include "game/ListChunkBuilder.h"
#include "graphics/TextureDrawFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kU = 1.0f / 64.0f;  // one pixel of the 64 x 64 page
// An index well past the one sprite and two backgrounds that SetUp makes, so it stands for a
// resource that was never created.
constexpr int32_t kMissing = 40;

TEST(FunctionSpriteDrawOrder, RowsInTheirPlaceWithTheirCounts) {
    const struct {
        const char* name;
        int32_t count;
    } order[] = {
        {"draw_self", 0}, {"draw_sprite", 4}, {"draw_sprite_ext", 9}, {"draw_sprite_pos", 11},
        {"draw_sprite_part", 8}, {"draw_sprite_part_ext", 12}, {"draw_sprite_general", 16},
        {"draw_sprite_stretched", 6}, {"draw_sprite_stretched_ext", 8}, {"draw_sprite_tiled", 4},
        {"draw_sprite_tiled_ext", 8}, {"draw_background", 3}, {"draw_background_ext", 8},
        {"draw_background_part", 7}, {"draw_background_part_ext", 11}, {"draw_background_general", 15},
        {"draw_background_stretched", 5}, {"draw_background_stretched_ext", 7}, {"draw_background_tiled", 3},
        {"draw_background_tiled_ext", 7},
    };
    // The loop below indexes the local list by the table's own count, so a mismatch has to end the
    // test here; a longer table would make it read past the end of the list.
    ASSERT_EQ(Function_Graphics_SpriteDrawEntryCount, int32_t(std::size(order)));
    for (int32_t k = 0; k < Function_Graphics_SpriteDrawEntryCount; ++k) {
        EXPECT_STREQ(Function_Graphics_SpriteDrawEntries[k].name, order[k].name) << k;
        EXPECT_EQ(Function_Graphics_SpriteDrawEntries[k].argCount, order[k].count) << order[k].name;
        EXPECT_NE(Function_Graphics_SpriteDrawEntries[k].handler, nullptr) << order[k].name;
    }
}

// Each test starts with a sprite whose four frames fill the 64-pixel width of the page, two
// backgrounds, reset drawing colours and no recorded error. The tests count on Drawn() giving only
// the quads recorded since its previous call, which is why their loops can expect exactly one quad
// per pass.
class FunctionSpriteDraw : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        for (int32_t k = 0; k < Function_Graphics_SpriteDrawEntryCount; ++k) {
            const BuiltinEntry& e = Function_Graphics_SpriteDrawEntries[k];
            int32_t id = -1;
            // TearDown leaves the built-ins registered, so a name is added only when the lookup
            // fails; otherwise every later test would add the same names again.
            if (!Code_Function_Find(e.name, &id)) Code_Function_Add(e.name, e.handler, e.argCount);
        }
        // Errors are read back from Script_State.error, so showing them is switched off.
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        ForgetError();
        GR_Colour_Reset();
        Sprite_Init();
        Background_Init();
        m_page = Page(64, 64);
        ASSERT_GE(m_page, 0);
        m_sprite = GameSprite(4);
        // Background 0 is 20 x 10, background 1 is 8 x 8.
        m_background = Background_AddEmpty();
        Background_Get(m_background)->CreateColour(20, 10, 0xFFFFFF, true);
        Background_Get(Background_AddEmpty())->CreateColour(8, 8, 0xFFFFFF, true);
        Mark();
    }
    void TearDown() override {
        // MissingResourcesAreReported ends with its room still current and leaves the release to
        // this line.
        delete World_State.room.current;
        // The fixture's own resources go before the base fixture is torn down, the reverse of the
        // order in SetUp.
        Sprite_Free();
        Background_Free();
        TexturePage_Init();
        GR_Colour_Reset();
        ForgetError();
        TextureDrawFixture::TearDown();
    }

    static void ForgetError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        // Without the null, Reported could search freed text and the next ForgetError would free
        // the same block twice.
        Script_State.error.last = nullptr;
    }
    static bool Reported(const char* message) {
        // The message is matched as a substring, so text that the error system puts around it does
        // not matter. The pointer is tested first because strstr must not be given null.
        return Script_State.error.occurred && Script_State.error.last && strstr(Script_State.error.last, message);
    }

    // A game-file sprite in the table, of `frames` 16 x 16 frames with origin
    // (4, 6); frame i lies at (16 i, 0) on the page, so a quad's u tells its
    // frame.
    int32_t GameSprite(int32_t frames) {
        std::vector<uint32_t> tpes;
        const uint32_t entry = WriteTestSprite(&m_file, m_page, frames, &tpes);
        const int32_t index = Sprite_AddEmpty();
        // The check is EXPECT because the ASSERT macros return without a value and cannot be used
        // in a function that returns the index.
        EXPECT_TRUE(Sprite_Get(index)->LoadFromChunk(m_file.File(), entry));
        return index;
    }

    // Calls a built-in by name with real arguments and the given instance.
    static void Invoke(const char* name, std::vector<double> reals, CGameInstance* self = nullptr) {
        int32_t id = -1;
        // A failed ASSERT leaves only this helper; the calling test carries on and then fails on
        // what was or was not drawn.
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<CValue> args(reals.size());
        for (size_t k = 0; k < reals.size(); ++k) args[k].real = reals[k];
        CValue result = {};
        Code_Function_Get(id)->handler(&result, self, nullptr, int32_t(args.size()), args.data());
        // Built-ins that drew and built-ins that only reported an error are held to the same
        // answer, a real 0, so this check covers the missing-resource test as well.
        EXPECT_EQ(result.kind, VALUE_REAL);
        EXPECT_EQ(result.real, 0.0);
    }

    // Dividing by kU turns u into a page column, and the added half rounds it before the cast so
    // that float error cannot drop it into the previous frame. For u = 0.5 the column is 32, and
    // 32 / 16 gives frame 2. A part that starts inside a frame still works: column 2 gives frame
    // 0.
    static int32_t FrameOf(const DrawnQuad& q) { return int32_t(q.ULeft() / kU + 0.5f) / 16; }

    ByteBuilder m_file;
    int32_t m_page = -1;
    int32_t m_sprite = -1;
    int32_t m_background = -1;
};

// Gives each form a plain 16 x 16 placement, so that only the subimage differs between cases. A
// name without a branch of its own gets the four arguments of draw_sprite, so a form with another
// count needs a branch here before it is added to the cases.
std::vector<double> FrameArgs(const std::string& name, double sprite, double subimage) {
    if (name == "draw_sprite_ext") return {sprite, subimage, 50, 50, 1, 1, 0, 0xFFFFFF, 1};
    if (name == "draw_sprite_stretched") return {sprite, subimage, 50, 50, 16, 16};
    if (name == "draw_sprite_pos") return {sprite, subimage, 10, 10, 26, 10, 26, 26, 10, 26, 1};
    return {sprite, subimage, 50, 50};
}

// The subimage becomes single precision and is rounded down; a negative one
// means the instance's image_index, rounded down. draw_sprite_pos only
// truncates, and its -1 is the last frame.
TEST_F(FunctionSpriteDraw, FrameChoice) {
    CGameInstance self(0, 0, 0, -1);
    self.i_spriteindex = m_sprite;
    struct Case {
        const char* what;
        const char* name;
        double subimage;
        float imageIndex;  // of the calling instance; NAN: no instance
        int32_t frame;
    };
    // With four frames, 5 folds to 1 and -1 folds to 3. 1.99999999999 is nearer to 2 than single
    // precision can tell apart, so it becomes 2.0 before the rounding down and picks frame 2, not
    // 1. For draw_sprite_pos, -1.5 is cut to -1 and folds to 3, where rounding down would give -2
    // and frame 2; its -1 case has an image_index of 1 to show that the instance is ignored.
    const Case cases[] = {
        {"fraction rounded down", "draw_sprite", 2.7, 0, 2},
        {"-1 is the instance's frame", "draw_sprite", -1, 3.9f, 3},
        {"any negative is the instance's frame", "draw_sprite", -0.5, 1.2f, 1},
        {"single precision first", "draw_sprite", 1.99999999999, 0, 2},
        {"past the count folds", "draw_sprite", 5, 0, 1},
        {"negative without an instance folds", "draw_sprite", -1, NAN, 3},
        {"ext form too", "draw_sprite_ext", -1, 2.5f, 2},
        {"stretched form too", "draw_sprite_stretched", 3.5, 0, 3},
        {"pos: -1 is the last frame", "draw_sprite_pos", -1, 1, 3},
        {"pos: truncated toward zero", "draw_sprite_pos", -1.5, 1, 3},
        {"pos: fraction", "draw_sprite_pos", 2.7, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // NAN compares unequal even to itself, so the marker has to be tested with isnan.
        const bool hasSelf = !std::isnan(c.imageIndex);
        self.i_imageindex = hasSelf ? c.imageIndex : 0;
        const std::vector<double> args = FrameArgs(c.name, m_sprite, c.subimage);
        Invoke(c.name, args, hasSelf ? &self : nullptr);
        const auto quads = Drawn();
        // This has to be an ASSERT, since the next line reads the first quad.
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(FrameOf(quads[0]), c.frame);
    }

    // draw_self takes no arguments, so both the sprite and the frame come from the instance; 2.9
    // is rounded down to frame 2.
    self.i_imageindex = 2.9f;
    Invoke("draw_self", {}, &self);
    auto quads = Drawn();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(FrameOf(quads[0]), 2);
    // Subimages outside the frame count are folded without an error being recorded in any of the
    // calls above.
    EXPECT_FALSE(Script_State.error.occurred);
}

struct Box {
    float l, t, r, b;
};

// The four values are the extents of the quad, not particular corners. The skewed draw_sprite_pos
// case has corners (10, 10), (50, 12), (48, 40) and (8, 44), and its box is therefore 8, 10, 50,
// 44.
void ExpectBox(const DrawnQuad& q, Box box) {
    EXPECT_FLOAT_EQ(q.Left(), box.l);
    EXPECT_FLOAT_EQ(q.Top(), box.t);
    EXPECT_FLOAT_EQ(q.Right(), box.r);
    EXPECT_FLOAT_EQ(q.Bottom(), box.b);
}

// Where each form's quad lands and its colour: defaults are white at the
// drawing alpha (0.5 here); colours are rounded, not cut.
TEST_F(FunctionSpriteDraw, EachFormPassesItsArguments) {
    // Half alpha tells the forms that use the drawing alpha from those given their own: 0.5 * 255
    // is 127.5, which is cut to 0x7F, while an explicit alpha of 1 gives 0xFF.
    GR_Alpha_Set(0.5f);
    const double s = m_sprite, b = m_background;
    constexpr uint32_t kAny = 0;
    struct Case {
        const char* name;
        std::vector<double> args;
        Box box;
        int32_t frame;  // -1 for backgrounds
        uint32_t argb;  // kAny: not checked
    };
    // draw_sprite subtracts the origin (4, 6): 100 - 4 = 96 and 50 - 6 = 44. The ext form scales
    // the origin too: 100 - 2 * 4 = 92 and 50 - 3 * 6 = 32. The part, general and stretched forms
    // put the top-left corner at the given point. A sprite index is cut, so s + 0.9 is still s,
    // while b + 0.6 rounds up to the 8 x 8 background. Script colours hold red in the low byte:
    // 254.6 rounds to 255 and comes out as 0xFF0000, and 16711680 comes out as blue.
    const Case cases[] = {
        {"draw_sprite", {s + 0.9, 0, 100, 50}, {96, 44, 112, 60}, 0, kAny},
        {"draw_sprite_ext", {s, 1, 100, 50, 2, 3, 0, 254.6, 0.5}, {92, 32, 124, 80}, 1, 0x7FFF0000u},
        {"draw_sprite_pos", {s, 1, 10, 10, 50, 12, 48, 40, 8, 44, 1}, {8, 10, 50, 44}, 1, 0xFFFFFFFFu},
        {"draw_sprite_part", {s, 0, 2, 3, 8, 5, 40, 50}, {40, 50, 48, 55}, 0, 0x7FFFFFFFu},
        {"draw_sprite_part_ext", {s, 1, 0, 0, 4, 4, 40, 50, 2, 3, 255, 1}, {40, 50, 48, 62}, 1, 0xFFFF0000u},
        {"draw_sprite_general", {s, 3, 0, 0, 16, 16, 30, 40, 1, 1, 0, 255, 255, 255, 255, 1}, {30, 40, 46, 56}, 3,
         0xFFFF0000u},
        {"draw_sprite_stretched", {s, 2, 10, 20, 32, 8}, {10, 20, 42, 28}, 2, 0x7FFFFFFFu},
        {"draw_sprite_stretched_ext", {s, 2, 10, 20, 32, 8, 16711680, 1}, {10, 20, 42, 28}, 2, 0xFF0000FFu},
        {"draw_background", {b, 10, 20}, {10, 20, 30, 30}, -1, kAny},
        {"draw_background", {b + 0.6, 10, 20}, {10, 20, 18, 28}, -1, kAny},  // index rounded
        {"draw_background_ext", {b, 10, 20, 2, 3, 0, 254.6, 0.5}, {10, 20, 50, 50}, -1, 0x7FFF0000u},
        {"draw_background_part", {b, 2, 3, 8, 5, 40, 50}, {40, 50, 48, 55}, -1, 0x7FFFFFFFu},
        {"draw_background_part_ext", {b, 0, 0, 4, 4, 40, 50, 2, 3, 255, 1}, {40, 50, 48, 62}, -1, 0xFFFF0000u},
        {"draw_background_general", {b, 0, 0, 20, 10, 30, 40, 1, 2, 0, 255, 255, 255, 255, 1}, {30, 40, 50, 60}, -1,
         0xFFFF0000u},
        {"draw_background_stretched", {b, 10, 20, 32, 8}, {10, 20, 42, 28}, -1, 0x7FFFFFFFu},
        {"draw_background_stretched_ext", {b, 10, 20, 32, 8, 16711680, 1}, {10, 20, 42, 28}, -1, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invoke(c.name, c.args);
        const auto quads = Drawn();
        ASSERT_EQ(quads.size(), 1u);
        ExpectBox(quads[0], c.box);
        // Backgrounds are skipped because FrameOf relies on the 16-pixel frame layout of the
        // sprite page.
        if (c.frame >= 0) {
            EXPECT_EQ(FrameOf(quads[0]), c.frame);
        }
        if (c.argb != kAny) {
            for (const auto& v : quads[0].v) EXPECT_EQ(v.colour, c.argb);
        }
    }
    EXPECT_FALSE(Script_State.error.occurred);
}

// The general forms keep their four colours in corner order: top-left,
// top-right, bottom-right, bottom-left.
TEST_F(FunctionSpriteDraw, GeneralFormsKeepCornerColours) {
    // Script colours have red in the low byte and vertex colours have it above green and blue, so
    // 255 is expected back as 0xFFFF0000 and 16711680 as 0xFF0000FF.
    const double red = 255, green = 65280, blue = 16711680, white = 16777215;
    Invoke("draw_sprite_general", {double(m_sprite), 0, 0, 0, 16, 16, 30, 40, 1, 1, 0, red, green, blue, white, 1});
    Invoke("draw_background_general", {double(m_background), 0, 0, 16, 16, 30, 40, 1, 1, 0, red, green, blue, white, 1});
    const auto quads = Drawn();
    ASSERT_EQ(quads.size(), 2u);
    for (const auto& q : quads) {
        // A vertex is identified by its position, not its index, so the order of vertices in the
        // quad does not matter. Only the left edge 30 and the top edge 40 are compared; any other
        // x or y counts as the right or bottom edge.
        for (const auto& v : q.v) {
            const uint32_t want = v.x == 30 ? (v.y == 40 ? 0xFFFF0000u : 0xFFFFFFFFu)
                                            : (v.y == 40 ? 0xFF00FF00u : 0xFF0000FFu);
            EXPECT_EQ(v.colour, want) << v.x << "," << v.y;
        }
    }
}

// Tiled forms cover the running room with whole images; without a running
// room they draw nothing and report nothing.
TEST_F(FunctionSpriteDraw, TiledFormsCoverTheRunningRoom) {
    const double s = m_sprite, b = m_background;
    const struct {
        const char* name;
        std::vector<double> args;
        float w, h;  // one image
    } cases[] = {
        {"draw_sprite_tiled", {s, 0, 100, 50}, 16, 16},
        {"draw_sprite_tiled_ext", {s, 0, 100, 50, 2, 1, 0xFFFFFF, 1}, 32, 16},
        {"draw_background_tiled", {b, 7, 3}, 20, 10},
        {"draw_background_tiled_ext", {b, 7, 3, 1, 2, 0xFFFFFF, 1}, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Invoke(c.name, c.args);
        EXPECT_TRUE(Drawn().empty());

        World_State.room.current = new CGameRoom();
        // The room is small enough to sample and its size is not a multiple of every tile size.
        // Backgrounds 20 wide placed at x = 7 need a tile at -13 to cover the left edge and run on
        // to 67, past the right one.
        World_State.room.current->width = 64;
        World_State.room.current->height = 32;
        Invoke(c.name, c.args);
        const auto quads = Drawn();
        delete World_State.room.current;
        ASSERT_FALSE(quads.empty());
        // Tiles that cross the room's edge must keep their full size, scaled in the ext forms, and
        // not be clipped to the room.
        for (const auto& q : quads) {
            EXPECT_FLOAT_EQ(q.Right() - q.Left(), c.w);
            EXPECT_FLOAT_EQ(q.Bottom() - q.Top(), c.h);
        }
        // Samples pixel centres every 4 pixels, 16 across and 8 down. The smallest tile side is
        // 10, so a tile missing from the grid leaves samples uncovered.
        for (float px = 0.5f; px < 64; px += 4) {
            for (float py = 0.5f; py < 32; py += 4) {
                bool covered = false;
                for (const auto& q : quads)
                    covered = covered || (px >= q.Left() && px < q.Right() && py >= q.Top() && py < q.Bottom());
                EXPECT_TRUE(covered) << px << "," << py;
            }
        }
    }
    EXPECT_FALSE(Script_State.error.occurred);
}

// Every form given a sprite or background that does not exist (never made,
// deleted, negative) reports it, draws nothing and answers 0; draw_self does
// the same for an instance whose sprite was deleted.
TEST_F(FunctionSpriteDraw, MissingResourcesAreReported) {
    // The tiled forms draw and report nothing without a running room, so one is needed for them to
    // reach the missing-resource report.
    World_State.room.current = new CGameRoom();
    const int32_t gone = GameSprite(1);
    ASSERT_TRUE(Sprite_Delete(gone));
    const int32_t goneBackground = Background_AddEmpty();
    ASSERT_TRUE(Background_Delete(goneBackground));
    // Entry 0 is draw_self, which has no resource argument and is tested after the loop.
    for (int32_t k = 1; k < Function_Graphics_SpriteDrawEntryCount; ++k) {
        const BuiltinEntry& e = Function_Graphics_SpriteDrawEntries[k];
        const bool sprite = strncmp(e.name, "draw_sprite", 11) == 0;
        const char* message =
            sprite ? "Trying to draw non-existing sprite." : "Trying to draw non-existing background.";
        for (double index : {double(kMissing), double(sprite ? gone : goneBackground), -1.0}) {
            SCOPED_TRACE(std::string(e.name) + " " + std::to_string(index));
            // Every other argument is a plain 1, so the index in the first place is the only thing
            // wrong with the call.
            std::vector<double> args(size_t(e.argCount), 1.0);
            args[0] = index;
            // Cleared before each call, so that a form which stays silent cannot pass on the
            // report of the one before it.
            ForgetError();
            Invoke(e.name, args);
            EXPECT_TRUE(Reported(message));
            EXPECT_TRUE(Drawn().empty());
        }
    }

    CGameInstance self(10, 10, 0, -1);
    self.i_spriteindex = gone;
    ForgetError();
    Invoke("draw_self", {}, &self);
    EXPECT_TRUE(Reported("Trying to draw non-existing sprite."));
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
