// The "Resource.." group: its registration order and counts, and each
// family's queries, changes and reports, called by name on a running room.
#include "game/Background.h"
#include "bindings/game/Function_Resource.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/TimeLine.h"
#include "script/Code.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constant.h"

#include "base/Paths.h"
#include "support/BuiltinCall.h"
#include "world/SoundSetUp.h"
#include "graphics/Image_Decode.h"
#include "support/PngFile.h"
#include "world/test_WorldQuery_Fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using test_support::R;
using test_support::S;

// One expected registration: the built-in's name and its argument count, where -1 stands for a
// variable number.
struct Row {
    const char* name;
    int32_t count;
};
// The position in this table matters, because row k is compared with the k-th entry of the group.
// A built-in that is added, removed or moved needs the same change here, and the 177 in the
// registration test must follow.
const Row kOrder[] = {
    {"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1},
    {"sprite_get_width", 1}, {"sprite_get_height", 1}, {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1},
    {"sprite_get_preload", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1}, {"sprite_collision_mask", 9},
    {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2},
    {"sprite_get_tpe", 2}, {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5},
    {"sprite_set_precise", 2}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
    {"sprite_create_from_screen", 8}, {"sprite_add_from_screen", 7}, {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8}, {"sprite_replace", 7}, {"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2},
    {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2},
    {"sprite_merge", 2}, {"sprite_save", 3}, {"background_name", 1}, {"background_exists", 1},
    {"background_get_name", 1}, {"background_get_width", 1}, {"background_get_height", 1},
    {"background_get_transparent", 1}, {"background_get_smooth", 1}, {"background_get_preload", 1},
    {"background_set_alpha_from_background", 2}, {"background_create_color", 3}, {"background_replace", 4},
    {"background_create_from_screen", 6}, {"background_create_from_surface", 7},
    {"background_create_gradient", 5}, {"background_add", 3}, {"background_add_background", 1},
    {"background_replace_background", 2}, {"background_delete", 1}, {"background_duplicate", 1},
    {"background_assign", 2}, {"background_save", 2}, {"sound_name", 1}, {"sound_exists", 1},
    {"sound_get_name", 1}, {"sound_get_kind", 1}, {"sound_get_preload", 1}, {"sound_discard", 1},
    {"sound_restore", 1}, {"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1}, {"font_name", 1},
    {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
    {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1}, {"font_add", 6},
    {"font_replace", 7}, {"font_add_sprite", 4}, {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5},
    {"font_replace_sprite_ext", 5}, {"font_delete", 1}, {"script_name", 1}, {"script_exists", 1},
    {"script_get_name", 1}, {"script_get_text", 1}, {"script_execute", -1}, {"path_name", 1},
    {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
    {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
    {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2},
    {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2}, {"path_delete", 1},
    {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5}, {"path_delete_point", 2},
    {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1}, {"path_rotate", 2},
    {"path_rescale", 3}, {"path_shift", 3}, {"timeline_name", 1}, {"timeline_exists", 1},
    {"timeline_get_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2},
    {"timeline_moment_add", 3}, {"object_name", 1}, {"object_exists", 1}, {"object_get_name", 1},
    {"object_get_sprite", 1}, {"object_get_solid", 1}, {"object_get_visible", 1}, {"object_get_depth", 1},
    {"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1}, {"object_is_ancestor", 2},
    {"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2}, {"object_set_depth", 2},
    {"object_set_persistent", 2}, {"object_set_mask", 2}, {"object_set_parent", 2}, {"object_add", 0},
    {"object_delete", 1}, {"object_event_clear", 3}, {"object_event_add", 4}, {"room_name", 1},
    {"room_exists", 1}, {"room_get_name", 1}, {"room_set_width", 2}, {"room_set_height", 2},
    {"room_set_caption", 2}, {"room_set_persistent", 2}, {"room_set_code", 2},
    {"room_set_background_color", 3}, {"room_set_background", 12}, {"room_set_view", 16},
    {"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1}, {"room_assign", 2},
    {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_tile_add", 9}, {"room_tile_add_ext", 12},
    {"room_tile_clear", 1}, {"asset_get_index", 1}, {"asset_get_type", 1},
};

// Runs the resource built-ins by name against the world that WorldFixture sets up. Fn does the
// call, Num and Str unpack its result, and ReportedOnce reads the script error it left behind.
// Each test gets a fresh save folder, so files written by one cannot be seen by the next.
class FunctionResource : public WorldFixture {
protected:
    // The engine keeps the test's saves in a folder of their own.
    void Configure(QuillmereSettings& settings) override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal. On failure m_save stays empty.
        char pattern[] = "/tmp/qm_resource_XXXXXX";
        if (mkdtemp(pattern) != nullptr) m_save = pattern;
        settings.saveDirectory = m_save;
    }
    void SetUp() override {
        WorldFixture::SetUp();
        // Configure has run inside the base SetUp by now. With an empty folder name, paths such as
        // m_save + "/sub" would start at the root of the file system, so the test stops here.
        ASSERT_FALSE(m_save.empty());
        // Registering last puts the group at the end of the function table, which the registration
        // test relies on when it counts back from the end.
        Function_Resource_Init();
    }
    void TearDown() override {
        WorldFixture::TearDown();
        // TearDown runs even after a failed SetUp, so the folder name may be empty here.
        if (!m_save.empty()) std::filesystem::remove_all(m_save);
    }
    // The folder given to the engine as its save directory; empty when it could not be made.
    std::string m_save;

    // Calls the built-in by name with self; reals in, the result out.
    CValue Fn(const char* name, std::vector<CValue> args) {
        int32_t id = -1;
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. The null
        // check below then turns an unknown name into a recorded failure and an empty result.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        CValue result{};
        if (const BuiltinFunction* f = Code_Function_Get(id))
            f->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        // The arguments belong to Fn and are freed once the handler is done. The result is handed
        // on, and the caller has to free it, as Num and Str do.
        for (CValue& a : args) CValue::Free(&a);
        return result;
    }
    // Expects a real result. A result of another kind is recorded as a failure, but the test goes
    // on.
    double Num(const char* name, std::vector<CValue> args) {
        CValue r = Fn(name, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        const double x = r.real;
        CValue::Free(&r);
        return x;
    }
    std::string Str(const char* name, std::vector<CValue> args) {
        CValue r = Fn(name, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
        // The text is copied before the value that holds it is freed. A null text reads as an
        // empty string.
        std::string s = r.text != nullptr ? r.text : "";
        CValue::Free(&r);
        return s;
    }
    // The report since the last call, then forgotten.
    bool ReportedOnce(const char* message) {
        // The answer is taken before the report is cleared. Without the clearing, a message left
        // by one call could satisfy the check made for a later one.
        const bool seen = Reported(message);
        ForgetReport();
        return seen;
    }
};

TEST_F(FunctionResource, TheGroupIsRegisteredInItsOrderWithItsCounts) {
    ASSERT_EQ(std::size(kOrder), 177u);
    // The group's first entry, found by counting back from the end, so built-ins registered
    // earlier do not shift the comparison.
    const int32_t base = Code_Function_Count() - 177;
    for (int32_t k = 0; k < 177; ++k) {
        const char* name = nullptr;
        // -2 appears nowhere in the table, not even as the variable count, so an output that was
        // never written shows up as a mismatch.
        int32_t count = -2;
        ASSERT_TRUE(Code_Function_GetInfo(base + k, &name, nullptr, &count));
        EXPECT_STREQ(name, kOrder[k].name) << k;
        EXPECT_EQ(count, kOrder[k].count) << name;
    }
    // Every row has its handler now that the sound engine is here.
    for (int32_t k = 0; k < 177; ++k) EXPECT_NE(Code_Function_Get(base + k)->handler, nullptr) << kOrder[k].name;
    // Each xxx_name is xxx_get_name again.
    for (const char* kind : {"sprite", "background", "sound", "font", "script", "path", "timeline", "object", "room"}) {
        int32_t a = -1, b = -1;
        ASSERT_TRUE(Code_Function_Find((std::string(kind) + "_name").c_str(), &a));
        ASSERT_TRUE(Code_Function_Find((std::string(kind) + "_get_name").c_str(), &b));
        // Equal handler pointers prove that the two names are one function and not two that happen
        // to agree.
        EXPECT_EQ(Code_Function_Get(a)->handler, Code_Function_Get(b)->handler) << kind;
    }
}

TEST_F(FunctionResource, SpriteQueriesAnswerMinusOneAndUndefinedForMissingSprites) {
    // Deleting a fresh copy gives an index that was valid a moment ago. Together with -1 it covers
    // both an emptied entry and an index that never existed.
    const int32_t gone = Sprite_Duplicate(m_square);
    EXPECT_EQ(Num("sprite_delete", {R(gone)}), 1);
    for (double index : {-1.0, double(gone)}) {
        EXPECT_EQ(Num("sprite_exists", {R(index)}), 0);
        EXPECT_EQ(Num("sprite_get_width", {R(index)}), -1);
        EXPECT_EQ(Str("sprite_get_name", {R(index)}), "<undefined>");
    }
    EXPECT_EQ(Num("sprite_exists", {R(m_square)}), 1);
    EXPECT_EQ(Num("sprite_get_width", {R(m_square)}), 32);
    EXPECT_EQ(Num("sprite_get_number", {R(m_square)}), 1);
    EXPECT_EQ(Num("sprite_get_precise", {R(m_square)}), 1);
    EXPECT_EQ(Num("sprite_get_tpe", {R(m_square), R(0)}), 0);
    // A failed load answers -1, not 0, since 0 can be the index of a real sprite.
    EXPECT_EQ(Num("sprite_add", {S("no_such_file.png"), R(1), R(0), R(0), R(0), R(0)}), -1);
    EXPECT_EQ(Num("sprite_add_sprite", {S("x")}), -1);
}

TEST_F(FunctionResource, SpriteChangesReportMissingSpritesAndMarkInstances) {
    // Every row answers 0 and leaves its own message. The two merge rows put the missing sprite on
    // either side in turn, to show that the report tells target from source.
    const struct {
        const char* name;
        std::vector<double> args;
        const char* report;
    } cases[] = {
        {"sprite_delete", {99}, "Trying to delete non-existing sprite."},
        {"sprite_duplicate", {99}, "Trying to duplicate non-existing sprite."},
        {"sprite_assign", {99, 0}, "Error assigning a sprite."},
        {"sprite_merge", {99, 0}, "Trying to merge to non-existing sprite."},
        {"sprite_merge", {0, 99}, "Trying to merge from non-existing sprite."},
        {"sprite_collision_mask", {99, 0, 0, 0, 0, 0, 0, 0, 0}, "Trying to save non-existing sprite bitmap."},
    };
    for (const auto& c : cases) {
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        EXPECT_EQ(Num(c.name, args), 0) << c.name;
        EXPECT_TRUE(ReportedOnce(c.report)) << c.name;
    }
    // Kept out of the table above because it takes a file name and the rows hold numbers only.
    std::vector<CValue> replace = {R(99), S("x.png"), R(1), R(0), R(0), R(0), R(0)};
    EXPECT_EQ(Num("sprite_replace", replace), 0);
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing sprite."));

    // A box set in mode 0 is ignored; in mode 2 it holds, and an instance
    // showing the sprite recomputes its box.
    CGameInstance* shown = Make(kWall, 100, 100);
    shown->i_spriteindex = m_square;
    // The flag is cleared by hand before each change, so finding it set afterwards can be put down
    // to the call in between.
    shown->bboxDirty = false;
    Num("sprite_set_bbox", {R(m_square), R(1), R(2), R(3), R(4)});
    EXPECT_EQ(Num("sprite_get_bbox_left", {R(m_square)}), 0);
    // The instance is marked even though the box itself was ignored.
    EXPECT_TRUE(shown->bboxDirty);
    shown->bboxDirty = false;
    Num("sprite_set_bbox_mode", {R(m_square), R(2)});
    Num("sprite_set_bbox", {R(m_square), R(1), R(2), R(3), R(4)});
    EXPECT_EQ(Num("sprite_get_bbox_left", {R(m_square)}), 1);
    EXPECT_EQ(Num("sprite_get_bbox_bottom", {R(m_square)}), 4);
    EXPECT_TRUE(shown->bboxDirty);
    Num("sprite_set_offset", {R(m_square), R(5.5), R(6)});
    EXPECT_EQ(Num("sprite_get_xoffset", {R(m_square)}), 6);  // halves to even

    const double copy = Num("sprite_duplicate", {R(m_small)});
    // A duplicate goes to the end of the sprite table, so its index is the new count less one.
    EXPECT_EQ(copy, Sprite_Number() - 1);
    EXPECT_EQ(Num("sprite_get_width", {R(copy)}), 16);
    // sprite_assign answers 0 here as it does for a missing sprite, so the width changing from 16
    // to 32 is the proof that it worked.
    EXPECT_EQ(Num("sprite_assign", {R(copy), R(m_square)}), 0);
    EXPECT_EQ(Num("sprite_get_width", {R(copy)}), 32);
}

TEST_F(FunctionResource, CapturesAndSavesMakeTheirResourcesAndFiles) {
    const std::string root = m_save;

    // Without a screen to read, the new sprite has no frames; adding to it
    // changes nothing.
    const double made = Num("sprite_create_from_screen", {R(0), R(0), R(8), R(8), R(0), R(0), R(0), R(0)});
    // The sprite is still added and has a valid index, although nothing could be captured.
    EXPECT_EQ(made, Sprite_Number() - 1);
    EXPECT_EQ(Num("sprite_get_number", {R(made)}), 0);
    Num("sprite_add_from_screen", {R(99), R(0), R(0), R(8), R(8), R(0), R(0)});
    EXPECT_TRUE(ReportedOnce("Trying to add to non-existing sprite."));
    const double back = Num("background_create_from_screen", {R(0), R(0), R(8), R(8), R(0), R(0)});
    EXPECT_EQ(back, Background_Number() - 1);

    Num("sprite_save", {R(99), R(0), S("a.png")});
    EXPECT_TRUE(ReportedOnce("Trying to save non-existing sprite bitmap."));
    // The sprite exists this time, so the empty file name is what gets reported.
    Num("sprite_save", {R(m_ring), R(0), S("")});
    EXPECT_TRUE(ReportedOnce("Trying to save sprite bitmap to empty image file name."));
    Num("background_save", {R(99), S("b.png")});
    EXPECT_TRUE(ReportedOnce("Trying to save non-existing background bitmap."));

    int32_t w = 0, h = 0;
    // A bare file name lands in the save folder, which is why it is read back from under root.
    Num("sprite_save", {R(m_ring), R(0), S("ring.png")});
    std::vector<uint32_t> px = ReadPngFile(root + "/ring.png", &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 32);
    EXPECT_EQ(px[0], 0xFF808080u);            // the ring
    // Pixels are stored row by row, so row 16, column 16 of a 32-wide image is index 528. The top
    // byte is the alpha, and 0 means fully transparent.
    EXPECT_EQ(px[16 * 32 + 16] >> 24, 0u);    // its empty middle
    const int32_t two = Sprite_Duplicate(m_small);
    // Merging appends the frame of the 16 by 16 sprite to its copy. The strip sets the two frames
    // side by side, which gives 32 by 16.
    ASSERT_TRUE(Sprite_Get(two)->Merge(Sprite_Get(m_small)));
    Num("sprite_save_strip", {R(two), S("strip.png")});
    px = ReadPngFile(root + "/strip.png", &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    const double colour = Num("background_create_color", {R(3), R(2), R(0x0000FF)});
    Num("background_save", {R(colour), S("colour.png")});
    px = ReadPngFile(root + "/colour.png", &w, &h);
    // Three by two pixels make six. This has to be an ASSERT, because the next check reads the
    // last of them.
    ASSERT_EQ(px.size(), 6u);
    EXPECT_EQ(px[5], 0xFFFF0000u);  // script red is ARGB red

    // TearDown removes the folder again, which does no harm: remove_all on a path that is gone
    // just removes nothing.
    std::filesystem::remove_all(root);
}

TEST_F(FunctionResource, BackgroundsAreMadeDuplicatedAndDeleted) {
    const double b = Num("background_create_color", {R(20), R(10), R(0xFF)});
    EXPECT_EQ(Num("background_get_width", {R(b)}), 20);
    EXPECT_EQ(Num("background_get_height", {R(b)}), 10);
    EXPECT_EQ(Num("background_get_preload", {R(b)}), 1);
    const double g = Num("background_create_gradient", {R(4), R(6), R(0), R(0xFFFFFF), R(1)});
    // New backgrounds go to the end of the table, so two made in a row have neighbouring indices.
    EXPECT_EQ(g, b + 1);
    const double count = Background_Number();
    // The count before the call is the index the copy gets, which is why count serves as the
    // copy's index from here on.
    EXPECT_EQ(Num("background_duplicate", {R(b)}), count);
    EXPECT_EQ(Num("background_get_width", {R(count)}), 20);
    EXPECT_EQ(Num("background_delete", {R(count)}), 1);
    EXPECT_EQ(Num("background_exists", {R(count)}), 0);
    EXPECT_EQ(Num("background_get_width", {R(count)}), -1);
    EXPECT_EQ(Str("background_get_name", {R(count)}), "<undefined>");
    // The index stays empty after the deletion, so deleting it twice is an error that leaves a
    // report.
    EXPECT_EQ(Num("background_delete", {R(count)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to delete non-existing background."));
    // A failed duplicate answers 0, which could also be an index; the report is what tells the two
    // apart.
    EXPECT_EQ(Num("background_duplicate", {R(-1)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to duplicate non-existing background."));
    EXPECT_EQ(Num("background_replace", {R(-1), S("x.png"), R(0), R(0)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing background."));
    EXPECT_EQ(Num("background_add", {S("no_such_file.png"), R(0), R(0)}), -1);
    // The background exists here, so the -1 comes from the file that cannot be loaded.
    EXPECT_EQ(Num("background_replace_background", {R(b), S("x")}), -1);
}

TEST_F(FunctionResource, PathsAreBuiltQueriedAndChanged) {
    const double p = Num("path_add", {});
    EXPECT_EQ(Num("path_exists", {R(p)}), 1);
    // The arguments are path, x, y and speed.
    Num("path_add_point", {R(p), R(0), R(0), R(100)});
    Num("path_add_point", {R(p), R(10), R(0), R(50)});
    // Inserting at index 1 pushes the old second point to index 2, which is why its speed of 50 is
    // expected there below.
    Num("path_insert_point", {R(p), R(1), R(5), R(5), R(75)});
    EXPECT_EQ(Num("path_get_number", {R(p)}), 3);
    EXPECT_EQ(Num("path_get_point_x", {R(p), R(1)}), 5);
    EXPECT_EQ(Num("path_get_point_speed", {R(p), R(2)}), 50);
    // A missing point on an existing path reads as 0, while a missing path reads as -1.
    EXPECT_EQ(Num("path_get_point_x", {R(p), R(99)}), 0);
    EXPECT_EQ(Num("path_get_point_x", {R(99), R(0)}), -1);
    Num("path_set_closed", {R(p), R(0)});
    EXPECT_EQ(Num("path_get_closed", {R(p)}), 0);
    // Position 1 is the end of the path. Left open, it ends on its last point at x = 10; closed,
    // it would have come back to the first at x = 0. So the path has to be opened before this
    // check.
    EXPECT_EQ(Num("path_get_x", {R(p), R(1)}), 10);
    Num("path_shift", {R(p), R(1), R(2)});
    EXPECT_EQ(Num("path_get_point_y", {R(p), R(0)}), 2);
    // 0.5 already counts as true for a flag.
    Num("path_set_closed", {R(p), R(0.5)});
    EXPECT_EQ(Num("path_get_closed", {R(p)}), 1);
    Num("path_delete_point", {R(p), R(1)});
    EXPECT_EQ(Num("path_get_number", {R(p)}), 2);
    const double q = Num("path_duplicate", {R(p)});
    // The copy starts with the two remaining points, and appending the original adds two more. It
    // must leave p as it was, and q is a path of its own.
    Num("path_append", {R(q), R(p)});
    EXPECT_EQ(Num("path_get_number", {R(q)}), 4);
    Num("path_append", {R(99), R(p)});
    EXPECT_TRUE(ReportedOnce("Appending to non-existing path."));
    Num("path_append", {R(q), R(99)});
    EXPECT_TRUE(ReportedOnce("Appending a non-existing path."));
    Num("path_set_kind", {R(99), R(1)});  // a missing path: nothing
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Num("path_delete", {R(q)}), 1);
    EXPECT_EQ(Num("path_delete", {R(q)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to delete non-existing path."));
    // The two font queries differ for a missing font: the font name is empty, while the resource
    // name is the undefined marker.
    EXPECT_EQ(Str("font_get_fontname", {R(99)}), "");
    EXPECT_EQ(Str("font_get_name", {R(99)}), "<undefined>");
    EXPECT_EQ(Num("font_add_sprite", {R(99), R(32), R(1), R(0)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to create font from non-existing sprite."));
}

TEST_F(FunctionResource, ScriptExecutePassesAtMostFifteenArgumentsAndReportsFailures) {
    // The result encodes three facts at once. Fifteen passed arguments give 15 * 100, argument14
    // holds the fifteenth value, 15, and argument15 was not passed and adds 0, so the sum is 1515.
    // Had a sixteenth got through, it would be 1600 + 15 + 16 = 1631.
    auto* code = new CCode("return argument_count * 100 + argument14 + argument15;", false);
    const int32_t script = Script_Add("qs_count", code);
    ASSERT_TRUE(code->Compile("qs_count")) << Script_State.error.text;
    std::vector<CValue> args = {R(script)};
    // The script's index comes first and is not passed on, so twenty values are offered to the
    // script.
    for (int32_t i = 1; i <= 20; ++i) args.push_back(R(i));
    const int32_t before = Script_State.vm.args.count;
    EXPECT_EQ(Num("script_execute", args), 1515);
    // The call has to take its arguments off the machine's stack again, including when some were
    // cut off; otherwise each call would leave the count higher.
    EXPECT_EQ(Script_State.vm.args.count, before);
    EXPECT_EQ(Num("script_execute", {R(99)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to execute non-existing script."));
    // Without even a script index, the answer is still 0.
    EXPECT_EQ(Num("script_execute", {}), 0);
}

TEST_F(FunctionResource, TimeLinesCannotBeAddedAndMissingOnesAreLeftAlone) {
    EXPECT_EQ(Num("timeline_add", {}), -1);
    // Clearing a moment of a missing timeline raises no error, unlike deleting one, which is
    // reported below.
    Num("timeline_moment_clear", {R(5), R(0)});
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Num("timeline_delete", {R(5)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to delete non-existing timeline."));
    EXPECT_EQ(Str("timeline_get_name", {R(5)}), "<undefined>");
}

TEST_F(FunctionResource, ParentsRefuseCyclesAndNegativeOnesClearThePointer) {
    // kChild's parent is kParent.
    Num("object_set_parent", {R(kParent), R(kChild)});
    EXPECT_TRUE(ReportedOnce("Creating a cycle in the parent relation."));
    // An object as its own parent is the shortest possible cycle.
    Num("object_set_parent", {R(kWall), R(kWall)});
    EXPECT_TRUE(ReportedOnce("Creating a cycle in the parent relation."));
    Num("object_set_parent", {R(kWall), R(50)});
    EXPECT_TRUE(ReportedOnce("Setting a non-existing parent."));
    // The refused change left the parent unset.
    EXPECT_EQ(Num("object_get_parent", {R(kParent)}), -1);
    EXPECT_EQ(Num("object_is_ancestor", {R(kChild), R(kParent)}), 1);
    // An object does not count as its own ancestor, and an unknown object answers -1 instead of 0.
    EXPECT_EQ(Num("object_is_ancestor", {R(kWall), R(kWall)}), 0);
    EXPECT_EQ(Num("object_is_ancestor", {R(50), R(kWall)}), -1);
    // Any negative parent is stored as -1. The index and the pointer are kept side by side, so
    // both have to be cleared, and the ancestor query must follow.
    Num("object_set_parent", {R(kChild), R(-3)});
    EXPECT_EQ(Num("object_get_parent", {R(kChild)}), -1);
    EXPECT_EQ(Object_Find(kChild)->parentObject, nullptr);
    EXPECT_EQ(Num("object_is_ancestor", {R(kChild), R(kParent)}), 0);

    // The depth is truncated: rounding 10.7 would give 11.
    Num("object_set_depth", {R(kWall), R(10.7)});
    EXPECT_EQ(Num("object_get_depth", {R(kWall)}), 10);
    Num("object_set_sprite", {R(kWall), R(2.5)});
    EXPECT_EQ(Num("object_get_sprite", {R(kWall)}), 2);
    Num("object_set_visible", {R(kWall), R(0)});
    // Half counts as true, as with the closed flag of a path.
    Num("object_set_solid", {R(kWall), R(0.5)});
    EXPECT_EQ(Num("object_get_visible", {R(kWall)}), 0);
    EXPECT_EQ(Num("object_get_solid", {R(kWall)}), 1);
}

TEST_F(FunctionResource, ADeletedObjectLeavesNoChildOrInstancePointingAtIt) {
    // Made before the deletion, so there is an instance whose object pointer would be left
    // dangling if the deletion did not clear it.
    CGameInstance* instance = Make(kParent, 10, 10);
    EXPECT_EQ(Num("object_delete", {R(kParent)}), 1);
    EXPECT_EQ(Num("object_exists", {R(kParent)}), 0);
    // The child survives its parent and simply becomes an object without one, in index and in
    // pointer.
    EXPECT_EQ(Num("object_get_parent", {R(kChild)}), -1);
    EXPECT_EQ(Object_Find(kChild)->parentObject, nullptr);
    EXPECT_EQ(instance->object, nullptr);
    EXPECT_EQ(Num("object_delete", {R(kParent)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to delete non-existing object."));
    const double added = Num("object_add", {});
    EXPECT_EQ(Num("object_exists", {R(added)}), 1);
}

TEST_F(FunctionResource, RoomEditsReachTheDefinitionTheNextStartReads) {
    const double room = Num("room_add", {});
    const double back = Num("background_create_color", {R(8), R(8), R(0)});
    // The room is valid and the background is not; the next call has it the other way round, with
    // a missing room. Both answer -1, so neither can be confused with an id.
    EXPECT_EQ(Num("room_tile_add", {R(room), R(99), R(0), R(0), R(8), R(8), R(0), R(0), R(0)}), -1);
    EXPECT_TRUE(ReportedOnce("Background does not exist."));
    EXPECT_EQ(Num("room_instance_add", {R(99), R(0), R(0), R(kWall)}), -1);
    const double id = Num("room_instance_add", {R(room), R(4), R(5), R(kWall)});
    // After the background come the source left, top, width and height, then the position 16, 24
    // and the depth 7.
    const double tile = Num("room_tile_add", {R(room), R(back), R(0), R(0), R(8), R(8), R(16), R(24), R(7)});
    // The longer form adds the scales 2 and 0.5 and the alpha 0.2 after the depth, and these are
    // checked on the started room.
    const double ext = Num("room_tile_add_ext",
                           {R(room), R(back), R(0), R(0), R(4), R(4), R(1), R(2), R(3), R(2), R(0.5), R(0.2)});
    Num("room_set_width", {R(room), R(320)});
    Num("room_set_background", {R(room), R(8), R(1), R(0), R(back), R(0), R(0), R(0), R(0), R(0), R(0), R(1)});
    // Layer 1 gets x = 3 and alpha 0.5, the two values read back below.
    Num("room_set_background", {R(room), R(1), R(1), R(0), R(back), R(3), R(0), R(0), R(0), R(0), R(0), R(0.5)});
    {
        CGameRoom started;
        // Copies the edited definition into a separate room, as a room start would, so the checks
        // see what the edits left in the definition.
        started.Assign(Room_Get(int32_t(room)), true);
        EXPECT_EQ(started.width, 320);
        ASSERT_NE(started.activeList.first, nullptr);
        EXPECT_EQ(started.activeList.first->i_id, id);
        ASSERT_EQ(started.tileCount, 2);
        // Tiles are matched by id and counted, so their order does not matter, but a lost one
        // still fails the test.
        int32_t found = 0;
        for (int32_t i = 0; i < started.tileCount; ++i) {
            const SRoomTile& t = started.tiles[i];
            if (t.id == tile) {
                EXPECT_EQ(t.x, 16);
                EXPECT_EQ(t.alpha, 1.0f);
                ++found;
            } else if (t.id == ext) {
                EXPECT_EQ(t.xscale, 2.0f);
                EXPECT_EQ(t.yscale, 0.5f);
                // The tolerance is half a step of an 8-bit alpha, which allows the value to have
                // been stored in a byte.
                EXPECT_NEAR(t.alpha, 0.2f, 0.5f / 255);
                ++found;
            }
        }
        EXPECT_EQ(found, 2);
        EXPECT_EQ(started.backgrounds[1]->x, 3);
        EXPECT_EQ(started.backgrounds[1]->alpha, 0.5f);
        // The instances are removed before the room that lists them goes out of scope.
        started.DeleteInstances();
    }
    Num("room_tile_clear", {R(room)});
    Num("room_instance_clear", {R(room)});
    CGameRoom fresh;
    // A second copy of the same definition shows that the clearing reached the definition itself,
    // and not just the room started earlier.
    fresh.Assign(Room_Get(int32_t(room)), true);
    EXPECT_EQ(fresh.tileCount, 0);
    EXPECT_EQ(fresh.activeList.first, nullptr);
}

TEST_F(FunctionResource, AssetQueriesTryTheKindsInTheirOrder) {
    // Replaces a resource's name in place. The old string is freed first and the new one is a heap
    // copy, so the resource goes on owning its name.
    auto rename = [](char** field, const char* name) {
        MEM_FREE(*field);
        *field = String_Duplicate(name);
    };
    const int32_t room = Room_Add();
    rename(&Object_Find(kWall)->name, "thing");
    // The object and the room now share one name, so the answer shows which kind is tried first:
    // the object wins with type 0.
    rename(&Room_Get(room)->name, "thing");
    EXPECT_EQ(Num("asset_get_type", {S("thing")}), 0);
    EXPECT_EQ(Num("asset_get_index", {S("thing")}), kWall);
    // The room now shares its name with a new script instead, which tests the order of another
    // pair.
    rename(&Room_Get(room)->name, "place");
    Script_Add("place", nullptr);
    EXPECT_EQ(Num("asset_get_type", {S("place")}), 6);
    // A number is not looked up as a name.
    EXPECT_EQ(Num("asset_get_index", {R(5)}), -1);
    EXPECT_EQ(Num("asset_get_type", {S("nothing_called_so")}), -1);
    EXPECT_EQ(Num("asset_get_index", {S("nothing_called_so")}), -1);
    Code_Constant_AddReal("qs_constant", 42);
    // A constant's value is found by the index query, but a constant is no resource, so its type
    // stays -1.
    EXPECT_EQ(Num("asset_get_index", {S("qs_constant")}), 42);
    EXPECT_EQ(Num("asset_get_type", {S("qs_constant")}), -1);
}

// Adds a sound system to the fixture. Each test picks the legacy sounds or the audio engine
// through the flag it gives to Start, and TearDown stops it again.
class FunctionResourceSound : public FunctionResource {
protected:
    void TearDown() override {
        // Sound stops before the base class takes down the world and deletes the folder the sounds
        // were read from.
        sound_setup::Stop();
        FunctionResource::TearDown();
    }
    // The save area holds sub/new.wav.
    void SaveAreaWithWav() {
        std::filesystem::create_directories(m_save + "/sub");
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(sound_setup::WriteWav(m_save + "/sub/new.wav"));
    }
};

TEST_F(FunctionResourceSound, LegacySoundsAreQueriedAddedReplacedAndDeleted) {
    sound_setup::Start(false);
    SaveAreaWithWav();
    // A table with a single entry, so the first sound added later must get index 1.
    Sound_Table_Reset(1);
    Sound_Table_Set(0, "snd_hit", 1, ".mp3", "hit.mp3", 0, 1.0f, 0.0f, false, -1);
    // The index is rounded, so 0.4 still means sound 0.
    EXPECT_EQ(Num("sound_exists", {R(0.4)}), 1);
    EXPECT_EQ(Str("sound_get_name", {R(0)}), "snd_hit");
    EXPECT_EQ(Num("sound_get_kind", {R(0)}), 1);
    EXPECT_EQ(Num("sound_get_preload", {R(0)}), 0);
    for (const char* query : {"sound_exists", "sound_get_kind", "sound_get_preload"})
        EXPECT_EQ(Num(query, {R(7)}), std::string(query) == "sound_exists" ? 0 : -1) << query;
    EXPECT_EQ(Str("sound_name", {R(7)}), "<undefined>");

    // Added from where the other loaders look, under its made-up name.
    const double added = Num("sound_add", {S("sub\\new.wav"), R(0), R(1)});
    // The backslash in the name was taken as a folder separator, since the file was written as
    // sub/new.wav.
    ASSERT_EQ(added, 1);
    EXPECT_EQ(Str("sound_get_name", {R(added)}), "__newsound1");
    EXPECT_EQ(Num("sound_get_preload", {R(added)}), 1);
    // Preloading gives the sound a slot at once. Discarding sets the slot to -1 but keeps the
    // entry, so restoring can load it again.
    EXPECT_GE(Sound_Get(1)->slot, 0);
    Num("sound_discard", {R(added)});
    EXPECT_EQ(Sound_Get(1)->slot, -1);
    Num("sound_restore", {R(added)});
    EXPECT_GE(Sound_Get(1)->slot, 0);
    EXPECT_EQ(Num("sound_add", {S("sub/none.wav"), R(0), R(1)}), -1);

    // A preload flag of 0.4 counts as false, as the query below shows.
    EXPECT_EQ(Num("sound_replace", {R(0), S("sub/new.wav"), R(2), R(0.4)}), 1);
    EXPECT_EQ(Num("sound_get_kind", {R(0)}), 2);
    EXPECT_EQ(Num("sound_get_preload", {R(0)}), 0);
    EXPECT_EQ(Str("sound_get_name", {R(0)}), "snd_hit");  // the name stays
    EXPECT_EQ(Num("sound_replace", {R(0), S("sub/none.wav"), R(0), R(0)}), 0);
    // The index is missing here, while the call before had a good index and a missing file. Both
    // answer 0.
    EXPECT_EQ(Num("sound_replace", {R(9), S("sub/new.wav"), R(0), R(0)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing sound."));

    EXPECT_EQ(Num("sound_delete", {R(added)}), 1);
    EXPECT_EQ(Num("sound_exists", {R(added)}), 0);
    // Checked before the second deletion, because that one is meant to raise an error.
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Num("sound_delete", {R(added)}), 0);
    EXPECT_TRUE(ReportedOnce("Trying to delete non-existing sound."));
}

TEST_F(FunctionResourceSound, WithTheAudioEngineOnlyExistenceAnswers) {
    sound_setup::Start(true);
    SaveAreaWithWav();
    ASSERT_TRUE(Audio_IsEnabled());
    const std::vector<uint8_t> wav = sound_setup::Wav();
    // Added as boom.wav but found as boom below, so the lookup name has no extension.
    const int32_t boom = Audio_Sounds_Add("boom.wav", 0, wav.data(), int32_t(wav.size()));
    ASSERT_TRUE(Audio_Prepare());
    EXPECT_EQ(Num("sound_exists", {R(boom)}), 1);
    EXPECT_EQ(Num("sound_exists", {R(boom + 1)}), 0);
    EXPECT_EQ(Num("sound_add", {S("sub/new.wav"), R(0), R(1)}), 0);
    // The legacy table stays empty: with the audio engine running, adding does nothing and answers
    // 0.
    EXPECT_EQ(Sound_Number(), 0);
    EXPECT_EQ(Num("sound_replace", {R(0), S("sub/new.wav"), R(0), R(1)}), 0);
    EXPECT_EQ(Num("sound_delete", {R(0)}), 0);
    // The refused calls above raise no script error, unlike replacing or deleting a missing sound
    // with the legacy system.
    EXPECT_FALSE(Script_State.error.occurred);
    // Names of either table are sounds to the asset queries.
    EXPECT_EQ(Num("asset_get_type", {S("boom")}), 2);
    Sound_Table_Reset(2);
    // The legacy sound goes in entry 1, so the index found below cannot be mistaken for a default
    // of 0.
    Sound_Table_Set(1, "snd_legacy", 0, ".wav", "l.wav", 0, 1.0f, 0.0f, false, -1);
    EXPECT_EQ(Num("asset_get_type", {S("snd_legacy")}), 2);
    EXPECT_EQ(Num("asset_get_index", {S("snd_legacy")}), 1);
}

}  // namespace
