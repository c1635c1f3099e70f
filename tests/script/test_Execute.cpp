// Running code objects: the VM path with hand-assembled bytecode, constant
// code, code without bytecode, the tree-mode checks, and what the two
// wrappers make of a failure.
#include "FakeWorld.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/Code_Exit.h"
#include "script/VM.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A code object over hand-built instruction words (the words outlive it).
class WordCode {
public:
    // The double's eight bytes follow the instruction word as two more words, copied in memory
    // order so that the VM can read them back as a double. One call thus adds three words.
    WordCode& PushDouble(double v) {
        uint32_t halves[2];
        memcpy(halves, &v, sizeof(v));
        words.push_back(VM_Word(OP_PUSH, VMT_DOUBLE, 0));
        words.push_back(halves[0]);
        words.push_back(halves[1]);
        return *this;
    }
    // An instruction without operand words. For OP_CONV the first type is the one on the stack and
    // the second the one wanted.
    WordCode& Op(uint8_t op, uint8_t t1, uint8_t t2) {
        words.push_back(VM_Word(op, t1, t2));
        return *this;
    }
    // The buffer is given the vector's own storage and a size in bytes, so a push and a conversion
    // (3 + 1 words) make 16. Adding words after this call could move that storage from under the
    // buffer. The compiled flag is set by hand because the empty source does not go through
    // Compile, and the caller deletes the code object.
    CCode* Make() {
        CCode* code = new CCode("", false);
        code->compiled = true;
        code->bytecode = new VMBuffer(reinterpret_cast<uint8_t*>(words.data()),
                                      static_cast<int32_t>(words.size() * sizeof(uint32_t)), false);
        return code;
    }
    std::vector<uint32_t> words;
};

// A writable array, because a value's text is a plain char pointer. Its storage is static, so it
// must not reach a free.
char g_constantText[] = "folded";

class ExecuteTest : public ::testing::Test {
protected:
    // Fields not named here take the defaults of ScriptSettings, which the VM tests rely on; the
    // tree-mode tests apply useVM = false themselves.
    void SetUp() override { Script_ApplySettings(ScriptSettings{.showErrors = false}); }
    void TearDown() override { CValue::Free(&result); }

    static CCode* ConstantCode() {
        CCode* code = new CCode("", true);
        code->kind = CODE_KIND_CONSTANT;
        code->compiled = true;
        code->constantValue.kind = VALUE_STRING;
        code->constantValue.text = g_constantText;  // the tree's text, not owned
        return code;
    }
    CGameInstance* Fake() { return &instance; }
    // Compiled in tree mode: the syntax tree, no bytecode.
    static std::unique_ptr<CCode> TreeCode(const char* text) {
        // Compile is not told the mode, so the caller must have applied useVM = false first.
        auto code = std::make_unique<CCode>(text, false);
        EXPECT_TRUE(code->Compile("Main")) << Script_State.error.text;
        return code;
    }

    FakeWorld world;
    CGameInstance instance{0, 0, 100001, -1};
    CValue result{};
};

TEST_F(ExecuteTest, VmRunLeavesTheTopOfTheStackInTheResult) {
    WordCode words;
    // The conversion turns the raw double into a variable entry, which is what the run hands out
    // as a CValue of kind real.
    words.PushDouble(42.5).Op(OP_CONV, VMT_DOUBLE, VMT_VAR);
    CCode* code = words.Make();
    Script_State.error.recorded = true;  // a stale flag from earlier work
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    EXPECT_FALSE(Script_State.error.recorded);
    ASSERT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.real, 42.5);
    delete code;
}

TEST_F(ExecuteTest, VmRunStoppedByAnErrorIsAFailure) {
    // While a watch is evaluated, a VM error ends only the run.
    Script_State.vm.evaluating = true;
    WordCode words;
    words.Op(OP_POPZ, VMT_VAR, 0);  // nothing on the stack
    CCode* code = words.Make();
    // The result starts as a real, so the first failure has no text block to reuse and must make
    // one. The second call then finds "ERROR" in place, and the same six bytes fit.
    CValue::SetReal(&result, 1);
    EXPECT_FALSE(Code_ExecuteOrError(nullptr, nullptr, code, &result));
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(result.text, "ERROR");
    // A text block large enough is reused.
    char* block = result.text;
    EXPECT_FALSE(Code_ExecuteOrError(nullptr, nullptr, code, &result));
    EXPECT_EQ(result.text, block);
    EXPECT_STREQ(result.text, "ERROR");
    delete code;
}

TEST_F(ExecuteTest, ConstantCodeGivesItsValueInBothModes) {
    CCode* code = ConstantCode();
    for (bool vm : {true, false}) {
        Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = vm});
        // Back to a real before each pass, so that the second mode cannot pass on the text the
        // first one left.
        CValue::SetReal(&result, 1);
        // Neither instance is needed: nothing runs.
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result)) << vm;
        ASSERT_EQ(result.Kind(), VALUE_STRING);
        EXPECT_STREQ(result.text, "folded");
        EXPECT_NE(result.text, g_constantText);  // a copy
    }
    // An array the result held is released, not leaked.
    CValue element{};
    CValue::SetReal(&element, 3);
    // The copied text is freed before the value is overwritten, or its pointer would be lost.
    // SetElement then turns the empty value into an array.
    CValue::Free(&result);
    result = CValue{};
    CValue::SetElement(&result, &element, 0);
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    EXPECT_STREQ(result.text, "folded");
    // Detaches the static text, so that deleting the code object finds no pointer to it.
    code->constantValue = CValue{};
    delete code;
}

TEST_F(ExecuteTest, VmCodeWithoutBytecodeLeavesTheResultAlone) {
    CCode code("x = 1", false);
    // Marked as compiled although Compile did not run, so there is source but no bytecode. This
    // and a null code both count as success, and the 7 shows that the result was not written.
    code.compiled = true;
    CValue::SetReal(&result, 7);
    EXPECT_TRUE(Code_Execute(Fake(), Fake(), &code, &result));
    EXPECT_EQ(result.real, 7);
    EXPECT_TRUE(Code_Execute(Fake(), Fake(), nullptr, &result));
    EXPECT_EQ(result.real, 7);
}

TEST_F(ExecuteTest, TreeModeChecksBeforeRunning) {
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
    // Each case breaks one precondition and meets the other, so the message tells which check
    // stopped the run.
    const struct {
        bool compiled;
        bool withInstances;
        const char* message;
    } cases[] = {
        {false, true, "Internal Error: Executing non-compiled code->"},
        {true, false, "Internal Error: Executing code for nil instance."},
    };
    for (const auto& c : cases) {
        CCode code("a = 1", false);
        code.compiled = c.compiled;
        CGameInstance* inst = c.withInstances ? Fake() : nullptr;
        EXPECT_FALSE(Code_Execute(inst, inst, &code, &result)) << c.message;
        EXPECT_TRUE(Script_State.error.recorded);
        ASSERT_NE(Script_State.error.text, nullptr);
        EXPECT_NE(std::string(Script_State.error.text).find(c.message), std::string::npos) << Script_State.error.text;
    }
}

TEST_F(ExecuteTest, TreeModeHandsCompiledCodeToTheInterpreter) {
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
    const auto code = TreeCode("x = 4; return x + 7;");
    // Without bytecode, the 11 (4 + 7) can come only from the syntax tree.
    ASSERT_EQ(code->bytecode, nullptr);
    EXPECT_TRUE(Code_Execute(Fake(), Fake(), code.get(), &result));
    EXPECT_EQ(result.real, 11);
    // It ran for that instance: the variable is the instance's.
    CValue x{};
    // The temporary code object lives to the end of the full expression, so it outlasts the call
    // that runs it.
    EXPECT_TRUE(Code_Execute(Fake(), Fake(), TreeCode("return x;").get(), &x));
    EXPECT_EQ(x.real, 4);
}

TEST_F(ExecuteTest, OrErrorTurnsAFailureIntoTheTextError) {
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
    // The first statement gives the array one element, so this compiles and fails only when index
    // 5 is read.
    const auto fails = TreeCode("a[0] = 1; b = a[5];");

    CValue::SetReal(&result, 5);
    EXPECT_FALSE(Code_ExecuteOrError(Fake(), Fake(), fails.get(), &result));
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(result.text, "ERROR");
    EXPECT_TRUE(Script_State.error.recorded);  // left for the caller to word
    EXPECT_NE(std::string(Script_State.error.text).find("array index out of bounds"), std::string::npos) << Script_State.error.text;

    // Success leaves the result to the run.
    EXPECT_TRUE(Code_ExecuteOrError(Fake(), Fake(), TreeCode("return 11;").get(), &result));
    EXPECT_EQ(result.real, 11);
}

TEST_F(ExecuteTest, ReportShowsTheRecordedErrorAndClearsTheFlag) {
    Script_ApplySettings(ScriptSettings{.showErrors = false, .useVM = false});
    CCode code("a = 1", false);
    code.compiled = true;
    Test_ClearScriptError();

    EXPECT_FALSE(Code_ExecuteReport(nullptr, nullptr, &code, &result));
    // The report takes down the recorded flag, while occurred and last keep the trace of the
    // error. The missing "FATAL" and the unset aborting flag show that it was reported as one the
    // program can go on from.
    EXPECT_FALSE(Script_State.error.recorded);
    EXPECT_TRUE(Script_State.error.occurred);
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("Internal Error: Executing code for nil instance."),
              std::string::npos)
        << Script_State.error.last;
    EXPECT_EQ(std::string(Script_State.error.last).find("FATAL"), std::string::npos);
    EXPECT_FALSE(Script_State.error.aborting);
}

}  // namespace

namespace {

// A global, since the exit hook is a lambda without captures and has nowhere else to leave the
// code.
int g_exitCode;

// A fatal error leaves through the way out the layer was started with; a
// stopped layer has none and ends the process itself.
TEST(CodeExitDeathTest, GoesOutThroughTheErrorHooksAndAloneOnlyWhileStopped) {
    // In this style the child process runs the test again from its start, so the hook is set up
    // there too before the death statement is reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_exitCode = 0;
    Test_StartScriptExit([](int code) { g_exitCode = code; });
    // The hook returns, so Code_Exit returns as well and the test goes on.
    Code_Exit(7);
    EXPECT_EQ(g_exitCode, 7);
    // Script_Stop runs in the child process, so the parent's script layer stays started.
    EXPECT_EXIT(
        {
            Script_Stop();
            Code_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
