// The app's wiring between graphics, the shell and the game and world above
// them. App_WireSeams fills the tables whole; the groups below are partial
// plugs for tests that exercise one of them.
#pragma once

#include "world/World_State.h"

// The graphics set-functions and single hooks: page textures, page handles
// of primitives, the view ports' screen scale, the projection's basis, the
// shared transition steps, path drawing.
void App_WireGraphicsQueries();

// A test's world table with the run loop's frames and room drawing's
// surfaces of the device.
void App_WireWorldDevice(WorldHooks& hooks);
// Page textures made by the texture table (also for pages read before the
// device), and page handles of scripts resolved for the primitives.
void App_WireTexturePages();
// The window's start settings and Alt+Enter switch from the game header and
// options; the view ports' screen scale from the current room.
void App_WireWindow();
// The projection's basis from the current room,
// the transition step count shared with the game globals, path drawing.
void App_WireRoomDrawing();

// Every graphics table whole, and the groups above but the world's: what a
// test that draws needs of the app.
void Graphics_InstallHooks();
