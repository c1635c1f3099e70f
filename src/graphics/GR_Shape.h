// Untextured 2D shapes and the scripted primitives. Every shape goes into
// the vertex batcher at the current 2D drawing depth, in the drawing colour
// (GR_Colour.h) or in given script colours (0x00BBGGRR) with the drawing
// alpha. Points, lines and the right and bottom edges of rectangles move by
// the draw offset of the 2D view so they land on pixel centres; points,
// lines and wide lines are 16-byte vertices, every other shape 24-byte
// vertices with uv 0 and no texture. Used by the drawing built-ins, room
// drawing, actions, path and physics debug drawing and the overlay.
#pragma once

#include "graphics/Graphics_Batch.h"

#include <cstdint>

struct STexture;
struct TPE;

// ---- lines and points --------------------------------------------------------------

void GR_Shape_Point(float x, float y);
void GR_Shape_PointColour(float x, float y, int32_t colour);
// A zero-length line still draws (a degenerate line).
void GR_Shape_Line(float x1, float y1, float x2, float y2);
void GR_Shape_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2);
// A quad width wide along the line; nothing for a zero-length line.
void GR_Shape_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Shape_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1, int32_t colour2);

// ---- polygons ----------------------------------------------------------------------

void GR_Shape_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Shape_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                             int32_t colour2, int32_t colour3, bool outline);
void GR_Shape_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corner colours top-left, top-right, bottom-right, bottom-left.
void GR_Shape_RectangleColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                              int32_t colour3, int32_t colour4, bool outline);

// ---- circles, ellipses and rounded rectangles ----------------------------------------

// Clamped to 4..64 and lowered to a multiple of 4.
void GR_Shape_SetCirclePrecision(int32_t n);
// Start-up: precision 24.
void GR_Shape_InitCircleTable();

void GR_Shape_Circle(float x, float y, float r, bool outline);
void GR_Shape_CircleColour(float x, float y, float r, int32_t centreColour, int32_t edgeColour, bool outline);
void GR_Shape_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Shape_EllipseColour(float x1, float y1, float x2, float y2, int32_t centreColour, int32_t edgeColour,
                            bool outline);
// The ellipse inside the box; the colours are ARGB words.
void GR_Shape_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                          bool outline);

void GR_Shape_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline);
void GR_Shape_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                              int32_t centreColour, int32_t edgeColour, bool outline);
// A sorted box (x1 <= x2, y1 <= y2); the colours are ARGB words.
void GR_Shape_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                            uint32_t centreColour, uint32_t edgeColour, bool outline);

// ---- composite shapes ------------------------------------------------------------------

// A line with a filled head of at most size at (x2, y2); nothing for a
// zero-length arrow.
void GR_Shape_Arrow(float x1, float y1, float x2, float y2, float size);
// A bevelled button, raised when up.
void GR_Shape_Button(float x1, float y1, float x2, float y2, bool up);
// amount 0..100; direction 0 anchored left, 1 right, 2 top, 3 bottom.
void GR_Shape_HealthBar(float x1, float y1, float x2, float y2, float amount, int32_t backColour, int32_t colour1,
                        int32_t colour2, int32_t colour3, int32_t direction, bool showBack, bool showBorder);

// ---- scripted primitives ---------------------------------------------------------------

enum : int32_t { GR_PRIM_MAX_VERTICES = 1001 };

// kind 1 point list .. 6 triangle fan; texture: a live texture-table index,
// -1 for none, or a texture-page handle (u, v of later vertices are then
// mapped into the page rectangle). Clears the list.
void GR_Prim_Begin(int32_t kind, int32_t texture);
// Vertices beyond the 1001st are ignored. alpha 0..1.
void GR_Prim_Vertex(float x, float y);
void GR_Prim_VertexColour(float x, float y, int32_t colour, float alpha);
void GR_Prim_VertexTexture(float x, float y, float u, float v);
void GR_Prim_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha);
// Draws the list; nothing for a kind outside 1..6.
void GR_Prim_End();

// An untextured line strip through count (x, y) points in the drawing colour,
// whatever primitive was open (how paths are drawn).
void GR_Prim_DrawLineStrip(const float* xy, int32_t count);
// The texture a primitive (2D or 3D) draws with: a live table index, or the
// page of a page handle, whose u, v then map into the entry's rectangle of
// the page.
struct GRPrimTexture {
    int32_t texture = -1;  // texture-table index, -1 for none
    bool mapped = false;
    float sourceX = 0, sourceY = 0, targetWidth = 0, targetHeight = 0;
    float pageWidth = 1, pageHeight = 1;  // the page texture's padded size

    // Chooses for a script texture value (-1 for none): a live table index
    // wins over a page handle of the same value; anything else is none.
    void Choose(int32_t value);
    void Map(float* u, float* v) const {
        if (!mapped) return;
        *u = (targetWidth * *u + sourceX) / pageWidth;
        *v = (targetHeight * *v + sourceY) / pageHeight;
    }
    // The entry may have been freed since the primitive began: null then.
    STexture* Record() const;
    bool operator==(const GRPrimTexture&) const = default;
};

// The circle precision (segments) and its cosines and sines, from angle 0
// to a whole turn (Graphics_State.circle).
struct GRCircleTable {
    int32_t precision = 0;  // 0 until the table is first made
    float cos[66]{};
    float sin[66]{};
    bool operator==(const GRCircleTable&) const = default;
};

// The 2D primitive being built (Graphics_State.prim).
struct GRPrimList {
    int32_t kind = 0;
    GRPrimTexture texture;
    int32_t count = 0;
    SVertexTextured vertices[GR_PRIM_MAX_VERTICES]{};
    bool operator==(const GRPrimList&) const = default;
};
