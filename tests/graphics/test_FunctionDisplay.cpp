// The "Graphic.." group's registration order, and the display_, window_ and
// screen_save built-ins: screen shots read back from the recording device
// and decoded again, their empty-name report, parts cut to the screen, the
// display reset settings and the draw-event switch's argument checks.
#include "shell/Shell_State.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/Graphics_State.h"

#include "app/App_WireParts.h"

#include "base/MemoryManager.h"
#include "game/Options.h"
#include "graphics/Image_Decode.h"
#include "graphics/TextureDrawFixture.h"
#include "base/Paths.h"
#include "support/BuiltinCall.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"
#include "support/TestWorld.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_RoomCommands.h"
#include "support/PngFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// Asks for ids from 0 upward until the lookup fails, so a name's place in the result is its id.
// The names are copied into strings, which lets the caller free the table afterwards and still
// compare them.
std::vector<std::string> Registered() {
    std::vector<std::string> names;
    const char* name = nullptr;
    for (int32_t k = 0; Code_Function_GetInfo(k, &name, nullptr, nullptr); ++k) names.push_back(name);
    return names;
}

// Keeps the rows' own order, because the registration test compares positions as well as names.
std::vector<std::string> Names(const BuiltinEntry* rows, int32_t count) {
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k) names.push_back(rows[k].name);
    return names;
}

TEST(FunctionGraphicsRegister, AddsTheGroupInItsFixedOrder) {
    // The table is emptied first so that rows left by another test cannot shift the ids. It is
    // emptied again once the names are copied, so this test leaves no rows behind.
    Code_Function_Free();
    Function_Graphics_Register();
    const std::vector<std::string> all = Registered();
    Code_Function_Free();

    // Display, drawing, textures, sprite drawing, tiles: one table after another.
    std::vector<std::string> expected;
    const std::vector<std::string> display =
        Names(Function_Graphics_DisplayEntries, Function_Graphics_DisplayEntryCount);
    const std::vector<std::string> draw = Names(Function_Graphics_DrawEntries, Function_Graphics_DrawEntryCount);
    const std::vector<std::string> texture =
        Names(Function_Graphics_TextureEntries, Function_Graphics_TextureEntryCount);
    const std::vector<std::string> sprite =
        Names(Function_Graphics_SpriteDrawEntries, Function_Graphics_SpriteDrawEntryCount);
    const std::vector<std::string> tile = Names(Function_Graphics_TileEntries, Function_Graphics_TileEntryCount);
    for (const auto* part : {&display, &draw, &texture, &sprite, &tile})
        expected.insert(expected.end(), part->begin(), part->end());
    // This side is built from the same tables that are registered, so it proves only their order
    // and completeness. A row added to a table would pass here; the fixed size and the literal
    // lists below are what notice it.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(all.size(), 240u) << "the group's size";
    // The joins between the tables.
    ASSERT_FALSE(draw.empty() || sprite.empty() || tile.empty());
    // The assert above comes first because front() and back() on an empty vector are undefined.
    EXPECT_EQ(draw.front(), "draw_set_color");
    EXPECT_EQ(sprite.front(), "draw_self");
    EXPECT_EQ(sprite.back(), "draw_background_tiled_ext");
    EXPECT_EQ(tile.front(), "tile_add");
    EXPECT_EQ(tile.back(), "tile_set_alpha");

    // Written out by hand rather than taken from the table, so that a moved, renamed or added row
    // fails the test. Both spellings of a colour function need their own place in the list.
    const std::vector<std::string> displayOrder = {
        "display_get_width", "display_get_height", "display_get_colordepth", "display_get_frequency",
        "display_get_orientation", "display_set_size", "display_set_colordepth", "display_set_frequency",
        "display_set_all", "display_test_all", "display_reset", "display_mouse_get_x", "display_mouse_get_y",
        "display_mouse_set", "draw_enable_drawevent", "window_set_visible", "window_get_visible",
        "window_set_fullscreen", "window_get_fullscreen", "window_set_showborder", "window_set_showicons",
        "window_set_stayontop", "window_set_sizeable", "window_get_showborder", "window_get_showicons",
        "window_get_stayontop", "window_get_sizeable", "window_set_caption", "window_get_caption",
        "window_set_cursor", "window_get_cursor", "window_set_color", "window_set_colour", "window_get_color",
        "window_get_colour", "window_set_position", "window_set_size", "window_set_rectangle", "window_center",
        "window_default", "window_get_x", "window_get_y", "window_get_width", "window_get_height",
        "window_mouse_get_x", "window_mouse_get_y", "window_mouse_set", "window_view_mouse_get_x",
        "window_view_mouse_get_y", "window_view_mouse_set", "window_views_mouse_set", "window_views_mouse_get_x",
        "window_views_mouse_get_y", "screen_save", "screen_save_part"};
    EXPECT_EQ(display, displayOrder);
    const std::vector<std::string> textureOrder = {
        "sprite_get_texture", "sprite_get_uvs", "background_get_texture", "background_get_uvs", "font_get_texture",
        "font_get_uvs", "texture_exists", "texture_get_width", "texture_get_height", "texture_set_interpolation",
        "texture_set_interpolation_ext", "texture_set_blending", "texture_set_repeat", "texture_set_repeat_ext",
        "texture_preload", "texture_set_priority"};
    EXPECT_EQ(texture, textureOrder);
}

// Callback for nftw. remove() deletes files and empty directories alike, and its non-zero result
// on failure ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Gives each test a fresh world whose screen can really be read and written as PNG, a temporary
// folder as the save area, a function table holding just the graphics group, and three marked
// pixels to look for.
class FunctionDisplay : public TextureDrawFixture {
protected:
    void SetUp() override {
        // screen_save as the program saves the screen.
        static const WorldStages stages = [] {
            // Starts from the quiet test stages and takes just the two screen-saving hooks from
            // the program. The object is static because its address is handed to the world, so it
            // stays valid however long that pointer is used.
            WorldStages s = Test_QuietStages();
            s.readScreen = World_ProgramStages().readScreen;
            s.writePng = World_ProgramStages().writePng;
            return s;
        }();
        Test_RestartWorld(Test_WorldHooks(), &stages);
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qm_screen_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Relative names given to the save built-ins land below this folder, which is where
        // ReadPng and Exists look for them.
        saveArea = m_root;
        TextureDrawFixture::SetUp();
        // Freeing before registering gives the same ids and rows whatever ran earlier.
        Code_Function_Free();
        Function_Graphics_Register();
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        ClearError();
        // Marks: the corners and (3, 4) of the 320 x 240 screen.
        IGpuSurface* screen = Graphics_State.device.screen->renderSurface;
        // The marks differ in colour, alpha and place so that each kind of mistake shows: swapped
        // channels change blue and red, lost alpha changes the second mark, and swapped x and y
        // miss (3, 4).
        RecordingGpu_WritePixel(screen, 0, 0, 0xFF0000FFu);     // blue
        RecordingGpu_WritePixel(screen, 3, 4, 0x80FF0000u);     // red, half alpha
        RecordingGpu_WritePixel(screen, 319, 239, 0xFF00FF00u);  // green
    }
    void TearDown() override {
        ClearError();
        // FTW_DEPTH visits a folder's contents before the folder, which remove() needs because it
        // refuses a folder that is not empty. FTW_PHYS keeps the walk from following symbolic
        // links out of the temporary folder.
        nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        Code_Function_Free();
        TextureDrawFixture::TearDown();
    }
    // Drops the message text along with the error flags. The pointer is set to null after the free
    // so that Reported tests it before searching and no later call touches freed memory.
    static void ClearError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }
    // True when an error is flagged, its text contains the message and the script was not told to
    // abort. A report that aborts therefore counts as a failure here.
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last && strstr(Script_State.error.last, message) && !Script_State.error.aborting;
    }
    bool Exists(const char* name) const {
        FILE* f = fopen((m_root + "/" + name).c_str(), "rb");
        if (f) fclose(f);
        return f != nullptr;
    }
    // The file's pixels as ARGB words; empty when it cannot be read.
    std::vector<uint32_t> ReadPng(const char* name, int32_t* w, int32_t* h) const {
        return ReadPngFile(m_root + "/" + name, w, h);
    }

    // Temporary folder of the running test, made in SetUp and deleted with its contents in
    // TearDown.
    std::string m_root;
};

// The folder "shots" does not exist in the fresh save area, so the save has to create it before
// the file can be read back.
TEST_F(FunctionDisplay, ScreenSaveWritesTheWholeScreenThroughTheRunLoopsPath) {
    Call("screen_save", {S("shots/whole.png")});
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px = ReadPng("shots/whole.png", &w, &h);
    // Guards the indexing below, and together with the width check fixes the height: 76800 pixels
    // / 320 = 240 rows.
    ASSERT_EQ(px.size(), size_t(320 * 240));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(px[0], 0xFF0000FFu) << "colours keep their channels";
    // Pixels run row by row, so (x, y) is at y * 320 + x; the red mark at (3, 4) is element 1283.
    EXPECT_EQ(px[4 * 320 + 3], 0x80FF0000u);
    EXPECT_EQ(px[239 * 320 + 319], 0xFF00FF00u);
    EXPECT_FALSE(Script_State.error.occurred);

    // The run loop saves through the same hooks.
    EXPECT_TRUE(Run_SaveScreen("run.png"));
    EXPECT_EQ(ReadPng("run.png", &w, &h), px);
}

TEST_F(FunctionDisplay, EmptyOrMissingNamesAreReportedAndWriteNothing) {
    struct Case {
        const char* what;
        const char* name;
        CValue nameArg;
        bool part;
    };
    // The real 3 is not turned into the text "3": it counts as an empty name and gives the same
    // report.
    const Case cases[] = {
        {"screen_save, empty", "screen_save", S(""), false},
        {"screen_save, a number", "screen_save", R(3), false},
        {"screen_save_part, empty", "screen_save_part", S(""), true},
    };
    for (const Case& c : cases) {
        // Without this, the report of the previous case would satisfy the check for the next one.
        ClearError();
        if (c.part) Call call(c.name, {c.nameArg, R(0), R(0), R(10), R(10)});
        else Call call(c.name, {c.nameArg});
        EXPECT_TRUE(Reported("Trying to save screen to empty image file name.")) << c.what;
    }
}

TEST_F(FunctionDisplay, ScreenSavePartCutsTheRectangleToTheScreen) {
    // A negative x shortens the width by the excess: 40 pixels from x = 0.
    Call("screen_save_part", {S("left.png"), R(-10), R(2.4), R(50), R(5)});
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px = ReadPng("left.png", &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 5);
    ASSERT_EQ(px.size(), size_t(40 * 5));
    // Row 2 of the picture is screen row 2 + 2 = 4, and column 3 is still screen column 3 because
    // the cut moved the left edge to 0. The red mark is therefore element 83.
    EXPECT_EQ(px[2 * 40 + 3], 0x80FF0000u) << "row 4 of the screen, y rounded to 2";

    // Past the bottom right corner: cut to the screen's last pixel.
    Call("screen_save_part", {S("corner.png"), R(319), R(239), R(100), R(100)});
    px = ReadPng("corner.png", &w, &h);
    // From (319, 239) there is 320 - 319 = 1 column and 240 - 239 = 1 row left, whatever larger
    // size was asked for.
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0], 0xFF00FF00u);

    // Nothing left: nothing written, and no report.
    Call("screen_save_part", {S("above.png"), R(0), R(-20), R(10), R(20)});
    // Three ways to end up empty: the part above stops at row -20 + 20 = 0, this one starts just
    // beyond column 319, and the next has no width.
    Call("screen_save_part", {S("right.png"), R(320), R(0), R(10), R(10)});
    Call("screen_save_part", {S("empty.png"), R(5), R(5), R(0), R(10)});
    EXPECT_FALSE(Exists("above.png"));
    EXPECT_FALSE(Exists("right.png"));
    EXPECT_FALSE(Exists("empty.png"));
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionDisplay, DisplayResetAndWindowSettings) {
    Shell_State.window.displayResetPending = false;
    Call("display_reset", {R(4.9), R(1)});
    EXPECT_EQ(Graphics_State.device.multisample, GpuMultiSampleType(4)) << "the level is truncated";
    EXPECT_TRUE(Graphics_State.device.vsync);
    EXPECT_TRUE(Shell_State.window.displayResetPending) << "applied at the next frame";
    // A level of 3 becomes no multisampling; it is not moved to a neighbouring level such as 2 or
    // 4.
    Call("display_reset", {R(3), R(0)});
    EXPECT_EQ(Graphics_State.device.multisample, GPU_MULTISAMPLE_NONE);
    EXPECT_FALSE(Graphics_State.device.vsync);
    // The request is withdrawn so that it does not stay pending after these checks.
    Shell_State.window.displayResetPending = false;

    // A refused mode answers 0 and the display is reset either way.
    const auto resets = [] {
        size_t n = 0;
        // Counts over the whole log, where set-up may already have left resets, so the checks
        // compare with the count taken just before the calls.
        for (const GpuRecord& r : RecordingGpu_Log().records) n += r.call == GPU_CALL_RESET;
        return n;
    };
    const size_t before = resets();
    EXPECT_EQ(Call("display_set_size", {R(1), R(1)}).Real(), 0.0);
    EXPECT_EQ(resets(), before + 1);
    EXPECT_EQ(Call("display_set_all", {R(0), R(0), R(0), R(0)}).Real(), 1.0) << "values of 0 change nothing";
    EXPECT_EQ(resets(), before + 2);

    Call("window_set_colour", {R(255)});
    EXPECT_EQ(Call("window_get_colour", {}).Real(), 255.0);
    EXPECT_EQ(Call("window_get_color", {}).Real(), 255.0);

    // -1 hides the cursor and reads back as -1, while 0 shows it again; the option and the
    // built-in's answer have to agree.
    Call("window_set_cursor", {R(-1)});
    EXPECT_FALSE(Game_State.options.showCursor);
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -1.0);
    Call("window_set_cursor", {R(0)});
    EXPECT_TRUE(Game_State.options.showCursor);

    Call("window_set_caption", {S("Quill")});
    EXPECT_EQ(Call("window_get_caption", {}).Text(), "Quill");
}

TEST_F(FunctionDisplay, DrawEventSwitchChecksItsArgument) {
    Call("draw_enable_drawevent", {R(0.4)});
    EXPECT_FALSE(World_State.frame.autoDraw);
    // The threshold belongs to the true side here: 0.5 turns drawing on and 0.4 turns it off.
    Call("draw_enable_drawevent", {R(0.5)});
    EXPECT_TRUE(World_State.frame.autoDraw);

    Call("draw_enable_drawevent", {S("no")});
    EXPECT_TRUE(Reported("Illegal argument type"));
    EXPECT_TRUE(World_State.frame.autoDraw);
    ClearError();
    // The first argument would switch drawing off if it were used. That the switch stays on shows
    // the count is checked before the value is stored.
    Call("draw_enable_drawevent", {R(0), R(0)});
    EXPECT_TRUE(Reported("Illegal argument count"));
    EXPECT_TRUE(World_State.frame.autoDraw);
}

}  // namespace
