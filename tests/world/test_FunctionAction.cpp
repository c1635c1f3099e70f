// The "Action.." group: its registration, the relative flag, and the
// actions of each family on a running room.
#include "base/Paths.h"
#include "game/Script.h"
#include "graphics/Image_PNG.h"
#include "host/dialog/Dialog.h"
#include "host/os/HostProcess.h"
#include "script/Code.h"
#include "script/Code_Arguments.h"
#include "world/Function_Action.h"
#include "world/Motion.h"
#include "world/Run_Frame.h"
#include "world/Run_GameGlobals.h"
#include "world/Run_Main.h"
#include "world/Run_Query.h"

#include "support/BuiltinCall.h"
#include "world/test_WorldQuery_Fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using test_support::R;
using test_support::S;

class AnsweringDialogs : public DialogProvider {
public:
    void ShowMessage(const char*, const char* text) override { messages.push_back(text); }
    bool AskQuestion(const char*, const char* text) override {
        questions.push_back(text);
        return true;
    }
    void ShowFatal(const char*, const char*) override {}
    std::vector<std::string> messages, questions;
};

std::vector<std::string> g_opened;
int32_t g_destroys = 0;
int32_t g_noMoreLives = 0;

class FunctionAction : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Function_Action_Init();
        Event_ArgumentRelative = false;
        g_opened.clear();
        g_destroys = g_noMoreLives = 0;
        self = Make(kMover, 100, 100);
    }
    void TearDown() override {
        Event_ArgumentRelative = false;
        HostProcess_SetOpener(nullptr);
        WorldFixture::TearDown();
    }
    CValue Fn(const char* name, std::vector<CValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        CValue result{};
        if (const BuiltinFunction* f = Code_Function_Get(id)) {
            EXPECT_EQ(f->argCount, int32_t(args.size())) << name;
            f->handler(&result, self, self, int32_t(args.size()), args.data());
        }
        for (CValue& a : args) CValue::Free(&a);
        return result;
    }
    double Num(const char* name, std::vector<CValue> args) {
        CValue r = Fn(name, std::move(args));
        const double x = r.real;
        CValue::Free(&r);
        return x;
    }
    bool ReportedOnce(const char* message) {
        const bool seen = Reported(message);
        ForgetReport();
        return seen;
    }
    CGameInstance* self = nullptr;
};

TEST_F(FunctionAction, TheGroupIsRegisteredInItsOrderAndOnlyTheEngineLessActionsWait) {
    const int32_t base = Code_Function_Count() - 136;
    const char* name = nullptr;
    ASSERT_TRUE(Code_Function_GetInfo(base, &name, nullptr, nullptr));
    EXPECT_STREQ(name, "action_path_old");
    ASSERT_TRUE(Code_Function_GetInfo(base + 135, &name, nullptr, nullptr));
    EXPECT_STREQ(name, "action_effect");
    auto handler = [](const char* n) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(n, &id)) << n;
        return Code_Function_Get(id)->handler;
    };
    EXPECT_EQ(handler("action_sprite_color"), handler("action_sprite_colour"));
    EXPECT_EQ(handler("action_color"), handler("action_colour"));
    for (const char* n : {"action_draw_font", "action_draw_font_old", "action_fill_color", "action_fill_colour",
                          "action_line_color", "action_line_colour", "action_highscore"})
        EXPECT_EQ(handler(n), handler("action_path_old")) << n;
    // The sound, CD, particle, effect and highscore-table actions wait for
    // their engines: they share the one placeholder, which no other has.
    const BuiltinHandler placeholder = handler("action_sound");
    for (int32_t k = 0; k < 136; ++k) {
        ASSERT_TRUE(Code_Function_GetInfo(base + k, &name, nullptr, nullptr));
        const std::string n = name;
        const bool waits = n == "action_sound" || n == "action_end_sound" || n == "action_if_sound" ||
                           n == "action_replace_sound" || n == "action_highscore_show" || n == "action_effect" ||
                           n.rfind("action_part", 0) == 0 || n.rfind("action_cd_", 0) == 0;
        EXPECT_EQ(Code_Function_Get(base + k)->handler == placeholder, waits) << n;
    }
}

TEST_F(FunctionAction, MoveChoosesAmongTheNineDirections) {
    Motion_SetSpeed(self, 2);
    Num("action_move", {S("000000000"), R(9)});
    EXPECT_EQ(self->i_speed, 2);
    Num("action_move", {S("0000000000"), R(9)});
    EXPECT_TRUE(ReportedOnce("Wrong argument to action_move()."));
    Num("action_move", {S("000010000"), R(9)});
    EXPECT_EQ(self->i_speed, 0);
    Motion_SetSpeed(self, 2);
    Num("action_set_relative", {R(1)});
    Num("action_move", {S("100000000"), R(3)});
    EXPECT_EQ(self->i_speed, 5);
    EXPECT_EQ(self->i_direction, 225);
    Num("action_set_relative", {R(0.4)});
    EXPECT_FALSE(Event_ArgumentRelative);
}

TEST_F(FunctionAction, MotionAndLookFollowTheRelativeFlag) {
    const struct {
        bool relative;
        const char* name;
        std::vector<double> args;
        float CGameInstance::*field;
        float want;
    } cases[] = {
        {false, "action_set_hspeed", {3}, &CGameInstance::i_hspeed, 3},
        {true, "action_set_hspeed", {3}, &CGameInstance::i_hspeed, 6},
        {true, "action_set_friction", {0.5}, &CGameInstance::i_friction, 0.5},
        {true, "action_set_friction", {0.5}, &CGameInstance::i_friction, 1},
        {false, "action_move_to", {10, 20}, &CGameInstance::i_x, 10},
        {true, "action_move_to", {10, 20}, &CGameInstance::i_y, 40},
        {true, "action_path_speed", {2}, &CGameInstance::i_pathspeed, 2},
        {false, "action_set_gravity", {270, 0.5}, &CGameInstance::i_gravity, 0.5},
        {true, "action_set_gravity", {100, 0.5}, &CGameInstance::i_gravitydir, 370},
    };
    for (const auto& c : cases) {
        Event_ArgumentRelative = c.relative;
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        Num(c.name, args);
        EXPECT_FLOAT_EQ(self->*c.field, c.want) << c.name << (c.relative ? " relative" : "");
    }
    Event_ArgumentRelative = false;
    const float x = self->i_x;
    Num("action_wrap", {R(3)});
    EXPECT_EQ(self->i_x, x);
    Num("action_sprite_transform", {R(2), R(2), R(0), R(3)});
    EXPECT_EQ(self->i_imagescalex, -2);
    EXPECT_EQ(self->i_imagescaley, -2);
    Num("action_sprite_color", {R(255.5), R(0.5)});
    EXPECT_EQ(self->i_imageblend, 256);
    EXPECT_EQ(self->i_imagealpha, 0.5f);
}

void F_CountDestroy(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { ++g_destroys; }
void F_CountNoMoreLives(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { ++g_noMoreLives; }

TEST_F(FunctionAction, InstancesAreCreatedAndDestroyedOnce) {
    Add("count_destroy", F_CountDestroy);
    Give(kMover, EVENT_DESTROY, 0, "count_destroy();");
    Num("action_kill_object", {});
    Num("action_kill_object", {});
    EXPECT_EQ(g_destroys, 1);
    EXPECT_TRUE(self->i_marked);

    const int32_t before = Run_InstanceNumber(kWall);
    Num("action_create_object_random", {R(40), R(41), R(42), R(43), R(0), R(0)});
    EXPECT_FALSE(Code_ErrorOccurred);
    Num("action_create_object", {R(40.9), R(0), R(0)});
    EXPECT_TRUE(ReportedOnce("Creating instance for non-existing object: 40"));
    Event_ArgumentRelative = true;
    Num("action_create_object_motion", {R(kWall + 0.9), R(5), R(6), R(4), R(90)});
    EXPECT_EQ(Run_InstanceNumber(kWall), before + 1);
    CGameInstance* made = Run_CurrentRoom->activeList.last;
    for (CGameInstance* i = Run_CurrentRoom->activeList.first; i; i = i->next)
        if (i->i_objindex == kWall) made = i;
    EXPECT_EQ(made->i_x, 105);
    EXPECT_EQ(made->i_speed, 4);
    EXPECT_EQ(made->i_direction, 90);
}

TEST_F(FunctionAction, ConditionsAnswerOneOrZero) {
    Make(kWall, 0, 0);
    Make(kWall, 50, 0);
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(1)}), 1);
    Make(kWall, 200, 0);
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(1)}), 0);
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(7)}), 1);
    EXPECT_EQ(Num("action_if_variable", {S("abc"), S("abd"), R(1)}), 1);
    EXPECT_EQ(Num("action_if_variable", {S("abd"), S("abc"), R(1)}), 0);
    EXPECT_EQ(Num("action_if_variable", {R(2), R(2), R(4)}), 1);
    EXPECT_EQ(Num("action_if_variable", {S("a"), R(1), R(0)}), 0);
    EXPECT_TRUE(ReportedOnce("Cannot compare arguments."));
    EXPECT_EQ(Num("action_if_dice", {R(1)}), 1);
    EXPECT_EQ(Num("action_if_dice", {R(0.5)}), 1);
    self->i_x = 64.0004f;
    EXPECT_EQ(Num("action_if_aligned", {R(32), R(0)}), 1);
    self->i_x = 64.01f;
    EXPECT_EQ(Num("action_if_aligned", {R(32), R(0)}), 0);
    CValue same = Fn("action_if", {S("kept")});
    ASSERT_EQ(same.Kind(), VALUE_STRING);
    EXPECT_STREQ(same.text, "kept");
    CValue::Free(&same);
}

TEST_F(FunctionAction, AlarmsTimeLinesAndScriptsFollowTheirRules) {
    self->SetAlarm(0, 5);
    self->SetAlarm(1, -1);
    Event_ArgumentRelative = true;
    Num("action_set_alarm", {R(10), R(0)});
    Num("action_set_alarm", {R(10), R(1)});
    EXPECT_EQ(self->i_timer[0], 15);
    EXPECT_EQ(self->i_timer[1], 10);
    Event_ArgumentRelative = false;
    Num("action_timeline_set", {R(3), R(0), R(1), R(0)});
    EXPECT_EQ(self->i_timelineindex, 3);
    EXPECT_FALSE(self->i_timelinerunning);
    Num("action_timeline_start", {});
    EXPECT_TRUE(self->i_timelinerunning);
    Num("action_timeline_stop", {});
    EXPECT_FALSE(self->i_timelinerunning);

    auto* code = new CCode("return argument0 * 10 + argument4;", false);
    const int32_t script = Script_Add("qs_five", code);
    ASSERT_TRUE(code->Compile("qs_five"));
    EXPECT_EQ(Num("action_execute_script", {R(script), R(1), R(2), R(3), R(4), R(5)}), 15);
    EXPECT_EQ(Num("action_execute_script", {R(99), R(1), R(2), R(3), R(4), R(5)}), 0);
    EXPECT_FALSE(Code_ErrorOccurred);
}

int32_t g_frameCalls = 0;

TEST_F(FunctionAction, SleepWithRedrawDrawsAndShowsTheFrameFirst) {
    const RunFrameHooks savedFrame = Run_FrameHooks;
    const RunMainHooks savedMain = Run_MainHooks;
    g_frameCalls = 0;
    Run_FrameHooks.draw = [] { g_frameCalls += 1; };
    Run_MainHooks.finishFrame = [](bool present) { g_frameCalls += present ? 10 : 1000; };
    Run_MainHooks.beginFrame = [] { g_frameCalls += 100; };
    Num("action_sleep", {R(0), R(0)});
    EXPECT_EQ(g_frameCalls, 0);
    Num("action_sleep", {R(0), R(0.5)});
    EXPECT_EQ(g_frameCalls, 111);
    Run_FrameHooks = savedFrame;
    Run_MainHooks = savedMain;
}

TEST_F(FunctionAction, MessagesAndQuestionsShowTheirText) {
    DialogProvider* saved = Dialog_GetProvider();
    AnsweringDialogs dialogs;
    Dialog_SetProvider(&dialogs);
    EXPECT_EQ(Num("action_message", {R(2)}), 1);
    EXPECT_EQ(Num("action_message", {S("one#two")}), 1);
    EXPECT_EQ(Num("action_if_question", {S("sure?#really?")}), 1);
    Dialog_SetProvider(saved);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], "2.000000e+00");
    EXPECT_EQ(dialogs.messages[1].find('#'), std::string::npos);
    EXPECT_EQ(dialogs.messages[1], "one\rtwo");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "sure?\rreally?");
}

TEST_F(FunctionAction, ReplacementsFindTheirFileWhereTheLoadersLook) {
    char pattern[] = "/tmp/qm_action_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Quillmere_SetSaveDirectory(pattern);
    std::vector<uint8_t> pixels(8 * 4 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("sub/new.png", pixels.data(), 8, 4));

    Num("action_replace_sprite", {R(99), S("sub/new.png"), R(1)});
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing resource."));
    Num("action_replace_sprite", {R(m_small), S("sub/missing.png"), R(1)});
    EXPECT_TRUE(ReportedOnce("File does not exist."));
    // A name with the other separator maps to the same file.
    Num("action_replace_sprite", {R(m_small), S("sub\\new.png"), R(1)});
    EXPECT_FALSE(Code_ErrorOccurred);
    EXPECT_EQ(Sprite_Get(m_small)->m_width, 8);
    EXPECT_TRUE(Sprite_Get(m_small)->m_precise);  // the sprite's own flags stay

    Quillmere_SetSaveDirectory(nullptr);
    std::filesystem::remove_all(pattern);
}

TEST_F(FunctionAction, ScoreLivesHealthAndCaptions) {
    Add("count_no_more_lives", F_CountNoMoreLives);
    Give(kMover, EVENT_OTHER, 6, "count_no_more_lives();");
    Run_Lives = 1;
    Num("action_set_life", {R(0)});
    EXPECT_EQ(g_noMoreLives, 1);
    Num("action_set_life", {R(0)});
    EXPECT_EQ(g_noMoreLives, 1);
    Run_Lives = 1;
    Event_ArgumentRelative = true;
    Num("action_set_life", {R(-1)});
    EXPECT_EQ(g_noMoreLives, 2);
    Run_Score = 10;
    Num("action_set_score", {R(2.5)});
    EXPECT_EQ(Run_Score, 12);
    Event_ArgumentRelative = false;
    EXPECT_EQ(Num("action_if_score", {R(12), R(0)}), 1);
    EXPECT_EQ(Num("action_if_score", {R(13), R(1)}), 1);
    Num("action_set_health", {R(42.5)});
    EXPECT_EQ(Run_Health, 42.5);
    Num("action_set_caption", {R(2), S("S: "), R(1), R(0), R(0), S("H")});
    EXPECT_FALSE(Run_ShowScore);
    EXPECT_TRUE(Run_ShowLives);
    EXPECT_STREQ(Run_CaptionScore, "S: ");
    EXPECT_EQ(Run_CaptionLives, nullptr);
}

TEST_F(FunctionAction, DrawingNumbersOutsideTheIntegerRangeIsSafe) {
    // Whole numbers beyond 32 bits once converted out of range: the sanitiser
    // stops the test if the conversion comes back.
    for (double v : {3.0, 2.5, 1e20, -1e20, 4294967296.0}) Num("action_draw_variable", {R(v), R(0), R(0)});
    Num("action_draw_sprite", {R(99), R(0), R(0), R(0)});
    EXPECT_TRUE(ReportedOnce("Trying to draw a non-existing sprite."));
}

TEST_F(FunctionAction, TheWebpageActionOpensWebAddressesOnly) {
    HostProcess_SetOpener([](const char* address) {
        g_opened.push_back(address);
        return true;
    });
    Num("action_webpage", {S("https://example.com/a?b=1")});
    Num("action_webpage", {S("mailto:someone@example.com")});
    EXPECT_FALSE(Code_ErrorOccurred);
    for (const char* refused : {"file:///etc/passwd", "/bin/sh", "calc.exe", "http://x\n; rm -rf /", "https://", ""}) {
        Num("action_webpage", {S(refused)});
        EXPECT_TRUE(ReportedOnce("Failed to open the webpage.")) << refused;
    }
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.com/a?b=1", "mailto:someone@example.com"}));
}

}  // namespace
