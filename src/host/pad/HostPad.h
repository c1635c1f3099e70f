// Game controllers and joysticks of the host. Pads are the four player slots
// of the controller API, in the shape the engine's gamepad records expect
// (button bits, 8-bit triggers, sticks with y pointing up); joysticks 1 and 2
// are the first two joystick devices, read raw (axes 0..65535, buttons as a
// mask, the hat in hundredths of a degree). The SDL backend is used when its
// joystick subsystems start; otherwise a backend without devices answers, in
// which pads never connect and joysticks never exist. Main thread only.
#pragma once

#include <cstdint>

enum : uint16_t {
    HOST_PAD_DPAD_UP = 0x0001,
    HOST_PAD_DPAD_DOWN = 0x0002,
    HOST_PAD_DPAD_LEFT = 0x0004,
    HOST_PAD_DPAD_RIGHT = 0x0008,
    HOST_PAD_START = 0x0010,
    HOST_PAD_BACK = 0x0020,
    HOST_PAD_LEFT_STICK = 0x0040,
    HOST_PAD_RIGHT_STICK = 0x0080,
    HOST_PAD_LEFT_SHOULDER = 0x0100,
    HOST_PAD_RIGHT_SHOULDER = 0x0200,
    HOST_PAD_A = 0x1000,
    HOST_PAD_B = 0x2000,
    HOST_PAD_X = 0x4000,
    HOST_PAD_Y = 0x8000,
};

constexpr int32_t kHostPadSlots = 4;

struct HostPadState {
    uint16_t buttons = 0;      // HOST_PAD_* bits
    uint8_t leftTrigger = 0;   // 0..255
    uint8_t rightTrigger = 0;  // 0..255
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;  // y up is positive
};

struct HostJoystickCaps {
    char name[260] = {};
    int32_t axes = 0;
    int32_t buttons = 0;
    bool hasPov = false;
};

enum HostJoystickAxis : int32_t { HOST_JOY_X, HOST_JOY_Y, HOST_JOY_Z, HOST_JOY_R, HOST_JOY_U, HOST_JOY_V, HOST_JOY_AXES };
constexpr uint32_t kHostJoystickPovCentred = 65535;

struct HostJoystickState {
    uint32_t axis[HOST_JOY_AXES] = {};  // 0..65535; 32767 for an axis the device lacks
    uint32_t buttons = 0;               // bit n - 1 for button n (1..32)
    uint32_t pov = kHostJoystickPovCentred;  // hundredths of a degree clockwise from up
};

class HostPadBackend {
public:
    virtual ~HostPadBackend() = default;
    // Whether the controller interface exists at all.
    virtual bool Available() = 0;
    // Reads the pad of a slot; a slot without a pad takes the next unclaimed
    // controller first. False when no pad answers (then state is untouched).
    virtual bool ReadPad(int32_t slot, HostPadState* state) = 0;
    // The pad's product name; false without a pad.
    virtual bool PadName(int32_t slot, char* out, int32_t capacity) = 0;
    // Motor speeds 0..65535; a non-zero speed lasts until the next call.
    virtual void SetVibration(int32_t slot, uint16_t low, uint16_t high) = 0;
    // Joystick 0 or 1 (the first or second device).
    virtual bool JoystickCaps(int32_t joystick, HostJoystickCaps* caps) = 0;
    virtual bool ReadJoystick(int32_t joystick, HostJoystickState* state) = 0;
};

// Starts the backend given (a caller's, such as a test's scripted pads, in
// place of any started before), or without one SDL's when its subsystems
// start, else the one without devices; a start without one keeps a backend
// already started. Until a start, and after the stop, the one without
// devices answers.
void HostPad_Init(HostPadBackend* backend = nullptr);
// Closes the devices and SDL's subsystems if they were started; leaves the
// record fresh.
void HostPad_Shutdown();
HostPadBackend* HostPad_Backend();
// After each event pump: devicesRead says the pump read SDL's devices (it
// does whenever it pumps SDL's queue). Pad and joystick reads until the next
// pump take the state it read; without one they read the devices once.
// False also after the devices changed outside a pump.
void HostPad_EventsPumped(bool devicesRead);
