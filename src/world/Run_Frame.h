// One frame of the game: the fixed order of event stages, the flush of queued
// instance changes after each stage, and the early end of the frame when a
// room change is pending. The input state comes from the input module;
// the stages of the layers above the world (platform tick, services,
// physics, particles, the debug form) are reached through the world's hooks
// (RunFrameHooks).
#pragma once

#include "world/World_State.h"

#include <cstdint>

struct CGameInstance;

// The event-pass counter: a pass takes the current value S and advances it;
// instances created with a stamp above S are left out of that pass.
int64_t Run_NextEventStamp();
// The frame count, the frame's start and delta time and automatic drawing
// are World_State.frame.


// The frame's frozen test: the game's options freeze it while its window
// is not the active one.
bool Run_WindowFrozen();

void Run_DoFrame();
// The room drawing of the frame and the room start (or a test's stand-in).
void Run_Draw();

// The stages, usable on their own.
void Run_HandleStep(int32_t step);
void Run_HandleAlarms();
// The time-line stage: each instance running a time line advances by its
// speed, and the moments it passes run for it in the direction of travel;
// a looping time line starts over past its last moment (forward) or below
// 0 (backward).
void Run_HandleTimeLines();
void Run_HandleOutside();
void Run_HandleCollisions();
// A standard event pass for (kind, number) over the per-event object list.
void Run_HandleEventPass(int32_t kind, int32_t number);
// When a pass takes its pass value: once for the whole pass, or afresh for
// each object of the list, so that instances made by an earlier object's
// event take part when their own object comes later (the mouse passes).
enum class RunPassValue { OnePerPass, OnePerObject };
// The same pass for only the instances the test lets through (context is
// handed to it).
using RunPassTest = bool (*)(CGameInstance* in, const void* context);
void Run_HandleEventPassWhere(int32_t kind, int32_t number, RunPassValue value, RunPassTest test,
                              const void* context);

// The keyboard stage: keyboard, key press and key release events for the
// keys of this frame, then the no-key / any-key events.
void Run_HandleKeys();
void Run_HandleKeyboard(int32_t key);
void Run_HandleKeyPress(int32_t key);
void Run_HandleKeyRelease(int32_t key);
// The mouse stage (only while the window is visible): button, no-button,
// global, enter / leave and wheel events for mouse device 0.
void Run_HandleMouse();
// A mouse event for the instances under the mouse / for all instances.
void Run_HandleMouseHere(int32_t number);
void Run_HandleMouseAll(int32_t number);
void Run_HandleMouseEnterLeave();
// The joystick stage: direction and button events (mouse kind, numbers 16
// to 43) for joysticks 1 and 2 as they are at this moment; a joystick that
// does not answer is skipped.
void Run_HandleJoystick();
void Run_HandleJoystickEvent(int32_t number);
