// The mouse, keyboard and cursor variables read and written from QSL
// through the input layer's game-side state.
#include "RunFixture.h"

#include "script/Code.h"
#include "script/Code_Execute.h"
#include "shell/IO_Main.h"
#include "world/Instance.h"
#include "world/Variable_BuiltIn.h"

#include <string>

namespace {

// Compiles and runs short QSL snippets that write an input variable and return it, then compares
// the result with the expected value and, in places, with what the IO_ getters report. Run does
// the compiling and executing, and Real and Text turn its result into a C++ value. The input state
// lives behind free functions and carries over from one snippet to the next, so it is cleared
// around each test, and the order of snippets inside a test matters.
class BuiltinInputVariables : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        IO_Clear();
        IO_SetKeyboardString("");
    }
    void TearDown() override {
        IO_Clear();
        IO_SetKeyboardString("");
        RunFixture::TearDown();
    }

    // Runs the code; the result is what it returns.
    CValue Run(const std::string& text) {
        CValue result = {};
        CCode code(text.c_str(), false);
        EXPECT_TRUE(code.Compile("bv_input")) << text << ": " << (Script_State.error.text ? Script_State.error.text : "");
        EXPECT_TRUE(Code_Execute(&self, &self, &code, &result)) << text;
        return result;
    }
    // Takes over the value Run returns and frees it once the number is copied out. A result of
    // another kind becomes -12345, which no row expects, so the comparison fails.
    double Real(const std::string& text) {
        CValue v = Run(text);
        const double r = v.Kind() == VALUE_REAL ? v.real : -12345;
        CValue::Free(&v);
        return r;
    }
    std::string Text(const std::string& text) {
        CValue v = Run(text);
        std::string s = v.Kind() == VALUE_STRING && v.text ? v.text : "<not a string>";
        CValue::Free(&v);
        return s;
    }

    CGameInstance self{0, 0, 100001, -1};
};

TEST_F(BuiltinInputVariables, WritesOutsideTheAcceptedRangeChangeNothing) {
    struct Case {
        const char* code;
        double expected;
    } const cases[] = {
        {"mouse_button = 2; return mouse_button;", 2},
        {"mouse_button = 0; return mouse_button;", 2},
        {"mouse_button = 4; return mouse_button;", 2},
        {"mouse_button = 0.6; return mouse_button;", 1},
        {"mouse_lastbutton = 3; mouse_lastbutton = -1; return mouse_lastbutton;", 3},
        {"keyboard_key = 65; return keyboard_key;", 65},
        {"keyboard_key = 300; return keyboard_key;", 65},
        {"keyboard_key = -1; return keyboard_key;", 65},
        {"keyboard_key = 0; return keyboard_key;", 0},
        {"keyboard_lastkey = 255; keyboard_lastkey = 256; return keyboard_lastkey;", 255},
        {"cursor_sprite = 4.5; return cursor_sprite;", 4},
    };
    // Rows depend on their order: writing 0 or 4 must still read 2 because the first row stored
    // it, and 0.6 is rounded to 1, not truncated to 0.
    for (const Case& c : cases) EXPECT_EQ(Real(c.code), c.expected) << c.code;
    EXPECT_EQ(IO_GetCurrentButton(0), 1);
    EXPECT_EQ(IO_GetLastKey(), 255);
}

TEST_F(BuiltinInputVariables, LastCharacterTakesTheFirstByteOfAText) {
    EXPECT_EQ(Text("keyboard_lastchar = \"xyz\"; return keyboard_lastchar;"), "x");
    EXPECT_EQ(IO_GetLastChar(), 'x');
    // Neither a number nor an empty text replaces the 'x' stored above.
    EXPECT_EQ(Text("keyboard_lastchar = 5; keyboard_lastchar = \"\"; return keyboard_lastchar;"), "x");
    IO_SetLastChar(0xE9);
    EXPECT_EQ(Text("return keyboard_lastchar;"), "\xC3\xA9");  // as UTF-8
}

TEST_F(BuiltinInputVariables, KeyboardStringKeepsTheFirst1024Characters) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += char('a' + i % 26);
    EXPECT_EQ(Text("keyboard_string = \"" + text + "\"; return keyboard_string;"), text.substr(0, 1024));
    EXPECT_EQ(Text("keyboard_string = \"h\xC3\xA9\"; return keyboard_string;"), "h\xC3\xA9");
    // Unlike keyboard_lastchar, a number is not ignored here: it leaves an empty text in place of
    // the previous one.
    EXPECT_EQ(Text("keyboard_string = 3; return keyboard_string;"), "");
}

}  // namespace
