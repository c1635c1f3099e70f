// Error reports against the real world: the dialog's answers, the input the
// report clears, the end of the game it asks for, and the full report of an
// error inside a script (position, call stack, variable dumps) with the
// game left running.
#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "host/window/HostWindow_State.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Variable.h"
#include "script/Event_Names.h"
#include "script/VM.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "shell/IO_Main.h"
#include "support/TestScript.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Run_Globals.h"

#include "support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the text passed to the console's stdout hook. The hook's lambda captures nothing, so
// the text has to land in a variable with static storage.
std::string g_stdout;
int g_quitPosts = 0;

// Takes the window's queued messages and adds its quit messages to g_quitPosts.
void TakeQuits() {
    // Static because the pump's lambda captures nothing and could not reach an ordinary local. It
    // is zeroed before each pass, and the loop ends on the first pass that delivers no event, so
    // messages that take several pumps to arrive are still counted.
    static int delivered = 0;
    do {
        delivered = 0;
        HostWindow_Pump([](const HostEvent& event) {
            ++delivered;
            if (event.kind == HOST_EVENT_QUIT) ++g_quitPosts;
        });
    } while (delivered > 0);
}

// Separator line between the sections of the full report: 92 dashes and a newline.
const std::string kDashes = std::string(92, '-') + "\n";

// Gives each test a running game, a recording dialog provider and a current Step event on obj_a,
// from which the report header is built.
class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override {
        World_State.run.running = true;
        g_stdout.clear();
        g_quitPosts = 0;
        // Seeds the input with non-empty values, so a test can tell that the report cleared them.
        IO_SetKeyboardString("typed");
        IO_SetLastKey(65);
        Console_SetStdoutHook([](const char* text) { g_stdout += text; });
        HostWindow_State.queue.clear();
        Dialog_SetProvider(&dialogs);

        objA = Object_Add();
        Object_Find(objA)->SetName("obj_a");
        // The header is read from this event state: type and number give "Step Event0", and action
        // 0 is printed as "action number 1" because the report counts actions from one.
        Script_State.event.object = objA;
        Script_State.event.type = EVENT_STEP;
        Script_State.event.number = 0;
        Script_State.event.action = 0;
    }
    void TearDown() override {
        // Drops quit messages a test left queued, so the next test does not count them. The
        // provider is unset because it points at a member that dies with the fixture.
        HostWindow_State.queue.clear();
        Dialog_SetProvider(nullptr);
    }

    RecordingDialogs dialogs;
    int32_t objA = -1;
};

TEST_F(ErrorReport, FatalStepErrorShowsTheHeaderWithoutIgnoreAndEndsTheGame) {
    Code_Error_Report("M", true);
    const std::string report = kReportHashes + "FATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_a:\n\n\nM\n" + kReportHashes;

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Code Error...");
    EXPECT_FALSE(dialogs.shown[0].allowIgnore);
    EXPECT_EQ(dialogs.shown[0].text, LaidOut(report));
    EXPECT_EQ(g_stdout, "ERROR!!! :: " + report + "\n");
    EXPECT_STREQ(Script_State.error.last, report.c_str());
    EXPECT_TRUE(Script_State.error.occurred);
    EXPECT_EQ(IO_GetKeyboardString(), "") << "the report clears the input";
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(World_State.run.newRoom, -400);
    EXPECT_FALSE(World_State.run.running);
    TakeQuits();
    EXPECT_EQ(g_quitPosts, 1);

    // Once aborting, later reports show and print nothing.
    g_stdout.clear();
    Code_Error_Report("again", true);
    Code_Error_Show("again", false);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(g_stdout, "");
    // g_quitPosts was not reset after the first count, so a total still at 1 proves the silenced
    // reports posted no second quit message.
    TakeQuits();
    EXPECT_EQ(g_quitPosts, 1);
}

TEST_F(ErrorReport, NonFatalErrorsOfferIgnoreAndAbortEndsTheGame) {
    // One row per combination of answer and settings. In the third the Abort answer has no effect
    // because no dialog is shown; in the fourth allFatal turns a non-fatal error into a fatal one,
    // so Ignore is not offered and the game ends whatever the answer.
    struct Case {
        DialogErrorChoice answer;
        bool showErrors;
        bool allFatal;
        size_t dialogs;
        bool allowIgnore;
        int32_t newRoom;
    } cases[] = {
        {DIALOG_ERROR_IGNORE, true, false, 1, true, -1},
        {DIALOG_ERROR_ABORT, true, false, 1, true, -400},
        {DIALOG_ERROR_ABORT, false, false, 0, false, -1},
        {DIALOG_ERROR_IGNORE, true, true, 1, false, -400},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        dialogs.answer = c.answer;
        Script_State.error.show = c.showErrors;
        Script_State.error.allFatal = c.allFatal;
        // The second case leaves the script state aborting, which would silence the reports of the
        // cases after it, so the error state and the requested room are reset each time round.
        Test_ClearScriptError();
        World_State.run.newRoom = RUN_ROOM_NONE;
        g_stdout.clear();
        Code_Error_Show("oops", false);
        ASSERT_EQ(dialogs.shown.size(), c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(dialogs.shown[0].allowIgnore, c.allowIgnore);
        }
        EXPECT_EQ(World_State.run.newRoom, c.newRoom);
        EXPECT_EQ(Script_State.error.aborting, c.newRoom == -400);
        // The program's status once the loop ends: Abort is a fatal end.
        EXPECT_EQ(Quillmere_EndStatus(true), c.newRoom == -400 ? QUILLMERE_EXIT_FATAL : QUILLMERE_EXIT_OK);
        // The console line is printed in every case, including the one where the dialog is
        // switched off.
        EXPECT_EQ(g_stdout, "ERROR!!! :: oops\n");
    }
}

TEST_F(ErrorReport, WithoutTheDialogAFatalErrorStillEndsTheGame) {
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Code_Error_Show("fatal text", true);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(g_stdout, "ERROR!!! :: fatal text\n");
    EXPECT_EQ(World_State.run.newRoom, -400);
}

TEST_F(ErrorReport, TheHeadlessDialogIgnoresWhereAllowedAndAbortsOtherwise) {
    Dialog_SetProvider(nullptr);
    // The soft error must come first: the hard one starts the abort, after which reports do
    // nothing.
    Code_Error_Show("soft", false);
    EXPECT_EQ(World_State.run.newRoom, -1);
    Code_Error_Show("hard", true);
    EXPECT_EQ(World_State.run.newRoom, -400);
}

TEST_F(ErrorReport, InsideAScriptTheReportListsThePositionTheCallerAndTheVariables) {
    static uint8_t code[16];
    VMBuffer scriptCode(code, 16, false);
    VMBuffer callerCode(code, 16, false);
    VMLineEntry scriptLines[] = {{0, 0}, {8, 7}};
    VMBuffer scriptTable(reinterpret_cast<uint8_t*>(scriptLines), sizeof scriptLines, false);
    VMLineEntry callerLines[] = {{0, 4}};
    VMBuffer callerTable(reinterpret_cast<uint8_t*>(callerLines), sizeof callerLines, false);

    static VMCodeInfo callerInfo = {};
    callerInfo = {&callerCode, code, &callerTable, "x = scr_b()", "Object.obj_a.Step.0", 16};
    static VMFrame frames[1] = {};
    frames[0].pc = 4;
    frames[0].info = &callerInfo;

    if (Script_State.tables.globals == nullptr) Variable_Global_Init();
    // The dump lists what the global table holds, so anything left by another test would break the
    // exact comparison below.
    Script_State.tables.globals->Clear();
    const int32_t globalId = Code_Variable_Add("report_global");
    CValue seven{};
    seven.real = 7;
    Script_State.tables.globals->SetVar(globalId, -1, &seven);
    CVariableList* locals = new CVariableList();
    const int32_t localId = Code_Variable_Add("report_local");
    CValue three{};
    three.real = 3;
    locals->SetVar(localId, -1, &three);

    CGameInstance* self = new CGameInstance(0, 0, 100001, objA);
    const int32_t selfId = Code_Variable_Add("report_self");
    CValue one{};
    one.real = 1;
    self->variables->SetVar(selfId, -1, &one);

    VMContext ctx{};
    ctx.self = self;
    ctx.entry = {&scriptCode, code, &scriptTable, "a = 1\r\nb = c", "Script.scr_b", 16};
    ctx.info = &ctx.entry;
    ctx.pc = 12;
    // Matches the single caller entry in frames, which yields the one "called from" line.
    ctx.callDepth = 1;
    ctx.frames = frames;
    ctx.locals = locals;
    // Reports take the position, call stack and variables from this context, so it has to be
    // filled in before the call.
    Script_State.vm.context = &ctx;

    Code_Error_Report("bad thing", false);
    const std::string report = kReportHashes + "ERROR in\naction number 1\nof  Step Event0\nfor object obj_a:\n\n\nbad thing\n" +
                               " at Script.scr_b (line 1) - b = c\n" + kReportHashes + kDashes +
                               "stack frame is\nScript.scr_b (line 0)\n" +
                               "called from - Object.obj_a.Step.0 (line 0) - x = scr_b()\n";
    EXPECT_STREQ(Script_State.error.last, report.c_str());
    // The variable dumps go to the console only; the stored error text ends with the call stack.
    EXPECT_EQ(g_stdout, "ERROR!!! :: " + report + "\n" + kDashes + "Local Variables : \nreport_local(" +
                            std::to_string(localId) + ") = 3\n" + kDashes + "Self Variables : \nreport_self(" +
                            std::to_string(selfId) + ") = 1\n" + kDashes + "Global Variables : \nreport_global(" +
                            std::to_string(globalId) + ") = 7\n");
    EXPECT_EQ(World_State.run.newRoom, -1);

    // Empties the shared global table for later tests, then frees the instance and the locals,
    // which this test owns.
    Script_State.tables.globals->Clear();
    delete self;
    delete locals;
}

}  // namespace
