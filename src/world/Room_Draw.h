// Room drawing: once a frame (and at every room start) the views that follow
// an instance move, the view ports are registered with the window, and the
// room is drawn whole onto the game screen or view by view into the ports
// (or into a view's surface): room colour, background layers, instances,
// tiles and particle systems merged by depth, foreground layers; then the
// Draw GUI pass and the cursor sprite over the whole screen. Also the
// background scrolling of the frame. The view following and scrolling are
// CGameRoom::UpdateViews and CGameRoom::ScrollBackgrounds (Room.h).
#pragma once

#include "graphics/Graphics_View.h"
#include "world/World_State.h"
#include "graphics/Graphics_State.h"

#include <cstdint>

struct CGameRoom;
struct STexture;

// The room rectangle being drawn and the surface a view is drawn into live
// with the drawing (graphics/Graphics_View.h), which sprite drawing reads.
using SRoomDrawRegion = GRDrawRegion;
inline GRDrawRegion& Room_DrawingRegion = Graphics_State.drawRegion;
inline STexture*& Room_ViewSurfaceTarget = Graphics_State.viewSurfaceTarget;


// Draws the current room (nothing without one).
void Room_Draw();
// Draws the room content that falls into the room rectangle.
void Room_DrawRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The Draw GUI events of the visible instances, last of the list first.
void Room_DrawGUI(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The game screen size that shows the room unscaled: the extent of the
// visible view ports when views are enabled (their smallest corner to their
// largest right and bottom edges), else the room's own size.
void Room_ScreenFit(const CGameRoom* room, int32_t* width, int32_t* height);
// Fits the game screen to the room at room start: a size other than the one
// the screen has (or is about to get) becomes the pending screen size, which
// the display reset before the next frame gives the screen, the back buffer
// and (windowed) the window's client area.
void Room_SetScreenSize(CGameRoom* room);

// Moves the current room's background layers by their speeds (the frame's
// scroll stage).
void Room_ScrollCurrent();
