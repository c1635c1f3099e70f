// Game-wide state that scripts read and set through the built-in variables
// and that no other module owns yet: health, the caption switches and texts,
// the view being drawn and the transition step count. Score, lives, the
// cursor sprite and the transition kind live with the room changes
// (Run_Room.h), the frame counter and automatic drawing with the frame
// (Run_Frame.h), the relative flag with the events (Event.h).
#pragma once

#include "world/Run_Frame.h"
#include "world/Run_Room.h"

#include <cstdint>

extern double Run_Health;        // 100; kept across a restart
extern bool Run_ShowScore;       // true
extern bool Run_ShowLives;       // false
extern bool Run_ShowHealth;      // false
// Set whenever the game sets show_score or the score caption; only saved.
extern bool Run_ScoreCaptionSet;
// Owned tracked-heap texts; null means no text.
extern char* Run_CaptionScore;   // none
extern char* Run_CaptionLives;   // none
extern char* Run_CaptionHealth;  // "Health: " after Run_GameGlobals_Reset
// The view being drawn; 0 outside the room drawing.
extern int32_t Run_ViewCurrent;
// Transition step count, held here until the graphics subsystem takes it;
// never below 1.
extern int32_t Run_TransitionSteps;
// secure_mode always reads this.
constexpr int32_t Run_SecureMode = 0;

// Puts every global above back to its program-start value (frees the
// caption texts; the health caption becomes "Health: "). The game start
// leaves these alone.
void Run_GameGlobals_Reset();
// Replaces an owned text with a tracked copy of text; null clears it.
void Run_GameGlobals_SetText(char** slot, const char* text);
