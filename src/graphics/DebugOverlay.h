// The overlay's drawing: a fixed 2D set-up over the drawing area (lent to
// the profiler's overlay and the virtual keys), untextured rectangles and
// text in the program's built-in overlay font.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

// The overlay's font texture and what its set-up saved
// (Graphics_State.overlay).
struct GRDebugOverlayState {
    int32_t fontTexture = -1;  // made on first use
    uint32_t z = 0, cull = 0, fog = 0, lighting = 0;
    GpuMatrix view{}, projection{};
    GpuViewport viewport{};
    bool open = false;  // between Begin and End
    bool operator==(const GRDebugOverlayState&) const = default;
};

// Forgets the font texture (the texture table starts over with the device).
void DebugOverlay_Init();
// Saves z, culling, fog and lighting and the view and projection, then sets
// a pixel-exact 2D view of the room drawing size with blending on.
void DebugOverlay_Begin();
void DebugOverlay_End();
// A rectangle (two triangles, depth 0.5) in colour 0xAARRGGBB.
void DebugOverlay_Rect(float x1, float y1, float x2, float y2, uint32_t colour);
// Up to count characters of text; a tab moves to the next multiple of 64,
// a blank or a character the font lacks advances without drawing.
void DebugText_Draw(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text, int32_t count);
// The text's width in the overlay font (characters it lacks count 0).
int32_t DebugText_Width(const char* text);
// A glyph's width, 0 for a character outside the font's table.
int32_t DebugText_GlyphWidth(int32_t character);
// The visible virtual keys as white rectangles (nothing when none is).
void DebugOverlay_DrawVirtualKeys(int32_t guiWidth, int32_t guiHeight);
