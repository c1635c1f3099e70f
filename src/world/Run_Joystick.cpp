// The joystick stage of the frame: the two joysticks are read when the stage
// runs (they keep no state between frames) and each direction or button
// held gives its event.
#include "world/Run_Frame.h"

#include "shell/IO_Gamepad.h"
#include "world/Event.h"

namespace {

// The event numbers of joystick 1; joystick 2's are 15 higher.
constexpr int32_t kLeft = 16, kRight = 17, kUp = 18, kDown = 19, kButtonBase = 20;
constexpr int32_t kSecondOffset = 15;
constexpr int32_t kButtons = 8;

void Stick(int32_t id, int32_t offset) {
    uint32_t x = 0, y = 0, buttons = 0;
    if (!IO_JoystickRaw(id, &x, &y, &buttons)) return;
    if (x < 20000) Run_HandleJoystickEvent(kLeft + offset);
    if (x > 44000) Run_HandleJoystickEvent(kRight + offset);
    if (y < 20000) Run_HandleJoystickEvent(kUp + offset);
    if (y > 44000) Run_HandleJoystickEvent(kDown + offset);
    for (int32_t n = 1; n <= kButtons; ++n)
        if ((buttons >> (n - 1)) & 1) Run_HandleJoystickEvent(kButtonBase + n + offset);
}

}  // namespace

void Run_HandleJoystickEvent(int32_t number) {
    Run_HandleEventPassWhere(
        EVENT_MOUSE, number, RunPassValue::OnePerObject, [](CGameInstance*, const void*) { return true; }, nullptr);
}

void Run_HandleJoystick() {
    Stick(1, 0);
    Stick(2, kSecondOffset);
}
