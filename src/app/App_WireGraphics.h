// The app's wiring between graphics, the shell and the game and world above
// them: the tables App_EngineHooks hands the layers, and partial plugs for
// tests that exercise one group.
#pragma once

#include "world/World_State.h"

// The game's pages make their textures on a new device (also pages read
// before there was one), and page handles of scripts resolve for the
// primitives.
void App_WireTexturePages();
// The window's start settings and Alt+Enter switch from the game header and
// options; the view ports' screen scale from the current room.
void App_WireWindow();
// The projection's basis from the current room (the whole graphics table).
void App_WireRoomDrawing();

// Every graphics table whole, and the groups above but the world's: what a
// test that draws needs of the app.
void Graphics_InstallHooks();
