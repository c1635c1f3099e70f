// Shared fixture of the VM tests: runs assembled code in a fake world,
// catches fatal errors through the exit hook, and registers a few test
// built-ins by name.
#pragma once

#include "Assembler.h"
#include "FakeWorld.h"

#include "base/Console.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/VM.h"
#include "script/VM_Internal.h"
#include "script/Variable_Main.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <string>

class VMFixture : public FakeWorldTest {
protected:
    static inline int s_exits = 0;
    static inline int s_exitCode = 0;

    void SetUp() override {
        s_exits = 0;
        s_exitCode = 0;
        Test_StartScriptExit([](int code) {
            ++s_exits;
            s_exitCode = code;
        });
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        Variable_Global_Init();
        // Error reports go to the console; keep the test log readable.
        Console_SetStdoutHook([](const char*) {});
    }
    void TearDown() override {
        EXPECT_EQ(Script_State.vm.context, nullptr);
        EXPECT_EQ(VM_WithMark(), 0);
    }

    static CValue Real(double r) {
        CValue v{};
        v.kind = VALUE_REAL;
        v.real = r;
        return v;
    }

    // Runs the code as the outermost run; the result starts as given.
    bool Run(Assembler& a, CValue* result, CGameInstance* self = nullptr, CGameInstance* other = nullptr) {
        VMBuffer* code = a.Finish();
        const bool ok = VM_Run("test", self, other, code, result, nullptr, "source");
        delete code;
        return ok;
    }
    double RunReal(Assembler& a, CGameInstance* self = nullptr, CGameInstance* other = nullptr) {
        CValue result = Real(-12345);
        EXPECT_TRUE(Run(a, &result, self, other));
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        const double r = result.real;
        CValue::Free(&result);
        return r;
    }
    // Runs code that must stop with a fatal error whose text holds message.
    void ExpectError(Assembler& a, const std::string& message, CGameInstance* self = nullptr) {
        Test_ClearScriptError();
        s_exits = 0;
        CValue result = Real(0);
        EXPECT_FALSE(Run(a, &result, self, self)) << message;
        EXPECT_EQ(s_exits, 1) << message;
        EXPECT_EQ(s_exitCode, -1);
        ASSERT_NE(Script_State.error.last, nullptr);
        EXPECT_NE(std::string(Script_State.error.last).find(message), std::string::npos)
            << "wanted \"" << message << "\" in:\n" << Script_State.error.last;
        CValue::Free(&result);
        Test_ClearScriptError();
    }

    // Adds a script whose code the assembler holds; returns its function id.
    int32_t AddScript(const char* name, Assembler& a) {
        auto* code = new CCode("", false);
        code->bytecode = a.Finish();
        code->compiled = true;
        return VM_SCRIPT_ID_BASE + world.AddScript(name, code);
    }
    int32_t NextScriptId() { return VM_SCRIPT_ID_BASE + Script_State.hooks.world.scriptCount(); }

    // The id of a built-in, registered on first use.
    static int32_t Builtin(const char* name, BuiltinHandler handler, int32_t argc, uint32_t flags = 0) {
        int32_t id = -1;
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* n = nullptr;
            Code_Function_GetInfo(i, &n, nullptr, nullptr);
            if (n && std::string(n) == name) return i;
        }
        Code_Function_Add(name, handler, argc, flags);
        Code_Function_GetInfo(Code_Function_Count() - 1, nullptr, nullptr, nullptr);
        id = Code_Function_Count() - 1;
        return id;
    }
};
