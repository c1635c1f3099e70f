// The device's transforms and what is set up around them: the view,
// projection and world matrices and their products, the 2D view of a room
// region (and the draw offset that keeps points and lines on pixel centres),
// the viewport and the drawing-area size, clearing, reading pixels back from
// the screen texture and from render targets, copies between render targets,
// the fixed-function lights and the one direct textured quad. Depends on the
// device core (Graphics_Device.h) and the matrix builders (Matrix.h).
#pragma once

#include "graphics/Graphics_RenderState.h"
#include "graphics/Matrix.h"

#include <cstdint>

class TBitmap;
struct STexture;

enum : int32_t {
    GR_MATRIX_VIEW = 0,
    GR_MATRIX_PROJECTION = 1,
    GR_MATRIX_WORLD = 2,
};

struct GRViewState {
    Matrix44 view, projection, world;
    Matrix44 worldView, worldViewProjection;
    // Added to points, lines and rectangle edges so they land on pixel
    // centres; (1, 1) unscaled, fading to (0, 0) for a scaled view.
    float drawOffsetX, drawOffsetY;
    // The last 2D view and viewport, saved and restored by surface targets.
    float viewX, viewY, viewW, viewH, viewAngle;
    int32_t portX, portY, portW, portH;
    bool operator==(const GRViewState&) const = default;
};

// What a projection's half-pixel shift is measured against: the room size,
// or the port size of the first view when views are on and it is visible
// (fromView: its view size is then compared with the port).
struct GRViewBasis {
    int32_t width, height;
    bool fromView;
    int32_t viewW, viewH;
};
// The app's viewBasis hook fills it from the current room; without a room
// the basis is 640 x 480, unscaled.

// The room rectangle being drawn, set by the room drawing for each view;
// sprite drawing skips sprites that lie wholly outside it.
struct GRDrawRegion {
    int32_t left, top, right, bottom;
    bool operator==(const GRDrawRegion&) const = default;
};
// The surface texture a view is being drawn into; null otherwise.

// The world matrix back to identity (the device core's setWorldIdentity).
void GR_View_SetWorldIdentity();

// The 2D view of the room region (x, y, w, h) turned by angle degrees.
void GR_D3D_SetViewProjection(float x, float y, float w, float h, float angle);
// Needs a device; remembers the values and sets the device viewport.
void GR_D3D_SetViewPort(int32_t x, int32_t y, int32_t w, int32_t h);
// The room drawing size: the game screen's size as of device creation or the
// last reset with a new size, which rooms, views and the GUI are drawn onto.
void GR_D3D_GetRoomDrawingSize(int32_t* w, int32_t* h);
// Clamped to the primary screen; a change resets viewport and view.
void GR_D3D_SetScreenSize(int32_t w, int32_t h);
// One pixel of the screen image as a BGR colour; 0 when it cannot be read.
int32_t GR_D3D_GetPixel(int32_t x, int32_t y);
// That rectangle of the screen image (cut to the drawing area) as a new
// 32-bit TBitmap the caller deletes; null when nothing is left of it or the
// read fails.
TBitmap* GR_D3D_ScreenToBitmap(int32_t x, int32_t y, int32_t w, int32_t h);
// Pixels read back (w x h ARGB words, freed here) as a new 32-bit TBitmap
// the caller deletes.
TBitmap* GR_PixelsToBitmap(uint32_t* pixels, int32_t w, int32_t h);

// Clears target, depth and stencil to the colour (0xAABBGGRR: the top byte
// is the alpha written).
void GR_Screen_Clear(uint32_t colour);
// The same with the alpha given as 0..1.
void GR_Screen_ClearAlpha(uint32_t colour, float alpha);

namespace Graphics {
// which: GR_MATRIX_VIEW, _PROJECTION or _WORLD; other values copy nothing.
void ReadMatrix(int32_t which, Matrix44* out);
// Nothing without a device. Flushes the batch first.
void WriteMatrix(int32_t which, const Matrix44* matrix);
// flags bits: 1 target, 2 depth, 4 stencil; colour BGR with alpha on top.
void Clear(uint32_t colour, uint32_t flags);
// w x h ARGB words of the screen texture (tracked heap, MEM_FREE), top row
// first; null when nothing can be read. The rectangle is cut to the area
// (areaW x areaH) and the screen texture.
uint32_t* ReadScreen(int32_t areaW, int32_t areaH, int32_t x, int32_t y, int32_t w, int32_t h);
// The game screen's size as far as it can be read back: the window's
// screen cut to the screen texture.
void ReadableScreenSize(int64_t* width, int64_t* height);
// The whole readable screen: a block from the tracked heap of width x
// height pixels (blue, green, red, alpha bytes) that the caller frees;
// false when nothing can be read.
bool ReadWholeScreen(uint8_t** pixels, int32_t* width, int32_t* height);
// The back buffer's size as the device recorded it; 640 x 480 before.
void BackBufferSize(int32_t* width, int32_t* height);
// w x h ARGB words of a render target (MEM_FREE); pixels outside the
// texture read as 0. Null when nothing can be read.
uint32_t* ReadTexture(STexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
uint32_t* ReadTexturePixels(STexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// Copies (sx, sy, w, h) of source to (x, y) of destination, cut to both.
// False when nothing was copied.
bool CopyTexture(STexture* destination, int32_t x, int32_t y, STexture* source, int32_t sx, int32_t sy, int32_t w,
                 int32_t h);
// A fan of four vertices, directly to the device (not through the batch).
void DrawQuad(STexture* texture, float left, float top, float right, float bottom, float z, float uLeft, float vTop,
              float uRight, float vBottom, uint32_t colour);

// Light indices are taken modulo 8. Colours are BGR.
void SetAmbientLight(int32_t colour);
void DefineDirectionalLight(int32_t index, float dx, float dy, float dz, int32_t colour);
void DefinePointLight(int32_t index, float x, float y, float z, float range, int32_t colour);
void EnableLight(int32_t index, bool on);
}  // namespace Graphics
