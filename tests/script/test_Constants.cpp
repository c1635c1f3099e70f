// Named constants: the built-in table, newest-first hiding, the two lookups,
// game constants and their validation, resource names before constants.
#include "game/Script.h"
#include "services/Nimb_Constants.h"
#include "host/dialog/Dialog.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "world/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The table as the program builds it: the script engine's constants, then
// the platform families.
void InitConstants(bool restricted = false) {
    Code_Constant_Init(restricted);
    Nimb_Functions_InitConstants();
}

class RecordingDialogs : public DialogProvider {
public:
    void ShowMessage(const char*, const char* text) override { messages.emplace_back(text); }
    bool AskQuestion(const char*, const char*) override { return false; }
    void ShowFatal(const char*, const char*) override {}
    std::vector<std::string> messages;
};

class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Code_Constant_Free();
        Dialog_SetProvider(&dialogs);
    }
    void TearDown() override {
        Dialog_SetProvider(nullptr);
        for (int k = 0; k < CODE_RESOURCE_KIND_COUNT; ++k) {
            Code_Constant_SetResourceFinder(static_cast<CodeResourceKind>(k), nullptr);
        }
        CValue::Free(&out);
        Code_Constant_Free();
    }

    // The real a name resolves to, NAN when it does not resolve to a real.
    double FindReal(const char* name) {
        if (!Code_Constant_Find(name, &out) || out.Kind() != VALUE_REAL) return NAN;
        return out.real;
    }

    RecordingDialogs dialogs;
    CValue out{};
};

struct Expected {
    const char* name;
    double value;
};

TEST_F(ConstantsTest, BuiltInTableSamplesEveryFamily) {
    InitConstants();
    const Expected cases[] = {
        {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7},
        {"true", 1}, {"false", 0}, {"pr_pointlist", 1}, {"pr_trianglefan", 6},
        {"c_aqua", 16776960}, {"c_silver", 12632256}, {"c_orange", 4235519}, {"c_white", 16777215},
        {"bm_subtract", 3}, {"bm_zero", 1}, {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11},
        {"se_equalizer", 64}, {"fa_center", 1}, {"fa_bottom", 2}, {"mb_any", -1}, {"mb_middle", 3},
        {"vk_anykey", 1}, {"vk_return", 13}, {"vk_backspace", 8}, {"vk_printscreen", 44},
        {"vk_f1", 112}, {"vk_f12", 123}, {"vk_numpad0", 96}, {"vk_numpad9", 105}, {"vk_multiply", 106},
        {"vk_lalt", 164}, {"vk_rshift", 161}, {"vk_ralt", 165},
        {"gp_face1", 32769}, {"gp_padr", 32784}, {"gp_axisrv", 32788},
        {"ev_step", 3}, {"ev_alarm", 2}, {"ev_keyrelease", 10}, {"ev_global_release", 13},
        {"ev_joystick1_button1", 21}, {"ev_joystick1_button8", 28}, {"ev_joystick2_left", 31},
        {"ev_joystick2_button8", 43}, {"ev_global_middle_release", 58}, {"ev_mouse_wheel_down", 61},
        {"ev_user0", 10}, {"ev_user15", 25}, {"ev_close_button", 30}, {"ev_gui", 64},
        {"ty_string", 1}, {"dll_cdecl", 0}, {"dll_stdcall", 1}, {"fa_readonly", 1}, {"fa_archive", 32},
        {"cr_beam", -4}, {"cr_size_nesw", -6}, {"cr_size_all", -22},
        {"pt_shape_pixel", 0}, {"pt_shape_snow", 13}, {"ps_distr_invgaussian", 2}, {"ps_shape_line", 3},
        {"ps_force_quadratic", 2}, {"ps_deflect_horizontal", 1}, {"ps_change_motion", 2},
        {"ef_explosion", 0}, {"ef_snow", 11}, {"display_portrait", 1},
        {"phy_joint_reaction_torque", 6}, {"phy_joint_motor_speed", 7}, {"phy_joint_angle", 8},
        {"phy_joint_frequency", 18}, {"phy_debug_render_collision_pairs", 64},
        {"audio_falloff_exponent_distance_clamped", 6}, {"audio_new_system", 1},
        {"ov_achievements", 5}, {"lb_sort_descending", 2}, {"lb_disp_time_ms", 3},
        // the platform families, registered last
        {"os_unknown", -1}, {"os_windows", 0}, {"os_linux", 6}, {"os_llvm_winphone", 65543},
        {"device_ios_unknown", -1}, {"device_emulator", 256}, {"device_tablet", 2},
        {"browser_not_a_browser", -1}, {"browser_windows_store", 8}, {"of_challenge_tie", 2},
        {"leaderboard_type_time_mins_secs", 1}, {"achievement_our_info", 1002},
        {"achievement_challenge_launched", 1011}, {"achievement_filter_friends_only", 1},
        {"achievement_type_achievement_score", 1}, {"asset_unknown", -1}, {"asset_timeline", 8},
    };
    for (const Expected& c : cases) EXPECT_EQ(FindReal(c.name), c.value) << c.name;

    // Names the families deliberately lack.
    for (const char* absent : {"bm_inv_dest_color", "browser_7", "ev_joystick1_button9", "cr_size"}) {
        EXPECT_FALSE(Code_Constant_Find(absent, &out)) << absent;
    }
    EXPECT_EQ(Code_Constant_Count(), 361 + 66);
}

TEST_F(ConstantsTest, PiIsTheSinglePrecisionValue) {
    InitConstants();
    const double pi = FindReal("pi");
    EXPECT_EQ(pi, 3.1415927410125732);
    EXPECT_NE(pi, 3.141592653589793);
}

TEST_F(ConstantsTest, RestrictedLeavesOutTheCallingConventions) {
    InitConstants(true);
    EXPECT_FALSE(Code_Constant_Find("dll_cdecl", &out));
    EXPECT_FALSE(Code_Constant_Find("dll_stdcall", &out));
    EXPECT_EQ(FindReal("fa_readonly"), 1);
    EXPECT_EQ(Code_Constant_Count(), 359 + 66);
}

TEST_F(ConstantsTest, NewerEntryHidesOlderOfTheSameName) {
    InitConstants();
    ASSERT_TRUE(Code_Constant_Define("c_red", "5"));
    EXPECT_EQ(FindReal("c_red"), 5);
    EXPECT_EQ(Code_Constant_Lookup("C_RED")->real, 5);
    EXPECT_EQ(FindReal("c_blue"), 16711680);

    // Enough entries to grow the table and its index several times over: the
    // newest of each name must survive every rebuild.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1500; ++i) {
            Code_Constant_AddReal(("k" + std::to_string(i)).c_str(), round * 10000 + i);
        }
    }
    EXPECT_EQ(FindReal("k0"), 20000);
    EXPECT_EQ(FindReal("k1499"), 21499);
    EXPECT_EQ(FindReal("c_red"), 5);
    EXPECT_EQ(FindReal("self"), -1);
    EXPECT_EQ(Code_Constant_Lookup("K7")->real, 20007);
}

TEST_F(ConstantsTest, LookupIgnoresCaseAndFindDoesNot) {
    InitConstants();
    const CValue* left = Code_Constant_Lookup("VK_LEFT");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->real, 37);
    EXPECT_FALSE(Code_Constant_Find("VK_LEFT", &out));
    EXPECT_EQ(Code_Constant_Lookup("Mb_Right")->real, 2);
    EXPECT_EQ(Code_Constant_Lookup("vk_nosuchkey"), nullptr);
    EXPECT_EQ(Code_Constant_Lookup("vk_lef"), nullptr);
    EXPECT_EQ(Code_Constant_Lookup(nullptr), nullptr);
}

TEST_F(ConstantsTest, NamelessEntryIsCountedButNeverFound) {
    Code_Constant_AddReal(nullptr, 1);
    Code_Constant_AddReal("", 2);
    EXPECT_EQ(Code_Constant_Count(), 2);
    ASSERT_NE(Code_Constant_Lookup(""), nullptr);
    EXPECT_EQ(Code_Constant_Lookup("")->real, 2);
    EXPECT_FALSE(Code_Constant_Find(nullptr, &out));
}

TEST_F(ConstantsTest, ValidNames) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a", true}, {"_", true}, {"_x9", true}, {"Z_1_b", true},
        {"", false}, {"9a", false}, {"a-b", false}, {"a b", false}, {"é", false}, {"a.b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.text), c.valid) << c.text;
    EXPECT_FALSE(Code_Constant_IsValidName(nullptr));
}

TEST_F(ConstantsTest, DefineRejectsInvalidNamesWithTheMessage) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {" my const ", "Constant name my const  is not valid."},
        {"1abc", "Constant name 1abc  is not valid."},
        {"   ", "Constant name   is not valid."},
        {"a-b\t", "Constant name a-b  is not valid."},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        EXPECT_FALSE(Code_Constant_Define(c.name, "1")) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.messages[0], c.message);
    }
    EXPECT_EQ(Code_Constant_Count(), 0);
}

TEST_F(ConstantsTest, DefineTrimsTheNameAndReadsTheValueText) {
    InitConstants();
    const Expected reals[] = {
        {"n_int", 12}, {"n_frac", 1.5}, {"n_hex", 255}, {"n_neg", -2.5},
        {"n_ref", 255}, {"n_expr", 0}, {"n_none", 0}, {"n_empty", 0},
        {"n_calc", 7}, {"n_calc_ref", 256}, {"n_broken", 0}, {"n_failing", 0},
    };
    ASSERT_TRUE(Code_Constant_Define("  n_int\t", "12"));
    ASSERT_TRUE(Code_Constant_Define("n_frac", " 1.5 "));
    ASSERT_TRUE(Code_Constant_Define("n_hex", "$fF"));
    ASSERT_TRUE(Code_Constant_Define("n_neg", "-2.5"));
    ASSERT_TRUE(Code_Constant_Define("n_ref", "c_red"));
    ASSERT_TRUE(Code_Constant_Define("n_expr", "room_width / 2"));
    ASSERT_TRUE(Code_Constant_Define("n_none"));
    ASSERT_TRUE(Code_Constant_Define("n_empty", ""));
    // Other texts are expressions, evaluated once; one that does not compile
    // or fails when run gives 0 and stops nothing.
    ASSERT_TRUE(Code_Constant_Define("n_calc", "2*3+1"));
    ASSERT_TRUE(Code_Constant_Define("n_calc_ref", "n_hex + 1"));
    ASSERT_TRUE(Code_Constant_Define("n_broken", "2 +* ("));
    ASSERT_TRUE(Code_Constant_Define("n_failing", "'a' - 1"));
    EXPECT_FALSE(Code_ErrorAborting);
    for (const Expected& c : reals) EXPECT_EQ(FindReal(c.name), c.value) << c.name;
    EXPECT_TRUE(dialogs.messages.empty());

    // Read digit by digit like a literal in code.
    ASSERT_TRUE(Code_Constant_Define("n_point3", "0.3"));
    EXPECT_EQ(FindReal("n_point3"), 0.0 + 3 * 0.1);

    ASSERT_TRUE(Code_Constant_Define("s_double", "\"hi there\""));
    ASSERT_TRUE(Code_Constant_Define("s_single", "'x'"));
    ASSERT_TRUE(Code_Constant_Find("s_double", &out));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(out.text, "hi there");
    ASSERT_TRUE(Code_Constant_Find("s_single", &out));  // releases the previous text
    EXPECT_STREQ(out.text, "x");
}

TEST_F(ConstantsTest, PrepareStopsAtTheFirstInvalidName) {
    const char* names[] = {"first", "bad name", "third"};
    const char* values[] = {"1", "2", "3"};
    EXPECT_FALSE(Code_Constant_Prepare(3, names, values));
    EXPECT_EQ(FindReal("first"), 1);
    EXPECT_FALSE(Code_Constant_Find("third", &out));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Constant name bad name  is not valid.");

    const char* good[] = {"a", "b"};
    EXPECT_TRUE(Code_Constant_Prepare(2, good, nullptr));
    EXPECT_EQ(FindReal("b"), 0);
    EXPECT_TRUE(Code_Constant_Prepare(0, nullptr, nullptr));
}

TEST_F(ConstantsTest, EvaluateRunsTheTextAsAnExpression) {
    ASSERT_TRUE(Code_Constant_Evaluate("2*3", &out));
    ASSERT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.real, 6);
    ASSERT_TRUE(Code_Constant_Evaluate("\"a\" + \"b\"", &out));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(out.text, "ab");
    Code_ErrorRecorded = false;
    EXPECT_FALSE(Code_Constant_Evaluate("1 +", &out));
    Code_ErrorRecorded = false;
}

int32_t SpriteFinder(const char* name) {
    if (std::string(name) == "spr_shared" || std::string(name) == "c_red") return 3;
    return std::string(name) == "spr_only" ? 7 : -1;
}
int32_t RoomFinder(const char* name) { return std::string(name) == "spr_shared" ? 9 : -1; }

TEST_F(ConstantsTest, ResourceNamesComeBeforeConstantsInTheirOrder) {
    InitConstants();
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, SpriteFinder);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_ROOM, RoomFinder);
    Code_Constant_SetResourceFinder(static_cast<CodeResourceKind>(99), SpriteFinder);  // ignored

    EXPECT_EQ(FindReal("spr_only"), 7);
    EXPECT_EQ(FindReal("spr_shared"), 3);  // sprite before room
    EXPECT_EQ(FindReal("c_red"), 3);       // resource before constant

    // The object and script tables answer without an installed finder.
    Object_Init();
    CGameObject* wall = new CGameObject(4);
    wall->SetName("spr_shared");
    Object_Insert(wall);
    CGameObject* unnamed = new CGameObject(2);
    Object_Insert(unnamed);
    const int32_t script = Script_Add("scr_move", nullptr);
    EXPECT_EQ(FindReal("spr_shared"), 4);  // object before sprite
    EXPECT_EQ(FindReal("scr_move"), script);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, nullptr);
    EXPECT_FALSE(Code_Constant_Find("spr_only", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    Script_Free();
    Object_FreeAll();
}

}  // namespace
