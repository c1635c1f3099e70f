// Keyboard and mouse state: window messages between frames and what the next
// frame sees, the key map, the typed string, the setters that reach both
// sides, and io_clear.
#include "shell/IO_Main.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_Record.h"
#include "support/TestShell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the two-sided input state open for a test: the IO_On calls change the window side, and
// Frame merges that into the game side, which the getters read.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();  // no record file
        Frame();  // the first merge takes the game side as it stands
    }
    void TearDown() override { IO_End(); }
    static void Frame() { IO_StartFrame(); }
    static void Type(const std::vector<uint16_t>& codes) {
        for (uint16_t code : codes) IO_OnChar(code);
    }
    // Puts the three flags into one string in the order down, pressed, released, so dp- is a key
    // that went down this frame and is still held.
    static std::string Flags(int32_t key) {
        return std::string(IO_KeyDown(key) ? "d" : "-") + (IO_KeyPressed(key) ? "p" : "-") +
               (IO_KeyReleased(key) ? "r" : "-");
    }
    static std::string ButtonFlags(int32_t button, int32_t device = 0) {
        return std::string(IO_ButtonDown(button, device) ? "d" : "-") + (IO_ButtonPressed(button, device) ? "p" : "-") +
               (IO_ButtonReleased(button, device) ? "r" : "-");
    }
};

constexpr int32_t kA = 65, kB = 66;

TEST_F(Input, KeyFlagsFollowTheMessagesOfEachFrame) {
    // Pressed and released between two frames: both in the next frame, not down.
    IO_OnKeyDown(kA, false);
    IO_OnKeyUp(kA);
    EXPECT_EQ(Flags(kA), "---") << "the game side changes only at the frame step";
    Frame();
    // Both edges are kept although the key is up again, so a tap shorter than a frame is not lost.
    EXPECT_EQ(Flags(kA), "-pr");
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), kA);
    Frame();
    EXPECT_EQ(Flags(kA), "---");

    // Held across frames: pressed once; auto-repeat changes only the keys.
    IO_OnKeyDown(kA, false);
    Frame();
    EXPECT_EQ(Flags(kA), "dp-");
    IO_OnKeyDown(kB, false);
    // The true argument marks auto-repeat. It makes A the current and last key again after B, yet
    // sets no new pressed flag.
    IO_OnKeyDown(kA, true);
    IO_OnKeyDown(kA, true);
    Frame();
    EXPECT_EQ(Flags(kA), "d--");
    EXPECT_EQ(IO_GetCurrentKey(), kA);
    EXPECT_EQ(IO_GetLastKey(), kA);

    // Releasing a key that is not the current one leaves keyboard_key alone.
    IO_OnKeyUp(kB);
    Frame();
    EXPECT_EQ(Flags(kB), "--r");
    EXPECT_EQ(IO_GetCurrentKey(), kA);
    IO_OnKeyUp(kA);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), kA);
}

TEST_F(Input, KeyMapReportsTheMappedCodeOrNothing) {
    IO_SetKeyMap(kA, kB);
    IO_OnKeyDown(kA, false);
    Frame();
    EXPECT_EQ(Flags(kB), "dp-");
    EXPECT_EQ(Flags(kA), "---");
    EXPECT_EQ(IO_GetCurrentKey(), kB);
    // The up message goes through the same map, so it releases B, the key that was marked down.
    IO_OnKeyUp(kA);
    Frame();
    EXPECT_EQ(Flags(kB), "--r");

    // 300 lies beyond the key table, so the message is dropped and no key flag or current key is
    // set. The map still stores and returns the number.
    IO_SetKeyMap(kA, 300);
    IO_OnKeyDown(kA, false);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) ASSERT_EQ(Flags(k), "---") << k;

    EXPECT_EQ(IO_GetKeyMap(kA), 300);
    // A key outside the table has no entry and maps to itself.
    EXPECT_EQ(IO_GetKeyMap(-5), -5);
    EXPECT_EQ(IO_GetKeyMap(999), 999);
    IO_SetKeyMap(256, 1);  // ignored
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap(kA), kA);
}

TEST_F(Input, OutOfRangeKeysButtonsAndDevicesReadFalseAndWriteNothing) {
    IO_OnKeyDown(-1, false);
    IO_OnKeyDown(256, false);
    IO_OnButtonDown(0);
    // Buttons run from 1 to 3, so 0 and 4 are the nearest numbers on either side, as -1 and 256
    // are for keys.
    IO_OnButtonDown(4);
    Frame();
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetCurrentButton(0), 0);
    for (int32_t key : {-1, 256}) {
        EXPECT_FALSE(IO_KeyDown(key) || IO_KeyPressed(key) || IO_KeyReleased(key));
        // These setters must ignore a bad key; the two checks after the loop would catch one that
        // got stored.
        IO_SetCurrentKey(key);
        IO_SetLastKey(key);
        IO_ClearKey(key);
    }
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);

    IO_OnButtonDown(1);
    Frame();
    EXPECT_EQ(ButtonFlags(1), "dp-");
    // Only device 0 is fed: device 3 stays false unless a script sets it.
    for (int32_t device : {1, 3, 4, 5, -1}) {
        EXPECT_EQ(ButtonFlags(1, device), "---") << device;
        EXPECT_EQ(IO_GetCurrentButton(device), 0);
        EXPECT_FALSE(IO_WheelUp(device));
    }
    for (int32_t button : {0, 4}) EXPECT_EQ(ButtonFlags(button), "---");
    // Device 3 is in range though no message feeds it, so a setter can fill it. Button 4 and
    // device 5 are out of range and leave what was there.
    IO_SetCurrentButton(2, 3);
    IO_SetLastButton(3, 3);
    IO_SetCurrentButton(4, 3);  // not a button
    IO_SetLastButton(2, 5);     // not a device
    EXPECT_EQ(IO_GetCurrentButton(3), 2);
    EXPECT_EQ(IO_GetLastButton(3), 3);
    EXPECT_EQ(IO_GetLastButton(5), 0);
}

TEST_F(Input, MouseButtonsWheelAndPosition) {
    IO_OnMouseMove(30, 40);
    IO_OnButtonDown(2);
    IO_OnButtonDown(1);
    IO_OnWheelUp();
    Frame();
    EXPECT_EQ(ButtonFlags(1), "dp-");
    EXPECT_EQ(ButtonFlags(2), "dp-");
    EXPECT_EQ(IO_GetCurrentButton(0), 1);
    EXPECT_EQ(IO_GetLastButton(0), 1);
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(IO_GetDeviceX(0), 30);
    EXPECT_EQ(IO_GetDeviceY(0), 40);
    EXPECT_EQ(IO_GetDeviceX(1), 0);

    IO_OnButtonUp(1);
    IO_OnWheelDown();
    Frame();
    EXPECT_EQ(ButtonFlags(1), "--r");
    EXPECT_EQ(ButtonFlags(2), "d--");
    // Button 2 is still down, but releasing the current button sets this to 0 and does not fall
    // back to another held one.
    EXPECT_EQ(IO_GetCurrentButton(0), 0);
    EXPECT_EQ(IO_GetLastButton(0), 1);
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));

    IO_ClearButton(2, 0);  // mouse_clear reaches the window side too
    Frame();
    EXPECT_EQ(ButtonFlags(2), "---");
}

TEST_F(Input, TypingBuildsTheKeyboardString) {
    struct Case {
        std::vector<uint16_t> typed;
        const char* text;
        int32_t lastChar;
    } cases[] = {
        {{'a', 'b', 8, 'c'}, "ac", 'c'},
        {{8}, "", 8},                  // backspace on an empty string
        {{'a', 8, 8, 'b'}, "b", 'b'},  // backspace never goes below empty
        {{'a', 9, 'b', 13}, "ab", 13},  // tab and return are not added
        {{0x20AC, 0xE9}, "\xE2\x82\xAC\xC3\xA9", 0xE9},
    };
    for (const Case& c : cases) {
        IO_Clear();
        Type(c.typed);
        Frame();
        EXPECT_EQ(IO_GetKeyboardString(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
    }
    // A code cut to eight bits would come back as 0xFE.
    Type({0xFFFE});
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0xFFFE) << "the full 16-bit code";
}

TEST_F(Input, TypingPastTheLimitRestartsAValidString) {
    // Typing fills at most 1023 characters. The next one is not dropped but starts the string
    // over, leaving y alone.
    for (int32_t i = 0; i < 1023; ++i) IO_OnChar('x');
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), std::string(1023, 'x'));
    IO_OnChar('y');
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), "y");
    // Backspace empties y, z and w follow, and the last backspace takes w away.
    Type({8, 'z', 'w', 8});
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), "z");
}

TEST_F(Input, SettingTheKeyboardStringKeepsAtMost1024CharactersAndTypingAppends) {
    const std::string longText(1500, 'q');
    // The setter keeps up to 1024, one more than typing reaches.
    IO_SetKeyboardString(longText.c_str());
    EXPECT_EQ(IO_GetKeyboardString(), std::string(1024, 'q')) << "the game side at once";
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), std::string(1024, 'q')) << "and the window side";

    IO_SetKeyboardString("\xC3\xA9t\xC3\xA9");  // "été"
    // Typing goes on from the text that was set, and backspace removes the exclamation mark as one
    // character.
    Type({'!', 8, 's'});
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), "\xC3\xA9t\xC3\xA9s");

    IO_SetKeyboardString(nullptr);
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), "");
    // C0 80 is read as the end of the string, so z is dropped and c lands after ab.
    IO_SetKeyboardString("ab\xC0\x80z");  // an over-long NUL ends the text
    Type({'c'});
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), "abc");
}

TEST_F(Input, LastCharSetterKeepsTheWholeCodeOnBothSides) {
    IO_SetLastChar(0x20AC);
    EXPECT_EQ(IO_GetLastChar(), 0x20AC);
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0x20AC) << "both sides";
}

TEST_F(Input, SettersReachTheWindowSideWhereTheyShould) {
    IO_OnKeyDown(kA, false);
    Frame();
    IO_SetLastKey(kB);  // also forgets the window side's current key
    EXPECT_EQ(IO_GetLastKey(), kB);
    // The current key changes at the next merge, when the window side's cleared value comes over;
    // the down flag is separate and stays.
    EXPECT_EQ(IO_GetCurrentKey(), kA);
    Frame();
    EXPECT_EQ(IO_GetLastKey(), kB);
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(Flags(kA), "d--");

    IO_ClearKey(kA);
    EXPECT_EQ(Flags(kA), "---");
    Frame();
    EXPECT_EQ(Flags(kA), "---");

    IO_OnKeyDown(kB, false);
    Frame();
    IO_ClearKeys();
    EXPECT_EQ(Flags(kB), "---");
    EXPECT_EQ(IO_GetLastKey(), 0);
    Frame();
    EXPECT_EQ(Flags(kB), "---");
    EXPECT_EQ(IO_GetCurrentKey(), 0);
}

TEST_F(Input, ClearInTheMiddleOfAFrameHoldsUntilTheNextKeyDown) {
    IO_OnKeyDown(kA, false);
    IO_OnButtonDown(1);
    IO_OnWheelUp();
    Type({'h', 'i'});
    Frame();
    IO_Clear();
    EXPECT_EQ(Flags(kA), "---");
    EXPECT_EQ(ButtonFlags(1), "---");
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_EQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(IO_GetCurrentButton(0), 0);
    Frame();  // the key is still physically held, but no message came
    EXPECT_EQ(Flags(kA), "---");
    EXPECT_EQ(ButtonFlags(1), "---");
    EXPECT_EQ(IO_GetKeyboardString(), "");
    // A repeat message is enough to mark the key down again, but being a repeat it gives no
    // pressed flag.
    IO_OnKeyDown(kA, true);
    Frame();
    EXPECT_EQ(Flags(kA), "d--");
}

TEST_F(Input, TheFirstMergeKeepsWhatWasSetBeforeIt) {
    // SetUp has already used up its first merge, so a new start is needed to see one.
    IO_Init();
    IO_SetCurrentKey(70);
    IO_SetCurrentButton(3, 0);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 70);
    EXPECT_EQ(IO_GetCurrentButton(0), 3);
    // From the second merge the window side overwrites the game side, so 71 lasts until the frame
    // step and 70 returns.
    IO_SetCurrentKey(71);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 70) << "later the window side is what counts";
}

TEST_F(Input, VirtualKeysArePolledAfterTheMergeAndGamepadsFreedAtTheEnd) {
    // Static, so that the lambda can reach it without a capture.
    static std::vector<std::string> calls;
    calls.clear();
    ShellHooks hooks = Test_ShellHooks();
    // The flag for A is set by the merge, so the text recorded tells whether the hook ran after
    // it.
    hooks.input.updateVirtualKeys = [] { calls.push_back(IO_KeyPressed(kA) ? "virtual keys after merge" : "virtual keys"); };
    Test_RestartShell(hooks);
    IO_Init();
    Frame();
    IO_OnKeyDown(kA, false);
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"virtual keys", "virtual keys after merge"}));

    IO_InitGamepads();
    EXPECT_EQ(IO_GamepadCount(), kGamepadCount);
    // TearDown calls IO_End again, so a second call has to do no harm.
    IO_End();
    EXPECT_EQ(IO_GamepadCount(), 0);
}

}  // namespace
