// The one place where the engine is put together: every seam through which
// a lower layer calls up is plugged here, and nowhere else.
#pragma once

// The script engine's view of the world: instances, objects, scripts,
// extension functions and stopping the game (Code_World).
void App_WireCodeWorld();

// The world's own frame and room-change stages: drawing, scrolling, time
// lines, the freeze test, the window cursor and the screen fit.
void App_WireWorldStages();

// Every seam: the script engine's world, the frame's drawing and device
// stages, the message pump, the loader's function registration and the
// game preparation's texture steps.
void App_WireSeams();

// The shell's input devices and their frame stages: pads, joysticks and
// virtual keys.
void App_WireShell();

// The frame profiler and its overlay, and the virtual keys' drawing.
void App_WireProfiler();

// The debug form: its view, its creation and closing with the game, its
// refresh and what it reads of the game.
void App_WireDebugForm();
