// The "Gamepad.." built-in group.
#pragma once

#include <cstdint>

// Registers the gamepad_* built-ins, then makes the four pads and polls once.
// pollPads: the game header allows polling the pads.
void Function_Gamepad_Init(bool pollPads);
