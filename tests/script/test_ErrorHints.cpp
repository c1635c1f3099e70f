// What a report adds for the game's author: the hint of a common mistake,
// the author's file and line of each position, a deep call stack cut to its
// ends, and creation code named in the header.
#include "VMFixture.h"

#include "script/Code_ErrorHint.h"
#include "script/Code_ErrorPlace.h"
#include "script/Code_Execute.h"
#include "script/Event_Names.h"
#include "script/VM_Disasm.h"

#include "support/RecordingDialogs.h"
#include "support/TestScript.h"

#include <string>
#include <vector>

namespace {

// The tests need the names and argument counts of built-in functions, not their effects, so one
// empty body serves them all.
void F_Nothing(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

class ErrorHints : public VMFixture {
protected:
    void SetUp() override {
        VMFixture::SetUp();
        // The counts are what the wrong-argument hints quote, and the names are what the
        // compiler's suggestions draw on: randomise is answered with randomize and random.
        for (const auto& [name, count] : std::vector<std::pair<const char*, int32_t>>{
                 {"randomize", 0}, {"random", 1}, {"draw_text", 3}, {"show_message", 1}})
            Builtin(name, F_Nothing, count);
        self = new CGameInstance(0, 0, 100001, -1);
        // Makes a read of a variable that was never assigned stop the code with an error; the
        // misspelt-name cases depend on it.
        Script_State.run.undefinedIsError = true;
    }
    void TearDown() override {
        // The instance goes before the fixture beneath it is taken down, the reverse of the order
        // in SetUp.
        delete self;
        VMFixture::TearDown();
    }

    // The report of code that must stop with a run-time error.
    std::string ReportOf(const char* source) {
        CCode code(source, false);
        EXPECT_TRUE(code.Compile("Main")) << Script_State.error.text;
        // Clears the error state between compiling and running, so that the run starts without an
        // error pending.
        Test_ClearScriptError();
        CValue result = Real(0);
        // The report is read from error.last, which would still hold an earlier one if this run
        // went through without an error. The check for failure is what ties the text to this
        // source.
        EXPECT_FALSE(Code_Execute(self, self, &code, &result)) << source;
        CValue::Free(&result);
        Test_ClearScriptError();
        // Read after the error state is cleared, so this relies on Test_ClearScriptError leaving
        // the last report in place. A null pointer becomes "", since a std::string must not be
        // built from null.
        return Script_State.error.last != nullptr ? Script_State.error.last : "";
    }

    // The hint line of a report, without " hint: "; "" when it has none.
    static std::string HintOf(const std::string& report) {
        const size_t at = report.find("\n hint: ");
        if (at == std::string::npos) return "";
        // The 8 is the length of "\n hint: ", line break and both spaces included.
        const size_t start = at + 8;
        // When the hint is the last line, find returns npos. The count is then far larger than
        // what is left, and substr stops at the end of the string.
        return report.substr(start, report.find('\n', start) - start);
    }

    // Runs the code as both the self and the other instance. Made anew for each test in SetUp and
    // deleted in TearDown.
    CGameInstance* self = nullptr;
};

TEST_F(ErrorHints, RunTimeErrorsOfTheCommonMistakesCarryAHint) {
    // In the range messages the second pair is what exists: rows, then values in the row asked
    // for. After a[0] and a[1] there is one row of 2 values, so a[2] reports [0,2] out of range
    // [1,2]. For h[4, 0] the row itself is missing, so -1 stands for its length. A variable read
    // through -5 is named with global. in front, and a division by zero adds no hint.
    struct Case {
        const char* source;
        const char* message;  // the report's own line, unchanged
        const char* hint;
    } cases[] = {
        {"qh_points = 3; x = qh_pionts;", "Variable Get -6.qh_pionts(",
         "qh_pionts is read before anything was assigned to it; did you mean qh_points?"},
        {"(-5).qh_lives_left = 3; x = (-5).qh_lives_lfet;", "Variable Get -5.qh_lives_lfet(",
         "global.qh_lives_lfet is read before anything was assigned to it; did you mean qh_lives_left?"},
        {"qq_unheard_of_name = qq_nothing_like_it;", "Variable Get -6.qq_nothing_like_it(",
         "qq_nothing_like_it is read before anything was assigned to it"},
        {"var a; a[0] = 1; a[1] = 2; x = a[2];", "Variable Index [0,2] out of range [1,2]",
         "index 2 is past the end of a, which holds 2 values (indices 0 to 1)"},
        {"g[0, 0] = 1; g[1, 1] = 1; x = g[0, 1];", "Variable Index [0,1] out of range [2,1]",
         "g[0, 1] is past the end of row 0, which holds 1 value (indices 0 to 0)"},
        {"h[1, 0] = 1; x = h[4, 0];", "Variable Index [4,0] out of range [2,-1]",
         "h has 2 rows (0 to 1): row 4 does not exist"},
        {"s = \"score: \"; n = 3; x = s + n;", "DoAdd :: Execution Error",
         "+ cannot add a string and a number (the left side is a string, the right side a number): string(x) turns "
         "a number into a string, real(s) a string into a number"},
        {"s = \"a\"; n = 3; x = n - s;", "DoSub :: Execution Engine - Cannot operate on string type",
         "- cannot take a string (the left side is a number, the right side a string): real(s) turns a string into "
         "a number"},
        {"n = 0; x = 1 / n;", "DoDiv :: Divide by zero", ""},
    };
    for (const Case& c : cases) {
        const std::string report = ReportOf(c.source);
        EXPECT_NE(report.find(c.message), std::string::npos) << c.source << "\n" << report;
        // Compares the whole hint, so an empty expected string demands that the report has no hint
        // line at all.
        EXPECT_EQ(HintOf(report), c.hint) << c.source << "\n" << report;
    }
}

// Reads through another instance name the object, or say that no
// instance was there to read from.
TEST_F(ErrorHints, ReadsFromOtherInstancesNameWhatWasMissing) {
    // This object exists but gets no instance, while obj_foe gets one. The two lead to different
    // hints: no instance to read from, or a variable missing on an instance that is there.
    const int32_t empty = world.AddObject("obj_gone");
    const int32_t foe = world.AddObject("obj_foe");
    world.Spawn(foe);
    // The sources are strings built at run time because the object numbers are known only after
    // AddObject. A number written in the code is named as its object, obj_foe.qh_sped. The same
    // number held in a variable is not, and the hint then names qh_sped alone.
    const struct {
        std::string source;
        std::string hint;
    } cases[] = {
        {"x = (" + std::to_string(foe) + ").qh_sped;",
         "obj_foe.qh_sped is read before anything was assigned to it"},
        {"x = (" + std::to_string(empty) + ").qh_sped;", "there is no instance of obj_gone to read qh_sped from"},
        {"x = (199999).qh_sped;",
         "instance 199999 does not exist (it was destroyed, or never made), so qh_sped cannot be read from it"},
        // An instance the code works out names no object: obj_hero, which
        // is no object, is a variable that holds the number.
        {"qh_obj_hero = " + std::to_string(empty) + "; x = qh_obj_hero.qh_sped;",
         "qh_sped is read from instance " + std::to_string(empty) +
             ", a number the code worked out, and no instance answers to it (a name that is no object, such as a "
             "misspelt one, is a variable and reads 0)"},
        {"qh_target = " + std::to_string(foe) + "; x = qh_target.qh_sped;",
         "qh_sped is read before anything was assigned to it"},
    };
    for (const auto& c : cases) EXPECT_EQ(HintOf(ReportOf(c.source.c_str())), c.hint) << c.source;
}

// A hint belongs to its own report: one noted where no report followed (a
// watch the debugger evaluates reports nothing) never reaches the next.
TEST_F(ErrorHints, AHintGoesOnlyWithTheReportOfItsError) {
    // While evaluating is set, a noted operand error is meant to leave no hint behind. The same
    // call is then made with the flag off, which must leave one.
    Script_State.vm.evaluating = true;
    Code_ErrorHint_NoteOperands(VMT_STRING, VMT_DOUBLE, "DoAdd :: Execution Error");
    Script_State.vm.evaluating = false;
    Code_ErrorHint_NoteOperands(VMT_STRING, VMT_DOUBLE, "DoAdd :: Execution Error");
    // Taking the hint also empties the place it was kept in, so the second call finds nothing and
    // the report made below has none to pick up.
    EXPECT_NE(Code_ErrorHint_TakeRun(), nullptr);
    EXPECT_EQ(Code_ErrorHint_TakeRun(), nullptr) << "taken once";
    // Only showErrors is named, so the other settings are passed at their defaults. The report is
    // then read from error.last.
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Test_ClearScriptError();
    Code_Error_Report("unrelated", false);
    EXPECT_EQ(std::string(Script_State.error.last).find(" hint: "), std::string::npos) << Script_State.error.last;
}

TEST_F(ErrorHints, CompileErrorsOfCallsNameTheFunctionTheCountsAndTheNearestNames) {
    // Scripts of the game count as candidates beside the built-in functions: scr_mvoe is one swap
    // away from this name.
    world.AddScript("scr_move", nullptr);
    // Suggestions come nearest first: randomise is one edit from randomize and three from random.
    // A name with nothing near it gets the hint without a question. The count's noun follows the
    // number, so random takes 1 argument and draw_text 3 arguments.
    struct Case {
        const char* source;
        const char* message;
        const char* hint;
    } cases[] = {
        {"draw_text(1, 2);", "Wrong number of arguments to function or script.",
         "draw_text takes 3 arguments; this call gives 2"},
        {"x = random();", "Wrong number of arguments to function or script.",
         "random takes 1 argument; this call gives 0"},
        {"randomise();", "Unknown function or script: randomise",
         "no built-in function or script of the game is called randomise; did you mean randomize or random?"},
        {"scr_mvoe(1);", "Unknown function or script: scr_mvoe",
         "no built-in function or script of the game is called scr_mvoe; did you mean scr_move?"},
        {"zzqqxx_nothing();", "Unknown function or script: zzqqxx_nothing",
         "no built-in function or script of the game is called zzqqxx_nothing"},
        {"x = ;", "Unexpected symbol in expression.", ""},
    };
    for (const Case& c : cases) {
        CCode code(c.source, false);
        // Only the first error of a compile is kept while this flag is set. Without the reset,
        // each case after the first would be compared with the text of an earlier one.
        Script_State.error.recorded = false;
        EXPECT_FALSE(code.Compile("Main")) << c.source;
        EXPECT_NE(std::string(Script_State.error.text).find(c.message), std::string::npos) << Script_State.error.text;
        EXPECT_STREQ(Code_CompileErrorPlace().hint, c.hint) << c.source;
    }
    world.ClearScripts();
}

// A mistake whose error shows only further on is told where it was made:
// the bracket the code ends inside, the string that took in a line break,
// the declaration given a value. The message stays the compiler's own.
TEST_F(ErrorHints, CompileErrorsAreToldWhereTheMistakeWasMade) {
    const struct {
        const char* source;
        int32_t line, column;
        const char* message;
        const char* hint;
    } cases[] = {
        {"a = 1;\nif (a) {\n    b = 2;\nc = 3;\n", 2, 8, "Symbol  } expected.",
         "this { is never closed: the code ends before its }"},
        {"begin\n  a = 1;\n", 1, 1, "Symbol  } expected.", "this begin is never closed: the code ends before its end"},
        {"show_message(\"a\",\n  1 + (2\n", 2, 7, "Symbol ) expected.",
         "this ( is never closed: the code ends before its )"},
        {"x = 1;\nshow_message(\"Score: + string(x));\nshow_message(\"Lives\");\n", 2, 14,
         "Symbol , or ) expected.",
         "this string is not closed on its line: it runs on past the line break to the next \", so what follows is "
         "read wrongly (is its closing \" missing?)"},
        {"x = 1;\nshow_message('it is);\n", 2, 14, "Symbol ) expected.",
         "this string is never closed: it runs to the end of the code (its closing ' is missing)"},
        {"var b = 0;", 1, 7, "Unexpected symbol in expression.",
         "var declares a name without giving it a value: write var b; b = 0;"},
        {"a = 1;\nglobalvar best, lives += 3\n", 2, 23, "Unexpected symbol in expression.",
         "globalvar declares a name without giving it a value: write globalvar lives; lives += 3;"},
    };
    for (const auto& c : cases) {
        CCode code(c.source, false);
        Script_State.error.recorded = false;
        // Stops the test instead of going on: had the code compiled, the place read below would
        // not belong to this source.
        ASSERT_FALSE(code.Compile("Main")) << c.source;
        const CodeCompilePlace place = Code_CompileErrorPlace();
        EXPECT_EQ(place.line, c.line) << c.source;
        EXPECT_EQ(place.column, c.column) << c.source;
        EXPECT_STREQ(place.message, c.message) << c.source;
        EXPECT_STREQ(place.hint, c.hint) << c.source;
    }
}

// The engine's reports of a compile error quote its text: the hint comes
// with it, as a line of its own after the report's lines, and with nothing
// else.
TEST_F(ErrorHints, ReportsQuotingACompileErrorAddItsHint) {
    CCode code("draw_text(1, 2);", false);
    Script_State.error.recorded = false;
    ASSERT_FALSE(code.Compile("Main"));
    // Copied into a string of its own, because the error state is cleared before the reports that
    // quote this text are made.
    const std::string text = Script_State.error.text;
    // Starts with the line break that parts it from the text in front. The check of
    // Code_Error_Report drops that character with substr(1) and writes the break itself.
    const std::string hint = "\n hint: draw_text takes 3 arguments; this call gives 2";
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Test_ClearScriptError();
    // Code_Error_Show keeps the message as given and adds the hint at its very end.
    // Code_Error_Report puts a header and rows of hashes around it, so there the hint stands
    // between the text and the closing row.
    Code_Error_Show(("COMPILATION ERROR in Script: scr_a\n" + text).c_str(), false);
    EXPECT_EQ(std::string(Script_State.error.last), "COMPILATION ERROR in Script: scr_a\n" + text + hint);
    Code_Error_Report(("COMPILATION ERROR in code action\n" + text).c_str(), false);
    EXPECT_NE(std::string(Script_State.error.last).find(text + "\n" + hint.substr(1) + "\n" + kReportHashes),
              std::string::npos)
        << Script_State.error.last;
    // The compile error is still the last one recorded, but this message does not quote it, so
    // nothing is added.
    Code_Error_Show("something else", false);
    EXPECT_STREQ(Script_State.error.last, "something else");
}

TEST(ErrorHintNames, TheNearestNamesComeBestFirstWithinAFewEdits) {
    const char* names[] = {"score", "scores", "lives", "Score", "health", "instance_create", "instance_destroy"};
    // For scroe, Score and score are both one edit away, and scores is two. Score comes first
    // although the array lists it after score, so equal distances do not follow the order of the
    // array. For score the exact name is left out, yet Score, which differs in case, is still
    // offered.
    struct Case {
        const char* name;
        int32_t max;
        const char* nearest;
    } cases[] = {
        {"scroe", 3, "Score, score, scores"},  // a swap is one edit; case counts for nothing
        {"score", 2, "Score, scores"},          // the name itself is no suggestion
        {"lifes", 3, "lives"},
        {"instance_creat", 3, "instance_create"},
        {"hp", 3, ""},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        char out[128];
        // The 7 is the number of entries in names. The result tells whether there is a suggestion,
        // and out must be written either way: it starts uninitialised and is compared with "" when
        // nothing is near.
        EXPECT_EQ(Code_ErrorHint_NearestNames(c.name, names, 7, c.max, out, sizeof out), *c.nearest != 0) << c.name;
        EXPECT_STREQ(out, c.nearest) << c.name;
    }
}

class ReportAdditions : public FakeWorldTest {
protected:
    void SetUp() override {
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        // Takes the console output so that the reports do not mix with the test's own. A lambda
        // without captures can be used as a plain function pointer.
        Console_SetStdoutHook([](const char*) {});
        objA = world.AddObject("obj_a");
        // This event supplies the usual header of the reports below, "of  Step Event0" and "for
        // object obj_a". The creation code test changes the type for a moment and must put it
        // back.
        Script_State.event.object = objA;
        Script_State.event.type = EVENT_STEP;
        Script_State.event.number = 0;
    }
    // Makes one non-fatal report from a cleared error state and returns its text, so that a test
    // can report again and again after changing the context.
    std::string Report() {
        Test_ClearScriptError();
        Code_Error_Report("bad thing", false);
        return Script_State.error.last;
    }
    int32_t objA = -1;
};

// Each position of placed code is followed by the author's file and line:
// the code's first line there plus the line the VM counts in the code.
TEST_F(ReportAdditions, PositionsOfPlacedCodeNameTheFileAndLine) {
    static uint8_t bytes[16];
    VMBuffer code(bytes, 16, false);
    VMLineEntry scriptLines[] = {{0, 0}, {8, 7}};
    VMBuffer scriptTable(reinterpret_cast<uint8_t*>(scriptLines), sizeof scriptLines, false);
    VMLineEntry callerLines[] = {{0, 4}};
    VMBuffer callerTable(reinterpret_cast<uint8_t*>(callerLines), sizeof callerLines, false);
    const VMCodeInfo caller = {&code, bytes, &callerTable, "x = scr_b()", "Object.obj_a.Step.0", 16};
    // Differs from caller in its name alone. No place is set for that name, so its stack line must
    // appear without a file line after it.
    VMCodeInfo unplaced = caller;
    unplaced.name = "Script.scr_unplaced";
    // The last frame is the innermost caller. The report starts from it, so frames[1] is listed
    // before frames[0].
    VMFrame frames[2] = {};
    frames[0].pc = 4;
    frames[0].info = &caller;
    frames[1] = frames[0];
    frames[1].info = &unplaced;
    VMContext ctx{};
    ctx.entry = {&code, bytes, &scriptTable, "a = 1\r\nb = c", "Script.scr_b", 16};
    // Points into ctx itself, so the context has to stay where it is while reports are made from
    // it.
    ctx.info = &ctx.entry;
    ctx.pc = 12;
    ctx.callDepth = 2;
    ctx.frames = frames;
    Script_State.vm.context = &ctx;

    Code_ErrorPlace_Set("Script.scr_b", "scripts/scr_b.qsl", 1);
    Code_ErrorPlace_Set("Object.obj_a.Step.0", "objects/obj_a.txt", 12);
    EXPECT_EQ(Report(), kReportHashes + "ERROR in\naction number 1\nof  Step Event0\nfor object obj_a:\n\n\nbad thing\n" +
                            " at Script.scr_b (line 1) - b = c\n in scripts/scr_b.qsl:2\n" + kReportHashes +
                            std::string(92, '-') + "\nstack frame is\nScript.scr_b (line 0)\n" +
                            "called from - Script.scr_unplaced (line 0) - x = scr_b()\n" +
                            "called from - Object.obj_a.Step.0 (line 0) - x = scr_b()\n in objects/obj_a.txt:12\n");

    // Without a line table the file is named with where its code starts.
    ctx.entry.lineTable = nullptr;
    ctx.callDepth = 0;
    EXPECT_NE(Report().find(" at Script.scr_b (line -1) - <unknown source line>\n"
                            " in scripts/scr_b.qsl (the code starts at line 1)\n"),
              std::string::npos);
    // Forgets the places, after which the same position is reported without a file.
    Code_ErrorPlace_Clear();
    EXPECT_EQ(Report().find(" in scripts"), std::string::npos);
}

// A runaway recursion lists its 20 innermost callers and its 5 outermost.
TEST_F(ReportAdditions, ADeepCallStackListsItsEnds) {
    static uint8_t bytes[16];
    VMBuffer code(bytes, 16, false);
    // 25 callers are just listed in full. 26 is the first depth with a gap, "... 1 more", and
    // 100000 leaves out 99975.
    for (const int32_t depth : {25, 26, 100000}) {
        // The three vectors get their full size at once. The infos keep pointers into the names
        // and the frames keep addresses of the infos, and a vector that grew would leave them
        // dangling.
        std::vector<VMFrame> frames(static_cast<size_t>(depth));
        std::vector<std::string> names(static_cast<size_t>(depth));
        std::vector<VMCodeInfo> infos(static_cast<size_t>(depth));
        for (int32_t i = 0; i < depth; ++i) {
            const auto at = static_cast<size_t>(i);
            names[at] = "Script.s" + std::to_string(i);
            infos[at] = {&code, bytes, nullptr, nullptr, names[at].c_str(), 16};
            frames[at].info = &infos[at];
        }
        VMContext ctx{};
        ctx.entry = {&code, bytes, nullptr, nullptr, "Script.top", 16};
        ctx.info = &ctx.entry;
        ctx.callDepth = depth;
        ctx.frames = frames.data();
        Script_State.vm.context = &ctx;
        const std::string report = Report();
        std::string expected = std::string(92, '-') + "\nstack frame is\nScript.top (line 0)\n";
        for (int32_t k = 0; k < depth; ++k) {
            // k counts from the innermost caller, whose frame is depth - 1. After 20 lines the gap
            // is written and k jumps to the last five. At depth 26 that is from 20 to 21, so s5 is
            // left out and s4 to s0 follow.
            if (depth > 25 && k == 20) {
                expected += "... " + std::to_string(depth - 25) + " more\n";
                k = depth - 5;
            }
            expected += "called from - Script.s" + std::to_string(depth - 1 - k) + " (line -1) - <unknown source line>\n";
        }
        // Compares from the first row of dashes on, leaving out the header, whose content does not
        // depend on the depth.
        EXPECT_EQ(report.substr(report.find(std::string(92, '-'))), expected) << depth;
    }
}

// Creation code is named in the header of its own errors; an event it makes
// happen reports as that event.
TEST_F(ReportAdditions, CreationCodeIsNamedInTheHeaderOfItsOwnErrors) {
    const std::string roomHeader = "ERROR in\nroom creation code\nof room rm_main:\n\n\nbad thing\n";
    const std::string instanceHeader = "ERROR in\ncreation code of instance 100007\nfor object obj_a in room rm_main:\n\n\nbad thing\n";
    const std::string stepHeader = "ERROR in\naction number 1\nof  Step Event0\nfor object obj_a:\n\n\nbad thing\n";
    {
        // The header changes only while this object lives. Once the inner block ends, the same
        // report is headed by the Step event again.
        const CodeErrorCreationScope room(nullptr, "rm_main");
        EXPECT_EQ(Report(), kReportHashes + roomHeader + kReportHashes);
        {
            // An event performed from it publishes itself.
            Script_State.event.type = EVENT_CREATE;
            // The scope is still open here, but the event type is no longer the one it was opened
            // under, so the report is made for the event.
            EXPECT_EQ(Report().find("creation code"), std::string::npos);
            Script_State.event.type = EVENT_STEP;
        }
    }
    EXPECT_EQ(Report(), kReportHashes + stepHeader + kReportHashes);

    static uint8_t bytes[16];
    CCode code("", false);
    // The code is never compiled; it gets a buffer by hand so that a running VMCodeInfo can be
    // matched to it. Both infos below share the same bytes and differ in their buffer, so it is
    // not the bytes that tell the creation code from other code.
    code.bytecode = new VMBuffer(bytes, 16, false);
    VMBuffer other(bytes, 16, false);
    const CodeErrorCreationScope instance(&code, "rm_main", 100007, objA);
    const VMCodeInfo creationInfo = {code.bytecode, bytes, nullptr, nullptr, "Instance.rm_main.0", 16};
    const VMCodeInfo otherInfo = {&other, bytes, nullptr, nullptr, "Script.scr_other", 16};
    VMContext ctx{};
    ctx.info = &creationInfo;
    Script_State.vm.context = &ctx;
    // Only the beginning is compared, because the position and the call stack follow the header
    // now that a context is set.
    EXPECT_EQ(Report().substr(0, kReportHashes.size() + instanceHeader.size()), kReportHashes + instanceHeader);
    // A script it calls is still its run.
    VMFrame frame{};
    // Now the creation code is the caller and another script is the one running. The header must
    // still name the instance, so the callers count and not just the innermost code.
    frame.info = &creationInfo;
    ctx.frames = &frame;
    ctx.callDepth = 1;
    ctx.info = &otherInfo;
    EXPECT_NE(Report().find(instanceHeader), std::string::npos);
    // Another run (an event it performed) is not.
    frame.info = &otherInfo;
    EXPECT_NE(Report().find(stepHeader), std::string::npos);
}

}  // namespace
