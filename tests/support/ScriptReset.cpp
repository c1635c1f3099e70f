// Every test on a fresh script record (support/TestScript.h), through the
// layer's own start and reset.
#include "support/TestScript.h"

#include "script/Code_Constant.h"
#include "script/Code_Exit.h"

#include <gtest/gtest.h>

CodeErrorHooks Test_QuietErrorHooks() {
    return CodeErrorHooks{
        .leaveFullscreen = [] {},
        .refreshDebugForm = [] {},
        .settleWindow = [] {},
        .exitProgram = Code_ExitProcess,
    };
}

CodeDebugHooks Test_NoDebugger() {
    return CodeDebugHooks{.stopInCode = [] {}};
}

void Test_RestartScript(const ScriptSettings& settings) {
    Script_Reset();
    Script_Start(Script_State.hooks, settings);
}

void Test_StartScriptHooks(const ScriptHooks& hooks) {
    const ScriptSettings now{
        .showErrors = Script_State.error.show,
        .useVM = Script_State.run.useVM,
        .trace = Script_State.vm.trace,
    };
    Script_Start(hooks, now);
}

void Test_StartScriptWorld(const CodeWorldOps& world) {
    ScriptHooks hooks = Script_State.hooks;
    hooks.world = world;
    Test_StartScriptHooks(hooks);
}

void Test_StartScriptExit(void (*exitProgram)(int code)) {
    ScriptHooks hooks = Script_State.hooks;
    hooks.error.exitProgram = exitProgram;
    Test_StartScriptHooks(hooks);
}

void Test_ClearScriptError() {
    Script_State.error.aborting = false;
    Script_State.error.occurred = false;
}

namespace {

// Started for the program too: a suite's set-up registers and compiles
// before its first test. A reset keeps the hooks.
class ScriptReset : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { Script_Start(Test_ScriptHooks(), ScriptSettings{}); }
    void OnTestStart(const ::testing::TestInfo&) override { Script_Start(Test_ScriptHooks(), ScriptSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        Script_Reset();
        // The reset keeps the tables, but the name finders a test's resource
        // registration put in them go with the resources the test loaded.
        for (int32_t k = 0; k < CODE_RESOURCE_KIND_COUNT; ++k)
            Code_Constant_SetResourceFinder(static_cast<CodeResourceKind>(k), nullptr);
    }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ScriptReset), true);

}  // namespace
