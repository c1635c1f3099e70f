// Scripted primitives (draw_primitive_begin, draw_vertex..., _end): a list
// of up to 1001 textured vertices drawn as one primitive. Path drawing uses
// the same list.
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Shape_Emit.h"
#include "graphics/GR_TextureTable.h"

#include <algorithm>
#include <cstring>

namespace {

struct SPrimList {
    int32_t kind;
    int32_t texture;  // texture-table index, -1 for none
    // A page image: u, v map into its rectangle of the page.
    bool mapped;
    float sourceX, sourceY, targetWidth, targetHeight;
    float pageWidth, pageHeight;  // the page texture's padded size
    int32_t count;
    SVertexTextured vertices[GR_PRIM_MAX_VERTICES];
};

SPrimList s_prim = {0, -1, false, 0, 0, 0, 0, 1, 1, 0, {}};

void UsePage(int32_t handle) {
    const TPE* tpe = GR_Prim_PageOfHandle ? GR_Prim_PageOfHandle(handle) : nullptr;
    const STextureEntry* page = tpe ? GR_Texture_GetEntry(tpe->tp) : nullptr;
    if (!page || page->invWidth <= 0.0f || page->invHeight <= 0.0f) return;
    s_prim.texture = tpe->tp;
    s_prim.mapped = true;
    s_prim.sourceX = float(tpe->x);
    s_prim.sourceY = float(tpe->y);
    s_prim.targetWidth = float(tpe->cropWidth);
    s_prim.targetHeight = float(tpe->cropHeight);
    s_prim.pageWidth = 1.0f / page->invWidth;
    s_prim.pageHeight = 1.0f / page->invHeight;
}

void Append(float x, float y, uint32_t colour, float u, float v) {
    if (s_prim.count >= GR_PRIM_MAX_VERTICES) return;
    if (s_prim.mapped) {
        u = (s_prim.targetWidth * u + s_prim.sourceX) / s_prim.pageWidth;
        v = (s_prim.targetHeight * v + s_prim.sourceY) / s_prim.pageHeight;
    }
    s_prim.vertices[s_prim.count++] = SVertexTextured{x, y, GR_3D_GetDepth(), colour, u, v};
}

// The vertices the device would use: list kinds drop an unfinished last
// primitive, so a list merged into a batch never shifts the shapes after it.
int32_t DrawableCount(int32_t kind, int32_t count) {
    switch (kind) {
    case GR_PRIM_LINELIST: return count - count % 2;
    case GR_PRIM_TRIANGLELIST: return count - count % 3;
    default: return Graphics::PrimitiveCount(kind, count) > 0 ? count : 0;
    }
}

}  // namespace

const TPE* (*GR_Prim_PageOfHandle)(int32_t handle) = nullptr;

void GR_Prim_Begin(int32_t kind, int32_t texture) {
    s_prim.kind = kind;
    s_prim.count = 0;
    s_prim.texture = -1;
    s_prim.mapped = false;
    // A live table index wins over a page handle of the same value.
    if (GR_Texture_Exists(texture)) s_prim.texture = texture;
    else if (texture != -1) UsePage(texture);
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
    const int32_t kind = s_prim.kind;
    if (kind < GR_PRIM_POINTLIST || kind > GR_PRIM_TRIANGLEFAN) return;
    const int32_t count = DrawableCount(kind, s_prim.count);
    if (count < 1) return;
    // The entry may have been freed since the primitive began.
    STexture* texture = s_prim.texture >= 0 ? GR_Texture_GetRecord(s_prim.texture) : nullptr;
    void* at = Graphics::ReserveVertices(kind, texture, sizeof(SVertexTextured), count);
    if (at) std::memcpy(at, s_prim.vertices, size_t(count) * sizeof(SVertexTextured));
}

int32_t GR_Prim_Count() { return s_prim.count; }

void GR_Prim_DrawLineStrip(const float* xy, int32_t count) {
    GR_Prim_Begin(GR_PRIM_LINESTRIP, -1);
    for (int32_t i = 0; i < count; i++) GR_Prim_Vertex(xy[2 * i], xy[2 * i + 1]);
    GR_Prim_End();
}
