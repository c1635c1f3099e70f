// The "Action.." group: its registration, the relative flag, and the
// actions of each family on a running room.
#include "base/Paths.h"
#include "bindings/Bindings_State.h"
#include "game/Script.h"
#include "graphics/Image_PNG.h"
#include "support/TestGraphics.h"
#include "host/dialog/Dialog.h"
#include "support/DialogsInUse.h"
#include "host/os/HostProcess.h"
#include "script/Code.h"
#include "script/Code_Arguments.h"
#include "bindings/world/Function_Action.h"
#include "world/Motion.h"
#include "world/Run_Frame.h"
#include "world/Run_Room.h"
#include "world/Run_Main.h"
#include "world/Run_Query.h"
#include "world/Run_Score.h"

#include "audio/CD_Audio.h"
#include "host/media/HostMedia.h"
#include "graphics/GR_Font.h"
#include "graphics/GR_Text.h"
#include "particles/Effect.h"
#include "particles/PartSystem.h"
#include "particles/Particle.h"
#include "support/BuiltinCall.h"
#include "support/TestParticles.h"
#include "world/SoundSetUp.h"
#include "world/test_WorldQuery_Fixture.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using test_support::R;
using test_support::S;

// Keeps the text of each message and question, drops the titles, and answers yes to every
// question, which is why action_if_question yields 1 below.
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

// At namespace level because the opener given to HostProcess_Start is a lambda without captures.
std::vector<std::string> g_opened;
int32_t g_destroys = 0;
int32_t g_noMoreLives = 0;

// Runs actions by name on one instance, self, which also stands as the other instance. Fn is the
// raw call and Num the form for numeric results; reports are checked and cleared through
// ReportedOnce.
class FunctionAction : public WorldFixture {
protected:
    // The engine keeps the test's saves in a folder of their own.
    void Configure(QuillmereSettings& settings) override {
        // mkdtemp writes the chosen name into this array, so it must be writable and not a pointer
        // to a literal. On failure m_save stays empty and SetUp's assertion keeps the test body
        // from running.
        char pattern[] = "/tmp/qm_action_XXXXXX";
        if (mkdtemp(pattern) != nullptr) m_save = pattern;
        settings.saveDirectory = m_save;
    }
    void SetUp() override {
        WorldFixture::SetUp();
        ASSERT_FALSE(m_save.empty());
        // Registered after the base fixture's own set-up, which puts the group at the end of the
        // function table; the registration test counts back from there.
        Function_Action_Init();
        g_opened.clear();
        g_destroys = g_noMoreLives = 0;
        // Starts at (100, 100); relative positions expected below, such as 105, are measured from
        // here.
        self = Make(kMover, 100, 100);
    }
    void TearDown() override {
        // Done for every test, including those that never installed an opener, so no opener
        // carries over into the next one.
        HostProcess_Stop();
        WorldFixture::TearDown();
        if (!m_save.empty()) std::filesystem::remove_all(m_save);
    }
    std::string m_save;
    // Takes over the arguments and frees them after the call; the result belongs to the caller,
    // who must free it. An unknown name fails the test and returns the zeroed result.
    CValue Fn(const char* name, std::vector<CValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        CValue result{};
        if (const BuiltinFunction* f = Code_Function_Get(id)) {
            // Handlers index into args without this helper padding it, so a wrong count in a test
            // shows up here by name.
            EXPECT_EQ(f->argCount, int32_t(args.size())) << name;
            f->handler(&result, self, self, int32_t(args.size()), args.data());
        }
        for (CValue& a : args) CValue::Free(&a);
        return result;
    }
    // For numeric results only: it reads the real member whatever the kind is. An action that sets
    // no result gives 0.
    double Num(const char* name, std::vector<CValue> args) {
        CValue r = Fn(name, std::move(args));
        const double x = r.real;
        CValue::Free(&r);
        return x;
    }
    // Forgets the report after looking, so that each check needs a fresh one and a later check of
    // error.occurred starts from a clear state.
    bool ReportedOnce(const char* message) {
        const bool seen = Reported(message);
        ForgetReport();
        return seen;
    }
    CGameInstance* self = nullptr;
};

TEST_F(FunctionAction, TheGroupIsRegisteredInItsOrderAndEveryActionHasItsHandler) {
    // The group has 136 entries, at base + 0 to base + 135. This holds only while nothing is
    // registered after it, so Add must not be called first.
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
    // Both spellings must lead to the same handler, not merely to handlers that behave alike.
    EXPECT_EQ(handler("action_sprite_color"), handler("action_sprite_colour"));
    EXPECT_EQ(handler("action_color"), handler("action_colour"));
    // These seven names share one handler with action_path_old, the first entry of the group.
    for (const char* n : {"action_draw_font", "action_draw_font_old", "action_fill_color", "action_fill_colour",
                          "action_line_color", "action_line_colour", "action_highscore"})
        EXPECT_EQ(handler(n), handler("action_path_old")) << n;
    EXPECT_EQ(handler("action_parttype_color"), handler("action_parttype_colour"));
    // Every action has its handler now that its engine is here.
    for (int32_t k = 0; k < 136; ++k) {
        ASSERT_TRUE(Code_Function_GetInfo(base + k, &name, nullptr, nullptr));
        EXPECT_NE(Code_Function_Get(base + k)->handler, nullptr) << name;
    }
}

TEST_F(FunctionAction, MoveChoosesAmongTheNineDirections) {
    Motion_SetSpeed(self, 2);
    // With no direction marked nothing is chosen, so the speed stays 2 although 9 was passed.
    Num("action_move", {S("000000000"), R(9)});
    EXPECT_EQ(self->i_speed, 2);
    // Ten characters instead of nine: the length itself is checked and reported.
    Num("action_move", {S("0000000000"), R(9)});
    EXPECT_TRUE(ReportedOnce("Wrong argument to action_move()."));
    // The middle place means standing still, so the passed speed 9 is ignored and the speed
    // becomes 0.
    Num("action_move", {S("000010000"), R(9)});
    EXPECT_EQ(self->i_speed, 0);
    Motion_SetSpeed(self, 2);
    Num("action_set_relative", {R(1)});
    // Relative adds to the speed set just before, 2 + 3 = 5, while the direction is simply that of
    // the first place, 225.
    Num("action_move", {S("100000000"), R(3)});
    EXPECT_EQ(self->i_speed, 5);
    EXPECT_EQ(self->i_direction, 225);
    // A fraction below one half counts as off, so 0.4 clears the flag that the 1 above had set.
    Num("action_set_relative", {R(0.4)});
    EXPECT_FALSE(World_State.event.argumentRelative);
}

TEST_F(FunctionAction, MotionAndLookFollowTheRelativeFlag) {
    // The rows depend on their order, since each works on what earlier rows left. The horizontal
    // speed goes 3, then 3 + 3 = 6; y goes 20, then 20 + 20 = 40; the gravity direction goes 270,
    // then 370, not wrapped to 10.
    const struct {
        bool relative;
        const char* name;
        std::vector<double> args;
        // Each row checks one field, so an action that sets two, such as action_move_to, has one
        // checked per row.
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
        World_State.event.argumentRelative = c.relative;
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        Num(c.name, args);
        EXPECT_FLOAT_EQ(self->*c.field, c.want) << c.name << (c.relative ? " relative" : "");
    }
    World_State.event.argumentRelative = false;
    const float x = self->i_x;
    // The two moves have left x at 10 + 10 = 20, and the wrap must not change it.
    Num("action_wrap", {R(3)});
    EXPECT_EQ(self->i_x, x);
    // The last argument, 3, mirrors both axes, so scales of 2 are stored as -2.
    Num("action_sprite_transform", {R(2), R(2), R(0), R(3)});
    EXPECT_EQ(self->i_imagescalex, -2);
    EXPECT_EQ(self->i_imagescaley, -2);
    // The colour is rounded to a whole number, 255.5 to 256, while the alpha keeps its fraction.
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
    // The second call finds the instance already marked, so the destroy event doesn't run again.
    Num("action_kill_object", {});
    EXPECT_EQ(g_destroys, 1);
    EXPECT_TRUE(self->i_marked);

    const int32_t before = Run_InstanceNumber(kWall);
    // None of the four objects exists and yet nothing is reported, unlike action_create_object
    // below.
    Num("action_create_object_random", {R(40), R(41), R(42), R(43), R(0), R(0)});
    EXPECT_FALSE(Script_State.error.occurred);
    // The index is cut, not rounded: 40.9 is reported as 40.
    Num("action_create_object", {R(40.9), R(0), R(0)});
    EXPECT_TRUE(ReportedOnce("Creating instance for non-existing object: 40"));
    World_State.event.argumentRelative = true;
    // The index is cut to kWall again, and x is relative to self: 100 + 5 = 105. The count of
    // before + 1 also shows that the two calls above made no wall.
    Num("action_create_object_motion", {R(kWall + 0.9), R(5), R(6), R(4), R(90)});
    EXPECT_EQ(Run_InstanceNumber(kWall), before + 1);
    CGameInstance* made = World_State.room.current->activeList.last;
    // Searches the whole list and keeps the last wall found, so the check doesn't rely on the new
    // instance being at the very end.
    for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next)
        if (i->i_objindex == kWall) made = i;
    EXPECT_EQ(made->i_x, 105);
    EXPECT_EQ(made->i_speed, 4);
    EXPECT_EQ(made->i_direction, 90);
}

TEST_F(FunctionAction, ConditionsAnswerOneOrZero) {
    Make(kWall, 0, 0);
    Make(kWall, 50, 0);
    // Operator 1 is "smaller than": two walls against 3 gives 1, and after the third wall 3 < 3
    // gives 0.
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(1)}), 1);
    Make(kWall, 200, 0);
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(1)}), 0);
    // An operator outside the known ones is not an error; with three walls against 3 it answers 1.
    EXPECT_EQ(Num("action_if_number", {R(kWall), R(3), R(7)}), 1);
    EXPECT_EQ(Num("action_if_variable", {S("abc"), S("abd"), R(1)}), 1);
    EXPECT_EQ(Num("action_if_variable", {S("abd"), S("abc"), R(1)}), 0);
    EXPECT_EQ(Num("action_if_variable", {R(2), R(2), R(4)}), 1);
    // A string and a number can't be compared: the answer is 0 and there is a report.
    EXPECT_EQ(Num("action_if_variable", {S("a"), R(1), R(0)}), 0);
    EXPECT_TRUE(ReportedOnce("Cannot compare arguments."));
    // A die of one side or fewer always succeeds, so the result doesn't depend on chance.
    EXPECT_EQ(Num("action_if_dice", {R(1)}), 1);
    EXPECT_EQ(Num("action_if_dice", {R(0.5)}), 1);
    self->i_x = 64.0004f;
    // Alignment has a small tolerance: 0.0004 off the grid of 32 still counts, 0.01 doesn't. The
    // vertical snap of 0 leaves y out of the test.
    EXPECT_EQ(Num("action_if_aligned", {R(32), R(0)}), 1);
    self->i_x = 64.01f;
    EXPECT_EQ(Num("action_if_aligned", {R(32), R(0)}), 0);
    // Called through Fn because the value comes back as it was given, here a string. The text is
    // still readable after Fn has freed the argument, and it is freed separately here.
    CValue same = Fn("action_if", {S("kept")});
    ASSERT_EQ(same.Kind(), VALUE_STRING);
    EXPECT_STREQ(same.text, "kept");
    CValue::Free(&same);
}

TEST_F(FunctionAction, AlarmsTimeLinesAndScriptsFollowTheirRules) {
    self->SetAlarm(0, 5);
    self->SetAlarm(1, -1);
    World_State.event.argumentRelative = true;
    // Alarm 0 is running, so relative gives 5 + 10 = 15. Alarm 1 is off at -1, which is not added
    // to: the result is 10, not 9.
    Num("action_set_alarm", {R(10), R(0)});
    Num("action_set_alarm", {R(10), R(1)});
    EXPECT_EQ(self->i_timer[0], 15);
    EXPECT_EQ(self->i_timer[1], 10);
    World_State.event.argumentRelative = false;
    // The third argument, 1, holds the time line back: the index is set, but it runs only after
    // action_timeline_start.
    Num("action_timeline_set", {R(3), R(0), R(1), R(0)});
    EXPECT_EQ(self->i_timelineindex, 3);
    EXPECT_FALSE(self->i_timelinerunning);
    Num("action_timeline_start", {});
    EXPECT_TRUE(self->i_timelinerunning);
    Num("action_timeline_stop", {});
    EXPECT_FALSE(self->i_timelinerunning);

    // Uses the first and last arguments so that a shift in their order would show: 1 * 10 + 5 =
    // 15.
    auto* code = new CCode("return argument0 * 10 + argument4;", false);
    const int32_t script = Script_Add("qs_five", code);
    ASSERT_TRUE(code->Compile("qs_five"));
    EXPECT_EQ(Num("action_execute_script", {R(script), R(1), R(2), R(3), R(4), R(5)}), 15);
    // No script has index 99; the action answers 0 and reports nothing.
    EXPECT_EQ(Num("action_execute_script", {R(99), R(1), R(2), R(3), R(4), R(5)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
}

// Each stage adds its own decimal place: a draw 1, a finished frame 10 when presented or 1000 when
// not, a begun frame 100. The sum shows how often each ran, not in which order.
int32_t g_frameCalls = 0;

// The frame's drawing, its end and the next frame's start counted.
class FunctionActionFrames : public FunctionAction {
protected:
    const WorldStages* Stages() override {
        // Starts from the program's own stages and replaces only three. Static, so the returned
        // pointer stays valid; as it is built just once, the counter is reset outside the
        // initialiser.
        static const WorldStages stages = [] {
            WorldStages s = World_ProgramStages();
            s.beginFrame = [] { g_frameCalls += 100; };
            s.finishFrame = [](bool present) { g_frameCalls += present ? 10 : 1000; };
            s.draw = [] { g_frameCalls += 1; };
            return s;
        }();
        g_frameCalls = 0;
        return &stages;
    }
};

TEST_F(FunctionActionFrames, SleepWithRedrawDrawsAndShowsTheFrameFirst) {
    Num("action_sleep", {R(0), R(0)});
    EXPECT_EQ(g_frameCalls, 0);
    // A redraw argument of 0.5 already counts as yes. The total of 111 is one draw, one presented
    // finish and one new frame; with 0 above, the frame isn't touched.
    Num("action_sleep", {R(0), R(0.5)});
    EXPECT_EQ(g_frameCalls, 111);
}

TEST_F(FunctionAction, MessagesAndQuestionsShowTheirText) {
    AnsweringDialogs dialogs;
    {
        // The guard ends with this block, while the provider and its recorded texts live on for
        // the checks below.
        const DialogsInUse use(&dialogs);
        EXPECT_EQ(Num("action_message", {R(2)}), 1);
        EXPECT_EQ(Num("action_message", {S("one#two")}), 1);
        EXPECT_EQ(Num("action_if_question", {S("sure?#really?")}), 1);
    }
    ASSERT_EQ(dialogs.messages.size(), 2u);
    // A number is shown as text in exponent form, not as "2".
    EXPECT_EQ(dialogs.messages[0], "2.000000e+00");
    EXPECT_EQ(dialogs.messages[1].find('#'), std::string::npos);
    // Each # becomes a single carriage return, without a line feed.
    EXPECT_EQ(dialogs.messages[1], "one\rtwo");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "sure?\rreally?");
}

TEST_F(FunctionAction, ReplacementsFindTheirFileWhereTheLoadersLook) {
    const char* pattern = m_save.c_str();
    // Four bytes per pixel for an 8 by 4 image, 128 in all; the width of 8 is what the replaced
    // sprite must show.
    std::vector<uint8_t> pixels(8 * 4 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("sub/new.png", pixels.data(), 8, 4));

    // The file exists here, so the report can only come from the missing sprite; the next call
    // turns that round.
    Num("action_replace_sprite", {R(99), S("sub/new.png"), R(1)});
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing resource."));
    Num("action_replace_sprite", {R(m_small), S("sub/missing.png"), R(1)});
    EXPECT_TRUE(ReportedOnce("File does not exist."));
    // A name with the other separator maps to the same file.
    Num("action_replace_sprite", {R(m_small), S("sub\\new.png"), R(1)});
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Sprite_Get(m_small)->m_width, 8);
    EXPECT_TRUE(Sprite_Get(m_small)->m_precise);  // the sprite's own flags stay

    // TearDown removes the same folder again, which is harmless because remove_all on a path that
    // is gone is not an error.
    std::filesystem::remove_all(pattern);
}

TEST_F(FunctionAction, ScoreLivesHealthAndCaptions) {
    Add("count_no_more_lives", F_CountNoMoreLives);
    Give(kMover, EVENT_OTHER, 6, "count_no_more_lives();");
    World_State.room.lives = 1;
    // The event runs on the step from above zero down to zero. Setting 0 again changes nothing, so
    // the count stays 1.
    Num("action_set_life", {R(0)});
    EXPECT_EQ(g_noMoreLives, 1);
    Num("action_set_life", {R(0)});
    EXPECT_EQ(g_noMoreLives, 1);
    World_State.room.lives = 1;
    World_State.event.argumentRelative = true;
    // Relative: 1 + -1 = 0, which crosses to zero again and runs the event a second time.
    Num("action_set_life", {R(-1)});
    EXPECT_EQ(g_noMoreLives, 2);
    World_State.room.score = 10;
    // The score holds whole numbers only: 10 + 2.5 is stored as 12. Health, below, keeps its
    // fraction.
    Num("action_set_score", {R(2.5)});
    EXPECT_EQ(World_State.room.score, 12);
    World_State.event.argumentRelative = false;
    EXPECT_EQ(Num("action_if_score", {R(12), R(0)}), 1);
    EXPECT_EQ(Num("action_if_score", {R(13), R(1)}), 1);
    Num("action_set_health", {R(42.5)});
    EXPECT_EQ(World_State.room.health, 42.5);
    // The arguments are pairs of a show flag and a caption for score, lives and health. A flag of
    // 2 leaves the score hidden while 1 shows the lives, and a number where a caption is due
    // leaves that caption null.
    Num("action_set_caption", {R(2), S("S: "), R(1), R(0), R(0), S("H")});
    EXPECT_FALSE(World_State.room.showScore);
    EXPECT_TRUE(World_State.room.showLives);
    EXPECT_STREQ(World_State.room.captionScore, "S: ");
    EXPECT_EQ(World_State.room.captionLives, nullptr);
}

TEST_F(FunctionAction, DrawingNumbersOutsideTheIntegerRangeIsSafe) {
    // Whole numbers beyond 32 bits once converted out of range: the sanitiser
    // stops the test if the conversion comes back.
    for (double v : {3.0, 2.5, 1e20, -1e20, 4294967296.0}) Num("action_draw_variable", {R(v), R(0), R(0)});
    // The report also makes sure that the drawing calls above left the engine able to go on and
    // answer.
    Num("action_draw_sprite", {R(99), R(0), R(0), R(0)});
    EXPECT_TRUE(ReportedOnce("Trying to draw a non-existing sprite."));
}

TEST_F(FunctionAction, TheWebpageActionOpensWebAddressesOnly) {
    // Only records the address and claims success, so no browser is started by the test.
    HostProcess_Start([](const char* address) {
        g_opened.push_back(address);
        return true;
    });
    Num("action_webpage", {S("https://example.com/a?b=1")});
    Num("action_webpage", {S("mailto:someone@example.com")});
    EXPECT_FALSE(Script_State.error.occurred);
    for (const char* refused : {"file:///etc/passwd", "/bin/sh", "calc.exe", "http://x\n; rm -rf /", "https://", ""}) {
        // Each refusal is cleared before the next address, so one report can't pass for another.
        // The final comparison shows that none of these reached the opener.
        Num("action_webpage", {S(refused)});
        EXPECT_TRUE(ReportedOnce("Failed to open the webpage.")) << refused;
    }
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.com/a?b=1", "mailto:someone@example.com"}));
}

TEST_F(FunctionAction, SoundActionsPlayStopAndReportOnTheLegacyLayer) {
    // The argument picks the sound layer: false is the legacy table used here, true the audio
    // engine of the next test.
    sound_setup::Start(false);
    const char* pattern = m_save.c_str();
    std::filesystem::create_directories(std::string(pattern) + "/sub");
    ASSERT_TRUE(sound_setup::WriteWav(std::string(pattern) + "/sub/new.wav"));
    // One slot only, so index 0 is the sole sound and 3 is a missing one.
    Sound_Table_Reset(1);
    Sound_Table_Set(0, "snd_old", 2, ".wav", "old.wav", 0, 1.0f, 0.0f, false, -1);

    Num("action_sound", {R(3), R(0)});
    EXPECT_TRUE(ReportedOnce("Trying to play non-existing sound."));
    Num("action_end_sound", {R(3)});
    EXPECT_TRUE(ReportedOnce("Trying to stop non-existing sound."));
    // Asking about a missing sound just answers 0, whereas playing or stopping it is reported.
    EXPECT_EQ(Num("action_if_sound", {R(3)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);

    Num("action_replace_sound", {R(3), S("sub/new.wav")});
    EXPECT_TRUE(ReportedOnce("Trying to replace non-existing resource."));
    Num("action_replace_sound", {R(0), S("sub/none.wav")});
    EXPECT_TRUE(ReportedOnce("File does not exist."));
    // The failed replacement left the entry as it was.
    EXPECT_EQ(Sound_Get(0)->fileName, "old.wav");
    // The other separator finds the same file; kind and preload stay.
    Num("action_replace_sound", {R(0), S("sub\\new.wav")});
    EXPECT_FALSE(Script_State.error.occurred);
    // The entry keeps only the last part of the name, without the folder.
    EXPECT_EQ(Sound_Get(0)->fileName, "new.wav");
    EXPECT_EQ(Sound_Get(0)->kind, 2);
    EXPECT_FALSE(Sound_Get(0)->preload);

    // The fraction is dropped from the index, so 0.4 plays sound 0.
    Num("action_sound", {R(0.4), R(1)});
    EXPECT_EQ(Num("action_if_sound", {R(0)}), 1);
    Num("action_end_sound", {R(0)});
    EXPECT_EQ(Num("action_if_sound", {R(0)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);

    // Sound is stopped before the folder that holds its file is removed.
    sound_setup::Stop();
    std::filesystem::remove_all(pattern);
}

TEST_F(FunctionAction, SoundActionsUseTheAudioEngineWhenTheGameChoseIt) {
    sound_setup::Start(true);
    const std::vector<uint8_t> wav = sound_setup::Wav(44100);
    const int32_t boom = Audio_Sounds_Add("boom.wav", 0, wav.data(), int32_t(wav.size()));
    // Comes after the sound is added and before any action plays it.
    ASSERT_TRUE(Audio_Prepare());
    Num("action_sound", {R(boom + 5), R(0)});  // no such sound: nothing, no report
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Num("action_if_sound", {R(boom)}), 0);
    Num("action_sound", {R(boom), R(0.5)});
    EXPECT_EQ(Num("action_if_sound", {R(boom)}), 1);
    Num("action_end_sound", {R(boom)});
    EXPECT_EQ(Num("action_if_sound", {R(boom)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
    sound_setup::Stop();
}

// A drive that joins the command words with single spaces, logs the line and answers from a table
// keyed by the exact line. An unlisted command still succeeds but leaves the reply untouched, so a
// drive without replies counts as absent and silent.
class ScriptedDrive final : public CHostCdDrive {
public:
    int32_t Command(const std::vector<std::string>& words, std::string* reply) override {
        std::string line;
        for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
        sent.push_back(line);
        auto it = replies.find(line);
        if (it != replies.end()) *reply = it->second;
        return HOST_MEDIA_OK;
    }
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;
};

TEST_F(FunctionAction, CdActionsDriveTheDrive) {
    ScriptedDrive drive;
    HostMedia_Start(HostMediaStandIns{.cdDrive = &drive});
    EXPECT_EQ(Num("action_cd_present", {}), 0);
    EXPECT_EQ(Num("action_cd_playing", {}), 0);
    drive.replies = {{"status cdaudio media present", "true"},
                     {"status cdaudio number of tracks", "10"},
                     {"status cdaudio mode", "playing"}};
    EXPECT_EQ(Num("action_cd_present", {}), 1);
    EXPECT_EQ(Num("action_cd_playing", {}), 1);
    // The last column is the final command sent. For play, 2.5 is cut to track 2, and the end
    // track 4 becomes 5, because "to" names where playing stops and track 4 itself is to be heard.
    const struct {
        const char* action;
        std::vector<double> args;
        const char* last;
    } cases[] = {
        {"action_cd_play", {2.5, 4}, "play cdaudio from 2 to 5"},
        {"action_cd_stop", {}, "stop cdaudio"},
        {"action_cd_pause", {}, "pause cdaudio"},
        {"action_cd_resume", {}, "play cdaudio"},
    };
    for (const auto& c : cases) {
        // Cleared for each action, since an action may send status queries first and only its last
        // command is compared.
        drive.sent.clear();
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        Num(c.action, args);
        // Must be an ASSERT: calling back() on an empty vector is undefined.
        ASSERT_FALSE(drive.sent.empty()) << c.action;
        EXPECT_EQ(drive.sent.back(), c.last) << c.action;
    }
    // The drive is a local object, so the media layer has to let go of it before the test returns.
    HostMedia_Stop();
}

// A font of 8-pixel glyphs that records where each line is drawn.
class RecordingFont final : public IGRFont {
public:
    int32_t GetCharWidth(uint16_t) const override { return 8; }
    // A null text has width 0; otherwise the width is 8 per unit, so "500" is 24 wide.
    int32_t TextWidth(const char16_t* text) const override {
        int32_t n = 0;
        while (text != nullptr && text[n] != 0) ++n;
        return 8 * n;
    }
    int32_t TextHeight(const char16_t*) const override { return 10; }
    // Only this plain form is recorded; the transformed and coloured ones draw nothing and add no
    // line. Narrowing each unit to char is enough for the plain ASCII drawn here.
    void DrawText(float x, float y, const char16_t* text, uint32_t, float) const override {
        std::string s;
        for (; *text; ++text) s += char(*text);
        lines.push_back({x, y, s});
    }
    void DrawTextTransformed(float, float, const char16_t*, float, float, float, uint32_t, float) const override {}
    void DrawTextColour(float, float, const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t, float) const override {}
    void DrawTextTransformedColour(float, float, const char16_t*, float, float, float, uint32_t, uint32_t, uint32_t,
                                   uint32_t, float) const override {}
    struct Line {
        float x, y;
        std::string text;
    };
    // Mutable because the drawing methods of the interface are const.
    mutable std::vector<Line> lines;
};
RecordingFont* g_font = nullptr;

TEST_F(FunctionAction, TheHighscoreTableIsDrawnInASquareAtTheRoomsCentre) {
    RecordingFont font;
    g_font = &font;
    // Copies the current hooks and changes only the font lookup. The restart must come before the
    // font is set, so that the lookup goes to the recording font.
    GraphicsHooks hooks = Graphics_State.hooks;
    hooks.findFont = [](int32_t) -> IGRFont* { return g_font; };
    Test_RestartGraphics(hooks);
    GR_Text_SetFont(0);
    Run_Score_Clear();
    Run_Score_Add("ann", 500);
    // The centre is 641 / 2 = 320 and 480 / 2 = 240. The square reaches 100 to each side, so its
    // left edge is 220, its top 140 and its right edge 420.
    World_State.room.current->width = 641;  // halves by integer division
    World_State.room.current->height = 480;
    // The drawing must not depend on these eleven arguments, so all get the same arbitrary number.
    std::vector<CValue> ignored(11, R(7));
    Num("action_highscore_show", ignored);
    ASSERT_EQ(font.lines.size(), 20u);  // name and score of ten places
    EXPECT_EQ(font.lines[0].text, "ann");
    EXPECT_EQ(font.lines[0].x, 220);
    EXPECT_EQ(font.lines[0].y, 140);
    EXPECT_EQ(font.lines[1].text, "500");
    EXPECT_EQ(font.lines[1].x, 420 - 24);  // right-aligned at the square's right edge
    // Lines come in pairs of name and score, so index 19 is the score of the tenth place, nine
    // rows of 20 below the top. Places without an entry are drawn as well.
    EXPECT_EQ(font.lines[19].y, 140 + 9 * 20);
}

class FunctionActionParticles : public FunctionAction {
protected:
    // Gives the engine's type number held by an action slot, -1 when the slot is empty. The at()
    // call throws for a slot out of range instead of reading past the table.
    static int32_t Type(int32_t slot) { return Bindings_State.actionParticles.types.at(size_t(slot)); }
};

TEST_F(FunctionActionParticles, TypeSlotsAreMadeOnceAndEmptiedByANewSystem) {
    EXPECT_EQ(Bindings_State.actionParticles.system, -1);
    // There is no system yet; creating a type also creates the system it belongs to.
    Num("action_parttype_create", {R(3), R(1), R(-1), R(0.5), R(1.5), R(0.25)});
    const int32_t system = Bindings_State.actionParticles.system;
    EXPECT_TRUE(PartSystem_Exists(system));
    const int32_t type = Type(3);
    ASSERT_TRUE(PartType_Exists(type));
    EXPECT_EQ(PartType_Record(type).shape, 1);
    EXPECT_FLOAT_EQ(PartType_Record(type).sizeMax, 1.5f);
    // The filled slot keeps its type and only the properties change, so emitters that use the
    // number stay valid.
    Num("action_parttype_create", {R(3), R(2), R(-1), R(1), R(2), R(0)});
    EXPECT_EQ(Type(3), type);
    EXPECT_EQ(PartType_Record(type).shape, 2);
    Num("action_parttype_color", {R(3), R(0), R(255), R(65280), R(1), R(0.5)});
    EXPECT_EQ(PartType_Record(type).colourMode, 5);  // mode 0: a random mix
    EXPECT_FLOAT_EQ(PartType_Record(type).alpha3, 0.5f);
    Num("action_parttype_life", {R(3), R(10.5), R(20)});
    EXPECT_EQ(PartType_Record(type).lifeMin, 10);
    Num("action_parttype_speed", {R(3), R(1), R(2), R(0), R(90), R(0.1)});
    // The increment is stored with its sign turned: 0.1 passed, -0.1 kept.
    EXPECT_FLOAT_EQ(PartType_Record(type).speedIncr, -0.1f);
    EXPECT_FLOAT_EQ(PartType_Record(type).dirMax, 90);
    Num("action_parttype_gravity", {R(3), R(0.2), R(270)});
    EXPECT_FLOAT_EQ(PartType_Record(type).gravityAmount, 0.2f);
    // Fills slot 4, which the next action needs as the type to be made at each step.
    Num("action_parttype_create_old", {R(4), R(0), R(1), R(1), R(255), R(0)});
    Num("action_parttype_secondary", {R(3), R(4), R(2), R(16), R(5)});
    EXPECT_EQ(PartType_Record(type).stepType, Type(4));
    EXPECT_EQ(PartType_Record(type).stepNumber, 2);
    EXPECT_EQ(PartType_Record(type).deathType, -1);  // slot 16 counts as empty

    // A slot outside the sixteen does nothing, not even make the type.
    const int32_t types = Test_PartTypeCount();
    Num("action_parttype_create", {R(16), R(1), R(-1), R(1), R(1), R(0)});
    Num("action_parttype_create", {R(-1), R(1), R(-1), R(1), R(1), R(0)});
    EXPECT_EQ(Test_PartTypeCount(), types);

    // A system exists, so its number is kept and only its depth is set, -10.4 to -10. The type
    // slots are emptied, but the types themselves live on.
    Num("action_partsyst_create", {R(-10.4)});
    EXPECT_EQ(Bindings_State.actionParticles.system, system);
    EXPECT_FLOAT_EQ(PartSystem_Get(system)->depth, -10);
    EXPECT_EQ(Type(3), -1);
    EXPECT_TRUE(PartType_Exists(type));  // emptied, not destroyed
    // Slot 3 is empty again, so a new type is made; the old one still exists and keeps its number,
    // hence the two differ.
    Num("action_parttype_create", {R(3), R(1), R(-1), R(1), R(1), R(0)});
    EXPECT_NE(Type(3), type);
}

TEST_F(FunctionActionParticles, EmittersBurstStreamAndAreForgottenWhenDestroyed) {
    // Slot 5 has no emitter yet, which is reported instead of bursting from nothing.
    Num("action_partemit_burst", {R(5), R(0), R(10)});
    EXPECT_TRUE(ReportedOnce("The particle emitter must first be created."));
    Num("action_parttype_create", {R(0), R(0), R(-1), R(1), R(1), R(0)});
    Num("action_parttype_life", {R(0), R(100), R(100)});
    World_State.event.argumentRelative = true;  // emitter regions stay in room coordinates
    Num("action_partemit_create", {R(5), R(1), R(10), R(20), R(30), R(40)});
    World_State.event.argumentRelative = false;
    const int32_t system = Bindings_State.actionParticles.system;
    const int32_t emitter = Bindings_State.actionParticles.emitters[5];
    ASSERT_TRUE(PartEmitter_Exists(system, emitter));
    // A reference, so the stream settings made later show through it. It must not be read once the
    // emitter is destroyed below.
    const auto& e = PartSystem_Get(system)->emitters[size_t(emitter)];
    // Stays 10 and doesn't become 100 + 10, although the relative flag was on.
    EXPECT_FLOAT_EQ(e.xMin, 10);
    EXPECT_FLOAT_EQ(e.yMax, 40);
    EXPECT_EQ(e.shape, 1);
    // A burst makes its particles at once, 12.5 cut to 12. A stream only stores the number and the
    // type in the emitter.
    Num("action_partemit_burst", {R(5), R(0), R(12.5)});
    EXPECT_EQ(PartParticles_Count(system), 12);
    Num("action_partemit_stream", {R(5), R(0), R(3)});
    EXPECT_EQ(e.number, 3);
    EXPECT_EQ(e.type, Type(0));
    Num("action_partsyst_clear", {});
    EXPECT_EQ(PartParticles_Count(system), 0);

    // A destroyed emitter's slot is empty again: no burst into a stale
    // number, and the next create makes a fresh emitter.
    Num("action_partemit_destroy", {R(5)});
    EXPECT_FALSE(PartEmitter_Exists(system, emitter));
    EXPECT_EQ(Bindings_State.actionParticles.emitters[5], -1);
    Num("action_partemit_burst", {R(5), R(0), R(1)});
    EXPECT_TRUE(ReportedOnce("The particle emitter must first be created."));
    Num("action_partemit_create", {R(5), R(0), R(0), R(1), R(0), R(1)});
    EXPECT_TRUE(PartEmitter_Exists(system, Bindings_State.actionParticles.emitters[5]));

    // Takes the emitters along: their slots go back to -1, so none points into a system that is
    // gone.
    Num("action_partsyst_destroy", {});
    EXPECT_FALSE(PartSystem_Exists(system));
    EXPECT_EQ(Bindings_State.actionParticles.system, -1);
    EXPECT_EQ(Bindings_State.actionParticles.emitters[5], -1);
    Num("action_partsyst_destroy", {});  // none: nothing
    // Without a system this does nothing and doesn't create one, unlike action_parttype_create.
    Num("action_partsyst_clear", {});
    EXPECT_EQ(Bindings_State.actionParticles.system, -1);
}

TEST_F(FunctionActionParticles, EffectsGoBelowOrAboveAtTheRelativePosition) {
    Effect_Prepare();
    World_State.event.argumentRelative = true;
    // The last argument chooses the layer: 0.4 goes below and 0.5 above.
    Num("action_effect", {R(0), R(5), R(5), R(0), R(255), R(0.4)});
    const int32_t below = Test_EffectSystem(true), above = Test_EffectSystem(false);
    EXPECT_GT(PartParticles_Count(below), 0);
    EXPECT_EQ(PartParticles_Count(above), 0);
    World_State.event.argumentRelative = false;
    Num("action_effect", {R(0), R(5), R(5), R(0), R(255), R(0.5)});
    EXPECT_GT(PartParticles_Count(above), 0);
    const CParticleSystem* sys = PartSystem_Get(below);
    ASSERT_GT(sys->particles.size(), 0u);
    EXPECT_NEAR(sys->particles[0].x, 105, 40);  // around the instance at (100, 100) + (5, 5)
    Effect_Clear();
}

}  // namespace
