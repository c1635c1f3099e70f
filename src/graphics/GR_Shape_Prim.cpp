// Scripted primitives (draw_primitive_begin, draw_vertex..., _end): a list
// of up to 1001 textured vertices drawn as one primitive. Path drawing uses
// the same list.
#include "graphics/GR_Colour.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Shape_Emit.h"
#include "graphics/GR_TextureTable.h"

#include <algorithm>
#include <cstring>

namespace {

// One list in Graphics_State serves every caller: Begin empties it, the vertex calls append to it
// and End copies it into the batch. End leaves the list filled, so a second End draws the same
// vertices again, and GR_Prim_DrawLineStrip overwrites a list still being collected.
GRPrimList& Prim() { return Graphics_State.prim; }

void Append(float x, float y, uint32_t colour, float u, float v) {
    // Vertices past the limit are dropped silently; those already stored are still drawn.
    if (Prim().count >= GR_PRIM_MAX_VERTICES) return;
    Prim().texture.Map(&u, &v);
    // The depth is read per vertex, so a depth change between two vertices affects only the later
    // ones.
    Prim().vertices[Prim().count++] = SVertexTextured{x, y, GR_3D_GetDepth(), colour, u, v};
}

// The vertices the device would use: list kinds drop an unfinished last
// primitive, so a list merged into a batch never shifts the shapes after it.
int32_t DrawableCount(int32_t kind, int32_t count) {
    // Seven triangle-list vertices give 7 - 7 % 3 = 6; five line-list vertices give 4.
    switch (kind) {
    case GR_PRIM_LINELIST: return count - count % 2;
    case GR_PRIM_TRIANGLELIST: return count - count % 3;
    // The other kinds keep their whole count, or nothing when it is too small for a single
    // primitive.
    default: return Graphics::PrimitiveCount(kind, count) > 0 ? count : 0;
    }
}

}  // namespace

void GRPrimTexture::Choose(int32_t value) {
    *this = GRPrimTexture{};
    // A live table index wins over a page handle of the same value.
    if (GR_Texture_Exists(value)) {
        texture = value;
        return;
    }
    if (value == -1) return;
    const TPE* tpe = Graphics_State.hooks.pageOfHandle(value);
    const STextureEntry* page = tpe ? GR_Texture_GetEntry(tpe->tp) : nullptr;
    // Both reciprocals are inverted below, so they must be above zero.
    if (!page || page->invWidth <= 0.0f || page->invHeight <= 0.0f) return;
    texture = tpe->tp;
    mapped = true;
    sourceX = float(tpe->x);
    sourceY = float(tpe->y);
    targetWidth = float(tpe->cropWidth);
    targetHeight = float(tpe->cropHeight);
    // Turns the stored reciprocal back into pixels: 1/1024 gives 1024.
    pageWidth = 1.0f / page->invWidth;
    pageHeight = 1.0f / page->invHeight;
}

// Looked up when End runs, so a texture freed since Begin gives null instead of a stale record.
STexture* GRPrimTexture::Record() const { return texture >= 0 ? GR_Texture_GetRecord(texture) : nullptr; }

void GR_Prim_Begin(int32_t kind, int32_t texture) {
    Prim().kind = kind;
    Prim().count = 0;
    Prim().texture.Choose(texture);
}

void GR_Prim_Vertex(float x, float y) { Append(x, y, GR_Colour_Current(), 0.0f, 0.0f); }

void GR_Prim_VertexColour(float x, float y, int32_t colour, float alpha) {
    Append(x, y, GR_Colour_ToARGB(colour, GR_Alpha_ToByte(alpha)), 0.0f, 0.0f);
}

void GR_Prim_VertexTexture(float x, float y, float u, float v) { Append(x, y, GR_Colour_Current(), u, v); }

void GR_Prim_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha) {
    Append(x, y, GR_Colour_ToARGB(colour, GR_Alpha_ToByte(alpha)), u, v);
}

void GR_Prim_End() {
    const int32_t kind = Prim().kind;
    // Begin stores the kind unchecked; an unknown one is rejected here and draws nothing.
    if (kind < GR_PRIM_POINTLIST || kind > GR_PRIM_TRIANGLEFAN) return;
    const int32_t count = DrawableCount(kind, Prim().count);
    if (count < 1) return;
    void* at = Graphics::ReserveVertices(kind, Prim().texture.Record(), sizeof(SVertexTextured), count);
    if (at) std::memcpy(at, Prim().vertices, size_t(count) * sizeof(SVertexTextured));
}

void GR_Prim_DrawLineStrip(const float* xy, int32_t count) {
    GR_Prim_Begin(GR_PRIM_LINESTRIP, -1);
    for (int32_t i = 0; i < count; i++) GR_Prim_Vertex(xy[2 * i], xy[2 * i + 1]);
    GR_Prim_End();
}
