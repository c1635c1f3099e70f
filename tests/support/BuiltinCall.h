// Calling built-ins by name through the built-in table with script values,
// and a fixture that checks every text and array a test made was released.
#pragma once

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Value.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

// How a result string without text shows in tables.
inline const std::string kNoText = "<no text>";

inline CValue R(double x) {
    CValue v = {};
    v.real = x;
    return v;
}

// A string value owning a copy of the text; null gives a string without text.
inline CValue S(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    v.text = String_Duplicate(text);
    return v;
}

// One call of a built-in by name; owns its arguments and its result.
class Call {
public:
    Call(const char* name, std::initializer_list<CValue> args) : m_args(args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const BuiltinFunction* f = Code_Function_Get(id);
        if (f != nullptr) f->handler(&m_result, nullptr, nullptr, static_cast<int32_t>(m_args.size()), m_args.data());
    }
    ~Call() {
        for (CValue& a : m_args) CValue::Free(&a);
        CValue::Free(&m_result);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    double Real() const {
        EXPECT_EQ(m_result.kind, VALUE_REAL);
        return m_result.real;
    }
    // The text of a string result; kNoText for a string without text.
    std::string Text() const {
        EXPECT_EQ(m_result.kind, VALUE_STRING);
        return m_result.text != nullptr ? std::string(m_result.text) : kNoText;
    }
    const CValue& Value() const { return m_result; }

private:
    std::vector<CValue> m_args;
    CValue m_result = {};
};

// Reports are collected, not shown; every block made during a test is freed.
class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_RestartScript(ScriptSettings{.showErrors = false});
        m_blocks = MemoryManager_Totals.blocks.load();
    }
    void TearDown() override {
        ClearError();
        EXPECT_EQ(MemoryManager_Totals.blocks.load(), m_blocks) << "a text or array was not released";
    }
    // Forgets the errors reported so far (error_occurred, error_last); the
    // switches a test set stay.
    static void ClearError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last != nullptr && strstr(Script_State.error.last, message) != nullptr;
    }

private:
    uint32_t m_blocks = 0;
};

}  // namespace test_support
