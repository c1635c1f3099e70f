// Gamepads: four records polled once a frame from the host's pads, with the
// button and axis codes scripts use (gp_* constants or raw slot numbers with
// the axis-as-button and button-as-axis marks), threshold, dead zone and
// vibration. Every index is checked against the record's own counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int32_t kGamepadCount = 4;
constexpr int32_t kGamepadButtons = 16;
constexpr int32_t kGamepadAxes = 4;
constexpr int32_t kGamepadDescription = 512;

class CGamepad {
public:
    CGamepad(int32_t buttons, int32_t axes);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // The given values become current, the current ones previous; arrays of
    // the record's counts.
    void Update(const float* buttons, const float* axes);
    void SetConnected(bool connected);
    void SetDescription(const char* text);

    bool ButtonCheck(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;
    void SetVibration(float left, float right);

    bool connected = false;
    int32_t buttonCount;
    int32_t axisCount;
    float* previousButtons;
    float* currentButtons;
    float* currentAxes;
    float* previousAxes;
    float threshold = 0.5f;
    float deadZone = 0.0f;
    float leftVibration = 0.0f;
    float rightVibration = 0.0f;
    char description[kGamepadDescription] = {};

private:
    float DirectionValue(const float* axes, int32_t code) const;
};

// The records and the poll's place, in the shell's record
// (Shell_State.pads).
struct GamepadState {
    std::array<CGamepad*, kGamepadCount> pads{};  // owned
    int32_t count = 0;
    int32_t probe = 0;     // the unconnected slot this frame looks at
    bool warned = false;   // "not found" said once
    bool polling = true;
    bool operator==(const GamepadState&) const = default;
};

// Script codes to record slots.
int32_t IO_GamepadButtonIndex(int32_t code);
int32_t IO_GamepadAxisIndex(int32_t code);

// The four records from gamepad registration to IO_End; the pad of a number
// outside 0..3 (or before creation) is null.
void IO_InitGamepads();
void IO_FreeGamepads();
CGamepad* IO_Gamepad(int32_t pad);
int32_t IO_GamepadCount();
// Whether the host has a controller interface.
bool IO_GamepadsSupported();
// The first query that needs the controller interface when it is missing
// reports it once per run (not fatal).
void IO_WarnNoGamepads();
// The game header's feature word allows pad polling (bit 2).
void IO_SetGamepadPolling(bool enabled);
// Once a frame: the connected pads and, every fourth frame each, the
// unplugged ones are read.
void IO_PollGamepads();

// ---- joysticks (read at the moment of each call; joystick id 2 is the
// second device, any other id the first) -------------------------------------------------
bool IO_JoystickExists(int32_t id);
// The product name (empty on failure).
std::string IO_JoystickName(int32_t id);
int32_t IO_JoystickAxes(int32_t id);
int32_t IO_JoystickButtons(int32_t id);
bool IO_JoystickHasPov(int32_t id);
// Keypad direction code 97..105 (101 centred or on failure).
int32_t IO_JoystickDirection(int32_t id);
bool IO_JoystickButton(int32_t id, int32_t button);
// Axis 0..5 (x, y, z, r, u, v) as -1..1; 0 on failure.
double IO_JoystickAxis(int32_t id, int32_t axis);
// Degrees, -1 when centred or on failure.
double IO_JoystickPov(int32_t id);
// The raw position and button mask of the frame's joystick stage; false
// when the device does not answer.
bool IO_JoystickRaw(int32_t id, uint32_t* x, uint32_t* y, uint32_t* buttons);
