// Virtual game controllers and joysticks through SDL's own input path, for
// tests of the pad backend and of what reads it. The handle is the device's
// index at attachment; -1 when it cannot be made. Devices left attached are
// the caller's to detach.
#pragma once

#include <cstdint>

int32_t VirtualPad_AttachPad();
int32_t VirtualPad_AttachJoystick(int32_t axes, int32_t buttons, int32_t hats);
bool VirtualPad_Detach(int32_t handle);
// Controller buttons and axes use the controller API's numbering (A = 0,
// B, X, Y, back, guide, start, left stick, right stick, left shoulder,
// right shoulder, up, down, left, right; axes left x, left y, right x,
// right y, left trigger, right trigger), raw values as SDL reports them.
void VirtualPad_SetButton(int32_t handle, int32_t button, bool down);
void VirtualPad_SetAxis(int32_t handle, int32_t axis, int16_t value);
// hat: SDL's hat bits (1 up, 2 right, 4 down, 8 left).
void VirtualPad_SetHat(int32_t handle, int32_t hat, uint8_t value);
// The last motor speeds a virtual pad was asked for.
void VirtualPad_Rumble(int32_t handle, uint16_t* low, uint16_t* high);
