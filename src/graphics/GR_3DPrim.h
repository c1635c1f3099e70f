// 3D primitives and shapes: vertices with position, normal, colour and
// texture coordinate collected in one fixed array of 1000 and handed to the
// batcher, or to the active graphics recorder while a model is replayed into
// one. Long primitives are cut at the array limit without breaking strips
// and fans.
#pragma once

#include "graphics/GR_Shape.h"
#include "graphics/Graphics_Batch.h"

#include <cstdint>

class CGraphicsRecorder;

constexpr int32_t GR_3DPRIM_MAX_VERTICES = 1000;

// The 3D primitive being built (Graphics_State.prim3D).
struct GR3DPrimList {
    int32_t kind = 0;
    int32_t limit = 0;
    int32_t count = 0;
    GRPrimTexture texture;
    SVertex3D vertices[GR_3DPRIM_MAX_VERTICES]{};
    bool operator==(const GR3DPrimList&) const = default;
};

// While set, finished primitives go to this recorder instead of the batch.

// kind 1..6 (the device's primitive types); texture a live table index, -1
// for none, or a page handle (coordinates then remap into its rectangle).
void GR_3DPrim_Begin(int32_t kind, int32_t texture);
void GR_3DPrim_Vertex(float x, float y, float z);
void GR_3DPrim_VertexColour(float x, float y, float z, int32_t colour, float alpha);
void GR_3DPrim_VertexTexture(float x, float y, float z, float u, float v);
void GR_3DPrim_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha);
void GR_3DPrim_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3DPrim_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour,
                                  float alpha);
void GR_3DPrim_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3DPrim_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         int32_t colour, float alpha);
// Draws what was collected (d3d_primitive_end); the count stays.
void GR_3DPrim_Flush();
int32_t GR_3DPrim_Count();

// Colours: the drawing colour with its lowest (blue) bit cleared, and a
// given colour with its lowest (red) bit set, so a recorder can tell which
// vertices to recolour.
uint32_t GR_3DPrim_DrawingColour();
uint32_t GR_3DPrim_GivenColour(int32_t colour, float alpha);

// Shapes between two corners; h and l repeat the texture across and down.
void GR_3DPrim_Block(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l);
void GR_3DPrim_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h,
                        float l, bool closed, int32_t steps);
void GR_3DPrim_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l,
                    bool closed, int32_t steps);
void GR_3DPrim_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h,
                         float l, int32_t steps);
void GR_3DPrim_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l);
void GR_3DPrim_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float l);
