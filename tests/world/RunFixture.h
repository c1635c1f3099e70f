// Shared set-up of the run-loop tests: fatal errors and console output are
// swallowed, error dialogs are off, the globals are fresh, and test built-ins
// are registered once by name.
#pragma once

#include "base/Console.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"

#include <gtest/gtest.h>

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Code_SetExitHook([](int) {});
        Console_SetStdoutHook([](const char*) {});
        Code_ShowErrors = false;
        Code_ErrorAborting = false;
        Variable_Global_Init();
    }
    void TearDown() override {
        Code_SetExitHook(nullptr);
        Console_SetStdoutHook(nullptr);
        Code_ShowErrors = true;
    }
    static void Add(const char* name, BuiltinHandler handler) {
        int32_t id = -1;
        if (!Code_Function_Find(name, &id)) Code_Function_Add(name, handler, 0);
    }
};
