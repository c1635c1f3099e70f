// The interaction and gamepad built-ins on a started engine: what dialogs
// are shown and what their answers give, keyboard and mouse checks, keys the
// program synthesizes, the blocking waits, highscores and the gamepad
// argument checks.
#include "../support/BuiltinCall.h"
#include "bindings/Bindings_State.h"
#include "../support/EngineFixture.h"

#include "base/Console.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "host/window/HostWindow_State.h"
#include "script/Code_Function.h"
#include "bindings/shell/Function_Gamepad.h"
#include "bindings/shell/Function_Interaction.h"
#include "shell/IO_Main.h"
#include "support/TestScript.h"
#include "world/Run_Globals.h"
#include "world/Run_Score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// Each test calls built-ins by name through the script function table of a started engine and
// checks what comes back. A recording dialog provider stands in for the real dialogs: it keeps the
// texts and defaults it is given and answers as the test has set it. Input reaches the built-ins
// either by IO calls merged at the next frame start or as host events that a blocking wait has to
// pump. The event queue and the run flags are shared state, so tests that use them put them in
// order themselves.
class Recorded final : public DialogProvider {
public:
    void ShowMessage(const char*, const char* text) override { shown.push_back(text); }
    bool AskQuestion(const char*, const char* text) override {
        shown.push_back(text);
        return true;
    }
    void ShowFatal(const char*, const char*) override {}
    // The default is recorded before the answer is looked at, so cancelled prompts appear in the
    // list too. Cancel returns false and leaves the output buffer untouched; otherwise snprintf
    // cuts the answer to the capacity and terminates it.
    bool AskText(const char*, const char* text, const char* initial, char* out, int32_t capacity) override {
        shown.push_back(text);
        initials.push_back(initial);
        if (!answer) return false;
        std::snprintf(out, static_cast<size_t>(capacity), "%s", answer);
        return true;
    }
    bool OpenAsync(const DialogAsyncRequest& r) override {
        initials.push_back(r.initial);
        return true;  // left open
    }
    std::vector<std::string> shown, initials;
    // Null means Cancel. The pointer is not owned, so the text it points to must outlive the call
    // that reads it.
    const char* answer = nullptr;
};

class Interaction : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        int32_t id = -1;
        // One known name stands for its whole group: the group is registered here only if the
        // lookup does not find it already.
        if (!Code_Function_Find("keyboard_check", &id)) Function_Interaction_Init();
        if (!Code_Function_Find("gamepad_is_supported", &id)) Function_Gamepad_Init(true);
        Dialog_SetProvider(&dialogs);
        IO_Init();
    }
    void TearDown() override {
        // The provider is a member of this fixture, so it is taken out before the fixture goes
        // away.
        Dialog_SetProvider(nullptr);
        IO_End();
        EngineFixture::TearDown();
    }
    Recorded dialogs;
};

TEST_F(Interaction, MessagesShowNumbersAndTurnHashSignsIntoLineBreaksInTheArgument) {
    // A whole number is shown without decimals, as "3", and 2.5 with two, as "2.50".
    Call("show_message", {R(3)});
    Call("show_message", {R(2.5)});
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("show_message", &id));
    CValue arg = S("one#two\\#three");
    CValue result = {};
    // The handler is called directly so the test keeps hold of the argument and can see it
    // rewritten in place. The plain hash becomes a carriage return, while the escaped one only
    // loses its backslash.
    Code_Function_Get(id)->handler(&result, nullptr, nullptr, 1, &arg);
    EXPECT_STREQ(arg.text, "one\rtwo#three") << "the argument itself changes";
    CValue::Free(&arg);
    CValue::Free(&result);
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"3", "2.50", "one\rtwo#three"}));
    Call question("show_question", {S("sure?")});
    EXPECT_EQ(question.Real(), 1);
}

TEST_F(Interaction, InputDefaultsAndAnswers) {
    dialogs.answer = nullptr;
    Call cancelled("get_integer", {S("how many"), R(2.6)});
    EXPECT_EQ(cancelled.Real(), 3) << "Cancel gives the rounded default";
    // Only the leading digits count: "12abc" gives 12 here, while get_string below returns it
    // whole.
    dialogs.answer = "12abc";
    Call typed("get_integer", {S("how many"), R(2)});
    EXPECT_EQ(typed.Real(), 12);
    Call text("get_string", {S("name"), R(5)});
    EXPECT_EQ(text.Text(), "12abc");
    dialogs.answer = nullptr;
    Call none("get_string", {S("name"), S("x")});
    EXPECT_EQ(none.Text(), "");
    Call async("get_string_async", {S("name"), R(5)});
    EXPECT_GE(async.Real(), 0);
    // The same default is written differently by each prompt: get_integer passes 2.6 as "3",
    // get_string passes 5 as "5.00", and get_string_async passes 5 as "5".
    EXPECT_EQ(dialogs.initials, (std::vector<std::string>{"3", "2", "5.00", "x", "5"}));
    Call login("get_login_async", {S("user"), R(1)});
    EXPECT_EQ(login.Real(), 0) << "both arguments must be strings";
    Call file("get_open_filename", {R(1), S("a.txt")});
    EXPECT_EQ(file.Text(), "");
}

TEST_F(Interaction, KeyAndButtonChecksOverTheFrameState) {
    IO_StartFrame();  // the first merge takes the game side as it is
    // Key 0 asks for no key at all, so it reads 1 while nothing is held and 0 once key 65 is down;
    // key 1 asks for any key and does the opposite.
    Call none("keyboard_check", {R(0)});
    EXPECT_EQ(none.Real(), 1);
    IO_OnKeyDown(65, false);
    IO_StartFrame();
    EXPECT_EQ(Call("keyboard_check", {R(0)}).Real(), 0);
    EXPECT_EQ(Call("keyboard_check", {R(1)}).Real(), 1);
    EXPECT_EQ(Call("keyboard_check", {R(65)}).Real(), 1);
    EXPECT_EQ(Call("keyboard_check_pressed", {R(65)}).Real(), 1);
    EXPECT_EQ(Call("keyboard_check", {R(256)}).Real(), 0);
    for (int32_t b = 1; b <= 3; ++b) IO_OnButtonDown(b);
    IO_StartFrame();
    EXPECT_EQ(Call("mouse_check_button", {R(-1)}).Real(), 1);
    // The fraction is dropped: -1.7 acts as -1, which covers every button, so all three held
    // buttons are cleared and button 0, meaning none, then reads 1.
    Call("mouse_clear", {R(-1.7)});
    EXPECT_EQ(Call("mouse_check_button", {R(-1)}).Real(), 0);
    EXPECT_EQ(Call("mouse_check_button", {R(0)}).Real(), 1);
}

TEST_F(Interaction, SynthesizedKeysGoOnlyIntoTheProgramsOwnQueue) {
    // Events left over from earlier would be handled along with the synthesized ones, so the queue
    // starts empty.
    HostWindow_State.queue.clear();
    Call("keyboard_key_press", {R(66)});
    Call("io_handle", {});
    EXPECT_TRUE(IO_WindowKeyDown(66));
    Call("keyboard_key_release", {R(66)});
    Call("io_handle", {});
    EXPECT_FALSE(IO_WindowKeyDown(66));
    // The state is read first, flipped and then put back, so the test does not depend on how it
    // found the lock.
    const bool before = Call("keyboard_get_numlock", {}).Real() != 0;
    Call("keyboard_set_numlock", {R(before ? 0 : 1)});
    EXPECT_EQ(Call("keyboard_get_numlock", {}).Real() != 0, !before);
    Call("keyboard_set_numlock", {R(before ? 1 : 0)});
    HostWindow_State.queue.clear();
}

TEST_F(Interaction, WaitsReturnForAKeyOrAButtonAndWhenTheGameStops) {
    World_State.run.running = true;
    HostEvent key;
    key.kind = HOST_EVENT_KEY_DOWN;
    key.key = 70;
    // The event has to be queued before the wait is called, because the wait blocks this same
    // thread and nothing else would deliver it.
    HostWindow_PushEvent(key);
    Call("keyboard_wait", {});
    EXPECT_EQ(IO_WindowLastKey(), 70);
    HostEvent click;
    click.kind = HOST_EVENT_BUTTON_DOWN;
    click.button = 2;
    HostWindow_PushEvent(click);
    Call("mouse_wait", {});
    EXPECT_EQ(IO_WindowLastButton(), 2);
    // Nothing pressed, but the game is ending: the waits give up.
    World_State.run.newRoom = RUN_ROOM_END_GAME;
    Call("keyboard_wait", {});
    Call("mouse_wait", {});
    World_State.run.newRoom = RUN_ROOM_NONE;
    // With the room request reset, the posted quit is the only thing left to end this wait;
    // handling it also clears the running flag.
    HostWindow_PostQuit();
    Call("keyboard_wait", {});
    EXPECT_FALSE(World_State.run.running);
    HostWindow_State.queue.clear();
}

TEST_F(Interaction, HighscoreTableAndSettings) {
    Call("highscore_clear", {});
    Call("highscore_add", {S("ann"), R(50.4)});
    Call("highscore_add", {S("bob"), R(70)});
    // Places count from 1 with the highest score first, so bob's 70 stands before ann's earlier
    // 50.4.
    EXPECT_EQ(Call("highscore_value", {R(1)}).Real(), 70);
    EXPECT_EQ(Call("highscore_name", {R(2)}).Text(), "ann");
    std::string console;
    // The hook lambda captures nothing, so it reaches the local string through a static pointer.
    // The hook is replaced right after the call, before that string goes out of scope.
    static std::string* sink;
    sink = &console;
    Console_SetStdoutHook([](const char* t) { *sink += t; });
    Call("highscore_set_font", {S("Serif"), R(12), R(0)});
    Console_SetStdoutHook([](const char*) {});
    EXPECT_EQ(Bindings_State.interaction.scoreFontSize, 12);
    EXPECT_STREQ(Bindings_State.interaction.scoreFont, "Serif");
    EXPECT_EQ(Bindings_State.interaction.scoreNobody, std::string("<nobody>"));
    Call("highscore_set_strings", {S("Best"), S("nobody here"), R(0)});
    EXPECT_EQ(Bindings_State.interaction.scoreEscape, nullptr) << "a non-string frees that text";
    // Emptying the table leaves first place without an entry, so its name is the replacement text
    // just set.
    Call("highscore_clear", {});
    EXPECT_EQ(Call("highscore_name", {R(1)}).Text(), "nobody here");
}

TEST_F(Interaction, GamepadArgumentsAreCheckedAndRangesReported) {
    EXPECT_EQ(Call("gamepad_get_device_count", {}).Real(), 4);
    EXPECT_EQ(Call("gamepad_is_connected", {R(9)}).Real(), 0);
    EXPECT_EQ(Call("gamepad_get_description", {R(-1)}).Text(), "");
    // The error flag is cleared first so that it can only come from the next call. The threshold
    // 1.5 is refused with a script error and the old 0.5 stays, while the deadzone 0.25 is
    // accepted.
    Test_ClearScriptError();
    Call("gamepad_set_button_threshold", {R(0), R(1.5)});
    EXPECT_TRUE(Script_State.error.occurred);
    EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {R(0)}).Real(), 0.5);
    Call("gamepad_set_axis_deadzone", {R(0), R(0.25)});
    EXPECT_FLOAT_EQ(Call("gamepad_get_axis_deadzone", {R(0)}).Real(), 0.25);
    EXPECT_EQ(Call("gamepad_button_check", {R(0), R(32769)}).Real(), 0);
    EXPECT_EQ(Call("joystick_pov", {R(1)}).Real(), -1);
    EXPECT_EQ(Call("joystick_direction", {R(2)}).Real(), 101);
}

}  // namespace
