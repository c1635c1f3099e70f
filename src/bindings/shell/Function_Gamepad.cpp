// The gamepad_* built-ins over the gamepad records.
#include "bindings/shell/Function_Gamepad.h"

#include "base/Convert.h"
#include "base/String.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "shell/IO_Gamepad.h"

#include <cmath>

namespace {

// An argument of another kind counts as 0.0 instead of being reported, so a string given as the
// pad number selects pad 0.
double Real(const CValue& v) { return v.Kind() == VALUE_REAL ? v.real : 0.0; }
// With the default rounding mode halves go to the even number: 0.5 names pad 0 and 1.5 names pad
// 2.
int32_t Rounded(const CValue& v) { return Convert_RealToInt32(std::nearbyint(Real(v))); }

// The pad the first argument names; null (and the empty result) for too few
// arguments or a number outside 0..3.
CGamepad* Pad(int32_t argc, const CValue* args, int32_t needed) {
    // Tested before args[0] is read, since a short call may not have that element. Every caller
    // passes a needed count of at least 1, and the handlers index no further than the count they
    // ask for.
    if (argc < needed) {
        Code_Error_Show("Wrong number of arguments to function or script.", false);
        return nullptr;
    }
    return IO_Gamepad(Rounded(args[0]));
}

// Those that need the controller interface report its absence once first.
CGamepad* PadX(int32_t argc, const CValue* args, int32_t needed) {
    CGamepad* pad = Pad(argc, args, needed);
    // The warning depends on a valid pad, so a call with a wrong count or pad number does not also
    // report the missing interface.
    if (pad) IO_WarnNoGamepads();
    return pad;
}

QM_BUILTIN(F_GamepadIsSupported) { CValue::SetReal(result, IO_GamepadsSupported() ? 1 : 0); }
QM_BUILTIN(F_GamepadGetDeviceCount) { CValue::SetReal(result, IO_GamepadCount()); }
QM_BUILTIN(F_GamepadIsConnected) {
    // When Pad gives null the result is not written, so it stays as it was on entry. The other
    // numeric getters here follow the same pattern.
    if (CGamepad* pad = Pad(argc, args, 1)) CValue::SetReal(result, pad->connected ? 1 : 0);
}
QM_BUILTIN(F_GamepadGetDescription) {
    CGamepad* pad = Pad(argc, args, 1);
    // Writes a text in every case, unlike the numeric getters: without a pad the script still
    // receives a string, an empty one.
    CValue::TakeText(result, String_Duplicate(pad ? pad->description : ""));
}
QM_BUILTIN(F_GamepadGetButtonThreshold) {
    if (CGamepad* pad = Pad(argc, args, 1)) CValue::SetReal(result, pad->threshold);
}
QM_BUILTIN(F_GamepadSetButtonThreshold) {
    CGamepad* pad = Pad(argc, args, 2);
    if (!pad) return;
    const double v = Real(args[1]);
    // Both ends are accepted, so 0 and 1 are valid. A value such as 1.01 is reported and the old
    // threshold stays in force.
    if (v < 0.0 || v > 1.0) {
        Code_Error_Show("Button threshold is outside the accepted range", false);
        return;
    }
    pad->threshold = static_cast<float>(v);
}
QM_BUILTIN(F_GamepadGetAxisDeadzone) {
    if (CGamepad* pad = Pad(argc, args, 1)) CValue::SetReal(result, pad->deadZone);
}
QM_BUILTIN(F_GamepadSetAxisDeadzone) {
    CGamepad* pad = Pad(argc, args, 2);
    if (!pad) return;
    const double v = Real(args[1]);
    // The same inclusive range as for the threshold. Because Real turns a non-number into 0.0,
    // such an argument passes and sets the dead zone to 0.
    if (v < 0.0 || v > 1.0) {
        Code_Error_Show("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->deadZone = static_cast<float>(v);
}
QM_BUILTIN(F_GamepadButtonCount) {
    // The connection is asked first, so a pad that is not connected answers 0 whatever count its
    // record holds.
    if (CGamepad* pad = Pad(argc, args, 1)) CValue::SetReal(result, pad->connected ? pad->buttonCount : 0);
}
QM_BUILTIN(F_GamepadButtonCheck) {
    // The script's button number is not an index into the record: IO_GamepadButtonIndex translates
    // it first. The pressed, released and value built-ins do the same, and the axis built-in has
    // its own translation.
    if (CGamepad* pad = PadX(argc, args, 2))
        CValue::SetReal(result, pad->ButtonCheck(IO_GamepadButtonIndex(Rounded(args[1]))) ? 1 : 0);
}
QM_BUILTIN(F_GamepadButtonCheckPressed) {
    if (CGamepad* pad = PadX(argc, args, 2))
        CValue::SetReal(result, pad->ButtonPressed(IO_GamepadButtonIndex(Rounded(args[1]))) ? 1 : 0);
}
QM_BUILTIN(F_GamepadButtonCheckReleased) {
    if (CGamepad* pad = PadX(argc, args, 2))
        CValue::SetReal(result, pad->ButtonReleased(IO_GamepadButtonIndex(Rounded(args[1]))) ? 1 : 0);
}
QM_BUILTIN(F_GamepadButtonValue) {
    if (CGamepad* pad = PadX(argc, args, 2))
        CValue::SetReal(result, pad->ButtonValue(IO_GamepadButtonIndex(Rounded(args[1]))));
}
QM_BUILTIN(F_GamepadAxisCount) {
    if (CGamepad* pad = Pad(argc, args, 1)) CValue::SetReal(result, pad->connected ? pad->axisCount : 0);
}
QM_BUILTIN(F_GamepadAxisValue) {
    if (CGamepad* pad = PadX(argc, args, 2))
        CValue::SetReal(result, pad->AxisValue(IO_GamepadAxisIndex(Rounded(args[1]))));
}
QM_BUILTIN(F_GamepadSetVibration) {
    // The two strengths are handed over without a range check here, and a non-number becomes 0. No
    // result is written.
    if (CGamepad* pad = PadX(argc, args, 3))
        pad->SetVibration(static_cast<float>(Real(args[1])), static_cast<float>(Real(args[2])));
}

constexpr BuiltinEntry kGamepad[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
};

}  // namespace

void Function_Gamepad_Init(bool pollPads) {
    for (const BuiltinEntry& e : kGamepad) Code_Function_Add(e.name, e.handler, e.argCount);
    // The polling choice has to be stored before IO_InitGamepads, because that call already polls
    // the pads once.
    IO_SetGamepadPolling(pollPads);
    IO_InitGamepads();
}
