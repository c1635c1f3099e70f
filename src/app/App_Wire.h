// The one place where the engine is put together: every seam through which
// a lower layer calls up is plugged here, and nowhere else.
#pragma once

// The script engine's view of the world: instances, objects, scripts,
// extension functions and stopping the game (Code_World).
void App_WireCodeWorld();

// Every seam: the script engine's world, the frame's drawing and device
// stages, the message pump, the loader's function registration and the
// game preparation's texture steps.
void App_WireSeams();
