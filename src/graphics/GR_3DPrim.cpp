// The 3D vertex array, its vertex writers and the hand-over to the batcher
// or the recorder.
#include "graphics/GR_3DPrim.h"
#include "graphics/Graphics_State.h"

#include "graphics/GR_Colour.h"
#include "graphics/GR_Model.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_TextureTable.h"

#include <cstring>


namespace {

// Gathers 3D vertices in one array in Graphics_State and hands them on as a primitive.
// GR_3DPrim_Begin sets kind, limit and texture, the vertex writers all go through Append, and
// GR_3DPrim_Flush passes the array to the recorder if one is set, otherwise to the batcher. When
// the array is full, Append calls Continue, which flushes and carries over the vertices a strip or
// fan needs. Flushing leaves the count alone, so the next primitive needs a new Begin.
GR3DPrimList& Prim() { return Graphics_State.prim3D; }

int32_t LimitOf(int32_t kind) {
    switch (kind) {
    // A list's limit has to hold whole primitives: Continue empties the array after a flush that
    // drops any remainder, which would lose part of a triangle.
    case GR_PRIM_TRIANGLELIST: return GR_3DPRIM_MAX_VERTICES - 1;
    case GR_PRIM_POINTLIST:
    case GR_PRIM_LINELIST:
    case GR_PRIM_LINESTRIP:
    case GR_PRIM_TRIANGLESTRIP:
    case GR_PRIM_TRIANGLEFAN: return GR_3DPRIM_MAX_VERTICES;
    // A limit of 0 makes Append ignore every vertex of an unknown kind.
    default: return 0;
    }
}

// Draws what is there and keeps what a strip or fan needs to go on.
void Continue() {
    const int32_t count = Prim().count;
    SVertex3D* v = Prim().vertices;
    switch (Prim().kind) {
    case GR_PRIM_LINESTRIP: {
        const SVertex3D last = v[count - 1];
        GR_3DPrim_Flush();
        v[0] = last;
        Prim().count = 1;
        break;
    }
    case GR_PRIM_TRIANGLESTRIP: {
        const SVertex3D a = v[count - 2], b = v[count - 1];
        GR_3DPrim_Flush();
        // An odd count would flip the winding of the next triangle.
        if (count % 2 == 1) {
            // Doubling the first vertex adds an empty triangle that keeps the alternation in step.
            // With 5 vertices the next triangle would be number 3, an odd one; after a, a, b it is
            // number 1, odd as well.
            v[0] = a, v[1] = a, v[2] = b;
            Prim().count = 3;
        } else {
            v[0] = a, v[1] = b;
            Prim().count = 2;
        }
        break;
    }
    case GR_PRIM_TRIANGLEFAN: {
        const SVertex3D first = v[0], last = v[count - 1];
        GR_3DPrim_Flush();
        // Every fan triangle uses the first vertex, so that one stays along with the last edge
        // point.
        v[0] = first, v[1] = last;
        Prim().count = 2;
        break;
    }
    default:
        GR_3DPrim_Flush();
        Prim().count = 0;
        break;
    }
}

void Append(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
    if (Prim().limit <= 0) return;
    if (Prim().count >= Prim().limit) Continue();
    Prim().texture.Map(&u, &v);
    Prim().vertices[Prim().count++] = SVertex3D{x, y, z, nx, ny, nz, colour, u, v};
}

}  // namespace

// The lowest bit is cleared, so 0xFFFFFFFF becomes 0xFFFFFFFE.
uint32_t GR_3DPrim_DrawingColour() { return GR_Colour_Current() & ~1u; }

uint32_t GR_3DPrim_GivenColour(int32_t colour, float alpha) {
    // Alpha is cut to 0..1 and truncated, not rounded: 0.5 gives 127. Negative values and NaN fail
    // both tests and stay 0.
    uint32_t byte = 0;
    if (alpha > 1.0f) byte = 255;
    else if (alpha > 0.0f) byte = uint32_t(alpha * 255.0f);
    return GR_Colour_ToARGB(colour | 1, byte);
}

void GR_3DPrim_Begin(int32_t kind, int32_t texture) {
    Prim().kind = kind;
    Prim().limit = LimitOf(kind);
    // Vertices of an earlier primitive that were not flushed are discarded here.
    Prim().count = 0;
    Prim().texture.Choose(texture);
}

void GR_3DPrim_Vertex(float x, float y, float z) {
    // Parts a writer is not given are filled with zeros, so all forms share one vertex layout.
    Append(x, y, z, 0, 0, 0, GR_3DPrim_DrawingColour(), 0, 0);
}
void GR_3DPrim_VertexColour(float x, float y, float z, int32_t colour, float alpha) {
    Append(x, y, z, 0, 0, 0, GR_3DPrim_GivenColour(colour, alpha), 0, 0);
}
void GR_3DPrim_VertexTexture(float x, float y, float z, float u, float v) {
    Append(x, y, z, 0, 0, 0, GR_3DPrim_DrawingColour(), u, v);
}
void GR_3DPrim_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha) {
    Append(x, y, z, 0, 0, 0, GR_3DPrim_GivenColour(colour, alpha), u, v);
}
void GR_3DPrim_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    Append(x, y, z, nx, ny, nz, GR_3DPrim_DrawingColour(), 0, 0);
}
void GR_3DPrim_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour,
                                  float alpha) {
    Append(x, y, z, nx, ny, nz, GR_3DPrim_GivenColour(colour, alpha), 0, 0);
}
void GR_3DPrim_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Append(x, y, z, nx, ny, nz, GR_3DPrim_DrawingColour(), u, v);
}
void GR_3DPrim_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         int32_t colour, float alpha) {
    Append(x, y, z, nx, ny, nz, GR_3DPrim_GivenColour(colour, alpha), u, v);
}

void GR_3DPrim_Flush() {
    const int32_t kind = Prim().kind;
    if (kind < GR_PRIM_POINTLIST || kind > GR_PRIM_TRIANGLEFAN) return;
    // A list's unfinished last primitive is dropped, so it never shifts the
    // primitives merged after it in a batch or a recorder's list.
    int32_t count = Prim().count;
    // Seven vertices of a line list or a triangle list, for example, are cut to six.
    if (kind == GR_PRIM_LINELIST) count -= count % 2;
    if (kind == GR_PRIM_TRIANGLELIST) count -= count % 3;
    if (count < 1) return;
    if (Graphics_State.prim3DRecorder) {
        // The recorder gets only kind, count and vertices; the chosen texture is not passed on.
        Graphics_State.prim3DRecorder->AddPrimitive(kind, count, Prim().vertices);
        return;
    }
    void* at = Graphics::ReserveVertices(kind, Prim().texture.Record(), sizeof(SVertex3D), count);
    // When no room could be reserved, the primitive is skipped.
    if (at) std::memcpy(at, Prim().vertices, size_t(count) * sizeof(SVertex3D));
}

// Counts what is in the array now, not all vertices since Begin: after an overflow it restarts
// from those carried over.
int32_t GR_3DPrim_Count() { return Prim().count; }
