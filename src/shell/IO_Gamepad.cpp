// Gamepad records, their poll, and the joystick reads.
#include "shell/IO_Gamepad.h"

#include "base/MemoryManager.h"
#include "host/pad/HostPad.h"
#include "script/Code_Error.h"
#include "shell/Shell_State.h"

#include <cmath>
#include <cstring>

namespace {

GamepadState& State() { return Shell_State.pads; }

// The marks are single bits above the slot number, so masks take a script code apart: 12289 is
// 8192 + 4096 + 1, the negative direction of axis 1.
constexpr int32_t kAxisAsButton = 4096;
constexpr int32_t kNegativeDirection = 8192;
constexpr int32_t kInverted = 32768;

float* NewArray(int32_t count) {
    auto* a = static_cast<float*>(MEM_ALLOC(static_cast<size_t>(count > 0 ? count : 1) * sizeof(float), true));
    return a;
}

}  // namespace

CGamepad::CGamepad(int32_t buttons, int32_t axes)
    : buttonCount(buttons), axisCount(axes), previousButtons(NewArray(buttons)),
      currentButtons(NewArray(buttons)), currentAxes(NewArray(axes)), previousAxes(NewArray(axes)) {}

CGamepad::~CGamepad() {
    MEM_FREE(previousButtons);
    MEM_FREE(currentButtons);
    MEM_FREE(currentAxes);
    MEM_FREE(previousAxes);
}

// Edge tests compare two stored samples, so the outgoing one has to be saved before it is
// overwritten. A second call with the same values makes both samples alike and ends any press or
// release.
void CGamepad::Update(const float* buttons, const float* axes) {
    std::memcpy(previousButtons, currentButtons, sizeof(float) * static_cast<size_t>(buttonCount));
    std::memcpy(currentButtons, buttons, sizeof(float) * static_cast<size_t>(buttonCount));
    std::memcpy(previousAxes, currentAxes, sizeof(float) * static_cast<size_t>(axisCount));
    std::memcpy(currentAxes, axes, sizeof(float) * static_cast<size_t>(axisCount));
}

// Going offline zeroes both samples, so with a threshold above 0 a button held at that moment
// reads as up but not as released. After reconnection the first Update shifts those zeros back, so
// a button already held counts as pressed.
void CGamepad::SetConnected(bool on) {
    connected = on;
    if (on) return;
    std::memset(previousButtons, 0, sizeof(float) * static_cast<size_t>(buttonCount));
    std::memset(currentButtons, 0, sizeof(float) * static_cast<size_t>(buttonCount));
    std::memset(currentAxes, 0, sizeof(float) * static_cast<size_t>(axisCount));
    std::memset(previousAxes, 0, sizeof(float) * static_cast<size_t>(axisCount));
}

void CGamepad::SetDescription(const char* text) {
    if (!text) text = "";
    if (std::strncmp(description, text, kGamepadDescription) == 0) return;
    std::strncpy(description, text, kGamepadDescription - 1);
    description[kGamepadDescription - 1] = 0;
}

float CGamepad::DirectionValue(const float* axes, int32_t code) const {
    // The mask 4095 strips the marks and leaves the axis number. Negative directions are returned
    // as magnitudes, so callers compare both directions with one positive threshold: with no dead
    // zone, code 12289 turns -0.75 on axis 1 into 0.75.
    const int32_t axis = code & (kAxisAsButton - 1);
    if (axis >= axisCount) return 0.0f;
    const float v = axes[axis];
    const float m = -deadZone;
    if (code & kNegativeDirection) return v < m ? std::fabs(v) : 0.0f;
    return v > m ? v : 0.0f;
}

bool CGamepad::ButtonCheck(int32_t code) const {
    // Negative codes are refused first because their set high bits could otherwise pass the mark
    // test.
    if (code < 0) return false;
    if (code & kAxisAsButton) return DirectionValue(currentAxes, code) >= threshold;
    return code < buttonCount && currentButtons[code] >= threshold;
}

bool CGamepad::ButtonPressed(int32_t code) const {
    if (code < 0) return false;
    if (code & kAxisAsButton)
        return DirectionValue(currentAxes, code) >= threshold && DirectionValue(previousAxes, code) < threshold;
    return code < buttonCount && currentButtons[code] >= threshold && previousButtons[code] < threshold;
}

bool CGamepad::ButtonReleased(int32_t code) const {
    if (code < 0) return false;
    if (code & kAxisAsButton)
        return DirectionValue(currentAxes, code) < threshold && DirectionValue(previousAxes, code) >= threshold;
    return code < buttonCount && currentButtons[code] < threshold && previousButtons[code] >= threshold;
}

float CGamepad::ButtonValue(int32_t code) const {
    if (code < 0) return 0.0f;
    if (code & kAxisAsButton) return DirectionValue(currentAxes, code);
    return code < buttonCount ? currentButtons[code] : 0.0f;
}

float CGamepad::AxisValue(int32_t code) const {
    if (code < 0) return 0.0f;
    // Here the mark means the reverse of what it means to the button methods: the low part is a
    // button slot, so 4099 returns the value of button 3.
    if (code & kAxisAsButton) {
        const int32_t button = code & ~kAxisAsButton;
        return button < buttonCount ? currentButtons[button] : 0.0f;
    }
    float sign = 1.0f;
    // The inversion mark must come off before the range check, or 32769 would fail it instead of
    // meaning axis 1 negated.
    if (code & kInverted) {
        sign = -1.0f;
        code &= ~kInverted;
    }
    if (code >= axisCount) return 0.0f;
    float v = currentAxes[code];
    const float dz = deadZone;
    if (dz > 0.0f) {
        // A dead zone of the whole range leaves nothing to scale into.
        if (std::fabs(v) < dz || dz >= 1.0f) return 0.0f;
        // Rescaling starts the output at 0 on the dead zone's edge and still reaches 1 at full
        // deflection: with a dead zone of 0.2, a reading of 0.6 gives 0.4 / 0.8 = 0.5.
        const float scaled = (std::fabs(v) - dz) / (1.0f - dz);
        v = v < 0.0f ? -scaled : scaled;
    }
    return v * sign;
}

void CGamepad::SetVibration(float left, float right) {
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    leftVibration = clamp(left);
    rightVibration = clamp(right);
}

// Codes below 32768 pass through unchanged, marks included. Above that, 32769 takes the first
// table entry, slot 12, while 32775 and 32776 give 10 and 11, the slots the poll fills from the
// triggers. Codes beyond the table fall back to slot 0.
int32_t IO_GamepadButtonIndex(int32_t code) {
    if (code < 32768) return code;
    static constexpr int32_t kSlots[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    const int32_t n = code - 32769;
    return n >= 0 && n < 16 ? kSlots[n] : 0;
}

// The mark on the two vertical axes makes AxisValue flip their sign: 32786 becomes 32769, read as
// axis 1 negated.
int32_t IO_GamepadAxisIndex(int32_t code) {
    if (code < 32768) return code;
    switch (code) {
        case 32786: return 1 | kInverted;
        case 32787: return 2;
        case 32788: return 3 | kInverted;
        default: return 0;
    }
}

void IO_InitGamepads() {
    IO_FreeGamepads();
    for (int32_t i = 0; i < kGamepadCount; ++i) State().pads[i] = new CGamepad(kGamepadButtons, kGamepadAxes);
    State().count = kGamepadCount;
    State().probe = 0;
    State().warned = false;
    // The count has to be set before this poll, which returns at once when it is zero.
    IO_PollGamepads();
}

void IO_FreeGamepads() {
    for (CGamepad*& pad : State().pads) {
        delete pad;
        pad = nullptr;
    }
    State().count = 0;
}

CGamepad* IO_Gamepad(int32_t pad) { return pad >= 0 && pad < State().count ? State().pads[pad] : nullptr; }
int32_t IO_GamepadCount() { return State().count; }
bool IO_GamepadsSupported() { return HostPad_Backend()->Available(); }

void IO_WarnNoGamepads() {
    if (IO_GamepadsSupported() || State().warned) return;
    State().warned = true;
    Code_Error_Show("Game controller support not found. Gamepad support disabled", false);
}

void IO_SetGamepadPolling(bool enabled) { State().polling = enabled; }

void IO_PollGamepads() {
    HostPadBackend* host = HostPad_Backend();
    if (!host->Available() || !State().polling || State().count == 0) return;
    // The probe steps before use, so after initialisation slot 1 is tried first and slot 0 on the
    // fourth poll.
    State().probe = (State().probe + 1) % kGamepadCount;
    for (int32_t i = 0; i < State().count; ++i) {
        CGamepad* pad = State().pads[i];
        if (!pad->connected && i != State().probe) continue;
        HostPadState state;
        if (!host->ReadPad(i, &state)) {
            if (pad->connected) pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        // The name is fetched only on the change to connected, so this test has to run before
        // SetConnected raises the flag.
        if (!pad->connected) {
            char name[kGamepadDescription];
            if (host->PadName(i, name, sizeof name)) pad->SetDescription(name);
        }
        pad->SetConnected(true);
        float buttons[kGamepadButtons];
        for (int32_t b = 0; b < kGamepadButtons; ++b) buttons[b] = (state.buttons >> b) & 1 ? 1.0f : 0.0f;
        // Slots 10 and 11 take the analogue triggers in place of their mask bits; a raw 128 gives
        // 0.5, which just meets the default threshold.
        buttons[10] = static_cast<float>(state.leftTrigger) / 256.0f;
        buttons[11] = static_cast<float>(state.rightTrigger) / 256.0f;
        const float axes[kGamepadAxes] = {state.leftX / 32768.0f, state.leftY / 32768.0f, state.rightX / 32768.0f,
                                          state.rightY / 32768.0f};
        pad->Update(buttons, axes);
        // Strengths are sent on each poll, so SetVibration takes effect here. Its clamp to 0..1
        // keeps the product within 16 bits; 0.5 becomes 32767 as the cast drops the fraction.
        host->SetVibration(i, static_cast<uint16_t>(pad->leftVibration * 65535.0f),
                           static_cast<uint16_t>(pad->rightVibration * 65535.0f));
    }
}

// ---- joysticks ----------------------------------------------------------------------------

namespace {

int32_t Device(int32_t id) { return id == 2 ? 1 : 0; }

bool Read(int32_t id, HostJoystickState* state) { return HostPad_Backend()->ReadJoystick(Device(id), state); }

bool Caps(int32_t id, HostJoystickCaps* caps) { return HostPad_Backend()->JoystickCaps(Device(id), caps); }

}  // namespace

bool IO_JoystickExists(int32_t id) {
    HostJoystickState s;
    return Read(id, &s);
}

std::string IO_JoystickName(int32_t id) {
    HostJoystickCaps caps;
    if (!Caps(id, &caps)) return {};
    return std::string(caps.name, strnlen(caps.name, sizeof caps.name));
}

int32_t IO_JoystickAxes(int32_t id) {
    HostJoystickCaps caps;
    return Caps(id, &caps) ? caps.axes : 0;
}

int32_t IO_JoystickButtons(int32_t id) {
    HostJoystickCaps caps;
    return Caps(id, &caps) ? caps.buttons : 0;
}

bool IO_JoystickHasPov(int32_t id) {
    HostJoystickCaps caps;
    return Caps(id, &caps) && caps.hasPov;
}

int32_t IO_JoystickDirection(int32_t id) {
    HostJoystickState s;
    if (!Read(id, &s)) return 101;
    const uint32_t x = s.axis[HOST_JOY_X], y = s.axis[HOST_JOY_Y];
    // Row and column add up to a keypad code: 32767, 32767 gives 98 + 3 = 101, and 0, 0 gives 97 +
    // 6 = 103, so small y values are the upper row.
    const int32_t row = y <= 19999 ? 6 : y <= 44000 ? 3 : 0;
    if (x < 20000) return 97 + row;
    if (x <= 44000) return 98 + row;
    return 99 + row;
}

bool IO_JoystickButton(int32_t id, int32_t button) {
    if (button < 1 || button > 32) return false;
    HostJoystickState s;
    return Read(id, &s) && ((s.buttons >> (button - 1)) & 1) != 0;
}

double IO_JoystickAxis(int32_t id, int32_t axis) {
    HostJoystickState s;
    if (axis < 0 || axis >= HOST_JOY_AXES || !Read(id, &s)) return 0.0;
    return static_cast<double>(static_cast<float>(s.axis[axis]) / 32767.0f - 1.0f);
}

double IO_JoystickPov(int32_t id) {
    HostJoystickState s;
    // Readings are hundredths of a degree, so 9000 gives 90.0; those above 36000 count as no
    // direction.
    if (!Read(id, &s) || s.pov > 36000) return -1.0;
    return s.pov / 100.0;
}

bool IO_JoystickRaw(int32_t id, uint32_t* x, uint32_t* y, uint32_t* buttons) {
    HostJoystickState s;
    // On failure the three outputs are left untouched, so callers must test the result first.
    if (!Read(id, &s)) return false;
    *x = s.axis[HOST_JOY_X];
    *y = s.axis[HOST_JOY_Y];
    *buttons = s.buttons;
    return true;
}
