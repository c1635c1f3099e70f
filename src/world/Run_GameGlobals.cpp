// Game-wide state set by scripts through the built-in variables.
#include "world/Run_GameGlobals.h"

#include "base/MemoryManager.h"
#include "base/String.h"

double Run_Health = 100.0;
bool Run_ShowScore = true;
bool Run_ShowLives = false;
bool Run_ShowHealth = false;
bool Run_ScoreCaptionSet = false;
char* Run_CaptionScore = nullptr;
char* Run_CaptionLives = nullptr;
// Null until the reset gives it its text: tracked blocks are not made
// before main.
char* Run_CaptionHealth = nullptr;
int32_t Run_ViewCurrent = 0;
int32_t Run_TransitionSteps = 1;

void Run_GameGlobals_SetText(char** slot, const char* text) {
    char* copy = String_Duplicate(text);
    if (*slot != nullptr) MEM_FREE(*slot);
    *slot = copy;
}

void Run_GameGlobals_Reset() {
    Run_Health = 100.0;
    Run_ShowScore = true;
    Run_ShowLives = false;
    Run_ShowHealth = false;
    Run_ScoreCaptionSet = false;
    Run_GameGlobals_SetText(&Run_CaptionScore, nullptr);
    Run_GameGlobals_SetText(&Run_CaptionLives, nullptr);
    Run_GameGlobals_SetText(&Run_CaptionHealth, "Health: ");
    Run_ViewCurrent = 0;
    Run_TransitionSteps = 1;
}
