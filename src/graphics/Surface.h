// Surfaces: render-target textures scripts draw into and then draw, copy,
// read back or save. Each surface owns one entry of the script texture
// table; ids are indices into the surface array. Binding a surface at target
// slot 0 switches the viewport and the 2D view to the surface; resetting the
// target brings back the previous targets, viewport and view. Surfaces are
// freed at every display reset.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

class TBitmap;
struct STexture;

struct SSurface {
    int32_t texture;  // texture-table index; -1 once freed
    int32_t width, height;
    uint8_t inUse;
};


constexpr int32_t GR_SURFACE_SLOTS = 4;

// The surfaces bound as targets and what binding slot 0 replaced
// (Graphics_State.surfaceTargets).
struct GRSurfaceTargets {
    int32_t bound[GR_SURFACE_SLOTS] = {-1, -1, -1, -1};
    // The render surfaces bound, only compared with the device's: the frame
    // end abandons targets a script left bound, and then these differ.
    const void* renderSurfaces[GR_SURFACE_SLOTS] = {};
    bool pushed = false;
    int32_t depth = 0;  // the stack depth right after the push
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0, viewAngle = 0;
    GpuViewport port = {};
    int32_t width = 0, height = 0;  // of the surface bound in slot 0
    bool operator==(const GRSurfaceTargets&) const = default;
};


// -1 when the texture cannot be made.
int32_t GR_Surface_Create(int32_t width, int32_t height);
bool GR_Surface_Exists(int32_t id);
// Reports "Trying to use non-existing surface." (not fatal) for a missing
// surface; the surface built-ins call it before anything else.
bool GR_Surface_Require(int32_t id);
// -1 for a missing surface.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
// The texture record of a surface, else null.
STexture* GR_Surface_GetRecord(int32_t id);

bool GR_Surface_SetTarget(int32_t id);
bool GR_Surface_SetTargetExt(int32_t slot, int32_t id);
// False when no surface target is in force: only what a surface bind saved
// is ever restored.
bool GR_Surface_ResetTarget();
// The size of the surface drawn into (slot 0), while one is: what the
// projection's half-pixel shift is measured against then. False while the
// frame's own target is drawn into.
bool GR_Surface_TargetSize(int32_t* width, int32_t* height);

void GR_Surface_Free(int32_t id);
void GR_Surface_FreeAll();
// draw_texture_flush: every surface slot becomes free; the textures stay in
// the texture table.
void GR_Surface_ForgetAll();
// Program end: frees every surface and the array.
void GR_Surface_Shutdown();

// Drawing; false, with nothing drawn, for a missing surface. Angles are in
// degrees, colours script colours, alpha 0..1.
bool GR_Surface_Draw(int32_t id, float x, float y);
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, int32_t colour,
                        float alpha);
bool GR_Surface_DrawStretchedExt(int32_t id, float x, float y, float width, float height, int32_t colour,
                                 float alpha);
bool GR_Surface_DrawPartExt(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, int32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha);
bool GR_Surface_DrawTiledExt(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                             float areaX, float areaY, float areaWidth, float areaHeight, int32_t colour,
                             float alpha);

// That rectangle of the surface, cut to it, as a new 32-bit TBitmap (kind 7)
// the caller deletes; null without a device, for a missing surface, when
// nothing is left of the rectangle or the read fails.
TBitmap* GR_Surface_ToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The pixel as a script colour 0x00BBGGRR; 0 when it cannot be read.
int32_t GR_Surface_GetPixel(int32_t id, int32_t x, int32_t y);
// Copies the whole source (or a rectangle of it) to (x, y) of the
// destination, cut to both. False when either surface is missing, they are
// the same surface, or nothing was copied.
bool GR_Surface_Copy(int32_t destination, int32_t x, int32_t y, int32_t source);
bool GR_Surface_CopyPart(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy,
                         int32_t width, int32_t height);
// Writes the surface (or a rectangle of it, cut to it) as a PNG file into
// the save area. An empty name reports "Trying to save surface to empty image
// file name." (not fatal). False when nothing was written.
bool GR_Surface_Save(int32_t id, const char* fileName);
bool GR_Surface_SavePart(int32_t id, const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height);
