// Gamepad records: codes to slots, thresholds, dead zones and the checks of
// every index against the record's counts; the per-frame poll over a
// scripted host; joysticks read through SDL's virtual devices.
#include "host/pad/HostPad.h"
#include "support/VirtualPads.h"
#include "script/Code_Error.h"
#include "shell/IO_Gamepad.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace {

// A host whose pads answer as the test sets them.
class ScriptedPads final : public HostPadBackend {
public:
    bool Available() override { return true; }
    // Counts the attempt before looking at the plug, so the probes of unplugged slots can be
    // counted too. The state is left alone when it returns false.
    bool ReadPad(int32_t slot, HostPadState* state) override {
        ++reads[slot];
        if (!plugged[slot]) return false;
        *state = pads[slot];
        return true;
    }
    bool PadName(int32_t slot, char* out, int32_t capacity) override {
        std::snprintf(out, static_cast<size_t>(capacity), "Pad %d", slot);
        return true;
    }
    void SetVibration(int32_t slot, uint16_t low, uint16_t high) override {
        motorLow[slot] = low;
        motorHigh[slot] = high;
    }
    bool JoystickCaps(int32_t, HostJoystickCaps*) override { return false; }
    bool ReadJoystick(int32_t, HostJoystickState*) override { return false; }

    bool plugged[kHostPadSlots] = {};
    HostPadState pads[kHostPadSlots];
    int32_t reads[kHostPadSlots] = {};
    uint16_t motorLow[kHostPadSlots] = {}, motorHigh[kHostPadSlots] = {};
};

// The scripted host goes in first because creating the records already polls once. The records are
// freed before the host is shut down, and the host object, a member, outlives both.
class Gamepads : public ::testing::Test {
protected:
    void SetUp() override {
        HostPad_Init(&host);
        IO_SetGamepadPolling(true);
        IO_InitGamepads();
    }
    void TearDown() override {
        IO_FreeGamepads();
        HostPad_Shutdown();
    }
    ScriptedPads host;
};

// Feeds one frame. What is not listed is zero, so an empty call releases the buttons held before;
// the indices go straight into full-size arrays and must lie within them.
void Set(CGamepad& pad, std::initializer_list<std::pair<int, float>> buttons,
         std::initializer_list<std::pair<int, float>> axes) {
    float b[kGamepadButtons] = {};
    float a[kGamepadAxes] = {};
    for (auto [i, v] : buttons) b[i] = v;
    for (auto [i, v] : axes) a[i] = v;
    pad.Update(b, a);
}

TEST(GamepadCodes, ConstantsSelectTheirSlots) {
    // Codes 32769 and up are looked up, 40000 lies outside the known ones and gives slot 0, and a
    // small number such as 7 is taken as the slot itself.
    const std::pair<int32_t, int32_t> buttons[] = {{32769, 12}, {32772, 15}, {32775, 10}, {32777, 5},
                                                   {32778, 4},  {32781, 0},  {32784, 3},  {40000, 0}, {7, 7}};
    for (auto [code, slot] : buttons) EXPECT_EQ(IO_GamepadButtonIndex(code), slot) << code;
    const std::pair<int32_t, int32_t> axes[] = {{32785, 0}, {32786, 1 | 32768}, {32787, 2},
                                                {32788, 3 | 32768}, {32769, 0}, {5, 5}};
    for (auto [code, slot] : axes) EXPECT_EQ(IO_GamepadAxisIndex(code), slot) << code;
}

TEST(GamepadRecord, DeadZoneScalesWhatIsLeftAndAZoneOfOneOrMoreGivesZero) {
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    Set(pad, {}, {{0, 0.1f}, {1, 0.6f}, {2, -0.6f}, {3, 1.0f}});
    // Set after the update, because the zone is applied on reading. 0.6 gives (0.6 - 0.2) / (1 -
    // 0.2) = 0.5, the sign is kept, and 0.1 lies inside the zone.
    pad.deadZone = 0.2f;
    EXPECT_FLOAT_EQ(pad.AxisValue(0), 0.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(1), 0.5f);
    EXPECT_FLOAT_EQ(pad.AxisValue(2), -0.5f);
    EXPECT_FLOAT_EQ(pad.AxisValue(1 | 32768), -0.5f) << "the inversion mark";
    // With a zone of 1 the scaling would divide 0 by 0 for a fully pushed axis, so such zones need
    // a branch of their own.
    for (float zone : {1.0f, 1.5f}) {
        pad.deadZone = zone;
        EXPECT_EQ(pad.AxisValue(3), 0.0f) << zone;
        EXPECT_FALSE(std::isnan(pad.AxisValue(3)));
    }
}

TEST(GamepadRecord, IndicesOutsideTheCountsReadAsNothing) {
    CGamepad pad(2, 1);  // a small record shows reads past its arrays
    Set(pad, {{0, 1.0f}, {1, 1.0f}}, {{0, -1.0f}});
    EXPECT_TRUE(pad.ButtonCheck(1));
    // 2 is the first index past two buttons, 15 would exist in a full-size record, 4095 sits just
    // below the 4096 mark, and -1 has the mark bits set as well.
    for (int32_t code : {2, 15, 4095, -1}) {
        EXPECT_FALSE(pad.ButtonCheck(code)) << code;
        EXPECT_FALSE(pad.ButtonPressed(code)) << code;
        EXPECT_FALSE(pad.ButtonReleased(code)) << code;
        EXPECT_EQ(pad.ButtonValue(code), 0.0f) << code;
        EXPECT_EQ(pad.AxisValue(code), 0.0f) << code;
    }
    // The 4096 bit crosses over between buttons and axes, and 8192 asks for the negative half; the
    // rest is the index, which is checked against the other kind's count.
    EXPECT_TRUE(pad.ButtonCheck(4096 | 8192 | 0)) << "axis 0 pushed negative as a button";
    EXPECT_FALSE(pad.ButtonCheck(4096 | 8192 | 3)) << "axis 3 does not exist";
    EXPECT_FLOAT_EQ(pad.AxisValue(4096 | 1), 1.0f) << "button 1 as an axis";
    EXPECT_EQ(pad.AxisValue(4096 | 9), 0.0f) << "button 9 does not exist";
}

TEST(GamepadRecord, TriggerAtHalfCountsAsDownAndPressedLastsOneFrame) {
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    // 128 / 256 is exactly 0.5, so this tests the threshold itself: equal counts as down.
    Set(pad, {{10, 128 / 256.0f}}, {});
    EXPECT_TRUE(pad.ButtonCheck(10));
    EXPECT_TRUE(pad.ButtonPressed(10));
    Set(pad, {{10, 128 / 256.0f}}, {});
    EXPECT_TRUE(pad.ButtonCheck(10));
    EXPECT_FALSE(pad.ButtonPressed(10));
    Set(pad, {}, {});
    EXPECT_TRUE(pad.ButtonReleased(10));
}

TEST_F(Gamepads, UnpluggedPadsAreProbedEveryFourthFrameEach) {
    // The creation's poll probed pad 1.
    for (int32_t frame = 0; frame < 8; ++frame) IO_PollGamepads();
    // Nine polls in all, the one at creation and eight here. Each probes one unplugged slot in
    // turn, so three go to slot 1 and two to each of the others.
    for (int32_t i = 0; i < kHostPadSlots; ++i) EXPECT_EQ(host.reads[i], i == 1 ? 3 : 2) << i;
    host.plugged[2] = true;
    int32_t frames = 0;
    while (!IO_Gamepad(2)->connected && frames < 8) {
        IO_PollGamepads();
        ++frames;
    }
    EXPECT_LE(frames, 4);
    EXPECT_STREQ(IO_Gamepad(2)->description, "Pad 2");
}

TEST_F(Gamepads, ThePollFillsTheSlotsAndDrivesTheMotors) {
    host.plugged[0] = true;
    host.pads[0].buttons = HOST_PAD_A | HOST_PAD_DPAD_RIGHT;
    host.pads[0].leftTrigger = 128;
    host.pads[0].leftY = -16384;
    // A pad that starts out unplugged may wait four polls for its probe.
    for (int32_t frame = 0; frame < 4; ++frame) IO_PollGamepads();
    CGamepad* pad = IO_Gamepad(0);
    ASSERT_TRUE(pad->connected);
    EXPECT_TRUE(pad->ButtonCheck(IO_GamepadButtonIndex(32769)));  // gp_face1
    EXPECT_TRUE(pad->ButtonCheck(IO_GamepadButtonIndex(32784)));  // gp_padr
    EXPECT_FLOAT_EQ(pad->ButtonValue(10), 0.5f);
    EXPECT_FLOAT_EQ(pad->AxisValue(IO_GamepadAxisIndex(32786)), 0.5f) << "gp_axislv is minus the raw y";
    // Out of range on purpose: the strengths are held to 0 to 1, which the next poll hands to the
    // host as 65535 and 0.
    pad->SetVibration(2.0f, -1.0f);
    IO_PollGamepads();
    EXPECT_EQ(host.motorLow[0], 65535);
    EXPECT_EQ(host.motorHigh[0], 0);
    host.plugged[0] = false;
    // A connected pad is read outside the probing turns, so one poll notices the loss.
    IO_PollGamepads();
    EXPECT_FALSE(pad->connected);
    EXPECT_EQ(pad->ButtonValue(10), 0.0f) << "values are zeroed on unplugging";
    EXPECT_STREQ(pad->description, "");
}

TEST_F(Gamepads, PadNumbersOutsideTheTableHaveNoRecord) {
    EXPECT_EQ(IO_GamepadCount(), 4);
    EXPECT_EQ(IO_Gamepad(-1), nullptr);
    EXPECT_EQ(IO_Gamepad(4), nullptr);
}

TEST(GamepadsMissing, TheMissingInterfaceIsReportedOnce) {
    // Not started: the backend without devices answers.
    IO_InitGamepads();
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Test_ClearScriptError();
    IO_WarnNoGamepads();
    EXPECT_TRUE(Script_State.error.occurred);
    // Cleared between the calls, so a second report would set the flag again and show up.
    Test_ClearScriptError();
    IO_WarnNoGamepads();
    EXPECT_FALSE(Script_State.error.occurred);
    IO_FreeGamepads();
}

class Joysticks : public ::testing::Test {
protected:
    void SetUp() override {
        HostPad_Init();
        // Skipping here leaves the test body out, but TearDown still runs, so stick keeps -1 to
        // say there is nothing to detach.
        if (!HostPad_Backend()->Available()) GTEST_SKIP() << "SDL's joystick subsystems do not start here";
        stick = VirtualPad_AttachJoystick(2, 8, 1);
        ASSERT_GE(stick, 0);
    }
    void TearDown() override {
        if (stick >= 0) VirtualPad_Detach(stick);
        HostPad_Shutdown();
    }
    int32_t stick = -1;
};

TEST_F(Joysticks, PositionsDirectionsButtonsAndHat) {
    EXPECT_TRUE(IO_JoystickExists(1));
    EXPECT_TRUE(IO_JoystickExists(7)) << "any id but 2 is the first joystick";
    EXPECT_FALSE(IO_JoystickExists(2));
    EXPECT_EQ(IO_JoystickAxes(1), 2);
    EXPECT_EQ(IO_JoystickButtons(1), 8);
    EXPECT_TRUE(IO_JoystickHasPov(1));
    // The raw scale starts at 0, 32768 above SDL's signed one, so -1 becomes 32767, the value that
    // reads as exact centre.
    VirtualPad_SetAxis(stick, 0, -1);  // raw 32767
    EXPECT_EQ(IO_JoystickAxis(1, 0), 0.0);
    EXPECT_EQ(IO_JoystickPov(1), -1.0) << "a centred hat";
    VirtualPad_SetHat(stick, 0, SDL_HAT_RIGHT);
    EXPECT_EQ(IO_JoystickPov(1), 90.0);
    VirtualPad_SetAxis(stick, 0, -32768);
    VirtualPad_SetAxis(stick, 1, 32767);
    EXPECT_EQ(IO_JoystickDirection(1), 97) << "left and down";
    EXPECT_EQ(IO_JoystickDirection(2), 101) << "no second joystick reads as centred";
    // SDL counts buttons from 0 and the script from 1, so index 2 is button 3; 33 lies past the
    // eight there are.
    VirtualPad_SetButton(stick, 2, true);
    EXPECT_TRUE(IO_JoystickButton(1, 3));
    EXPECT_FALSE(IO_JoystickButton(1, 2));
    EXPECT_FALSE(IO_JoystickButton(1, 33));
    EXPECT_EQ(IO_JoystickAxis(2, 0), 0.0);
}

}  // namespace
