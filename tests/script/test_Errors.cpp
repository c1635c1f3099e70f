// Compile-error texts, report headers, the dialog layout, the collecting
// console, and event names. What a report does to the game around it is
// tested with the real world, in the app's tests.
#include "FakeWorld.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "script/VM.h"

#include "support/RecordingDialogs.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands outside the fixture because the hook is a lambda without captures and can reach only
// globals.
std::string g_stdout;

class ErrorReport : public FakeWorldTest {
protected:
    void SetUp() override {
        g_stdout.clear();
        Console_SetStdoutHook([](const char* text) { g_stdout += text; });
        // The provider is a member of the fixture. TearDown takes it out again so that no pointer
        // to it is left once the test object is gone.
        Dialog_SetProvider(&dialogs);

        objA = world.AddObject("obj_a");
        Script_State.event.object = objA;
        Script_State.event.type = EVENT_STEP;
        Script_State.event.number = 0;
        // Actions are counted from 0 here and from 1 in the report, which is why the headers read
        // "action number 1".
        Script_State.event.action = 0;
    }
    void TearDown() override { Dialog_SetProvider(nullptr); }

    RecordingDialogs dialogs;
    int32_t objA = -1;
};

TEST_F(ErrorReport, CompileErrorsNameTheLineAndColumnOfTheFirstError) {
    struct Case {
        const char* source;
        bool expression;
        int32_t position;
        const char* text;
    } cases[] = {
        {"a = 1;\nb = 2;\n    xyz = ;\nd", false, 19, "Error in code at line 3:\n       xyz = ;\n\nat position 6: bad"},
        {"a = 1;\r\nbb", false, 9, "Error in code at line 2:\n   bb\n\nat position 2: bad"},
        {"abc", false, -5, "Error in code at line 1:\n   abc\n\nat position 1: bad"},
        {"ab\ncd", false, 999, "Error in code at line 2:\n   cd\n\nat position 3: bad"},
        {"x + * 2", true, 4, "Error in expression: x + * 2\n position 5: bad"},
    };
    for (const Case& c : cases) {
        CCode code(c.source, c.expression);
        // Marks the next error as the first of a new compile; otherwise its text would not be
        // stored.
        Script_State.error.recorded = false;
        Code_Error_Compile(&code, c.position, "bad");
        EXPECT_TRUE(Script_State.error.recorded);
        EXPECT_STREQ(Script_State.error.text, c.text);
    }
    CCode later("zzz", false);
    // Here the flag is left set on purpose, so "second" is dropped and the text of the last case
    // stays.
    Code_Error_Compile(&later, 0, "second");
    EXPECT_STREQ(Script_State.error.text, cases[4].text) << "only the first error of a compile is kept";
    EXPECT_TRUE(Code_PendingError().set);
    // Replaces the pending text directly, although an error is already recorded.
    Code_SetErrorText("In script s:\nwhatever");
    EXPECT_STREQ(Code_PendingError().text, "In script s:\nwhatever");
}

// What a report asks of the world: the input is always forgotten, the game
// stopped only for a fatal error (or one the player aborts), and nothing at
// all once the game is already being stopped.
TEST_F(ErrorReport, ReportsClearTheInputAndStopTheGameOnlyWhenFatal) {
    struct Case {
        const char* what;
        bool fatal;
        DialogErrorChoice answer;
        bool aborting;
        int32_t clears, stops;
    } cases[] = {
        {"ignored", false, DIALOG_ERROR_IGNORE, false, 1, 0},
        {"aborted", false, DIALOG_ERROR_ABORT, false, 1, 1},
        {"fatal", true, DIALOG_ERROR_IGNORE, false, 1, 1},
        {"while stopping", true, DIALOG_ERROR_ABORT, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The world counts calls over the whole test, so the counters go back to zero before each
        // case.
        world.clearInputCalls = world.stopGameCalls = 0;
        dialogs.answer = c.answer;
        Script_State.error.aborting = c.aborting;
        Code_Error_Show("oops", c.fatal);
        EXPECT_EQ(world.clearInputCalls, c.clears) << c.what;
        EXPECT_EQ(world.stopGameCalls, c.stops) << c.what;
        // Stopping the game sets this flag, and a flag that was already set stays. The last case
        // shows its effect: even a fatal report then neither clears the input nor stops the game
        // again.
        EXPECT_EQ(Script_State.error.aborting, c.stops == 1 || c.aborting) << c.what;
    }
}

TEST_F(ErrorReport, HeadersForTimeLinesAndShaders) {
    // Copies the hooks in place and changes one of them, so everything else still answers as the
    // fake world does. Any index but 3 has no time line name and must come out as <undefined>.
    CodeWorldOps named = Script_State.hooks.world;
    named.timeLineName = [](int32_t index) -> const char* { return index == 3 ? "tl_intro" : nullptr; };
    Test_StartScriptWorld(named);
    // For a time line event the object field carries the index of the time line and the number is
    // the step. A shader report is headed FATAL ERROR even when fatal is false, and it has no
    // action line.
    struct Case {
        int32_t type;
        int32_t object;
        int32_t number;
        bool fragment;
        bool fatal;
        std::string header;
    } cases[] = {
        {EVENT_TIMELINE, 3, 30, false, false, "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\nmsg"},
        {EVENT_TIMELINE, 4, 1, false, true, "FATAL ERROR in\naction number 1\nat time step1\nof time line <undefined>:\n\n\nmsg"},
        {EVENT_SHADER, 0, 0, true, false, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nmsg\n"},
        {EVENT_SHADER, 0, 0, false, true, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nmsg\n"},
        {EVENT_ALARM, 0, 11, false, false, "ERROR in\naction number 1\nof Alarm Event for alarm 11\nfor object obj_a:\n\n\nmsg"},
        {EVENT_CREATE, 9, 0, false, false, "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nmsg"},
    };
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Script_State.error.shaderName = "sh_glow";
    for (const Case& c : cases) {
        Script_State.event.type = c.type;
        // The number of obj_a is known only at run time, so the alarm row holds a dummy 0 that is
        // replaced here.
        Script_State.event.object = c.type == EVENT_ALARM ? objA : c.object;
        Script_State.event.number = c.number;
        Script_State.error.shaderFragment = c.fragment;
        Test_ClearScriptError();
        Code_Error_Report("msg", c.fatal);
        EXPECT_STREQ(Script_State.error.last, (kReportHashes + c.header + "\n" + kReportHashes).c_str());
    }
}

TEST(ErrorDialogLayout, RuleLineCrLfEndsAndTabs) {
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    // Two line feeds in a row give a single line end, so three give two. A lone \r and a lone \n
    // each become \r\n, a pair that is already right is kept, and a tab turns into spaces. The
    // rule comes first even when the text is empty.
    struct Case {
        const char* text;
        const char* body;
    } cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\nb", "a\r\nb"},
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"a\rb\n", "a\r\nb\r\n"},
        {"x\ty", "x       y"},
    };
    for (const Case& c : cases) EXPECT_EQ(LaidOut(c.text), rule + c.body) << c.text;
}

TEST(ErrorStreamConsole, CutsLongLinesAndGrowsPastItsFirstCapacity) {
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400);
    const std::string longLine(20000, 'q');
    // One call keeps at most 16383 characters of its 20000. Six calls make 98298 and still fit in
    // 102400; the seventh brings 114681, so the capacity doubles once.
    for (int i = 0; i < 7; ++i) console.Output("%s", longLine.c_str());
    EXPECT_EQ(std::string(console.Text()), std::string(7 * 16383, 'q'));
    EXPECT_EQ(console.Capacity(), 2 * 102400);  // grows geometrically
    console.Output("%s=%d\n", "end", 5);
    // Text added after the growth follows directly on what was there before.
    EXPECT_EQ(std::string(console.Text()).substr(7 * 16383), "end=5\n");
}

TEST(EventNames, NamesOfKeysMouseOtherAndAsyncEvents) {
    // One table serves several lookups through a function pointer. The rows sit at the edges of
    // the ranges: user events run from 10 to 25, so 26 is unknown, and the views count up from the
    // start of their range, 47 being Outside View 7. A number without a name gives a text, not
    // null.
    struct Case {
        EventName (*fn)(int32_t);
        int32_t number;
        const char* text;
    } cases[] = {
        {Event_KeyName, 65, "A-key"},       {Event_KeyName, 48, "0-key"},
        {Event_KeyName, 100, "Keypad-4"},   {Event_KeyName, 113, "F2"},
        {Event_KeyName, 123, "F12"},        {Event_KeyName, 200, "<unknown>"},
        {Event_KeyName, 0, "<no key>"},     {Event_KeyName, 34, "<Page Down>"},
        {Event_KeyName, 108, "<unknown>"},  {Event_KeyName, 111, "Keypad /"},
        {Event_MouseName, 21, "Joystick 1 Button 1"}, {Event_MouseName, 43, "Joystick 2 Button 8"},
        {Event_MouseName, 20, "<unknown>"}, {Event_MouseName, 61, "Mouse Wheel Down"},
        {Event_OtherName, 10, "User Defined 0"}, {Event_OtherName, 25, "User Defined 15"},
        {Event_OtherName, 47, "Outside View 7"}, {Event_OtherName, 50, "Boundary View 0"},
        {Event_OtherName, 30, "Close Button"}, {Event_OtherName, 26, "<unknown>"},
        {Event_AsyncName, 62, "HTTP"},      {Event_AsyncName, 64, "<unknown>"},
        {Event_StepName, 1, "Begin"},       {Event_StepName, 0, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.fn(c.number).text, c.text) << c.number;
}

TEST(EventNames, CodeNamesAndDescriptions) {
    FakeWorld world;
    // In a type 4 event the number is an object, and its name comes from the world, so the object
    // has to exist before the table is built.
    const int32_t obj = world.AddObject("obj_wall");
    // The same number means something else under each type: 4 is Left Pressed for the mouse and
    // Room Start under type 7. Type 7 also covers the asynchronous events, where 63 is described
    // as a Web Event. An unlisted type gives the same text from both functions.
    struct Case {
        int32_t type;
        int32_t number;
        const char* code;
        const char* describe;
    } cases[] = {
        {0, 0, "Create", "Create Event"},
        {2, 3, "Alarm 3", "Alarm Event for alarm 3"},
        {3, 0, "Step", " Step Event0"},
        {3, 1, "BeginStep", " Step Event1"},
        {4, obj, "obj_wall", " Step Eventobj_wall"},
        {5, 37, "<Left>", "Keyboard Event for <Left> Key"},
        {6, 4, "Left Pressed", "Mouse Event for Left Pressed"},
        {7, 4, "Room Start", "Other Event: Room Start"},
        {7, 63, "Dialog", "Web Event: Dialog"},
        {8, 0, "Draw", "Draw Event"},
        {9, 65, "press A-key", "Key Press Event for A-key Key"},
        {10, 13, "release <Enter>", "Key Release Event for <Enter> Key"},
        {11, 0, "<Unknown Event>", "<Unknown Event>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Event_CodeName(c.type, c.number).text, c.code);
        EXPECT_STREQ(Event_Describe(c.type, c.number).text, c.describe);
    }
}

}  // namespace
