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

#include <cstdint>

struct STexture;

// The room rectangle being drawn and the surface a view is drawn into live
// with the drawing (graphics/Graphics_View.h), which sprite drawing reads.
using SRoomDrawRegion = GRDrawRegion;
inline GRDrawRegion& Room_DrawingRegion = GR_DrawRegion;
inline STexture*& Room_ViewSurfaceTarget = GR_ViewSurfaceTarget;

// Services of modules not built yet; each null entry leaves its part out.
struct RoomDrawHooks {
    // The texture of surface id when that surface exists, else null.
    STexture* (*surfaceTexture)(int32_t surface);
    // Ends a surface target a script left bound (surface_reset_target).
    void (*endSurfaceTarget)();
    // The GUI size set by the game; -1 for a side never set.
    void (*guiSize)(int32_t* width, int32_t* height);
    // Particle systems with automatic drawing: the greatest depth (-1e9 when
    // none), the greatest depth strictly below one (-1e9 when none), and the
    // drawing of the systems at a depth.
    float (*particleMaxDepth)();
    float (*particleNextDepthBelow)(float depth);
    void (*particleDrawAtDepth)(float depth);
};
extern RoomDrawHooks Room_DrawHooks;

// Draws the current room (nothing without one).
void Room_Draw();
// Draws the room content that falls into the room rectangle.
void Room_DrawRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The Draw GUI events of the visible instances, last of the list first.
void Room_DrawGUI(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Installs the room drawing and the background scrolling as the frame's
// draw and scroll stages (start-up).
void Room_Draw_Install();
