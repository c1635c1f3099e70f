// The "Interaction.." built-in group: dialogs, splash and highscore
// settings, keyboard and mouse, joysticks.
#pragma once

#include "bindings/Bindings_State.h"

#include <cstdint>

void Function_Interaction_Init();

// Back to the defaults (the group's registration, as the game loads).
void Interaction_ResetSettings();

// The button rules of mouse_check_button and its family for any device:
// -1 any of buttons 1 to 3, 0 none, 1 to 3 that button; 0 otherwise.
bool Interaction_MouseCheckButton(int32_t button, int32_t device);
bool Interaction_MouseCheckButtonPressed(int32_t button, int32_t device);
bool Interaction_MouseCheckButtonReleased(int32_t button, int32_t device);

// The highscore table drawn as draw_highscore draws it: names at the left,
// scores right-aligned at x2, ten rows spread from y1 towards y2.
void Interaction_DrawHighscore(double x1, double y1, double x2, double y2);
