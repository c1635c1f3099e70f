// The app's wiring between graphics, the shell and the game and world above
// them: every hook a lower layer offers for a service of a higher one is
// plugged here, each group in one function so tests can plug the group they
// exercise. Graphics_InstallHooks runs them all after graphics' own wiring.
#pragma once

// Run loop frames and the game preparation's device services.
void App_WireDevice();
// Page textures made by the texture table (also for pages read before the
// device), and page handles of scripts resolved for the primitives.
void App_WireTexturePages();
// The game's font table and built-in font for text layout.
void App_WireFonts();
// The window's start settings and Alt+Enter switch from the game header and
// options; the view ports' screen scale from the current room.
void App_WireWindow();
// Room drawing's surfaces, the projection's basis from the current room,
// the transition step count shared with the game globals, path drawing.
void App_WireRoomDrawing();

// The program's graphics wiring: Graphics_Install, then every group above.
void Graphics_InstallHooks();
