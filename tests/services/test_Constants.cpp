// The table of named constants as the program builds it: the script
// engine's families, then the platform families.
#include "services/Nimb_Constants.h"

#include "script/Code_Constant.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The table as the program builds it: the script engine's constants, then
// the platform families.
void InitConstants(bool restricted = false) {
    // The order decides the table's layout, with the platform families after the script engine's.
    // The flag reaches the first call only, so the platform part is the same in both modes.
    Code_Constant_Init(restricted);
    Nimb_Functions_InitConstants();
}

// The table is global to the program, so it is freed on both sides of a test. Without that,
// constants left from an earlier test would upset the exact counts checked below.
class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override { Code_Constant_Free(); }
    void TearDown() override {
        CValue::Free(&out);
        Code_Constant_Free();
    }

    // The real a name resolves to, NAN when it does not resolve to a real.
    double FindReal(const char* name) {
        // NAN compares unequal to everything, itself included, so a name that is missing or not a
        // real fails EXPECT_EQ whatever was expected. A plain 0 or -1 would pass for "false" or
        // "self".
        if (!Code_Constant_Find(name, &out) || out.Kind() != VALUE_REAL) return NAN;
        return out.real;
    }

    // Receives the result of each lookup. It starts zeroed, so TearDown has a defined value to
    // free even if a test looked nothing up.
    CValue out{};
};

struct Expected {
    const char* name;
    double value;
};

TEST_F(ConstantsTest, BuiltInTableSamplesEveryFamily) {
    InitConstants();
    // Colours keep red in the lowest byte: c_orange is 4235519, or 0x40A0FF, which is red 255,
    // green 160 and blue 64. Numbered families are sampled at both ends, such as vk_numpad0 at 96
    // and vk_numpad9 at 105, so that a shifted run shows up.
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
        // bm_inv_dest_colour resolves above, but its other spelling must not. The joystick buttons
        // stop at 8, so a ninth has no name either.
        EXPECT_FALSE(Code_Constant_Find(absent, &out)) << absent;
    }
    // 361 script constants and 66 platform ones. The exact total catches a name added or lost
    // outside the samples.
    EXPECT_EQ(Code_Constant_Count(), 361 + 66);
}

TEST_F(ConstantsTest, RestrictedLeavesOutTheCallingConventions) {
    InitConstants(true);
    EXPECT_FALSE(Code_Constant_Find("dll_cdecl", &out));
    EXPECT_FALSE(Code_Constant_Find("dll_stdcall", &out));
    // fa_readonly comes after the two dll names in the samples above and must still resolve, so
    // the restriction does not cut off what follows them.
    EXPECT_EQ(FindReal("fa_readonly"), 1);
    // Two fewer than the full 361, which are the two dll names; the platform part stays at 66.
    EXPECT_EQ(Code_Constant_Count(), 359 + 66);
}

}  // namespace
