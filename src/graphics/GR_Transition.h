// Room transitions: the kinds scripts may name, the kinds they bind to a
// script or function of their own, and the number of steps a transition
// takes. Room changes never play a transition (transition_kind always reads
// 0), so only this bookkeeping is kept.
#pragma once

#include <cstdint>

// The transition kinds' functions and names, and the step count
// (Graphics_State.transitions).
struct GRTransitionTable {
    int32_t* functions = nullptr;  // owned; -1 = none
    char** names = nullptr;        // owned; null = none
    int32_t length = 0;
    int32_t steps = 1;             // transition_steps; never below 1
    bool operator==(const GRTransitionTable&) const = default;
};

// Kinds scripts may define: 1 .. 999999.
constexpr int32_t GR_TRANSITION_KIND_LIMIT = 999999;
// The built-in kinds are 1 .. 21.
constexpr int32_t GR_TRANSITION_BUILT_IN = 21;

// transition_define: binds the kind to the callable function of that name
// (script, extension function or built-in); whether the name was found.
bool GR_Transition_Define(int32_t kind, const char* name);
// Nothing for kinds outside 1 .. 999999. A null name forgets the entry's name.
void GR_Transition_Store(int32_t kind, const char* name, int32_t id);
// transition_exists: true for the built-in kinds only; any other kind logs
// "TransFunctionExists()" and answers false.
bool GR_Transition_Exists(int32_t kind);

// transition_steps: never below 1 (the game start sets it back to 1).
void GR_Transition_SetSteps(int32_t steps);
int32_t GR_Transition_GetSteps();

// Frees the user transition table (program end).
void GR_Transition_Free();
