// The script texture table and textured-quad drawing. Scripts, sprites,
// backgrounds, fonts and surfaces name textures by an index into one table;
// the drawing routines turn a table entry, or a texture-page entry (TPE: a
// trimmed image cut out of a shared page), into 24-byte textured vertices in
// the batcher: whole, stretched and rotated, parts, parts with four corner
// colours, and tiled over an area.
#pragma once

#include "graphics/GR_PageEntry.h"

#include <cstdint>

struct STexture;
class CBitmap32;

struct STextureEntry {
    STexture* texture;  // null when none could be made
    int16_t width;      // the image, in pixels
    int16_t height;
    float invWidth;   // 1 / the texture's allocated (padded) width
    float invHeight;  // 1 / its allocated height
    uint8_t inUse;
};

// The table: entries are never removed while the program runs, only freed
// for reuse.

// Drawing state kept by other modules that the quads read: the current
// drawing alpha byte (the drawing colour's, 255 at start) and the corner-id
// switch of shader_enable_corner_id. The z of every vertex is the 2D
// drawing depth of the 3D module.
struct GRTextureDrawState {
    uint8_t alpha;
    bool cornerIds;
    bool operator==(const GRTextureDrawState&) const = default;
};

// ---- the table ---------------------------------------------------------------------

int32_t GR_Texture_FindFreeSlot();
// -1 (no slot taken) when the texture cannot be made.
int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget);
int32_t GR_Texture_Wrap(STexture* texture, int32_t width, int32_t height);
// size = width x height x 4: 32-bit pixels; otherwise an image file.
int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const void* data, uint32_t size);
// A texture page image (a "RAW " block or an image file); the signature of
// the texture-page creator.
int32_t GR_Texture_CreateFromImage(const uint8_t* data, uint32_t size, int32_t formatType);
int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
// White pixels with the coverage bytes as alpha (font glyph pages).
int32_t GR_Texture_FromAlphaMap(int32_t width, int32_t height, const uint8_t* coverage);
void GR_Texture_Free(int32_t index);
bool GR_Texture_Exists(int32_t index);
// The entry of a used slot, else null.
STextureEntry* GR_Texture_GetEntry(int32_t index);
STexture* GR_Texture_GetRecord(int32_t index);
// The used fraction of the padded texture (1 for a missing entry).
float GR_Texture_GetWidth(int32_t index);
float GR_Texture_GetHeight(int32_t index);
void GR_Texture_Preload(int32_t index);
void GR_Texture_SetPriority(int32_t index, uint32_t priority);
// Start-up: forgets the entries, not their textures.
void GR_Texture_ClearTable();
// Frees every texture, every entry and the table.
void GR_Texture_FreeAll();
void GR_Texture_Shutdown();
// draw_texture_flush: flushes the batch and marks every surface slot free
// (through the hook the surfaces install; their textures stay here).
void GR_Texture_FlushAll();

// ---- drawing -------------------------------------------------------------------------
// Colours are script colours (0x00BBGGRR), alpha 0..1, angles in radians.
// Each returns false and draws nothing for a missing or free entry or a
// null TPE. The page forms draw a target width or height of 0 as 1.

// ARGB of a script colour and an alpha (trunc(alpha x 255), clamped).
uint32_t GR_Texture_PackColour(int32_t colour, float alpha);

bool GR_Texture_Draw(int32_t index, float x, float y);
bool GR_Texture_DrawPage(const TPE* tpe, float x, float y);
// A page entry made ready for GR_Texture_DrawPage: its texture, trimmed
// offsets and size and texture coordinates, so that a walk drawing one
// entry many times works them out once. Good while the entry and its
// texture table entry stay as they were (no code has run).
struct GRReadyPage {
    const TPE* tpe = nullptr;  // the entry it was made from; null when unmade
    STexture* texture = nullptr;
    float xo = 0.0f, yo = 0.0f, w = 1.0f, h = 1.0f;
    float uL = 0.0f, vT = 0.0f, uR = 0.0f, vB = 0.0f;
};
// False (and ready unmade) where GR_Texture_DrawPage would draw nothing.
bool GR_Texture_ReadyPage(const TPE* tpe, GRReadyPage* ready);
// GR_Texture_DrawPage of ready's entry, the same vertices bit for bit.
void GR_Texture_DrawReadyPage(const GRReadyPage& ready, float x, float y);
bool GR_Texture_DrawPageQuad(const TPE* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, int32_t colour, float alpha);
bool GR_Texture_DrawExt(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, int32_t colour, float alpha);
bool GR_Texture_DrawPageExt(const TPE* tpe, float xorigin, float yorigin, float x, float y, float xscale,
                            float yscale, float angle, int32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, int32_t colour, float alpha);
bool GR_Texture_DrawPagePart(const TPE* tpe, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, int32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha);
bool GR_Texture_DrawPageGeneral(const TPE* tpe, float left, float top, float width, float height, float x, float y,
                                float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                int32_t c4, float alpha);
bool GR_Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float areaX, float areaY, float areaWidth, float areaHeight,
                          int32_t colour, float alpha);
bool GR_Texture_DrawPageTiled(const TPE* tpe, float xorigin, float yorigin, float x, float y, float xscale,
                              float yscale, bool htiled, bool vtiled, float areaX, float areaY, float areaWidth,
                              float areaHeight, int32_t colour, float alpha);

// One triangle-list quad: corners TL, TR, BR, BL (x, y pairs), the uv
// rectangle and four corner colours (ARGB).
struct GRQuadCorners {
    float x[4], y[4];
};
void GR_Texture_EmitQuad(STexture* texture, const GRQuadCorners& corners, float uL, float vT, float uR, float vB,
                         const uint32_t colours[4]);
