// A game run after another in the same process starts on an engine as the
// program starts it: whatever switch the first run left set (the epsilon it
// chose, an error recorded but not reported, a debugger's evaluation or
// step, the event being performed, an asynchronous event's map) is cleared
// by the stop that ended that run.
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Event_Names.h"
#include "script/VM.h"
#include "world/Event.h"
#include "world/Run_Async.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;

void F_Trace(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string line;
    for (int32_t i = 0; i < argc; ++i) {
        char text[64];
        if (args[i].Kind() == VALUE_STRING) line += std::string(i ? " " : "") + (args[i].text ? args[i].text : "");
        else snprintf(text, sizeof text, "%s%g", i ? " " : "", args[i].real), line += text;
    }
    g_trace.push_back(line);
}

// What a run can leave behind when it ends where it stands: an error
// recorded and not yet reported, a watch being evaluated, a step asked
// for, an event and an asynchronous map being delivered.
void F_LeaveState(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    Script_State.error.recorded = true;
    Script_State.vm.evaluating = true;
    Script_State.vm.stepPending = true;
    Event_ArgumentRelative = true;
    Script_State.event.type = 7;
    Script_State.event.number = 62;
    Run_AsyncLoad = 5;
}

void AddFunctions() {
    Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT);
    Code_Function_Add("leave_state", F_LeaveState, 0);
}

std::filesystem::path Game(const char* name) {
    return std::filesystem::path(QM_TEST_SOURCE_DIR) / "fresh_engine" / name;
}

TEST(FreshEngine, AGameAfterAnotherSeesNothingOfIt) {
    for (bool bytecode : {false, true}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "source");
        g_trace.clear();
        QuillmereSettings settings;
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.addFunctions = AddFunctions;
        options.bytecode = bytecode;
        GameRunner runner;
        ASSERT_TRUE(runner.Start(Game("first"), settings, options));
        runner.RunFrames(5);
        runner.Stop();

        ASSERT_TRUE(runner.Start(Game("second"), settings, options));
        runner.RunFrames(5);
        const std::string console = runner.Console();
        runner.Stop();
        const std::vector<std::string> want = {"epsilon 0", "relative 0", "async -1", "script 2"};
        EXPECT_EQ(g_trace, want) << console;
        // The step's error ends the game, and it is the one report.
        EXPECT_NE(console.find("DoRem :: Divide by zero"), std::string::npos) << console;
        size_t reports = 0;
        for (size_t at = console.find("ERROR in"); at != std::string::npos; at = console.find("ERROR in", at + 1))
            ++reports;
        EXPECT_EQ(reports, 1u) << console;
    }
}

}  // namespace
