// The one place where the engine is put together: every seam through which
// a lower layer calls up is plugged here, and nowhere else.
#pragma once

// The script engine's view of the world: instances, objects, scripts,
// extension functions and stopping the game (Code_World).
void App_WireCodeWorld();
// Only the script table (and the tree runner): the world of tools that run
// scripts with no game, such as the benchmark runner.
void App_WireScriptTable();

// The world's own frame and room-change stages: drawing, scrolling, time
// lines, the freeze test, the window cursor and the screen fit.
void App_WireWorldStages();

// Sockets and the debugger link: the frame's networking stage, the main
// loop's debugger poll and the debug server's start and end.
void App_WireNetwork();
// The frame's service stage: network polling, then the Steam callbacks.
void App_ServiceStage();
// The platform services' tick and their part of the asynchronous stage.
void App_WireServices();

// Asynchronous events: the frame's asynchronous stage, async_load, and the
// image-download maps of sprites and backgrounds.
void App_WireAsync();
// The particle systems: the frame's update stage, the effects' clearing at
// room start, the depth walk of the room drawing, and the room the effects
// read (speed, frame rate, size). Part of the world stages.
void App_WireParticles();
// Rooms' physics worlds, instances' bodies, the phy_ variables and the
// frame's physics stage.
void App_WirePhysics();
// The sound systems: their preparation steps, the frame's sound tick and
// the room speed their fades count in.
void App_WireSound();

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
