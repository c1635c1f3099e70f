// The steam_*, device, service, partner and win8 built-ins: their tables
// in order with their argument counts, the inactive answers without the
// client library, argument reports, and the fixed answers of services this
// desktop lacks.
#include "bindings/services/Function_Nimb.h"
#include "support/TestServices.h"
#include "bindings/services/Function_Steam.h"

#include "base/Console.h"
#include "game/Header.h"
#include "support/HostSteamFake.h"
#include "services/Nimb_Device.h"
#include "services/Steam.h"

#include "shell/IO_VirtualKeys.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"

#include <string>
#include <vector>

namespace {

using namespace test_support;

// One row of a function table. An argCount of -1 stands for a variable number of arguments, which
// the handler then checks itself.
struct Expected {
    const char* name;
    int32_t argCount;
};

// The order counts: row i is compared with the function registered i places after nimbStart, so a
// row inserted or moved here shifts every later comparison. Many functions appear under two names,
// and each name has its own row and id.
const Expected kNimb[] = {
    {"Nimb_AddVirtualKey", 5}, {"Nimb_DeleteVirtualKey", 1}, {"Nimb_ShowVirtualKey", 1},
    {"Nimb_HideVirtualKey", 1}, {"virtual_key_add", 5}, {"virtual_key_delete", 1}, {"virtual_key_show", 1},
    {"virtual_key_hide", 1}, {"Nimb_LoginAchievements", 0}, {"Nimb_LogoutAchievements", 0},
    {"Nimb_PostAchievement", 2}, {"Nimb_PostScore", 2}, {"Nimb_AchievementsAvailable", 0},
    {"achievement_available", 0}, {"achievement_post_score", 2}, {"achievement_post", 2},
    {"achievement_login", 0}, {"achievement_logout", 0}, {"achievement_reset", 0},
    {"achievement_show_achievements", 0}, {"achievement_show_leaderboards", 0},
    {"achievement_load_friends", 0}, {"achievement_load_leaderboard", 5}, {"achievement_get_pic", 1},
    {"achievement_load_progress", 0}, {"achievement_send_challenge", 5}, {"achievement_get_challenges", 0},
    {"achievement_show_challenge_notifications", 3}, {"cloud_file_save", 2}, {"cloud_string_save", 2},
    {"cloud_synchronise", 0}, {"Nimb_OpenURL", 1}, {"Nimb_OpenURL_ext", 2}, {"Nimb_OpenURL_full", 3},
    {"url_open", 1}, {"url_open_ext", 2}, {"url_open_full", 3}, {"url_get_domain", 1}, {"Nimb_EnableAds", 5},
    {"Nimb_DisableAds", 0}, {"Nimb_LeaveRating", 4}, {"ads_enable", 3}, {"ads_disable", 1}, {"ads_event", 1},
    {"ads_event_preload", 1}, {"ads_get_display_width", 1}, {"ads_get_display_height", 1}, {"ads_move", 3},
    {"ads_interstitial_available", 0}, {"ads_interstitial_display", 0}, {"ads_engagement_available", 1},
    {"ads_engagement_launch", 1}, {"ads_engagement_active", 1}, {"ads_setup", 2},
    {"ads_set_reward_callback", 1}, {"playhaven_add_notification_badge", 5},
    {"playhaven_hide_notification_badge", 0}, {"playhaven_update_notification_badge", 0},
    {"playhaven_position_notification_badge", 4}, {"pocketchange_display_reward", 0},
    {"pocketchange_display_shop", 0}, {"clickable_add", 6}, {"clickable_add_ext", 8}, {"clickable_change", 4},
    {"clickable_change_ext", 5}, {"clickable_delete", 1}, {"shop_leave_rating", 4}, {"Nimb_GetTimer", 0},
    {"Nimb_GetPlatform", 0}, {"Nimb_GetDevice", 0}, {"Nimb_GetCPUDetails", 0}, {"Nimb_GetConfig", 0},
    {"get_timer", 0}, {"os_get_config", 0}, {"os_get_language", 0}, {"display_get_dpi_x", 0},
    {"display_get_dpi_y", 0}, {"display_set_gui_size", 2}, {"display_get_gui_width", 0},
    {"display_get_gui_height", 0}, {"code_is_compiled", 0}, {"Nimb_SelectPicture", 0},
    {"Nimb_GetPictureSprite", 0}, {"device_ios_get_imagename", 0}, {"device_ios_get_image", 0},
    {"Nimb_OF_StartDashboard", 0}, {"Nimb_OF_AddAchievement", 2}, {"Nimb_OF_AddLeaderboard", 3},
    {"Nimb_OF_SendChallenge", 3}, {"Nimb_OF_SendInvite", 1}, {"Nimb_OF_SendSocial", 3}, {"Nimb_OF_SetURL", 1},
    {"Nimb_OF_AcceptChallenge", 0}, {"Nimb_OF_IsOnline", 0}, {"Nimb_OF_SendChallengeResult", 2},
    {"openfeint_start", 0}, {"achievement_map_achievement", 2}, {"achievement_map_leaderboard", 3},
    {"openfeint_send_challenge", 3}, {"openfeint_send_invite", 1}, {"openfeint_send_social", 3},
    {"openfeint_set_url", 1}, {"openfeint_accept_challenge", 0}, {"achievement_login_status", 0},
    {"openfeint_send_result", 2}, {"Nimb_MouseCheckButton", 2}, {"Nimb_MouseCheckButtonPressed", 2},
    {"Nimb_MouseCheckButtonReleased", 2}, {"Nimb_MouseX", 1}, {"Nimb_MouseY", 1}, {"Nimb_MouseXRaw", 1},
    {"Nimb_MouseYRaw", 1}, {"Nimb_GetTiltX", 0}, {"Nimb_GetTiltY", 0}, {"Nimb_GetTiltZ", 0},
    {"Nimb_IsKeypadOpen", 0}, {"device_mouse_check_button", 2}, {"device_mouse_check_button_pressed", 2},
    {"device_mouse_check_button_released", 2}, {"device_mouse_x", 1}, {"device_mouse_y", 1},
    {"device_mouse_raw_x", 1}, {"device_mouse_raw_y", 1}, {"device_get_tilt_x", 0}, {"device_get_tilt_y", 0},
    {"device_get_tilt_z", 0}, {"device_is_keypad_open", 0}, {"iap_activate", 1}, {"iap_status", 0},
    {"iap_acquire", 1}, {"iap_consume", 1}, {"iap_is_purchased", 1}, {"iap_is_downloaded", 1},
    {"iap_files_purchased", 0}, {"iap_restore_all", 0}, {"iap_event_queue", 0}, {"iap_store_status", 0},
    {"iap_product_status", 1}, {"iap_product_details", 2}, {"iap_product_files", 2}, {"facebook_init", 0},
    {"facebook_login", 1}, {"facebook_status", 0}, {"facebook_graph_request", 4}, {"facebook_dialog", 3},
    {"facebook_logout", 0}, {"facebook_user_id", 0}, {"facebook_accesstoken", 0},
    {"facebook_launch_offerwall", 1}, {"facebook_post_message", 7}, {"facebook_send_invite", 5},
    {"Nimb_OSPauseEvent", 0}, {"os_is_paused", 0}, {"window_has_focus", 0}, {"base64_encode", 1},
    {"base64_decode", 1}, {"md5_string_unicode", 1}, {"md5_string_utf8", 1}, {"md5_file", 1},
    {"sha1_string_unicode", 1}, {"sha1_string_utf8", 1}, {"sha1_file", 1}, {"os_is_network_connected", 0},
    {"os_powersave_enable", 1}, {"os_lock_orientation", 1}, {"analytics_event", 1},
    {"analytics_event_ext", -1}, {"winphone_tile_title", 1}, {"winphone_tile_count", 1},
    {"winphone_tile_back_title", 1}, {"winphone_tile_back_content", 1},
    {"winphone_tile_back_content_wide", 1}, {"winphone_tile_front_image", 1},
    {"winphone_tile_front_image_small", 1}, {"winphone_tile_front_image_wide", 1},
    {"winphone_tile_back_image", 1}, {"winphone_tile_back_image_wide", 1},
    {"winphone_tile_background_color", 1}, {"winphone_tile_icon_image", 1},
    {"winphone_tile_small_icon_image", 1}, {"winphone_tile_wide_content", 2},
    {"winphone_tile_cycle_images", -1}, {"winphone_tile_small_background_image", 1}, {"cairnsmithLogin", 2},
    {"cairnsmithSave", 2}, {"cairnsmithLoad", 1}, {"cairnsmithIsLoggedIn", 0}, {"cairnsmithIsLoaded", 0},
    {"immersion_play_effect", 1}, {"immersion_stop", 0},
};

// Compared by position from win8Start, in the same way as the table above.
const Expected kWin8[] = {
    {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1}, {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1}, {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1}, {"win8_share_image", 3}, {"win8_share_screenshot", 2},
    {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_remove_entry", 1}, {"win8_search_enable", 1}, {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1}, {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2}, {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2}, {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1}, {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1}, {"win8_livetile_notification_end", 0},
};

// Besides the comparison by position, this table drives the inactive test, which builds argCount
// arguments for each row. A new row whose arguments are not one text followed by numbers needs a
// case in that test's choice of kinds.
const Expected kSteam[] = {
    {"steam_activate_overlay", 1}, {"steam_is_overlay_enabled", 0}, {"steam_is_overlay_activated", 0},
    {"steam_get_persona_name", 0}, {"steam_initialised", 0}, {"steam_is_cloud_enabled_for_app", 0},
    {"steam_is_cloud_enabled_for_account", 0}, {"steam_file_persisted", 1}, {"steam_get_quota_total", 0},
    {"steam_get_quota_free", 0}, {"steam_file_write", 3}, {"steam_file_write_file", 2},
    {"steam_file_read", 1}, {"steam_file_delete", 1}, {"steam_file_exists", 1}, {"steam_file_size", 1},
    {"steam_file_share", 1}, {"steam_publish_workshop_file", 4}, {"steam_is_screenshot_requested", 0},
    {"steam_send_screenshot", 3}, {"steam_is_user_logged_on", 0}, {"steam_get_user_steam_id", 0},
    {"steam_set_achievement", 1}, {"steam_get_achievement", 1}, {"steam_clear_achievement", 1},
    {"steam_set_stat_int", 2}, {"steam_set_stat_float", 2}, {"steam_set_stat_avg_rate", 3},
    {"steam_get_stat_int", 1}, {"steam_get_stat_float", 1}, {"steam_get_stat_avg_rate", 1},
    {"steam_reset_all_stats", 0}, {"steam_reset_all_stats_achievements", 0}, {"steam_stats_ready", 0},
    {"steam_create_leaderboard", 3}, {"steam_upload_score", 2}, {"steam_download_scores_around_user", 3},
    {"steam_download_scores", 3}, {"steam_download_friends_scores", 1},
};

// A call with arguments built at run time; the arguments stay the caller's,
// the result is the caller's to free.
CValue CallWith(const char* name, std::vector<CValue> args) {
    // Zeroed, so the caller gets a value it can free even when no handler ran.
    CValue result = {};
    // EXPECT_TRUE does not leave the function, so after a failed lookup the code still goes on to
    // Code_Function_Get. A null from there skips the call.
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    if (const BuiltinFunction* f = Code_Function_Get(id))
        f->handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// Console output and opened addresses, kept outside the fixture because the hooks that fill them
// are lambdas without captures.
std::string g_console;
std::vector<std::string> g_opened;

// Calls the built-ins by name, as a script would, and looks at the result, the reported error, the
// console text and the addresses passed on. Registration happens once for the suite, while the
// hooks and the recorded texts are renewed for each test.
class ServiceBuiltins : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        // Registered once for the whole program, as start-up does; the
        // tables start where each group began.
        Game_State.header.steamAppId = 0;
        // Functions are appended, so the count before a group registers is the id of its first
        // function. The three registrations have to stay in this order, because the group sizes
        // are computed from neighbouring starts.
        steamStart = Code_Function_Count();
        Function_Steam_Init();
        nimbStart = Code_Function_Count();
        Nimb_Functions_Init();
        win8Start = Code_Function_Count();
        Function_Win8_Init();
    }
    void SetUp() override {
        // The base fixture is set up first, so that the hooks installed below are the ones in
        // force during the test.
        BuiltinTest::SetUp();
        g_console.clear();
        g_opened.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        // Starting from a copy of the current hooks replaces only the address hook and keeps the
        // others.
        ServicesHooks hooks = Services_State.hooks;
        // Records the address instead of opening it, and reports success.
        hooks.openAddress = [](const char* address) {
            g_opened.push_back(address);
            return true;
        };
        Test_RestartServices(hooks);
    }
    // The built-in at this place of the table, by id (the first of a name
    // may be an earlier registration).
    static void ExpectTable(int32_t start, const Expected* expected, size_t count) {
        // An ASSERT, since the loop below uses the returned pointers unchecked. With too few
        // functions registered it must not start.
        ASSERT_GE(Code_Function_Count(), start + static_cast<int32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            const BuiltinFunction* f = Code_Function_Get(start + static_cast<int32_t>(i));
            EXPECT_STREQ(f->name, expected[i].name) << i;
            EXPECT_EQ(f->argCount, expected[i].argCount) << expected[i].name;
        }
    }
    // Searches from the start of a group rather than by Code_Function_Find, because a name
    // registered earlier would be found first and give another handler. Null when the name does
    // not occur from there on.
    static BuiltinHandler HandlerAt(int32_t start, const char* name) {
        for (int32_t id = start; id < Code_Function_Count(); ++id)
            if (strcmp(Code_Function_Get(id)->name, name) == 0) return Code_Function_Get(id)->handler;
        return nullptr;
    }
    // Ids of the first function in each group, set once by SetUpTestSuite and read by the tests.
    static inline int32_t steamStart = 0, nimbStart = 0, win8Start = 0;
};

TEST_F(ServiceBuiltins, TablesInTheirOrderWithTheirCounts) {
    ExpectTable(steamStart, kSteam, std::size(kSteam));
    // ExpectTable accepts surplus functions after its rows, so the exact size of a group is
    // checked through the distance between two starts.
    EXPECT_EQ(nimbStart - steamStart, 39);
    ExpectTable(nimbStart, kNimb, std::size(kNimb));
    EXPECT_EQ(win8Start - nimbStart, 190);
    ExpectTable(win8Start, kWin8, std::size(kWin8));
    // The last group has no start after it, so its size is taken from the total count.
    EXPECT_EQ(Code_Function_Count() - win8Start, 30);
    // Twins share their handler.
    for (auto [a, b] : {std::pair{"Nimb_OpenURL_full", "url_open_full"}, std::pair{"Nimb_DisableAds", "ads_disable"},
                        std::pair{"Nimb_OSPauseEvent", "os_is_paused"}, std::pair{"Nimb_MouseXRaw", "device_mouse_raw_x"}})
        EXPECT_EQ(HandlerAt(nimbStart, a), HandlerAt(nimbStart, b)) << a;
}

TEST_F(ServiceBuiltins, SteamAnswersInactiveWithoutItsLibrary) {
    // With the layer running, the answers below would be the real ones, so the test stops here if
    // an earlier one left it on.
    ASSERT_FALSE(Steam_IsInitialised());
    // Each function with arguments of the kinds it expects.
    for (const Expected& e : kSteam) {
        const std::string name = e.name;
        std::vector<CValue> args;
        for (int32_t i = 0; i < e.argCount; ++i) {
            // The first argument is a text except for the overlay's index, the two file writers
            // also take a text second, and the workshop function takes texts only. So
            // steam_file_write is called with "a", "a" and 1.
            const bool text = (i == 0 && name != "steam_activate_overlay") ||
                              (i == 1 && (name == "steam_file_write" || name == "steam_file_write_file")) ||
                              name == "steam_publish_workshop_file";
            args.push_back(text ? S("a") : R(1));
        }
        CValue result = CallWith(e.name, args);
        // Three kinds of inactive answer: 0 for the question whether Steam runs, an empty text for
        // the two functions that return one, and -1 for the rest.
        if (name == "steam_initialised") EXPECT_EQ(result.real, 0);
        else if (name == "steam_get_persona_name" || name == "steam_file_read")
            EXPECT_TRUE(result.Kind() == VALUE_STRING && result.text && !result.text[0]) << name;
        else EXPECT_EQ(result.real, -1) << name;
        // A wrong argument also answers -1, so without this check a mistake in the argument kinds
        // above would pass for the inactive answer.
        EXPECT_FALSE(Script_State.error.occurred) << name;
        // CallWith leaves both the result and the arguments to its caller, so each round frees
        // them.
        CValue::Free(&result);
        for (CValue& v : args) CValue::Free(&v);
    }
    // Being inactive is silent: none of the calls in the loop printed a line.
    EXPECT_EQ(g_console, "");
}

// The layer is not running here either, yet the errors are reported, so the arguments are checked
// before the inactive answer is given.
TEST_F(ServiceBuiltins, SteamArgumentsAreCheckedFirst) {
    {
        // A number where the achievement's name belongs.
        Call call("steam_set_achievement", {R(5)});
        EXPECT_EQ(call.Real(), -1);
        EXPECT_TRUE(Reported("Illegal argument type"));
    }
    ClearError();
    {
        // Both texts are of the right kind, but the function takes one, so it is the count that is
        // reported.
        Call call("steam_set_achievement", {S("a"), S("b")});
        EXPECT_EQ(call.Real(), -1);
        EXPECT_TRUE(Reported("Illegal argument count"));
    }
}

TEST_F(ServiceBuiltins, SteamThroughTheFakeLibrary) {
    // The fake and the application id have to be in place before Steam_Init, which starts the
    // layer from them. The suite set the id to 0, so it is given here.
    HostSteamFake_Install({});
    Game_State.header.steamAppId = 480;
    Steam_Init();
    CHostSteamFake* fake = HostSteamFake_Current();
    // The pointer is used without a check from here on, so a fake that did not start ends the
    // test.
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(Call("steam_initialised", {}).Real(), 1);
    // 5.9 becomes 5, the value of ov_achievements, and so the call names the Achievements page.
    EXPECT_EQ(Call("steam_activate_overlay", {R(5.9)}).Real(), 1) << "the index is truncated";
    EXPECT_EQ(fake->calls.back(), "ActivateGameOverlay Achievements");
    // Ten bytes are asked for, but the text has three, so three are stored.
    EXPECT_EQ(Call("steam_file_write", {S("f"), S("abc"), R(10)}).Real(), 1);
    EXPECT_EQ(fake->files["f"], "abc") << "the size is bounded by the text";
    EXPECT_EQ(Call("steam_file_read", {S("f")}).Text(), "abc");
    EXPECT_EQ(Call("steam_get_persona_name", {}).Text(), "Player");
    EXPECT_EQ(Call("steam_reset_all_stats", {}).Real(), 0) << "before the statistics arrive";
    // The result carries the application id set above. Steam_RunCallbacks then hands it to the
    // layer, after which the same reset that answered 0 answers 1.
    fake->PostCallback(kSteamCbUserStatsReceived, SteamUserStatsResult{480, 1});
    Steam_RunCallbacks();
    EXPECT_EQ(Call("steam_reset_all_stats", {}).Real(), 1);
    // The fake is shared by the whole program. Left installed, it would make the next test that
    // expects an inactive layer fail.
    HostSteamFake_Uninstall();
}

TEST_F(ServiceBuiltins, ArgumentReportsOfThePartnerServices) {
    // The arguments are values built once with the table, so the test owns them and frees them at
    // the end.
    struct Case {
        const char* name;
        std::vector<CValue> args;
        const char* report;  // null: none
    };
    // Several rows mark a limit. Key handles start at 1, so 0 is refused; advertising slot 4
    // passes while 5 and -1 do not. Nimb_DisableAds shares the handler of ads_disable, which wants
    // a slot, so calling it with none reports the count. For analytics a number in a text's place
    // is reported, but a last text without its number is not, nor is a lone number as the event.
    const Case cases[] = {
        {"virtual_key_add", {R(1), R(2), R(3), R(4)}, "Illegal argument count"},
        {"virtual_key_delete", {S("a")}, "Illegal argument"},
        {"virtual_key_show", {R(0)}, "Illegal virtual key handle"},
        {"ads_disable", {R(5)}, "Illegal advertising slot number"},
        {"ads_move", {R(0), R(0), R(-1)}, "Illegal advertising slot number"},
        {"ads_disable", {R(4)}, nullptr},
        {"Nimb_DisableAds", {}, "Illegal argument count"},
        {"shop_leave_rating", {S("a"), S("b"), S("c"), R(1)}, "Illegal argument type"},
        {"achievement_post", {S("x"), S("y")}, "Illegal argument type"},
        {"achievement_post_score", {S("x"), R(-2.7)}, nullptr},
        {"analytics_event_ext", {S("e"), R(1), S("a")}, "malformed analytics parameter must be string, number pair"},
        {"analytics_event_ext", {S("e"), S("a"), R(1), S("b")}, nullptr},
        {"analytics_event_ext", {R(1)}, nullptr},
        {"immersion_play_effect", {}, "Too few arguments to immersion_play()"},
        {"url_open", {R(1)}, "Illegal argument type"},
        {"url_open", {}, "Illegal argument count"},
        {"cloud_file_save", {R(1), S("d")}, "Illegal argument type"},
    };
    for (const Case& c : cases) {
        // An error stays set until it is cleared, so one left by the previous case would count for
        // this one.
        ClearError();
        // CallWith takes the arguments as a vector, which a table of cases needs; Call gets its
        // list written out in place.
        CValue result = CallWith(c.name, c.args);
        CValue::Free(&result);
        if (c.report) EXPECT_TRUE(Reported(c.report)) << c.name << ": " << c.report;
        else EXPECT_FALSE(Script_State.error.occurred) << c.name;
    }
    // The cases are const, so each value is freed through a copy that refers to the same text.
    // This has to come after the loop above, which still passes those texts to the handlers.
    for (const Case& c : cases)
        for (CValue v : c.args) CValue::Free(&v);
    // The next test should not start with the error of the last case.
    ClearError();
}

// The answers differ by function even among those that do nothing: 0, -1, an empty text or a fixed
// word. Scripts may compare against them, so each is pinned as it is.
TEST_F(ServiceBuiltins, FixedAnswersOfServicesThisDesktopLacks) {
    EXPECT_EQ(Call("achievement_available", {}).Real(), 0);
    EXPECT_EQ(Call("iap_status", {}).Real(), -1);
    EXPECT_EQ(Call("iap_files_purchased", {}).Real(), -1);
    EXPECT_EQ(Call("iap_event_queue", {}).Real(), -1);
    // The store and product states are texts, unlike iap_status, which is a number.
    EXPECT_EQ(Call("iap_store_status", {}).Text(), "Not Available");
    EXPECT_EQ(Call("iap_product_status", {S("p")}).Text(), "Unavailable");
    EXPECT_EQ(Call("facebook_status", {}).Text(), "IDLE");
    EXPECT_EQ(Call("facebook_user_id", {}).Text(), "");
    EXPECT_EQ(Call("openfeint_accept_challenge", {}).Text(), "");
    EXPECT_EQ(Call("cairnsmithIsLoaded", {}).Text(), "");
    EXPECT_EQ(Call("Nimb_GetDevice", {}).Real(), -1);
    EXPECT_EQ(Call("device_ios_get_image", {}).Real(), -1);
    EXPECT_EQ(Call("window_has_focus", {}).Real(), 1);
    EXPECT_EQ(Call("code_is_compiled", {}).Real(), 0);
    // The argument is a number, not an address, and the answer is still given without an error.
    EXPECT_EQ(Call("url_get_domain", {R(1)}).Text(), "localhost");
    EXPECT_EQ(Call("display_get_dpi_x", {}).Real(), 96);
    // Indices out of the usual range, here 5 and below -1, answer 0 rather than an error.
    EXPECT_EQ(Call("device_mouse_raw_x", {R(5)}).Real(), 0);
    EXPECT_EQ(Call("device_mouse_raw_y", {R(-1)}).Real(), 0);
    EXPECT_EQ(Call("os_is_paused", {}).Real(), 0);
    // The language depends on the machine, so it is compared with what the device layer says
    // instead of a fixed text.
    EXPECT_EQ(Call("os_get_language", {}).Text(), Nimb_GetLanguage());
    EXPECT_EQ(Call("md5_string_utf8", {S("abc")}).Text(), "900150983cd24fb0d6963f7d28e17f72");
    // One check is enough for all the calls above, because an error would have stayed set.
    EXPECT_FALSE(Script_State.error.occurred);
}

// A GUI size that was not set, or is negative, gives way to the size of the back buffer, 640 by
// 480 here. Each side is decided by itself.
TEST_F(ServiceBuiltins, TheGuiSizeFallsBackToTheBackBuffer) {
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), 640);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), 480);
    // The width of -1 asks for the fallback while the height is truncated from 300.9 to 300, so
    // the size read back is 640 by 300.
    EXPECT_EQ(Call("display_set_gui_size", {R(-1), R(300.9)}).Real(), 0);
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), 640);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), 300);
}

// The built-ins fill the input layer's table; a handle is the slot + 1.
TEST_F(ServiceBuiltins, VirtualKeysGoIntoTheInputTable) {
    // The arguments are left, top, width, height and key code. The width is truncated to 30, so
    // right is 10 + 30 = 40 and bottom is 20 + 40 = 60. Slot 0 gives handle 1.
    EXPECT_EQ(Call("virtual_key_add", {R(10), R(20), R(30.4), R(40), R(65)}).Real(), 1);
    EXPECT_EQ(Call("Nimb_AddVirtualKey", {R(0), R(0), R(8), R(8), R(66)}).Real(), 2);
    // Points into the table itself, so the flag changes made by the calls below can be read
    // through it.
    const SVirtualKey* key = IO_VirtualKey(0);
    ASSERT_NE(key, nullptr);
    // A new key works at once but is not drawn until virtual_key_show adds the visible flag.
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE);
    EXPECT_EQ(key->right, 40);
    EXPECT_EQ(key->bottom, 60);
    EXPECT_EQ(key->key, 65);
    Call("virtual_key_show", {R(1)});
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    Call("virtual_key_hide", {R(1)});
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE);
    Call("virtual_key_delete", {R(1)});
    // Slot 1 is still taken by the second key, so the free slot found is the one just deleted.
    EXPECT_EQ(IO_FindFreeVirtualKey(), 0);  // the slot is free again
    // As many adds as there are slots fill the table for certain, even though handle 2 still holds
    // one and the last add therefore finds no room.
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(1)});
    // 0 can mean failure because a handle is the slot plus 1 and so starts at 1.
    EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(1)}).Real(), 0);  // none free
}

TEST_F(ServiceBuiltins, OnlyWebAndMailAddressesAreOpened) {
    // The scheme is matched without regard to case, and a space later in the address does not
    // matter. Other schemes, a single slash after "http:", a text without a scheme and an empty
    // one must not reach the hook.
    for (const char* url : {"HTTP://example.com", "https://example.com/a b", "mailto:someone@example.com", "file:///etc/passwd",
                            "javascript:alert(1)", "-h", "http:/x", ""})
        EXPECT_EQ(Call("url_open_ext", {S(url), S("_blank")}).Real(), 0) << url;
    // The built-in answers 0 whether or not it opens the address, so only the recorded list tells
    // them apart. It also shows that the three are passed on unchanged and in order.
    EXPECT_EQ(g_opened, (std::vector<std::string>{"HTTP://example.com", "https://example.com/a b",
                                                  "mailto:someone@example.com"}));
}

TEST_F(ServiceBuiltins, PhoneAndWindows8FunctionsPrintTheirLine) {
    Call("win8_share_text", {S("a"), S("b"), S("c")});
    EXPECT_EQ(g_console, "Windows8 functionality not supported\n");
    g_console.clear();
    // The count has to be a number: the text "3" is not converted and prints the usage line. The
    // real 3 passes the check and prints that the platform lacks the function.
    Call("winphone_tile_count", {S("3")});
    Call("winphone_tile_count", {R(3)});
    EXPECT_EQ(g_console, "incorrect arguments to winphone_tile_count( count )\n"
                         "Windows Phone functionality not supported on this platform\n");
    g_console.clear();
    Call("winphone_tile_wide_content", {R(1), R(2)});
    // Finding the line at position 0 tests how the output starts. Text that follows it, such as
    // the report of the error, does not matter.
    EXPECT_EQ(g_console.rfind("incorrect arguments to winphone_tile_wide_content( content, index )\n", 0), 0u);
    // Unlike winphone_tile_count, whose usage line is all this test looks for, this function also
    // has to raise a script error.
    EXPECT_TRUE(Reported("Illegal argument type"));
    ClearError();
    g_console.clear();
    // The table lists this function with -1, so the limit of nine names is the handler's to keep.
    // Ten texts are one too many.
    Call("winphone_tile_cycle_images", {S("1"), S("2"), S("3"), S("4"), S("5"), S("6"), S("7"), S("8"), S("9"), S("10")});
    EXPECT_EQ(g_console, "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
}

}  // namespace
