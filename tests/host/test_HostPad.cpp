// Pads and joysticks through SDL's own input path, fed by virtual devices:
// the controller layout the engine reads, hats and raw axes, rumble and
// unplugging.
#include "host/pad/HostPad.h"
#include "support/VirtualPads.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

namespace {

// Holds the handles of the virtual devices a test plugs in, so that TearDown can unplug them. A
// test that detaches a device by itself has to take its handle out of m_handles as well.
class HostPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostPad_Init();
        // Skipping here keeps the test body from running, but TearDown still runs and shuts the
        // backend down.
        if (!HostPad_Backend()->Available()) GTEST_SKIP() << "SDL's joystick subsystems do not start here";
    }
    void TearDown() override {
        // Devices go before the backend does; with nothing attached the loop simply has no work.
        for (int32_t handle : m_handles) VirtualPad_Detach(handle);
        HostPad_Shutdown();
    }
    int32_t Pad() {
        const int32_t h = VirtualPad_AttachPad();
        EXPECT_GE(h, 0);
        m_handles.push_back(h);
        return h;
    }
    int32_t Stick(int32_t axes, int32_t buttons, int32_t hats) {
        const int32_t h = VirtualPad_AttachJoystick(axes, buttons, hats);
        EXPECT_GE(h, 0);
        m_handles.push_back(h);
        return h;
    }
    std::vector<int32_t> m_handles;
};

TEST_F(HostPadTest, ControllerButtonsSticksAndTriggersArriveInTheEngineLayout) {
    const int32_t pad = Pad();
    HostPadState s;
    ASSERT_TRUE(HostPad_Backend()->ReadPad(0, &s)) << "the slot claims the controller";
    EXPECT_EQ(s.buttons, 0);
    VirtualPad_SetButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    VirtualPad_SetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    VirtualPad_SetButton(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    // SDL's y axis grows downwards and the engine's upwards, so the sign flips. Negating -32768
    // gives 32768, one more than a signed 16-bit value holds, hence the 32767 expected below.
    VirtualPad_SetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    VirtualPad_SetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    // A trigger's range of 0 to 32767 shrinks to one byte, so a full pull reads 255 and the
    // untouched right trigger 0.
    VirtualPad_SetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    ASSERT_TRUE(HostPad_Backend()->ReadPad(0, &s));
    EXPECT_EQ(s.buttons, HOST_PAD_A | HOST_PAD_DPAD_LEFT | HOST_PAD_BACK);
    EXPECT_EQ(s.leftY, 32767) << "y points up";
    EXPECT_EQ(s.rightX, 16384);
    EXPECT_EQ(s.leftTrigger, 255);
    EXPECT_EQ(s.rightTrigger, 0);
    char name[64];
    EXPECT_TRUE(HostPad_Backend()->PadName(0, name, sizeof name));
    EXPECT_STRNE(name, "");
    EXPECT_FALSE(HostPad_Backend()->ReadPad(1, &s)) << "one controller fills one slot";
}

TEST_F(HostPadTest, VibrationReachesTheMotorsAndAStoppedMotorIsToldOnce) {
    const int32_t pad = Pad();
    HostPadState s;
    ASSERT_TRUE(HostPad_Backend()->ReadPad(0, &s));
    // Two different strengths, so that swapped motors would show: the first value belongs to the
    // low motor, the second to the high one.
    HostPad_Backend()->SetVibration(0, 65535, 1000);
    uint16_t low = 0, high = 0;
    VirtualPad_Rumble(pad, &low, &high);
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 1000);
    HostPad_Backend()->SetVibration(0, 0, 0);
    VirtualPad_Rumble(pad, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST_F(HostPadTest, UnpluggedPadsStopAnsweringAndANewOneIsClaimed) {
    const int32_t first = Pad();
    HostPadState s;
    ASSERT_TRUE(HostPad_Backend()->ReadPad(0, &s));
    ASSERT_TRUE(VirtualPad_Detach(first));
    // The handle is already detached; left in the list, it would be detached a second time by
    // TearDown.
    m_handles.clear();
    EXPECT_FALSE(HostPad_Backend()->ReadPad(0, &s));
    const int32_t second = Pad();
    VirtualPad_SetButton(second, SDL_CONTROLLER_BUTTON_Y, true);
    // The new controller answers in slot 0 again, the slot the unplugged one left.
    ASSERT_TRUE(HostPad_Backend()->ReadPad(0, &s));
    EXPECT_EQ(s.buttons, HOST_PAD_Y);
}

TEST_F(HostPadTest, JoysticksReportRawAxesButtonsAndTheHat) {
    const int32_t stick = Stick(3, 10, 1);
    // Signed SDL values are moved up by 32768 to an unsigned range: -32768 becomes 0 and 32767
    // becomes 65535.
    VirtualPad_SetAxis(stick, 0, -32768);
    VirtualPad_SetAxis(stick, 1, 32767);
    VirtualPad_SetButton(stick, 0, true);
    VirtualPad_SetButton(stick, 9, true);
    VirtualPad_SetHat(stick, 0, SDL_HAT_RIGHT);
    HostJoystickCaps caps;
    ASSERT_TRUE(HostPad_Backend()->JoystickCaps(0, &caps));
    EXPECT_EQ(caps.axes, 3);
    EXPECT_EQ(caps.buttons, 10);
    EXPECT_TRUE(caps.hasPov);
    HostJoystickState s;
    ASSERT_TRUE(HostPad_Backend()->ReadJoystick(0, &s));
    EXPECT_EQ(s.axis[HOST_JOY_X], 0u);
    EXPECT_EQ(s.axis[HOST_JOY_Y], 65535u);
    EXPECT_EQ(s.axis[HOST_JOY_R], 32767u) << "an axis the stick lacks sits in the middle";
    EXPECT_EQ(s.buttons, (1u << 0) | (1u << 9));
    // The hat is reported as an angle in hundredths of a degree clockwise from up, so right, at 90
    // degrees, is 9000.
    EXPECT_EQ(s.pov, 9000u);
    VirtualPad_SetHat(stick, 0, SDL_HAT_CENTERED);
    ASSERT_TRUE(HostPad_Backend()->ReadJoystick(0, &s));
    EXPECT_EQ(s.pov, kHostJoystickPovCentred);
    EXPECT_FALSE(HostPad_Backend()->ReadJoystick(1, &s)) << "no second joystick";
}

// What the device reports by itself, as a real one does, not through the
// virtual setters (which tell the backend).
SDL_Joystick* OpenVirtualStick() {
    // Finds the stick by SDL's default name for virtual joysticks. The open adds a reference of
    // its own to the device, which the caller has to close; nullptr means no such device. The name
    // is tested first because a std::string must not be built from null.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        if (name && std::string(name) == "Virtual Joystick") return SDL_JoystickOpen(i);
    }
    return nullptr;
}

TEST_F(HostPadTest, DevicesAreReadOnceBetweenPumpsAndByThePumpThatReadsSdlsQueue) {
    Stick(2, 4, 0);
    SDL_Joystick* device = OpenVirtualStick();
    ASSERT_NE(device, nullptr);
    HostJoystickState s;
    const auto buttons = [&] {
        EXPECT_TRUE(HostPad_Backend()->ReadJoystick(0, &s));
        return s.buttons;
    };
    EXPECT_EQ(buttons(), 0u);
    // SDL keeps a virtual button's new value aside until its next joystick update, so this press
    // is not visible yet.
    SDL_JoystickSetVirtualButton(device, 2, 1);
    // True says that SDL's pump has already updated the devices, so the next read takes the state
    // as it is and does not update again.
    HostPad_EventsPumped(true);
    EXPECT_EQ(buttons(), 0u) << "the pump read the devices before the press";
    HostPad_EventsPumped(false);
    EXPECT_EQ(buttons(), 1u << 2) << "a pump without SDL's queue leaves the first read to read them";
    SDL_JoystickSetVirtualButton(device, 2, 0);
    EXPECT_EQ(buttons(), 1u << 2) << "once until the next pump";
    // This real pump carries the release into SDL's state; the call after it then merely reports
    // that.
    SDL_PumpEvents();
    HostPad_EventsPumped(true);
    EXPECT_EQ(buttons(), 0u) << "SDL's pump read the release";
    SDL_JoystickClose(device);
}

TEST(HostPadNoDevices, BeforeTheStartPadsNeverConnectAndJoysticksNeverExist) {
    // No fixture here, so HostPad_Init is not called first. The backend pointer still has to be
    // valid, as it is used at once.
    HostPadBackend* none = HostPad_Backend();
    HostPadState pad;
    HostJoystickState stick;
    HostJoystickCaps caps;
    EXPECT_FALSE(none->Available());
    EXPECT_FALSE(none->ReadPad(0, &pad));
    EXPECT_FALSE(none->ReadJoystick(0, &stick));
    EXPECT_FALSE(none->JoystickCaps(1, &caps));
}

}  // namespace
